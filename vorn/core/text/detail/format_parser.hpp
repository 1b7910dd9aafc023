// The one parser of format texts, usable at compile time and at run time. It reports each
// literal run and brace item to a sink, so literal and run-time formats get the same items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorn/core/text/format_item.hpp"

namespace ts_printf::detail {

template <class Char>
constexpr bool is_digit(Char c) noexcept {
  return c >= Char('0') && c <= Char('9');
}

// Reads a run of decimal digits (possibly empty) at `pos`; the value wraps modulo 2^32.
template <class Char>
constexpr std::uint32_t read_number(std::basic_string_view<Char> text, std::size_t& pos) noexcept {
  std::uint32_t value = 0;
  while (pos < text.size() && is_digit(text[pos]))
    value = value * 10u + std::uint32_t(text[pos++] - Char('0'));
  return value;
}

// The character at `pos`, or the end of an unfinished item.
template <class Char>
constexpr Char take(std::basic_string_view<Char> text, std::size_t& pos) {
  if (pos >= text.size()) throw_bad_format();
  return text[pos++];
}

// The flag a one-letter option sets on its own, or 0.
template <class Char>
constexpr std::uint32_t plain_flag(Char c) noexcept {
  switch (c) {
    case Char('+'):
      return flag_plus;
    case Char('c'):
      return flag_char;
    case Char('e'):
      return flag_ellipsis;
    case Char('l'):
      return flag_grouping;
    case Char('n'):
      return flag_invariant_decimal;
    case Char('u'):
      return flag_unsigned;
    default:
      return 0;
  }
}

// `?<`, `?|` or `?>`.
template <class Char>
constexpr void parse_condition(std::basic_string_view<Char> text, std::size_t& pos, format_item& item) {
  const Char which = take(text, pos);
  if (which == Char('<'))
    item.flags |= flag_condition_if;
  else if (which == Char('|'))
    item.flags |= flag_condition_else;
  else if (which == Char('>'))
    item.flags |= flag_condition_end;
  else
    throw_bad_format();
}

// `al`, `ac` or `ar`; another letter is taken and ignored.
template <class Char>
constexpr void parse_alignment(std::basic_string_view<Char> text, std::size_t& pos, format_item& item) {
  const Char how = take(text, pos);
  if (how == Char('l'))
    item.alignment = align_left;
  else if (how == Char('c'))
    item.alignment = align_centre;
  else if (how == Char('r'))
    item.alignment = align_right;
}

// `b[0]N`, and for base 16 the case (`x`, `X`) and `p` for padding.
template <class Char>
constexpr void parse_base(std::basic_string_view<Char> text, std::size_t& pos, format_item& item) {
  if (pos < text.size() && text[pos] == Char('0')) {
    item.flags |= flag_hex_prefix;
    ++pos;
  }
  const std::uint32_t base = read_number(text, pos);
  item.base = std::uint8_t(base);
  if (base != 16) return;
  if (pos < text.size() && text[pos] == Char('x')) {
    item.flags |= flag_hex_lower;
    ++pos;
  } else if (pos < text.size() && text[pos] == Char('X')) {
    ++pos;
  } else {
    item.flags |= flag_hex_default_case;
  }
  if (pos < text.size() && text[pos] == Char('p')) {
    item.flags |= flag_hex_pad;
    ++pos;
  }
}

// `t(...)`: the time format between the parentheses.
template <class Char>
constexpr void parse_time(std::basic_string_view<Char> text, std::size_t& pos, format_item& item) {
  if (take(text, pos) != Char('(')) throw_bad_format();
  const std::size_t start = pos;
  for (;;) {
    const Char p = take(text, pos);
    if (p == Char(')')) break;
    if (p == Char('}')) throw_bad_format();
  }
  item.flags |= flag_time;
  item.start = std::uint32_t(start);
  item.end = std::uint32_t(pos - 1);
}

// `wMIN[,MAX]`.
template <class Char>
constexpr void parse_width(std::basic_string_view<Char> text, std::size_t& pos, format_item& item) {
  item.min_width = std::uint16_t(read_number(text, pos));
  if (pos < text.size() && text[pos] == Char(',')) {
    ++pos;
    item.max_width = std::uint16_t(read_number(text, pos));
  }
}

// Parses one brace item whose "{" is at text[pos - 1]; returns the position after its "}".
template <class Char>
constexpr std::size_t parse_item(std::basic_string_view<Char> text, std::size_t pos, format_item& item,
                                 std::uint16_t automatic_index) {
  if (pos < text.size() && is_digit(text[pos]))
    item.argument_index = std::uint16_t(read_number(text, pos));
  else
    item.argument_index = automatic_index;
  for (;;) {
    const Char c = take(text, pos);
    if (c == Char('}')) return pos;
    if (const std::uint32_t flag = plain_flag(c)) {
      item.flags |= flag;
      continue;
    }
    switch (c) {
      case Char('?'):
        parse_condition(text, pos, item);
        break;
      case Char('a'):
        parse_alignment(text, pos, item);
        break;
      case Char('b'):
        parse_base(text, pos, item);
        break;
      case Char('f'):
        item.fill = char16_t(static_cast<std::make_unsigned_t<Char>>(take(text, pos)));
        break;
      case Char('p'):
        item.precision = std::uint16_t(read_number(text, pos));
        break;
      case Char('s'):
        if (pos < text.size() && text[pos] == Char('a')) {
          item.flags |= flag_exponent_auto;
          ++pos;
        } else {
          item.flags |= flag_exponent_always;
        }
        break;
      case Char('t'):
        parse_time(text, pos, item);
        break;
      case Char('w'):
        parse_width(text, pos, item);
        break;
      default:
        throw_bad_format();
    }
  }
}

// Splits `text` into literal runs and items, calling sink(item) for each in order.
template <class Char, class Sink>
constexpr void parse_text(std::basic_string_view<Char> text, Sink&& sink) {
  if (text.size() > 0xFFFFFFFFu) throw_bad_format();
  std::size_t literal_start = 0;
  std::size_t cursor = 0;
  bool escaped = false;
  std::uint16_t automatic_index = 0;
  auto close_literal = [&](std::size_t end) {
    if (end > literal_start) {
      format_item literal;
      literal.start = std::uint32_t(literal_start);
      literal.end = std::uint32_t(end);
      literal.flags = flag_literal | (escaped ? flag_literal_escaped : 0u);
      sink(literal);
      escaped = false;
    }
  };
  for (;;) {
    // A plain loop: library searches are not constant expressions in sanitized builds.
    std::size_t brace = cursor;
    while (brace < text.size() && text[brace] != Char('{')) ++brace;
    if (brace >= text.size()) break;
    if (brace + 1 >= text.size()) throw_bad_format();
    if (text[brace + 1] == Char('{')) {
      escaped = true;
      cursor = brace + 2;
      continue;
    }
    close_literal(brace);
    format_item item;
    cursor = parse_item(text, brace + 1, item, automatic_index);
    automatic_index = std::uint16_t(item.argument_index + 1);
    sink(item);
    literal_start = cursor;
  }
  close_literal(text.size());
}

template <class Char>
constexpr std::size_t count_braces(std::basic_string_view<Char> text) noexcept {
  std::size_t n = 0;
  for (Char c : text) n += (c == Char('{'));
  return n;
}

}  // namespace ts_printf::detail
