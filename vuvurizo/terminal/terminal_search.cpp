#include "vuvurizo/terminal/terminal_search.hpp"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <vector>

namespace vuvurizo {
namespace {

char32_t fold(char32_t c, bool match_case) {
  return match_case ? c : static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

bool is_word(char32_t c) { return c == U'_' || u_isalnum(static_cast<UChar32>(c)); }

// The characters of lines [first, last] that the device's text wrapped over (blank cells as
// spaces, the covers of wide characters left out) with the cell each starts at; `starts` has one
// more entry, the cell after the last character.
struct line_characters {
  std::vector<char32_t> text;
  std::vector<terminal_position> starts;
};

line_characters characters_of(const terminal_screen& screen, size_t first, size_t last) {
  line_characters line;
  for (size_t index = first; index <= last; ++index) {
    const terminal_line cells = screen.line(index);
    // The blank a wide character left at the end is no text.
    const bool left_blank = index < last && screen.ends_in_left_blank(index) && !cells.empty() &&
                            cells.back().ch == 0 && cells.back().width == 1;
    const size_t end = cells.size() - (left_blank ? 1 : 0);
    for (size_t c = 0; c < end; ++c) {
      if (cells[c].width == 0) continue;
      line.text.push_back(cells[c].ch == 0 ? U' ' : cells[c].ch);
      line.starts.push_back({index, static_cast<int>(c)});
    }
    if (index == last) line.starts.push_back({index, static_cast<int>(cells.size())});
  }
  return line;
}

// The matches of the folded pattern in the wrapped line of lines [first, last], in order
// (overlapping ones too).
std::vector<text_range> matches_in(const terminal_screen& screen, size_t first, size_t last,
                                   const std::u32string& pattern, const search_options& options) {
  std::vector<text_range> found;
  line_characters line = characters_of(screen, first, last);
  if (line.text.size() < pattern.size()) return found;
  for (auto& c : line.text) c = fold(c, options.match_case);
  for (size_t at = 0; at + pattern.size() <= line.text.size(); ++at) {
    if (!std::equal(pattern.begin(), pattern.end(), line.text.begin() + static_cast<std::ptrdiff_t>(at)))
      continue;
    size_t end = at + pattern.size();
    if (options.whole_word &&
        ((at > 0 && is_word(line.text[at - 1]) && is_word(pattern.front())) ||
         (end < line.text.size() && is_word(line.text[end]) && is_word(pattern.back()))))
      continue;
    found.push_back({line.starts[at], line.starts[end]});
  }
  return found;
}

bool inside(const text_range& match, const text_range& within) {
  return !(match.from < within.from) && !(within.to < match.to);
}

}  // namespace

text_range whole_text(const terminal_screen& screen) { return {{0, 0}, {screen.line_count(), 0}}; }

std::optional<text_range> find_text(const terminal_screen& screen, std::u16string_view pattern,
                                    terminal_position start, text_range within,
                                    const search_options& options) {
  std::u32string folded;
  for (size_t i = 0; i < pattern.size();) {
    UChar32 c;
    U16_NEXT(pattern.data(), i, pattern.size(), c);
    folded += fold(static_cast<char32_t>(c), options.match_case);
  }
  if (folded.empty() || screen.line_count() == 0) return std::nullopt;
  const size_t first = within.from.line;
  const size_t last = std::min(within.to.line, screen.line_count() - 1);
  if (first > last) return std::nullopt;
  const size_t start_line = std::clamp(start.line, first, last);

  // The wrapped lines that hold lines [from, to], in the search's direction; `wanted` picks
  // among a line's matches.
  auto scan = [&](size_t from, size_t to, auto wanted) -> std::optional<text_range> {
    for (size_t line = from;;) {
      const auto [first_row, last_row] = screen.wrapped_line(line);
      auto found = matches_in(screen, first_row, last_row, folded, options);
      if (options.backward) std::reverse(found.begin(), found.end());
      for (const auto& match : found)
        if (inside(match, within) && wanted(match.from)) return match;
      if (options.backward ? first_row <= to : last_row >= to) return std::nullopt;
      line = options.backward ? first_row - 1 : last_row + 1;
    }
  };
  auto before_start = [&](terminal_position at) { return at < start; };
  auto from_start = [&](terminal_position at) { return !(at < start); };
  if (!options.backward) {
    if (auto hit = scan(start_line, last, from_start)) return hit;
    if (options.wrap) return scan(first, start_line, before_start);
  } else {
    if (auto hit = scan(start_line, first, before_start)) return hit;
    if (options.wrap) return scan(last, start_line, from_start);
  }
  return std::nullopt;
}

}  // namespace vuvurizo
