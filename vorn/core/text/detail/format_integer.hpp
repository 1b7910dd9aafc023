// Integer items written without the general formatter: the digit writers both paths share, and
// the measure and write steps of an integer item whose options are known when the program is
// built (the item is a template argument, so every option test folds away).
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
template <class Char, std::unsigned_integral U>
inline Char* write_decimal(Char* p, U value) {
  const Char* pairs = pairs_of<Char>.chars;
  if constexpr (sizeof(U) > 4) {
    while (value >= 0x100000000ull) {
      const unsigned r = unsigned(value % 100);
      value /= 100;
      p -= 2;
      std::memcpy(p, pairs + 2 * r, 2 * sizeof(Char));
    }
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

// Powers of ten 10^0 .. 10^19.
inline constexpr std::uint64_t powers_of_ten[20] = {1ull,
                                                    10ull,
                                                    100ull,
                                                    1000ull,
                                                    10000ull,
                                                    100000ull,
                                                    1000000ull,
                                                    10000000ull,
                                                    100000000ull,
                                                    1000000000ull,
                                                    10000000000ull,
                                                    100000000000ull,
                                                    1000000000000ull,
                                                    10000000000000ull,
                                                    100000000000000ull,
                                                    1000000000000000ull,
                                                    10000000000000000ull,
                                                    100000000000000000ull,
                                                    1000000000000000000ull,
                                                    10000000000000000000ull};

// Number of decimal digits of `value` (1 for 0): the count that the bit width gives
// (1233 / 4096 ≈ log10 2), plus one where the value reaches the next power of ten.
template <std::unsigned_integral U>
constexpr std::uint32_t decimal_digits(U value) noexcept {
  const U x = value | 1u;
  const auto guess = std::uint32_t(std::bit_width(x)) * 1233u >> 12;
  return guess + (x >= powers_of_ten[guess]);
}

// Number of hexadecimal digits of `value` (1 for 0), padded to 8 or 16 when asked.
template <std::unsigned_integral U>
constexpr std::uint32_t hex_digits(U value, bool pad) noexcept {
  const auto n = (std::uint32_t(std::bit_width(value | 1u)) + 3u) / 4u;
  return pad ? (n <= 8 ? 8u : 16u) : n;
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

// An integer item's text, measured before it is written: the magnitude, the sign and the
// number of characters of digits, of the whole number and of the item with its padding.
template <class U>
struct integer_text {
  U magnitude = 0;
  char sign = 0;  // 0, '-' or '+'
  std::uint32_t digits = 0;
  std::uint32_t length = 0;
  std::uint32_t width = 0;
};

// Signed values of up to 32 bits are signed unless the item has `u` (then they are their 32-bit
// pattern); unsigned values never are.
template <format_item Item, inline_integer T>
inline auto measure_integer(T value) noexcept {
  static_assert(is_inline_integer_item(Item));
  using U = std::conditional_t<(sizeof(T) > 4), std::uint64_t, std::uint32_t>;
  integer_text<U> t;
  if constexpr (std::is_signed_v<T>) {
    const auto v = std::int32_t(value);
    if constexpr ((Item.flags & flag_unsigned) != 0) {
      t.magnitude = std::uint32_t(v);
    } else {
      t.magnitude = v < 0 ? 0u - std::uint32_t(v) : std::uint32_t(v);
      if (v < 0)
        t.sign = '-';
      else if constexpr ((Item.flags & flag_plus) != 0)
        t.sign = '+';
    }
  } else {
    t.magnitude = value;
  }
  if constexpr (Item.base == 10)
    t.digits = decimal_digits(t.magnitude);
  else
    t.digits = hex_digits(t.magnitude, (Item.flags & flag_hex_pad) != 0);
  constexpr std::uint32_t prefix = Item.base != 10 && (Item.flags & flag_hex_prefix) != 0 ? 2 : 0;
  t.length = t.digits + prefix + (t.sign != 0);
  t.width = t.length;
  if constexpr (Item.min_width > 1) {
    if (t.width < Item.min_width) t.width = Item.min_width;
  }
  return t;
}

// Fills the padding of an item of `length` characters shown in `width` (at least `length`) at
// `p`, on the sides its alignment gives; returns where the text goes. The whole minimum width
// is filled (a count known when the program is built) and the text written over it.
template <format_item Item, class Char>
inline Char* write_padding(Char* p, std::size_t width, std::size_t length) noexcept {
  if constexpr (Item.min_width > 0) {
    for (std::size_t i = 0; i < Item.min_width; ++i) p[i] = Char(Item.fill);
    if constexpr (Item.alignment == align_right)
      return p + (width - length);
    else if constexpr (Item.alignment == align_centre)
      return p + (width - length) / 2;
  }
  return p;
}

// Writes the item measured as `t` at `p` (t.width characters); returns the end.
template <format_item Item, class Char, class U>
inline Char* write_integer(Char* p, const integer_text<U>& t) noexcept {
  Char* q = write_padding<Item>(p, t.width, t.length);
  if (t.sign != 0) *q++ = Char(t.sign);
  if constexpr (Item.base == 10) {
    write_decimal(q + t.digits, t.magnitude);
  } else {
    if constexpr ((Item.flags & flag_hex_prefix) != 0) {
      *q++ = Char('0');
      *q++ = Char('x');
    }
    constexpr const char* digits =
        (Item.flags & flag_hex_lower) != 0 ? "0123456789abcdef" : "0123456789ABCDEF";
    U m = t.magnitude;
    for (Char* d = q + t.digits; d != q; m >>= 4) *--d = Char(digits[m & 0xF]);
  }
  return p + t.width;
}

}  // namespace ts_printf::detail
