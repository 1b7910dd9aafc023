// One compiled unit of a ts_printf format text: a literal run or a brace item, with its flag
// bits, and the formatter's exceptions.
#pragma once

#include <cstdint>

namespace ts_printf {

// Base of the formatter's errors; carries no message.
struct generic_exception {};
// An invalid format text.
struct bad_extended_format_string : generic_exception {};

[[noreturn]] void throw_bad_format();

inline constexpr std::uint32_t flag_ellipsis = 0x1;              // `e`
inline constexpr std::uint32_t flag_plus = 0x2;                  // `+`
inline constexpr std::uint32_t flag_hex_lower = 0x4;             // `b16x`
inline constexpr std::uint32_t flag_char = 0x8;                  // `c`
inline constexpr std::uint32_t flag_grouping = 0x10;             // `l`
inline constexpr std::uint32_t flag_time = 0x20;                 // `t(...)`
inline constexpr std::uint32_t flag_hex_prefix = 0x40;           // `b0`
inline constexpr std::uint32_t flag_literal = 0x80;              // literal run
inline constexpr std::uint32_t flag_push = 0x100;                // `?<`
inline constexpr std::uint32_t flag_pop = 0x200;                 // `?>`
inline constexpr std::uint32_t flag_invert = 0x400;              // `?|`
inline constexpr std::uint32_t flag_condition = 0x800;           // any condition item
inline constexpr std::uint32_t flag_hex_pad = 0x1000;            // `b16p`
inline constexpr std::uint32_t flag_invariant_decimal = 0x2000;  // `n`
inline constexpr std::uint32_t flag_exponent_always = 0x4000;    // `s`
inline constexpr std::uint32_t flag_exponent_auto = 0x8000;      // `sa`
inline constexpr std::uint32_t flag_unsigned = 0x10000;          // `u`
inline constexpr std::uint32_t flag_literal_escaped = 0x20000;   // literal run holds "{{"
inline constexpr std::uint32_t flag_hex_default_case = 0x40000;  // `b16` without `x`/`X`

inline constexpr std::uint32_t flag_condition_if = flag_push | flag_condition;
inline constexpr std::uint32_t flag_condition_else = flag_invert | flag_condition;
inline constexpr std::uint32_t flag_condition_end = flag_pop | flag_condition;

inline constexpr std::uint16_t align_left = 0;
inline constexpr std::uint16_t align_centre = 1;
inline constexpr std::uint16_t align_right = 2;

struct format_item {
  std::uint32_t start = 0;  // literal: first offset; time item: first offset of the pattern
  std::uint32_t end = 0;    // literal: one past the last offset; time item: offset of ")"
  std::uint32_t flags = 0;
  std::uint16_t argument_index = 0;
  std::uint16_t alignment = align_left;
  std::uint16_t min_width = 0;  // 0 = none
  std::uint16_t max_width = 0;  // 0 = none
  std::uint16_t precision = 0;  // 0 = default (8)
  char16_t fill = u' ';
  std::uint8_t base = 10;

  friend constexpr bool operator==(const format_item&, const format_item&) = default;
};

}  // namespace ts_printf
