#include "vuvurizo/terminal/detail/line_wrapper.hpp"

#include <algorithm>
#include <utility>

namespace vuvurizo::detail {

bool ends_in_left_blank(const terminal_cell* last, int width, const line_marks& next) {
  if (!next.continues || !next.left_blank || width < 2) return false;
  // Trailing blanks are not kept in the scrollback.
  return !last || (last->ch == 0 && last->width == 1);
}

namespace {

void trim(terminal_line& cells) {
  while (!cells.empty() && !kept_at_end(cells.back())) cells.pop_back();
}

class wrapper {
 public:
  wrapper(std::vector<stored_line>& lines, int columns, std::span<text_place> places, size_t most_rows,
          std::vector<stored_line> storage)
      : lines_(lines),
        columns_(columns),
        places_(places),
        most_rows_(most_rows),
        wrapped_(std::move(storage)) {
    for (const text_place& place : places) original_.push_back(place.line);
    wrapped_.clear();
  }

  wrapped_lines run() {
    wrapped_.reserve(lines_.size() + lines_.size() / 2);
    // The first lines, whose rows are sure to go past the most rows kept, are left as they are:
    // counted from the last line back (the cells of the others are not read).
    groups_.clear();
    for (size_t first = 0; first < lines_.size(); first = group_end(first)) groups_.push_back(first);
    // The first group not left out whole, and the fewest rows of those after it.
    size_t boundary = groups_.empty() ? 0 : groups_.size() - 1, after = 0;
    while (boundary > 0) {
      const size_t rows = fewest_rows(groups_[boundary], group_end(groups_[boundary]));
      if (after + rows >= most_rows_) break;
      after += rows;
      --boundary;
    }
    size_t first = 0;
    if (!groups_.empty()) {
      for (size_t group = 0; group < boundary; ++group) {
        const size_t end = group + 1 < groups_.size() ? groups_[group + 1] : lines_.size();
        for (; first < end; ++first) each_place_on(first, [&](text_place& place) { place.line = skipped_; });
        skipped_ += rows_left_out(groups_[group], end);
      }
      first = leave_out_parts(first, group_end(first), after);
    }
    const size_t left_out = first;
    while (first < lines_.size()) {
      line_marks& marks = lines_[first].marks;
      if (marks.size != line_size::normal && columns_ < 2) {
        // Its text ran to its last cell kept: the cells past its half are not shown. Its rows
        // keep its size for a wider width.
        trim(lines_[first].cells);
        const line_size size = std::exchange(marks.size, line_size::normal);
        marks.columns = static_cast<uint32_t>(lines_[first].cells.size());
        const size_t rows_before = wrapped_.size();
        cut(first, first + 1);
        for (size_t row = rows_before; row < wrapped_.size(); ++row) {
          wrapped_[row].marks.held_size = size;
          wrapped_[row].marks.held_goes_on = row > rows_before;
        }
        ++first;
        continue;
      }
      if (marks.size != line_size::normal) {
        keep_sized(first++);
        continue;
      }
      size_t end = first + 1;
      while (end < lines_.size() && lines_[end].marks.continues &&
             lines_[end].marks.size == line_size::normal)
        ++end;
      // A line alone that fits stays as it is (most do, unless the screen got narrower).
      if (end == first + 1 && keep_fitting(first)) {
        ++first;
        continue;
      }
      // So do the rows of lines cut at this width before (most, when the width comes back).
      if (end > first + 1 && keep_cut(first, end)) {
        first = end;
        continue;
      }
      cut(first, end);
      first = end;
    }
    for (size_t at = 0; at < places_.size(); ++at)
      if (original_[at] >= lines_.size())
        places_[at].line = next_row_number() + (original_[at] - lines_.size());
    return {skipped_, std::move(wrapped_), left_out};
  }

