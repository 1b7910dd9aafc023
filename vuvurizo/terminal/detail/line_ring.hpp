// Lines of terminal cells in a circular buffer of fixed capacity, each with its marks. Lines move
// between the ends by moving their vectors, never their cells: the screen's rows and the
// scrollback are kept in rings so that a scroll costs a few pointer moves however wide the lines
// are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vuvurizo/terminal/terminal_cell.hpp"

namespace vuvurizo::detail {

// What a line carries besides its cells.
struct line_marks {
  bool continues = false;  // the text wrapped onto this line from the one before
  // With `continues`: the line before ends in the blank that this line's first character, too
  // wide to fit there, left at its edge.
  bool left_blank = false;
  // A scrollback line whose cells are kept as runs: a cell followed by one of width 3 (which no
  // cell shown has) stands for that cell as many times as the second one's `ch` says.
  bool runs = false;
  line_size size = line_size::normal;
  uint32_t columns = 0;  // the screen's width when the line was a row (its cells may be fewer)
  friend bool operator==(const line_marks&, const line_marks&) = default;
};

class line_ring {
 public:
  explicit line_ring(size_t capacity = 0) : slots_(capacity), marks_(capacity), capacity_(capacity) {}

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool full() const { return size_ == capacity_; }
  bool empty() const { return size_ == 0; }

  // Line `index` counted from the front.
  terminal_line& operator[](size_t index) { return slots_[slot(index)]; }
  const terminal_line& operator[](size_t index) const { return slots_[slot(index)]; }
  line_marks& marks(size_t index) { return marks_[slot(index)]; }
  const line_marks& marks(size_t index) const { return marks_[slot(index)]; }

  // Adding needs room (not full); taking needs a line (not empty).
  void push_back(terminal_line line, line_marks marks = {}) {
    slots_[slot(size_)] = std::move(line);
    marks_[slot(size_)] = marks;
    ++size_;
  }
  void push_front(terminal_line line, line_marks marks = {}) {
    head_ = head_ == 0 ? capacity_ - 1 : head_ - 1;
    slots_[head_] = std::move(line);
    marks_[head_] = marks;
    ++size_;
  }
  // The marks of the line taken go to `marks` when given.
  terminal_line pop_front(line_marks* marks = nullptr) {
    if (marks) *marks = marks_[head_];
    terminal_line line = std::move(slots_[head_]);
    head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
    --size_;
    return line;
  }
  terminal_line pop_back(line_marks* marks = nullptr) {
    --size_;
    if (marks) *marks = marks_[slot(size_)];
    return std::move(slots_[slot(size_)]);
  }
  void swap_lines(size_t a, size_t b) {
    std::swap(slots_[slot(a)], slots_[slot(b)]);
    std::swap(marks_[slot(a)], marks_[slot(b)]);
  }

  // Debug self-check: the front and the count lie inside the buffer, and the free slots hold no
  // cells (taken lines were moved out).
  bool self_check() const {
    if (capacity_ != slots_.size() || capacity_ != marks_.size() || size_ > capacity_) return false;
    if (capacity_ != 0 && head_ >= capacity_) return false;
    for (size_t free = size_; free < capacity_; ++free)
      if (!slots_[slot(free)].empty()) return false;
    return true;
  }

 private:
  size_t slot(size_t index) const {
    size_t at = head_ + index;
    return at >= capacity_ ? at - capacity_ : at;
  }

  std::vector<terminal_line> slots_;
  std::vector<line_marks> marks_;
  size_t capacity_;  // slots_.size(), kept so that finding a line needs no division
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace vuvurizo::detail
