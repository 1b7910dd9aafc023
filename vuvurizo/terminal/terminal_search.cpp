#include "vuvurizo/terminal/terminal_search.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <vector>

namespace vuvurizo {
namespace {

char32_t fold(char32_t c, bool match_case) {
  return match_case ? c : static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

bool is_word(char32_t c) { return c == U'_' || u_isalnum(static_cast<UChar32>(c)); }

// Characters with their marks decomposed and in canonical order, so that a precomposed letter
// and the letter with a combining mark after it are the same text, and folded unless the case
// is to match.
void append_decomposed(std::u32string& out, std::u32string_view chars, bool match_case) {
  if (std::all_of(chars.begin(), chars.end(), [](char32_t c) { return c < 0xC0; })) {
    for (char32_t c : chars) out += fold(c, match_case);
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::UnicodeString text = icu::UnicodeString::fromUTF32(
      reinterpret_cast<const UChar32*>(chars.data()), static_cast<int32_t>(chars.size()));
  const icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(text, status) : text;
  const icu::UnicodeString& result = U_SUCCESS(status) ? decomposed : text;
  const size_t begin = out.size();
  for (int32_t at = 0; at < result.length(); at = result.moveIndex32(at, 1)) {
    const char32_t c = fold(static_cast<char32_t>(result.char32At(at)), match_case);
    // Ignoring case, the dotless i and the dotted capital I (I with a dot above once
    // decomposed) are the letter i, as Turkish writes its two i.
    if (!match_case && c == U'\u0307' && out.size() > begin && out.back() == U'i') continue;
    out += !match_case && c == U'\u0131' ? U'i' : c;
  }
}

// The characters of lines [first, last] that the device's text wrapped over (blank cells as
// spaces, the covers of wide characters left out), decomposed and folded, with the cell each
// belongs to and whether it is the first of it; `starts` and `cell_starts` have one more entry,
// the cell after the last character.
struct line_characters {
  std::u32string text;
  std::vector<terminal_position> starts;
  std::vector<bool> cell_starts;
};

line_characters characters_of(const terminal_screen& screen, size_t first, size_t last, bool match_case) {
  line_characters line;
  for (size_t index = first; index <= last; ++index) {
    const terminal_line cells = screen.line(index);
    const bool wraps = index < last;
    const bool normal = screen.size_of_line(index) == line_size::normal;
    // A line that wrapped runs to its edge but for the blank a wide character left there, which
    // is no text.
    const size_t edge =
        static_cast<size_t>(std::max(0, screen.edge_of(index) - (screen.ends_in_left_blank(index) ? 1 : 0)));
    size_t end = wraps && normal ? std::min(cells.size(), edge) : cells.size();
    // A line of double width or height that wrapped ends with its text: the blanks after it are
    // past its edge.
    if (wraps && !normal)
      while (end > 0 && cells[end - 1].ch == 0 && cells[end - 1].width == 1) --end;
    for (size_t c = 0; c < end; ++c) {
      if (cells[c].width == 0) continue;
      const size_t before = line.text.size();
      append_decomposed(line.text, screen.characters(cells[c]), match_case);
      line.starts.resize(line.text.size(), {index, static_cast<int>(c)});
      line.cell_starts.resize(line.text.size(), false);
      if (before < line.text.size()) line.cell_starts[before] = true;
    }
    // The blanks the scrollback dropped from the end of a line that wrapped are spaces.
    for (size_t c = end; wraps && normal && c < edge; ++c) {
      line.text += U' ';
      line.starts.push_back({index, static_cast<int>(c)});
      line.cell_starts.push_back(true);
    }
    if (index == last) {
      line.starts.push_back({index, static_cast<int>(cells.size())});
      line.cell_starts.push_back(true);
    }
  }
  return line;
}

// The matches of the folded pattern in the wrapped line of lines [first, last], in order
// (overlapping ones too).
std::vector<text_range> matches_in(const terminal_screen& screen, size_t first, size_t last,
                                   const std::u32string& pattern, const search_options& options) {
  std::vector<text_range> found;
  line_characters line = characters_of(screen, first, last, options.match_case);
  if (line.text.size() < pattern.size()) return found;
  for (size_t at = 0; at + pattern.size() <= line.text.size(); ++at) {
    const size_t end = at + pattern.size();
    // A match takes whole cells: a letter alone does not match it with a mark.
    if (!line.cell_starts[at] || !line.cell_starts[end] ||
        line.text.compare(at, pattern.size(), pattern) != 0)
      continue;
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
  std::u32string characters;
  for (size_t i = 0; i < pattern.size();) {
    UChar32 c;
    U16_NEXT(pattern.data(), i, pattern.size(), c);
    characters += static_cast<char32_t>(c);
  }
  std::u32string folded;
  append_decomposed(folded, characters, options.match_case);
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
