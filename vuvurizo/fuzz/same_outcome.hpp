// What a device can tell apart of two terminal screens that the fuzz targets feed the same
// input: their lines (with where the text wrapped and their sizes), cursors, cursor visibility
// and the answers they sent back.
#pragma once

#include <cstddef>
#include <string_view>

#include "vuvurizo/terminal/terminal_screen.hpp"

namespace vuvurizo::fuzz {

inline bool same_outcome(const terminal_screen& a, std::string_view a_answers, const terminal_screen& b,
                         std::string_view b_answers) {
  if (a_answers != b_answers || a.cursor() != b.cursor() || a.cursor_visible() != b.cursor_visible() ||
      a.line_count() != b.line_count())
    return false;
  for (std::size_t index = 0; index < a.line_count(); ++index)
    if (a.line(index) != b.line(index) || a.continues(index) != b.continues(index) ||
        a.size_of_line(index) != b.size_of_line(index))
      return false;
  return true;
}

}  // namespace vuvurizo::fuzz