 private:
  // The end of the lines wrapped over from `first` (a line of double width or height stays alone).
  size_t group_end(size_t first) const {
    if (lines_[first].marks.size != line_size::normal) return first + 1;
    size_t end = first + 1;
    while (end < lines_.size() && lines_[end].marks.continues && lines_[end].marks.size == line_size::normal)
      ++end;
    return end;
  }
  // Rows to count for lines [first, end) left out, their cells unread: as many as they would take
  // at the width without wide characters or blanks at their ends.
  size_t rows_left_out(size_t first, size_t end) const {
    if (lines_[first].marks.size != line_size::normal && columns_ >= 2) return 1;
    size_t cells = 0;
    for (size_t part = first; part < end; ++part)
      cells += part + 1 < end ? std::max<size_t>(lines_[part].cells.size(), lines_[part].marks.columns)
                              : lines_[part].cells.size();
    return rows_for(cells);
  }
  // At least as many rows as lines [first, end) take at the width.
  size_t fewest_rows(size_t first, size_t end) const {
    if (lines_[first].marks.size != line_size::normal && columns_ >= 2) return 1;
    size_t cells = 0;
    for (size_t part = first; part < end; ++part) cells += part_cells(part, end);
    return rows_for(cells);
  }
  // The columns line `part` of the wrapped lines before `end` gives their text at the width.
  size_t part_cells(size_t part, size_t end) const {
    const terminal_line& line = lines_[part].cells;
    size_t kept = line.size();
    while (kept > 0 && !kept_at_end(line[kept - 1])) --kept;
    // A line the text wrapped from runs to its edge, but for a blank a wide character left.
    const size_t width = lines_[part].marks.columns;
    if (part + 1 < end && lines_[part].marks.size == line_size::normal)
      kept = lines_[part + 1].marks.left_blank ? std::max<size_t>(width, 1) - 1 : std::max(kept, width);
    // A wide character takes the one column of a one-column screen.
    if (columns_ < 2)
      kept -= static_cast<size_t>(
          std::count_if(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(std::min(kept, line.size())),
                        [](const terminal_cell& cell) { return cell.width == 0; }));
    return kept;
  }
  size_t rows_for(size_t cells) const {
    const size_t per_row = static_cast<size_t>(std::max(columns_, 1));
    return std::max<size_t>(1, (cells + per_row - 1) / per_row);
  }
  // Of the lines wrapped over [first, end), with at least `after` rows after them, the first are
  // left out while the others still take the most rows kept (a device that never goes to a new
  // line sends one line as long as the whole scrollback); answers the first line kept.
  size_t leave_out_parts(size_t first, size_t end, size_t after) {
    if (end - first < 2 || lines_[first].marks.size != line_size::normal) return first;
    size_t rest = 0;
    for (size_t part = first; part < end; ++part) rest += part_cells(part, end);
    size_t kept = first, left = 0;
    while (kept + 1 < end) {
      const size_t cells = part_cells(kept, end);
      if (rows_for(rest - cells) + after < most_rows_) break;
      rest -= cells;
      left += cells;
      ++kept;
    }
    if (kept == first) return first;
    for (size_t part = first; part < kept; ++part)
      each_place_on(part, [&](text_place& place) { place.line = skipped_; });
    skipped_ += rows_for(left);
    return kept;
  }
  // The number of the next row made, the rows left out first counted.
  size_t next_row_number() const { return skipped_ + wrapped_.size(); }

  // A place in the joined cells of the lines being cut.
  struct offset_place {
    text_place* place;
    size_t offset;
  };

  // The width of the cell a cursor waiting after it is on (a blank past the text is one).
  static int cell_width(const text_place& place, const terminal_line& cells) {
    const auto column = static_cast<size_t>(place.column);
    return column < cells.size() ? std::max<int>(cells[column].width, 1) : 1;
  }
  // A cursor that waits after its cell, now at `column` of a row `shown` cells wide: after it, or
  // on it at the edge.
  void stand_after(text_place& place, int column, int width) const {
    stand_after(place, column, width, columns_);
  }
  static void stand_after(text_place& place, int column, int width, int shown) {
    place.cell = column;
    place.waits = column + width >= shown;
    place.column = place.waits ? column : column + width;
  }

  template <typename Action>
  void each_place_on(size_t line, Action action) {
    for (size_t at = 0; at < places_.size(); ++at)
      if (original_[at] == line) action(places_[at]);
  }

  void keep_sized(size_t index) {
    // A line of double size shows half as many cells as the screen has columns.
    const int shown = std::max(columns_ / 2, 1);
    each_place_on(index, [&](text_place& place) {
      place.line = next_row_number();
      if (place.cursor) place.sized_column = place.column;
      if (place.cursor && place.after_cell)
        stand_after(place, std::min(place.column, shown - 1), cell_width(place, lines_[index].cells), shown);
      else if (place.cursor)
        place.column = std::min(place.column, columns_ - 1);
    });
    wrapped_.push_back(std::move(lines_[index]));
  }

