// Literal formats unfolded when the program is built: each item of a `_tsf` format is a
// template argument, so a format whose items all run inline becomes straight-line code that
// measures every item, grows the output once and writes the characters in place. An item runs
// inline when it is a literal run, an integer item that is_inline_integer_item takes or a
// string item with at most a minimum width, with its argument present; other formats go to the
// general formatter.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "vorn/core/text/detail/format_integer.hpp"
#include "vorn/core/text/format_string.hpp"

namespace ts_printf::detail {

// After the resize, GCC at -O2 and above may take the output for a string still in its small
// inline buffer and warn of the writes past it; the writes stay inside the resized string.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif

// A C++ value the inline path takes: an integer argument or a string argument.
template <class T, class Char>
concept inline_argument = inline_integer<T> || std::convertible_to<const T&, std::basic_string_view<Char>>;

template <class Char, class T>
constexpr bool item_runs_inline(const format_item& item) {
  if constexpr (inline_integer<T>)
    return is_inline_integer_item(item);
  else
    return item.flags == 0 && item.max_width == 0;
}

// Whether every item of the literal `Text` runs inline against arguments of types Args.
template <auto Text, class... Args>
constexpr bool compute_runs_inline() {
  using Char = literal_char<Text>;
  if constexpr (!(inline_argument<Args, Char> && ...)) {
    return false;
  } else {
    for (const format_item& item : literal_instance<Text>.items) {
      if (item.flags & flag_literal) continue;
      bool runs = false;
      std::size_t i = 0;
      (void)((i++ == item.argument_index ? (runs = item_runs_inline<Char, Args>(item), true) : false) || ...);
      if (!runs) return false;
    }
    return true;
  }
}
template <auto Text, class... Args>
inline constexpr bool runs_inline = compute_runs_inline<Text, std::remove_cvref_t<Args>...>();

// A literal run with "{{" turned into "{".
template <auto Text, std::size_t I>
struct literal_run {
  using Char = literal_char<Text>;
  static constexpr format_item item = literal_instance<Text>.items[I];
  static constexpr std::basic_string_view<Char> source =
      Text.view().substr(item.start, item.end - item.start);

  static constexpr std::size_t count() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < source.size(); ++i, ++n)
      if ((item.flags & flag_literal_escaped) && source[i] == Char('{')) ++i;
    return n;
  }
  static constexpr std::size_t size = count();
  static constexpr std::array<Char, size> chars = [] {
    std::array<Char, size> out{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
      out[n++] = source[i];
      if ((item.flags & flag_literal_escaped) && source[i] == Char('{')) ++i;
    }
    return out;
  }();
};

template <std::size_t I, class First, class... Rest>
constexpr const auto& argument_at(const First& first, const Rest&... rest) {
  if constexpr (I == 0)
    return first;
  else
    return argument_at<I - 1>(rest...);
}

// A string argument and the width it is shown in (its size, or a larger minimum width).
template <class Char>
struct string_text {
  std::basic_string_view<Char> text;
  std::size_t width = 0;
};

template <format_item Item, class Char>
inline string_text<Char> measure_string(std::basic_string_view<Char> s) {
  if constexpr (Item.min_width > 0)
    return {s, s.size() < Item.min_width ? std::size_t(Item.min_width) : s.size()};
  else
    return {s, s.size()};
}

// What item I needs before it is written: nothing for a literal run, the measured text of an
// integer or a string.
template <auto Text, std::size_t I, class... Args>
inline auto measure_item(const Args&... args) {
  constexpr format_item item = literal_instance<Text>.items[I];
  if constexpr ((item.flags & flag_literal) != 0) {
    return literal_run<Text, I>{};
  } else {
    const auto& arg = argument_at<item.argument_index>(args...);
    if constexpr (inline_integer<std::remove_cvref_t<decltype(arg)>>)
      return measure_integer<item>(arg);
    else
      return measure_string<item>(std::basic_string_view<literal_char<Text>>(arg));
  }
}

template <auto Text, std::size_t I>
constexpr std::size_t size_of(const literal_run<Text, I>&) {
  return literal_run<Text, I>::size;
}
template <auto Text, std::size_t I, class U>
inline std::size_t size_of(const integer_text<U>& t) {
  return t.width;
}
template <auto Text, std::size_t I, class Char>
inline std::size_t size_of(const string_text<Char>& s) {
  return s.width;
}

template <auto Text, std::size_t I, class Char>
inline Char* write_item(Char* p, const literal_run<Text, I>&) {
  constexpr auto& chars = literal_run<Text, I>::chars;
  if constexpr (chars.size() != 0) std::memcpy(p, chars.data(), chars.size() * sizeof(Char));
  return p + chars.size();
}
template <auto Text, std::size_t I, class Char, class U>
inline Char* write_item(Char* p, const integer_text<U>& t) {
  return write_integer<literal_instance<Text>.items[I]>(p, t);
}
template <auto Text, std::size_t I, class Char>
inline Char* write_item(Char* p, const string_text<Char>& s) {
  Char* q = write_padding<literal_instance<Text>.items[I]>(p, s.width, s.text.size());
  if (!s.text.empty()) std::memcpy(q, s.text.data(), s.text.size() * sizeof(Char));
  return p + s.width;
}

// The most characters item I can take, or 0 when it has no bound (a string item).
template <auto Text, std::size_t I, class... Args>
constexpr std::size_t most_characters() {
  constexpr format_item item = literal_instance<Text>.items[I];
  if constexpr ((item.flags & flag_literal) != 0) {
    return literal_run<Text, I>::size;
  } else {
    using T = std::remove_cvref_t<std::tuple_element_t<item.argument_index, std::tuple<Args...>>>;
    if constexpr (inline_integer<T>) {
      std::size_t n = item.base == 10 ? (sizeof(T) > 4 ? 20 : 10) : (sizeof(T) > 4 ? 16 : 8);
      n += std::is_signed_v<T> ? 1 : 0;
      n += item.base != 10 && (item.flags & flag_hex_prefix) != 0 ? 2 : 0;
      return n < item.min_width ? item.min_width : n;
    } else {
      return 0;
    }
  }
}

// Appends the literal format `Text` run against `args`; only for formats that runs_inline takes.
// The output grows once. A format of literal runs and integers first grows by the most it can
// take, which fills a number of characters known when the program is built (no branches on
// the digit count), and is then cut to the exact size; one with strings grows by the exact size.
template <auto Text, class Char, class... Args>
inline void append_literal_format(std::basic_string<Char>& out, const Args&... args) {
  static_assert(runs_inline<Text, Args...>);
  constexpr std::size_t count = literal_instance<Text>.items.size();
  if constexpr (count != 0) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      const std::tuple pieces{measure_item<Text, I>(args...)...};
      const std::size_t size = (size_of<Text, I>(std::get<I>(pieces)) + ...);
      const std::size_t old = out.size();
      if constexpr (((most_characters<Text, I, Args...>() != 0) && ...))
        out.resize(old + (most_characters<Text, I, Args...>() + ...));
      out.resize(old + size);
      // Written after the last resize: the digits are stored with memcpy, which may alias the
      // string's own fields, so a resize after them would read those again.
      Char* p = out.data() + old;
      ((p = write_item<Text, I>(p, std::get<I>(pieces))), ...);
    }
    (std::make_index_sequence<count>{});
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}  // namespace ts_printf::detail
