// What a device can tell apart of two terminal screens that the fuzz targets feed the same
// input: their lines (with where the text wrapped and their sizes), cursors, cursor visibility
// and the answers they sent back.
#pragma once

#include <cstddef>
#include <string_view>

#include "vuvurizo/terminal/terminal_screen.hpp"

namespace vuvurizo::fuzz {

// Whether two lines of two screens show the same cells (each screen numbers the characters with
// marks it keeps in its own way).
inline bool same_cells(const terminal_screen& a, const terminal_line& a_cells, const terminal_screen& b,
                       const terminal_line& b_cells) {
  if (a_cells.size() != b_cells.size()) return false;
  for (std::size_t column = 0; column < a_cells.size(); ++column) {
    terminal_cell a_cell = a_cells[column], b_cell = b_cells[column];
    if (a.characters(a_cell) != b.characters(b_cell)) return false;
    a_cell.ch = b_cell.ch = 0;
    if (a_cell != b_cell) return false;
  }
  return true;
}

inline bool same_outcome(const terminal_screen& a, std::string_view a_answers, const terminal_screen& b,
                         std::string_view b_answers) {
  if (a_answers != b_answers || a.cursor() != b.cursor() || a.cursor_visible() != b.cursor_visible() ||
      a.line_count() != b.line_count())
    return false;
  for (std::size_t index = 0; index < a.line_count(); ++index)
    if (!same_cells(a, a.line(index), b, b.line(index)) || a.continues(index) != b.continues(index) ||
        a.size_of_line(index) != b.size_of_line(index))
      return false;
  return true;
}

}  // namespace vuvurizo::fuzz