  bool keep_fitting(size_t index) {
    terminal_line& cells = lines_[index].cells;
    trim(cells);
    if (cells.size() > static_cast<size_t>(columns_)) return false;
    bool fits = true;
    each_place_on(index, [&](const text_place& place) {
      if (place.cursor && place.column + (place.after_cell ? cell_width(place, cells) : 1) > columns_)
        fits = false;
    });
    if (!fits) return false;
    each_place_on(index, [&](text_place& place) {
      place.line = next_row_number();
      if (place.cursor) place.sized_column = place.column;
      if (place.cursor && place.after_cell)
        stand_after(place, place.column, cell_width(place, cells));
      else if (!place.cursor)
        place.column = std::min(place.column, columns_);
    });
    wrapped_.push_back(std::move(lines_[index]));
    return true;
  }

  // Lines [first, end) as they are when they were cut at this width and no place is on them: each
  // but the last as wide as the screen (ending in no blank a wide character left), the last
  // fitting with some text.
  bool keep_cut(size_t first, size_t end) {
    if (columns_ < 2) return false;
    for (size_t part = first; part < end; ++part) {
      const stored_line& line = lines_[part];
      if ((part > first && line.marks.left_blank) || line.marks.runs ||
          line.cells.size() > static_cast<size_t>(columns_) ||
          (!line.cells.empty() && (line.cells.front().width == 0 || line.cells.back().width == 2)))
        return false;
      if (part + 1 < end && line.marks.columns != static_cast<uint32_t>(columns_)) return false;
      bool placed = false;
      each_place_on(part, [&](const text_place&) { placed = true; });
      if (placed) return false;
    }
    trim(lines_[end - 1].cells);
    if (lines_[end - 1].cells.empty()) return false;
    for (size_t part = first; part < end; ++part) {
      line_marks marks;
      marks.continues = part > first || lines_[first].marks.continues;
      marks.left_blank = part == first && lines_[first].marks.left_blank;
      wrapped_.push_back({std::move(lines_[part].cells), marks});
    }
    return true;
  }

  // The cells of lines [first, end) in one, each but the last up to the edge it had (its blanks
  // there are text, but for one a wide character left), with the places on them.
  terminal_line& join(size_t first, size_t end) {
    offsets_.clear();
    const auto note_places = [&](size_t part, size_t start) {
      each_place_on(part, [&](text_place& place) {
        offsets_.push_back({&place, start + static_cast<size_t>(place.column)});
      });
    };
    if (end == first + 1) {
      trim(lines_[first].cells);
      note_places(first, 0);
      return lines_[first].cells;
    }
    joined_.clear();
    for (size_t part = first; part < end; ++part) {
      terminal_line& cells = lines_[part].cells;
      note_places(part, joined_.size());
      if (part + 1 < end) {
        const int width = static_cast<int>(lines_[part].marks.columns);
        const auto last = static_cast<size_t>(std::max(width - 1, 0));
        const bool left_blank =
            ends_in_left_blank(last < cells.size() ? &cells[last] : nullptr, width, lines_[part + 1].marks);
        cells.resize(std::max(cells.size(), static_cast<size_t>(width)));
        if (left_blank) cells.resize(static_cast<size_t>(width - 1));
      }
      joined_.insert(joined_.end(), cells.begin(), cells.end());
      // Storage that does not fit a row goes back at once, for the rows cut next to take.
      if (cells.capacity() >= static_cast<size_t>(columns_) &&
          cells.capacity() <= 2 * static_cast<size_t>(columns_))
        spare_.push_back(std::move(cells));
      else
        terminal_line().swap(cells);
    }
    trim(joined_);
    return joined_;
  }

  // A line's storage for a new row: one of the lines joined, while there are.
  terminal_line new_row() {
    if (spare_.empty()) return {};
    terminal_line row = std::move(spare_.back());
    spare_.pop_back();
    row.clear();
    return row;
  }

