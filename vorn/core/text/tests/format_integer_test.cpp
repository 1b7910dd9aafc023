/*
 * Runs edge values of eight integer types through literal formats of one item and requires the
 * inline path to write the general formatter's text. The formats are template arguments, so each
 * pair of format and value type is compiled on its own and the choice of path is asserted at
 * compile time. The comparison is made for char16_t and for char. A second list holds items that
 * must be left to the general formatter, and the last test sets literal formats against ones
 * compiled at run time.
 */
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

// Carries the format texts in a type, so that a function can deduce the whole pack from an empty
// argument.
template <fixed_text... Texts>
struct format_list {};

// Formats the inline path takes; each is compared with the general formatter for every value.
using inline_formats =
    format_list<u"{}", u"{+}", u"{u}", u"{+u}", u"{b16}", u"{b16x}", u"{b16X}", u"{b16u}", u"{b16xp}",
                u"{b16p}", u"{b016xp}", u"{b0}", u"{b3}", u"{b}", u"{b16xw8arf0}", u"{w8}", u"{w8ar}",
                u"{w8ac}", u"{w9acf*}", u"{w1}", u"{b016Xw20alf.}", u"{+w6arf0}", u"{b16xpw12ac}",
                u"{0w25arf#}", u"{w64ar}", u"{w65ac}", u"{b16w70arf0}", u"{w100ac}", u"{w89al}",
                u"{+b16w5arf0}", u"{w,0}", u"{w2ac}", u"{w3ac}", u"{+w21ar}", u"{b016xpw19ar}", u"{w20al}",
                u"{w0}">;

// Items the inline path leaves to the general formatter.
using general_formats =
    format_list<u"{l}", u"{b2}", u"{b8}", u"{c}", u"{w3,2}", u"{?<}", u"{np2}", u"{e}", u"{t(%Y)}">;

template <class T>
std::vector<T> edge_values() {
  using limits = std::numeric_limits<T>;
  // Repeated values, such as min() and 0 for unsigned types, merely repeat a check.
  std::vector<T> v = {limits::min(), limits::max(),       T(0), T(1), T(9), T(10), T(99),
                      T(100),        T(limits::max() / 3)};
  // The negative of min() does not fit a signed type (-128 in int8_t), so min() and its neighbour
  // test how the magnitude is taken.
  if constexpr (std::is_signed_v<T>)
    for (T x : {T(-1), T(-9), T(-10), T(limits::min() + 1)}) v.push_back(x);
  // These values lie on both sides of the 32-bit limit, followed by 10^19, the smallest number
  // with 20 digits.
  if constexpr (sizeof(T) == 8)
    for (T x : {T(0xFFFFFFFFu), T(0x100000000ull), T(10000000000000000000ull)}) v.push_back(x);
  // Both sides of every power of ten and sixteen the type holds (digit counts change there).
  for (std::uint64_t base : {10u, 16u}) {
    // For int8_t and base 10 this adds 9, 10, 99 and 100, then stops because 100 > 127 / 10.
    for (std::uint64_t p = base; p <= std::uint64_t(limits::max()); p *= base) {
      v.push_back(T(p - 1));
      v.push_back(T(p));
      // Has to be tested before the multiplication: in 64 bits 16^15 * 16 wraps to 0, which still
      // satisfies the loop condition, and the loop would not end.
      if (p > std::uint64_t(limits::max()) / base) break;
    }
  }
  return v;
}

using value_types = std::tuple<std::int8_t, std::int16_t, std::int32_t, std::uint8_t, std::uint16_t,
                               std::uint32_t, unsigned long, unsigned long long>;

// The first parameter serves to deduce T; its value is not used.
template <class T, class F>
void for_each_of(T, F& check) {
  for (T value : edge_values<T>()) check(value);
}

// Calls check(value) for the edge values of every integer type the formatter takes.
template <class F>
void for_each_value(F&& check) {
  // The tuple holds zeros whose types are all that matters; the fold makes one for_each_of call
  // per type.
  std::apply([&](auto... type) { (for_each_of(type, check), ...); }, value_types{});
}

// The literal `Text` in characters of type Char (the texts are ASCII).
template <class Char, auto Text>
constexpr auto text_as() {
  // Counts the elements of the data array rather than of view(), so the copy has the same extent
  // as the source text.
  constexpr std::size_t n = sizeof(Text.data) / sizeof(Text.data[0]);
  Char chars[n]{};
  for (std::size_t i = 0; i < n; ++i) chars[i] = Char(Text.data[i]);
  return fixed_text<Char, n>(chars);
}

template <class Char, auto Wide>
void inline_matches_general_for() {
  // Must be constexpr, because the converted text becomes a template argument in the next line.
  constexpr auto text = text_as<Char, Wide>();
  const auto& literal = detail::literal_instance<text>;
  const std::string shown = tess::utf16_to_utf8(Wide.view());
  // One item per format means a mismatch points to that item's options and not to literal text
  // around it.
  ASSERT_EQ(literal.items.size(), 1u) << shown;
  for_each_value([&](auto value) {
    // A format that drops off the inline path stops the build here; otherwise the comparison below
    // could pass with the general formatter on both sides.
    static_assert(detail::runs_inline<text, decltype(value)>);
    std::basic_string<Char> general(1, Char('<'));
    std::basic_string<Char> fast = general;
    format(general, basic_format_view<Char>(literal), value);
    format(fast, literal, value);
    // The unary plus promotes 8-bit values to int, so they are printed as numbers and not as
    // characters.
    EXPECT_EQ(fast, general) << shown << " " << +value;
  });
}

template <class Char, fixed_text... Texts>
void inline_matches_general(format_list<Texts...>) {
  (inline_matches_general_for<Char, Texts>(), ...);
}

TEST(FormatIntegerInline, GivesTheGeneralFormattersTextForEveryWidthSignBaseAndFill) {
  inline_matches_general<char16_t>(inline_formats{});
  inline_matches_general<char>(inline_formats{});
}

template <fixed_text... Texts>
void expect_general_path(format_list<Texts...>) {
  // The text is a template parameter of the lambda and cannot be deduced from a call, hence the
  // explicit operator() in the fold below.
  const auto check = []<auto Text>() {
    EXPECT_FALSE((detail::runs_inline<Text, int>)) << tess::utf16_to_utf8(Text.view());
    EXPECT_FALSE((detail::runs_inline<Text, unsigned>)) << tess::utf16_to_utf8(Text.view());
    EXPECT_EQ(format(detail::literal_instance<Text>, 42), format(compiled_format{Text.view()}, 42));
  };
  (check.template operator()<Texts>(), ...);
}

TEST(FormatIntegerInline, LeavesOtherItemsToTheGeneralFormatter) { expect_general_path(general_formats{}); }

// Includes {l}, which the inline path leaves alone, so both routes of the literal overload are
// compared with run-time compilation.
TEST(FormatIntegerInline, LiteralFormatsGiveTheSameTextAsCompiledOnes) {
  for_each_value([](auto v) {
    EXPECT_EQ(format(u"{}"_tsf, v), format(compiled_format{u"{}"}, v)) << +v;
    EXPECT_EQ(format(u"{b16xw8arf0}"_tsf, v), format(compiled_format{u"{b16xw8arf0}"}, v)) << +v;
    EXPECT_EQ(format(u"{l}"_tsf, v), format(compiled_format{u"{l}"}, v)) << +v;
    EXPECT_EQ(format("{b016Xp}"_tsf, v), format(narrow_compiled_format{"{b016Xp}"}, v)) << +v;
  });
}

}  // namespace
