// Literal formats run inline against their typed arguments when every item is a literal run
// without "{{", an integer item that is_inline_integer_item takes, or a string item without
// options; any other format goes to the general formatter.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "vorn/core/text/detail/format_integer.hpp"
#include "vorn/core/text/format_string.hpp"

namespace ts_printf::detail {

// A C++ value the inline path takes: an integer argument or a string argument.
template <class T, class Char>
concept inline_argument = inline_integer<T> || std::convertible_to<const T&, std::basic_string_view<Char>>;

// Calls fn(args[index]); false when fn does or index is out of range.
template <class Fn, class... Args>
inline bool with_argument(std::size_t index, Fn&& fn, const Args&... args) {
  std::size_t i = 0;
  bool result = false;
  (void)((i++ == index ? (result = fn(args), true) : false) || ...);
  return result;
}

template <class Char, class T>
inline bool item_runs_inline(const format_item& item, const T&) {
  if constexpr (inline_integer<T>)
    return is_inline_integer_item(item);
  else
    return item.flags == 0 && (item.min_width | item.max_width) == 0;
}

template <class Char, class T>
inline void append_argument(std::basic_string<Char>& out, const format_item& item, const T& value) {
  if constexpr (inline_integer<T>)
    append_integer_item(out, item, value);
  else
    out.append(std::basic_string_view<Char>(value));
}

// Appends `f` run against `args` when all its items run inline; false (nothing appended) otherwise.
template <class Char, inline_argument<Char>... Args>
inline bool append_inline(std::basic_string<Char>& out, const basic_format_view<Char>& f,
                          const Args&... args) {
  for (const format_item& item : f.items) {
    if (item.flags & flag_literal) {
      if (item.flags & flag_literal_escaped) return false;
    } else if (!with_argument(
                   item.argument_index, [&](const auto& a) { return item_runs_inline<Char>(item, a); },
                   args...)) {
      return false;
    }
  }
  for (const format_item& item : f.items) {
    if (item.flags & flag_literal) {
      const std::size_t start = std::min<std::size_t>(item.start, f.text.size());
      const std::size_t end = std::min<std::size_t>(std::max(item.end, item.start), f.text.size());
      out.append(f.text.substr(start, end - start));
    } else {
      with_argument(
          item.argument_index,
          [&](const auto& a) {
            append_argument<Char>(out, item, a);
            return true;
          },
          args...);
    }
  }
  return true;
}

}  // namespace ts_printf::detail