  void next_row() {
    wrapped_.push_back({std::move(row_), {}});
    wrapped_.back().marks.left_blank = std::exchange(row_left_blank_, false);
    row_ = {};
    column_ = 0;
  }

  // Lines [first, end) joined and cut at the width.
  void cut(size_t first, size_t end) {
    const line_marks first_marks = lines_[first].marks;
    terminal_line& source = join(first, end);
    const size_t group_start = wrapped_.size();
    if (offsets_.empty() && columns_ >= 2)
      cut_in_place(source, &source == &lines_[first].cells);
    else
      cut_copying(source);
    wrapped_[group_start].marks.continues = first_marks.continues;
    wrapped_[group_start].marks.left_blank = first_marks.left_blank;
    for (size_t index = group_start + 1; index < wrapped_.size(); ++index)
      wrapped_[index].marks.continues = true;
  }

  // Lines with no place on them cut at the width, row by row; a line alone (`own`) keeps its first
  // row in its own storage (a new width would otherwise take new memory for every row of a long
  // scrollback).
  void cut_in_place(terminal_line& source, bool own) {
    breaks_.clear();
    int column = 0;
    for (size_t at = 0; at < source.size();) {
      // Cells of one column up to the edge or the next other one, at once (most text is all such).
      const size_t limit = std::min(source.size(), at + static_cast<size_t>(std::max(columns_ - column, 0)));
      const size_t from = at;
      while (at < limit && source[at].width == 1) ++at;
      column += static_cast<int>(at - from);
      if (at == source.size()) break;
      if (column >= columns_) {
        breaks_.push_back(at);
        column = 0;
        continue;
      }
      terminal_cell& cell = source[at];
      const bool pair = cell.width == 2 && at + 1 < source.size() && source[at + 1].width == 0;
      if (!pair && cell.width != 1) {  // half a pair
        cell.ch = 0;
        cell.width = 1;
      }
      const int width = pair ? 2 : 1;
      if (column + width > columns_) {
        breaks_.push_back(at);
        column = 0;
      }
      column += width;
      at += static_cast<size_t>(width);
    }
    const size_t first_row = wrapped_.size();
    // The rows take the storage of the lines joined in order, so that the last, often short, is the
    // one that takes new memory, and no more than it holds.
    wrapped_.push_back({own ? terminal_line() : new_row(), {}});
    for (size_t index = 0; index < breaks_.size(); ++index) {
      const size_t to = index + 1 < breaks_.size() ? breaks_[index + 1] : source.size();
      const auto begin = source.begin() + static_cast<std::ptrdiff_t>(breaks_[index]);
      wrapped_.push_back({new_row(), {}});
      wrapped_.back().cells.assign(begin, begin + static_cast<std::ptrdiff_t>(to - breaks_[index]));
      // A row cut short: the wide character starting the next did not fit.
      const size_t from = index == 0 ? 0 : breaks_[index - 1];
      wrapped_.back().marks.left_blank = breaks_[index] - from < static_cast<size_t>(columns_);
    }
    const size_t first_end = breaks_.empty() ? source.size() : breaks_.front();
    if (own) {
      source.resize(first_end);
      wrapped_[first_row].cells = std::move(source);
    } else {
      wrapped_[first_row].cells.assign(source.begin(),
                                       source.begin() + static_cast<std::ptrdiff_t>(first_end));
    }
  }

  // Lines with places on them, or cut for one column, cut at the width row by row.
  void cut_copying(const terminal_line& source) {
    for (size_t at = 0; at < source.size();) {
      terminal_cell cell = source[at];
      const bool pair = cell.width == 2 && at + 1 < source.size() && source[at + 1].width == 0;
      const size_t taken = pair ? 2 : 1;
      if (!pair && cell.width != 1) {  // half a pair
        cell.ch = 0;
        cell.width = 1;
      }
      // A wide character on a one-column screen takes the one column, as libvterm prints it.
      const int width = pair && columns_ >= 2 ? 2 : 1;
      cell.width = static_cast<uint8_t>(pair ? width : 1);
      if (column_ + width > columns_) {
        const bool left_blank = column_ < columns_;
        next_row();
        row_left_blank_ = left_blank;
      }
      if (row_.empty()) {
        if (row_.capacity() == 0) row_ = new_row();
        row_.reserve(static_cast<size_t>(columns_));
      }
      for (const offset_place& placed : offsets_)
        if (placed.offset >= at && placed.offset < at + taken) {
          placed.place->line = next_row_number();
          placed.place->column = column_ + std::min(static_cast<int>(placed.offset - at), width - 1);
          if (placed.place->cursor && placed.place->after_cell) stand_after(*placed.place, column_, width);
        }
      row_.push_back(cell);
      if (width == 2) row_.push_back(source[at + 1]);
      column_ += width;
      at += taken;
    }
    place_past_text(source.size());
    next_row();
  }

