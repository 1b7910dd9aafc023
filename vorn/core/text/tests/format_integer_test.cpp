#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/base/utf.hpp"
#include "vorn/core/text/format.hpp"

using namespace ts_printf;
using namespace ts_printf::literals;

namespace {

// Formats the inline path takes; each is compared with the general formatter for every value.
const char16_t* const inline_formats[] = {
    u"{}",        u"{+}",          u"{u}",
    u"{+u}",      u"{b16}",        u"{b16x}",
    u"{b16X}",    u"{b16u}",       u"{b16xp}",
    u"{b16p}",    u"{b016xp}",     u"{b0}",
    u"{b3}",      u"{b}",          u"{b16xw8arf0}",
    u"{w8}",      u"{w8ar}",       u"{w8ac}",
    u"{w9acf*}",  u"{w1}",         u"{b016Xw20alf.}",
    u"{+w6arf0}", u"{b16xpw12ac}", u"{0w25arf#}",
    u"{w64ar}",   u"{w65ac}",      u"{b16w70arf0}",
    u"{w100ac}",  u"{w89al}",      u"{+b16w5arf0}",
    u"{w,0}",
};

// Items the inline path leaves to the general formatter.
const char16_t* const general_formats[] = {
    u"{l}", u"{b2}", u"{b8}", u"{c}", u"{w3,2}", u"{?<}", u"{np2}", u"{e}", u"{t(%Y)}", u"text",
};

template <class T>
std::vector<T> edge_values() {
  using limits = std::numeric_limits<T>;
  std::vector<T> v = {limits::min(), limits::max(),       T(0), T(1), T(9), T(10), T(99),
                      T(100),        T(limits::max() / 3)};
  if constexpr (std::is_signed_v<T>)
    for (T x : {T(-1), T(-9), T(-10), T(limits::min() + 1)}) v.push_back(x);
  if constexpr (sizeof(T) == 8)
    for (T x : {T(0xFFFFFFFFu), T(0x100000000ull), T(10000000000000000000ull)}) v.push_back(x);
  return v;
}

using value_types = std::tuple<std::int8_t, std::int16_t, std::int32_t, std::uint8_t, std::uint16_t,
                               std::uint32_t, unsigned long, unsigned long long>;

template <class T, class F>
void for_each_of(T, F& check) {
  for (T value : edge_values<T>()) check(value);
}

// Calls check(value) for the edge values of every integer type the formatter takes.
template <class F>
void for_each_value(F&& check) {
  std::apply([&](auto... type) { (for_each_of(type, check), ...); }, value_types{});
}

template <class Char>
std::basic_string<Char> text_of(const char16_t* text) {
  if constexpr (sizeof(Char) == 1)
    return tess::utf16_to_utf8(text);
  else
    return text;
}

template <class Char>
void inline_matches_general() {
  for (const char16_t* text : inline_formats) {
    const auto source = text_of<Char>(text);
    const basic_compiled_format<Char> compiled(source);
    ASSERT_EQ(compiled.items.size(), 1u) << tess::utf16_to_utf8(text);
    for_each_value([&](auto value) {
      std::basic_string<Char> general = text_of<Char>(u"<");
      std::basic_string<Char> fast = general;
      format(general, basic_format_view<Char>(compiled), value);
      ASSERT_TRUE(detail::append_integer_item(fast, compiled.items[0], value)) << tess::utf16_to_utf8(text);
      EXPECT_EQ(fast, general) << tess::utf16_to_utf8(text) << " " << +value;
    });
  }
}

TEST(FormatIntegerInline, GivesTheGeneralFormattersTextForEveryWidthSignBaseAndFill) {
  inline_matches_general<char16_t>();
  inline_matches_general<char>();
}

TEST(FormatIntegerInline, LeavesOtherItemsToTheGeneralFormatterAndAppendsNothing) {
  for (const char16_t* text : general_formats) {
    const compiled_format compiled{std::u16string_view(text)};
    std::u16string out = u"kept";
    EXPECT_FALSE(detail::append_integer_item(out, compiled.items[0], 42)) << tess::utf16_to_utf8(text);
    EXPECT_FALSE(detail::append_integer_item(out, compiled.items[0], 42u)) << tess::utf16_to_utf8(text);
    EXPECT_EQ(out, u"kept");
  }
}

TEST(FormatIntegerInline, LiteralFormatsGiveTheSameTextAsCompiledOnes) {
  for_each_value([](auto v) {
    EXPECT_EQ(format(u"{}"_tsf, v), format(compiled_format{u"{}"}, v)) << +v;
    EXPECT_EQ(format(u"{b16xw8arf0}"_tsf, v), format(compiled_format{u"{b16xw8arf0}"}, v)) << +v;
    EXPECT_EQ(format(u"{l}"_tsf, v), format(compiled_format{u"{l}"}, v)) << +v;
    EXPECT_EQ(format("{b016Xp}"_tsf, v), format(narrow_compiled_format{"{b016Xp}"}, v)) << +v;
  });
}

}  // namespace
