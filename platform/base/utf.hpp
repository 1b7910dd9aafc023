// Conversions between UTF-8 and UTF-16 that never have undefined behaviour: an invalid UTF-8
// sequence becomes U+FFFD, and an unpaired surrogate becomes U+FFFD in UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess {

std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);

// Like utf8_to_utf16, but each invalid sequence becomes `replacement` (for example u'?').
std::u16string utf8_to_utf16(std::string_view utf8, char16_t replacement);

// ASCII-only case folding ('A'..'Z' <-> 'a'..'z'); other units are left alone.
constexpr char16_t ascii_lower(char16_t c) noexcept {
  return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}
constexpr char16_t ascii_upper(char16_t c) noexcept {
  return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}
std::u16string ascii_to_lower(std::u16string_view s);
std::u16string ascii_to_upper(std::u16string_view s);
std::string ascii_to_lower(std::string_view s);
bool ascii_iequals(std::u16string_view a, std::u16string_view b) noexcept;
bool ascii_iequals(std::string_view a, std::string_view b) noexcept;
// <0, 0, >0 like wcsicmp over ASCII-folded units.
int ascii_icompare(std::u16string_view a, std::u16string_view b) noexcept;

// Length of a NUL-terminated UTF-16 string.
std::size_t u16_length(const char16_t* s) noexcept;

}  // namespace tess

TESS_API_END