  // Places in the blanks after the text: on its last row, the cursor as far after it as before.
  void place_past_text(size_t size) {
    for (const offset_place& placed : offsets_)
      if (placed.offset >= size && !placed.place->cursor) {
        placed.place->line = next_row_number();
        placed.place->column = static_cast<int>(std::min<size_t>(
            static_cast<size_t>(column_) + (placed.offset - size), static_cast<size_t>(columns_)));
      }
    for (const offset_place& placed : offsets_)
      if (placed.offset >= size && placed.place->cursor) {
        size_t beyond = static_cast<size_t>(column_) + (placed.offset - size);
        while (beyond >= static_cast<size_t>(columns_)) {
          next_row();
          beyond -= static_cast<size_t>(columns_);
        }
        placed.place->line = next_row_number();
        placed.place->column = static_cast<int>(beyond);
        if (placed.place->after_cell) stand_after(*placed.place, placed.place->column, 1);
      }
  }

  std::vector<stored_line>& lines_;
  const int columns_;
  std::span<text_place> places_;
  const size_t most_rows_;
  std::vector<size_t> original_;  // the line of each place before wrapping
  std::vector<stored_line> wrapped_;
  size_t skipped_ = 0;  // rows left out before the first of `wrapped_`
  terminal_line joined_;
  std::vector<terminal_line> spare_;   // storage of lines joined, for the rows cut from them
  std::vector<offset_place> offsets_;  // the places on the lines being cut
  std::vector<size_t> breaks_;         // where the rows after the first start
  std::vector<size_t> groups_;         // the first line of each run of lines wrapped over
  terminal_line row_;                  // the row being filled, `column_` cells wide so far
  int column_ = 0;
  bool row_left_blank_ = false;  // the row before it ends in the blank a wide character left
};

}  // namespace

// The rows of each line of double size that a one-column width cut joined into that line again,
// its size back, and the places on them moved with their cells.
void join_held_lines(std::vector<stored_line>& lines, std::span<text_place> places) {
  const size_t count = lines.size();
  size_t out = 0;
  for (size_t in = 0; in < count;) {
    size_t end = in + 1;
    if (lines[in].marks.held_size != line_size::normal)
      while (end < count && lines[end].marks.held_goes_on) ++end;
    stored_line line = std::move(lines[in]);
    // Every row but the last ran to its edge: blanks there are text.
    size_t edge = 0;
    for (size_t part = in; part < end; ++part) {
      const terminal_line& cells = part == in ? line.cells : lines[part].cells;
      const auto offset = static_cast<int>(edge);
      for (text_place& place : places)
        if (place.line == part) {
          place.line = out;
          place.column += offset;
          place.cell += offset;
        }
      const size_t next_edge =
          edge + std::max<size_t>(cells.size(), (part == in ? line : lines[part]).marks.columns);
      if (part != in) {
        line.cells.resize(edge);
        line.cells.insert(line.cells.end(), cells.begin(), cells.end());
      }
      edge = next_edge;
    }
    line.marks.size = std::exchange(line.marks.held_size, line_size::normal);
    line.marks.held_goes_on = false;
    lines[out++] = std::move(line);
    in = end;
  }
  for (text_place& place : places)
    if (place.line >= count) place.line -= count - out;
  lines.resize(out);
}

wrapped_lines wrap_lines(std::vector<stored_line>& lines, int columns, std::span<text_place> places,
                         size_t most_rows, std::vector<stored_line> storage) {
  if (std::any_of(lines.begin(), lines.end(),
                  [](const stored_line& line) { return line.marks.held_size != line_size::normal; }))
    join_held_lines(lines, places);
  return wrapper(lines, columns, places, most_rows, std::move(storage)).run();
}

}  // namespace vuvurizo::detail
