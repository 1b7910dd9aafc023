// The oldest rows of a scrollback that are not shown: those that a narrow width would cut into
// more rows than the scrollback shows wait here as they were cut, until a wider width has room for
// them again (short rows of a line are joined, so that one column's rows take little memory).
// They count towards the scrollback's limit in lines as the device sent them: a line, and each
// further `piece_cells` cells of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

#include "vuvurizo/terminal/detail/line_wrapper.hpp"

namespace vuvurizo::detail {

class unwrapped_lines {
 public:
  static constexpr size_t piece_cells = 1000;
  // A row joins the one before it on its line while that one is shorter than this.
  static constexpr size_t short_row = 64;

  // Lines of the limit a line of `cells` cells counts as.
  static size_t lines_of(size_t cells) {
    return std::max<size_t>(1, (cells + piece_cells - 1) / piece_cells);
  }

  bool empty() const { return rows_.empty(); }
  size_t rows() const { return rows_.size(); }
  // Lines of the limit they count as.
  size_t lines() const { return lines_; }

  // Adds a row after the others (cells spelled out, `marks.columns` its edge).
  void push_back(stored_line row) {
    const bool joins = row.marks.continues && open_ && row.marks.size == line_size::normal;
    if (!joins) line_cells_ = 0;
    const size_t before = joins ? lines_of(line_cells_) : 0;
    line_cells_ += row.cells.size();
    const auto added = static_cast<uint32_t>(lines_of(line_cells_) - before);
    lines_ += added;
    open_ = row.marks.size == line_size::normal;
    // Rows of a line of double size that one column shows single join only each other.
    const line_marks& before_marks = rows_.empty() ? row.marks : rows_.back().row.marks;
    const bool same_size = row.marks.held_goes_on || (row.marks.held_size == line_size::normal &&
                                                      before_marks.held_size == line_size::normal);
    if (joins && same_size && rows_.back().row.cells.size() < short_row) {
      // After the blanks up to the edge of the row before, less the blank a wide character left.
      stored_line& last = rows_.back().row;
      const size_t edge = std::max<size_t>(last.marks.columns, last.cells.size());
      last.cells.resize(edge);
      if (row.marks.left_blank && !last.cells.empty() && last.cells.back().ch == 0 &&
          last.cells.back().width == 1)
        last.cells.pop_back();
      last.cells.insert(last.cells.end(), row.cells.begin(), row.cells.end());
      last.marks.columns = static_cast<uint32_t>(
          last.cells.size() +
          (row.marks.columns > row.cells.size() ? row.marks.columns - row.cells.size() : 0));
      rows_.back().lines += added;
      return;
    }
    rows_.push_back({std::move(row), added});
  }

  // Drops the oldest row and the rest of its line, but for rows that count as lines of their own.
  void pop_front_line() {
    do {
      lines_ -= rows_.front().lines;
      rows_.pop_front();
    } while (!rows_.empty() && rows_.front().lines == 0 && rows_.front().row.marks.continues);
    if (rows_.empty()) clear();
  }

  void clear() {
    rows_.clear();
    lines_ = 0;
    line_cells_ = 0;
    open_ = false;
  }

  // Takes the rows out, oldest first.
  template <typename Take>
  void take(Take take) {
    for (entry& each : rows_) take(std::move(each.row));
    clear();
  }

  // Debug self-check: the lines add up, and no row holds its cells as runs.
  bool self_check() const {
    size_t lines = 0;
    for (const entry& each : rows_) {
      if (each.row.marks.runs) return false;
      lines += each.lines;
    }
    return lines == lines_;
  }

 private:
  struct entry {
    stored_line row;
    uint32_t lines;  // what it adds to the lines of the limit
  };
  std::deque<entry> rows_;
  size_t lines_ = 0;
  size_t line_cells_ = 0;  // of the last row's line so far
  bool open_ = false;      // the last row's line may go on with the next row
};

}  // namespace vuvurizo::detail
