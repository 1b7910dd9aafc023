// The "[[[ ... ]]]" text markup: splits a marked-up UTF-16 text into the plain text that is
// shown and one run per command, listed in the order the commands close.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

struct markup_run {
  std::uint32_t start = 0;          // plain-text position where the content begins
  std::uint32_t length = 0;         // plain-text units of the content, nested commands included
  std::u16string_view argument;     // text argument; points into the caller's marked-up text
  std::uint64_t first_number = 0;   // never inherited
  std::uint64_t second_number = 0;  // inherited from the enclosing command when not given
  char16_t command = 0;             // the command letter

  friend bool operator==(const markup_run&, const markup_run&) = default;
};

// Parses `text` (consumed: empty on return), appends the shown text to `plain` and the runs to
// `runs`. Throws std::out_of_range when the text ends directly after "[[[". A "]]]" that closes
// no command is shown as text. Commands still open at the end give no run.
void parse_markup(std::u16string_view& text, std::u16string& plain, std::vector<markup_run>& runs);

// The same, but never throws on malformed markup: a "[[[" at the very end is shown as text.
// Controls use this one while painting and measuring; only std::bad_alloc can escape.
void parse_markup_lenient(std::u16string_view& text, std::u16string& plain, std::vector<markup_run>& runs);

}  // namespace vorn
