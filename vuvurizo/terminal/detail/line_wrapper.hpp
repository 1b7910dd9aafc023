// The lines of a terminal's text wrapped anew at another width: each run of lines that the
// device's text wrapped over is joined and cut again, and places in the text (the cursor, the
// ends of a selection, a view's top line) move with the cell they are on.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "vuvurizo/terminal/detail/line_ring.hpp"
#include "vuvurizo/terminal/terminal_cell.hpp"

namespace vuvurizo::detail {

// A scrollback line or a screen row with its marks, its cells spelled out (not kept as runs).
struct stored_line {
  terminal_line cells;
  line_marks marks;
};

// A place in the lines to wrap, and once they are wrapped, in the rows made of them.
struct text_place {
  size_t line = 0;
  int column = 0;
  // The cursor stays inside the width, stands after its cell when it waits at the edge after
  // it, and in the blanks past the text keeps its distance from it on rows added for it.
  bool cursor = false;
  bool after_cell = false;
  bool waits = false;     // set for a cursor after its cell that now stands on it at the edge
  int cell = 0;           // set for a cursor after its cell: the column of that cell
  int sized_column = -1;  // set for a cursor on a line of double size: its column on the line
};

// Whether a line keeps this cell when it goes to the scrollback at its end: trailing blanks (one
// column, theme background, not reversed) are dropped.
inline bool kept_at_end(const terminal_cell& cell) {
  return cell.ch != 0 || cell.width != 1 || cell.bg != terminal_cell::default_color || cell.reverse;
}

// Whether the last cell of a line `width` cells wide (`last`, null when not kept) is the blank
// that a wide character left when it did not fit there and went on to the next line (with
// `next`): no text.
bool ends_in_left_blank(const terminal_cell* last, int width, const line_marks& next);

// Rows of lines wrapped anew: `rows`, after `skipped` rows left out (at least as many as lines
// [0, `left_out`) take, those lines left as they were).
struct wrapped_lines {
  size_t skipped = 0;
  std::vector<stored_line> rows;
  size_t left_out = 0;
};

// The rows of `lines` (taken apart) wrapped anew at `columns`, and each place moved to the row
// and column its cell went to (rows counted from the first left out); places past the last line
// keep their distance from it. Lines of double width or height stay as they are, but for a width
// of one column: they become single. Lines whose rows are sure to come before the last `most_rows`
// are left out (at least as many rows as they take are counted), places on them on their first.
// The rows go into `storage` (emptied first), whose room a caller may keep from an earlier wrap.
wrapped_lines wrap_lines(std::vector<stored_line>& lines, int columns, std::span<text_place> places,
                         size_t most_rows, std::vector<stored_line> storage = {});

}  // namespace vuvurizo::detail
