// Integer items written without the general formatter: the digit writers both paths share, and
// the inline writer of an integer item (digits into a stack buffer, one append to the output).
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "vorn/core/text/format_item.hpp"

namespace ts_printf::detail {

// Pairs of decimal digits "00".."99" as two characters each.
template <class Char>
struct digit_pairs {
  Char chars[200];
  constexpr digit_pairs() : chars() {
    for (int i = 0; i < 100; ++i) {
      chars[2 * i] = Char('0' + i / 10);
      chars[2 * i + 1] = Char('0' + i % 10);
    }
  }
};
template <class Char>
inline constexpr digit_pairs<Char> pairs_of{};

// Decimal digits, two at a time, written backwards before `p`; returns the first one.
template <class Char>
inline Char* write_decimal(Char* p, std::uint64_t value) {
  const Char* pairs = pairs_of<Char>.chars;
  while (value >= 0x100000000ull) {
    const unsigned r = unsigned(value % 100);
    value /= 100;
    p -= 2;
    std::memcpy(p, pairs + 2 * r, 2 * sizeof(Char));
  }
  auto v = std::uint32_t(value);
  while (v >= 100) {
    const unsigned r = v % 100;
    v /= 100;
    p -= 2;
    std::memcpy(p, pairs + 2 * r, 2 * sizeof(Char));
  }
  if (v >= 10) {
    p -= 2;
    std::memcpy(p, pairs + 2 * v, 2 * sizeof(Char));
  } else {
    *--p = Char('0' + v);
  }
  return p;
}

// Hexadecimal digits written backwards before `p`, padded with zeros to 8 or 16 digits when
// asked; returns the first one.
template <class Char>
inline Char* write_hex(Char* p, std::uint64_t value, bool lower, bool pad) {
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  int n = 0;
  do {
    *--p = Char(digits[value & 0xF]);
    value >>= 4;
    ++n;
  } while (value != 0);
  if (pad) {
    const int target = n <= 8 ? 8 : 16;
    for (; n < target; ++n) *--p = Char('0');
  }
  return p;
}

// The flags an inline integer item may carry; any other needs the general formatter.
inline constexpr std::uint32_t inline_integer_flags =
    flag_plus | flag_unsigned | flag_hex_lower | flag_hex_pad | flag_hex_prefix | flag_hex_default_case;

// A C++ value that the formatter takes as an integer argument.
template <class T>
concept inline_integer = std::same_as<T, std::int32_t> || std::same_as<T, std::int16_t> ||
    std::same_as<T, std::int8_t> || std::same_as<T, std::uint32_t> || std::same_as<T, std::uint16_t> ||
    std::same_as<T, std::uint8_t> ||
    ((std::same_as<T, unsigned long> || std::same_as<T, unsigned long long>)&&sizeof(T) == 8);

// Whether an integer item is a decimal or hexadecimal number with at most a minimum width.
constexpr bool is_inline_integer_item(const format_item& item) noexcept {
  return (item.flags & ~inline_integer_flags) == 0 && item.max_width == 0 && item.base != 2 && item.base != 8;
}

// Appends `value` as `item` formats it when the item is one is_inline_integer_item takes (its
// argument index is the caller's); false (nothing appended) when it needs the general formatter.
template <class Char, inline_integer T>
inline bool append_integer_item(std::basic_string<Char>& out, const format_item& item, T value) {
  if (!is_inline_integer_item(item)) return false;
  bool negative = false, is_signed = false;
  std::uint64_t magnitude;
  if constexpr (std::is_signed_v<T>) {
    const auto v = std::int32_t(value);
    if (item.flags & flag_unsigned) {
      magnitude = std::uint32_t(v);
    } else {
      is_signed = true;
      negative = v < 0;
      magnitude = negative ? std::uint64_t(-std::int64_t(v)) : std::uint64_t(v);
    }
  } else {
    magnitude = value;
  }
  // Up to 64 characters of padding on either side of the at most 24 of sign, "0x" and 16
  // hexadecimal or 20 decimal digits: the usual widths are padded in place and appended once.
  constexpr std::size_t room = 64;
  Char text[room + 24 + room];
  Char* end = text + room + 24;
  Char* p;
  if (item.base == 10) {
    p = write_decimal(end, magnitude);
  } else {
    p = write_hex(end, magnitude, (item.flags & flag_hex_lower) != 0, (item.flags & flag_hex_pad) != 0);
    if (item.flags & flag_hex_prefix) {
      *--p = Char('x');
      *--p = Char('0');
    }
  }
  if (negative)
    *--p = Char('-');
  else if (is_signed && (item.flags & flag_plus))
    *--p = Char('+');
  const std::size_t len = std::size_t(end - p);
  const std::size_t width = len < item.min_width ? item.min_width : len;
  std::size_t before = 0;
  if (item.alignment == align_right)
    before = width - len;
  else if (item.alignment == align_centre)
    before = (width - len) / 2;
  const Char fill = Char(item.fill);
  if (width - len <= room) {
    for (std::size_t i = 0; i < before; ++i) *--p = fill;
    for (std::size_t i = before + len; i < width; ++i) *end++ = fill;
    out.append(p, width);
    return true;
  }
  const std::size_t old = out.size();
  out.append(width, fill);
  std::memcpy(out.data() + old + before, p, len * sizeof(Char));
  return true;
}

}  // namespace ts_printf::detail
