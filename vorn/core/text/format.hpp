// ts_printf::format: executes a compiled format against an argument list and appends the
// text. Argument kinds: wide (or narrow) strings and views, booleans (drive "?<" conditions),
// signed and unsigned 32-bit integers, unsigned 64-bit integers, single-precision floats and
// times (time_ticks).
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/core/text/detail/format_inline.hpp"
#include "vorn/core/text/format_string.hpp"

namespace ts_printf {

// A point in time: 100-nanosecond ticks since 1970-01-01 00:00 UTC.
struct time_ticks {
  std::int64_t ticks = 0;
};

enum class argument_kind : std::uint8_t { string, boolean, int32, uint32, uint64, real, time };

// One argument, type-erased; strings are referenced, not copied.
template <class Char>
struct argument {
  argument_kind kind = argument_kind::boolean;
  union {
    const Char* text;
    bool boolean;
    std::int32_t int32;
    std::uint32_t uint32;
    std::uint64_t uint64;
    float real;
    std::int64_t ticks = 0;
  };
  std::size_t text_size = 0;  // string kind: length of `text`
};

namespace detail {
template <class T, class... U>
inline constexpr bool one_of = (std::same_as<T, U> || ...);
}  // namespace detail

// The argument kind of a C++ value; other types do not compile.
template <class Char, class T>
argument<Char> make_argument(const T& v) {
  argument<Char> a;
  if constexpr (std::convertible_to<const T&, std::basic_string_view<Char>>) {
    const std::basic_string_view<Char> text(v);
    a.kind = argument_kind::string;
    a.text = text.data();
    a.text_size = text.size();
  } else if constexpr (std::same_as<T, bool>) {
    a.kind = argument_kind::boolean;
    a.boolean = v;
  } else if constexpr (detail::one_of<T, std::int32_t, std::int16_t, std::int8_t>) {
    a.kind = argument_kind::int32;
    a.int32 = v;
  } else if constexpr (detail::one_of<T, std::uint32_t, std::uint16_t, std::uint8_t>) {
    a.kind = argument_kind::uint32;
    a.uint32 = v;
  } else if constexpr (detail::one_of<T, unsigned long, unsigned long long>) {
    static_assert(sizeof(T) == 8);
    a.kind = argument_kind::uint64;
    a.uint64 = v;
  } else if constexpr (detail::one_of<T, float, double>) {
    a.kind = argument_kind::real;
    a.real = float(v);
  } else if constexpr (std::same_as<T, time_ticks>) {
    a.kind = argument_kind::time;
    a.ticks = v.ticks;
  } else {
    static_assert(sizeof(T) == 0, "ts_printf: unsupported argument type");
  }
  return a;
}

// Runs the items of `f` against `args` and appends to `out`.
void execute(const basic_format_view<char16_t>& f, std::u16string& out, const argument<char16_t>* args,
             std::size_t count);
void execute(const basic_format_view<char>& f, std::string& out, const argument<char>* args,
             std::size_t count);

// Appends the formatted text to `out` (which is not cleared first).
template <class Char, class... Args>
void format(std::basic_string<Char>& out, const basic_format_view<Char>& f, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    execute(f, out, nullptr, 0);
  } else {
    const argument<Char> list[] = {make_argument<Char>(args)...};
    execute(f, out, list, sizeof...(Args));
  }
}
template <class... Args>
void format(std::u16string& out, const compiled_format& f, const Args&... args) {
  format(out, basic_format_view<char16_t>(f), args...);
}
template <class... Args>
void format(std::string& out, const narrow_compiled_format& f, const Args&... args) {
  format(out, basic_format_view<char>(f), args...);
}
// A literal format whose items all run inline (literal runs, integer items without grouping,
// binary, octal, `c` or a maximum width, strings without a maximum width or other options:
// "{}", "{b16xw8arf0}", "{}.{}.lpack", "{w20ar}") is unfolded when the program is built; others
// run the general formatter.
template <auto Text, class Char, class... Args>
void format(std::basic_string<Char>& out, const literal_format<Text>& f, const Args&... args) {
  static_assert(std::same_as<Char, detail::literal_char<Text>>);
  if constexpr (detail::runs_inline<Text, Args...>)
    detail::append_literal_format<Text>(out, args...);
  else
    format(out, basic_format_view<Char>(f), args...);
}

// Returns the formatted text as a new string.
template <class Char, class... Args>
std::basic_string<Char> format(const basic_format_view<Char>& f, const Args&... args) {
  std::basic_string<Char> out;
  format(out, f, args...);
  return out;
}
template <class... Args>
std::u16string format(const compiled_format& f, const Args&... args) {
  return format(basic_format_view<char16_t>(f), args...);
}
template <class... Args>
std::string format(const narrow_compiled_format& f, const Args&... args) {
  return format(basic_format_view<char>(f), args...);
}
template <auto Text, class... Args>
std::basic_string<detail::literal_char<Text>> format(const literal_format<Text>& f, const Args&... args) {
  std::basic_string<detail::literal_char<Text>> out;
  format(out, f, args...);
  return out;
}

// The user's thousands and decimal separators (fetched once per process).
char16_t thousands_separator();
char16_t decimal_separator();
// Makes the formatter use the named POSIX locale ("C" gives "," and "." and English time
// names) instead of the user's default; for tools whose output must not depend on the machine.
void use_locale(const char* posix_locale_name);

}  // namespace ts_printf
