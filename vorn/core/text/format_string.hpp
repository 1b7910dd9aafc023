// Compiled ts_printf format texts. A text known when the program is built is compiled by the
// compiler (`u"..."_tsf`, rejected at build time when invalid); a text known only at run time
// (catalog texts) is compiled by `parse_format`. Both use one parser and give the same items.
#pragma once

#include <array>
#include <boost/container/small_vector.hpp>
#include <cstddef>
#include <span>
#include <string_view>

#include "vorn/core/text/detail/format_parser.hpp"
#include "vorn/core/text/format_item.hpp"

namespace ts_printf {

// What the formatter executes: the format text and its items (which hold offsets into it).
template <class Char>
struct basic_format_view {
  std::basic_string_view<Char> text;
  std::span<const format_item> items;
};

// A format compiled at run time. The text is not copied and must outlive the record. Up to
// 9 items are held inline; more go to the heap, reserved once.
template <class Char>
class basic_compiled_format {
 public:
  static constexpr std::size_t inline_items = 9;

  basic_compiled_format() = default;
  // Compiles `text`; throws bad_extended_format_string when it is invalid.
  explicit basic_compiled_format(std::basic_string_view<Char> text);

  std::basic_string_view<Char> text;
  boost::container::small_vector<format_item, inline_items> items;

  operator basic_format_view<Char>() const noexcept { return {text, {items.data(), items.size()}}; }
};

using compiled_format = basic_compiled_format<char16_t>;
using narrow_compiled_format = basic_compiled_format<char>;

// Compiles f.text into f.items (which must be empty); throws bad_extended_format_string.
template <class Char>
void parse_format(basic_compiled_format<Char>& f) {
  f.items.reserve(2 * detail::count_braces(f.text) + 1);
  detail::parse_text(f.text, [&](const format_item& item) { f.items.push_back(item); });
}

template <class Char>
basic_compiled_format<Char>::basic_compiled_format(std::basic_string_view<Char> t) : text(t) {
  parse_format(*this);
}

// Storage of a literal format's text, usable as a template argument.
template <class Char, std::size_t N>
struct fixed_text {
  Char data[N]{};
  constexpr fixed_text(const Char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) data[i] = s[i];
  }
  constexpr std::basic_string_view<Char> view() const { return {data, N - 1}; }
};

// A literal format compiled ahead of use; holds exactly as many items as its text needs.
template <class Char, std::size_t Count>
struct static_format {
  std::basic_string_view<Char> text;
  std::array<format_item, Count> items;

  constexpr operator basic_format_view<Char>() const noexcept { return {text, {items.data(), Count}}; }
};

namespace detail {
template <class Char>
constexpr std::size_t item_count(std::basic_string_view<Char> text) {
  std::size_t n = 0;
  parse_text(text, [&](const format_item&) { ++n; });
  return n;
}

template <auto Text>
using literal_char = typename decltype(Text.view())::value_type;
}  // namespace detail

// The format of a literal: its items, with the text as part of the type so that the formatter
// can unfold the items when the program is built.
template <auto Text>
struct literal_format : static_format<detail::literal_char<Text>, detail::item_count(Text.view())> {
  static constexpr auto source = Text;
};

namespace detail {
template <auto Text>
constexpr literal_format<Text> compile_literal() {
  literal_format<Text> result{};
  result.text = Text.view();
  std::size_t i = 0;
  parse_text(Text.view(), [&](const format_item& item) { result.items[i++] = item; });
  return result;
}

template <auto Text>
inline constexpr literal_format<Text> literal_instance = compile_literal<Text>();
}  // namespace detail

namespace literals {
// u"{}.{}.lpack"_tsf and "{}/{}"_tsf: formats compiled by the compiler.
template <fixed_text Text>
constexpr const literal_format<Text>& operator""_tsf() {
  return detail::literal_instance<Text>;
}
}  // namespace literals

}  // namespace ts_printf
