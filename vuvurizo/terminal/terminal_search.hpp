// Text search over a terminal's lines, scrollback and screen alike: a match lies within one line
// (with the rows the device's text wrapped over) and is given in cells, so that it can be
// selected as it is shown.
#pragma once

#include <optional>
#include <string_view>

#include "vuvurizo/terminal/terminal_screen.hpp"

namespace vuvurizo {

// Cells from `from` up to before `to`.
struct text_range {
  terminal_position from;
  terminal_position to;
  friend bool operator==(const text_range&, const text_range&) = default;
};

struct search_options {
  bool match_case = false;
  bool whole_word = false;  // letters, digits and '_' make words
  bool backward = false;
  bool wrap = true;  // go on from the other end of the range back to the start
};

// Every line of the screen.
text_range whole_text(const terminal_screen& screen);

// Forward: the first match that begins at or after `start`; backward: the last one that begins
// before it. Only matches inside `within` count. Nothing for an empty pattern or no match.
std::optional<text_range> find_text(const terminal_screen& screen, std::u16string_view pattern,
                                    terminal_position start, text_range within,
                                    const search_options& options);

}  // namespace vuvurizo
