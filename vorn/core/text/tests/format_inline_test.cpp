/*
 * Compares two ways to run a literal format: an inline path, chosen at compile time from the
 * format text and the argument types, and the general formatter working on the parsed items.
 * expect_general_text is told which path should be chosen, then runs the same literal through both
 * and requires equal text. When the inline path does not apply, the literal overload must still
 * give the general result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/utf.hpp"
#include "vorn/core/text/format.hpp"

using namespace ts_printf;
using namespace ts_printf::literals;

namespace {

const std::int32_t number = -42;
const std::u16string name = u"name";
const std::uint64_t big = 18446744073709551615ull;

// Formats the literal `Text` inline (when it runs inline) and with the general formatter, each
// after existing text, and compares the two.
template <fixed_text Text, class... Args>
void expect_general_text(bool runs_inline, const Args&... args) {
  const auto& literal = detail::literal_instance<Text>;
  const std::string shown = tess::utf16_to_utf8(Text.view());
  // The inner parentheses keep the macro from splitting its argument at the template comma.
  EXPECT_EQ((detail::runs_inline<Text, Args...>), runs_inline) << shown;
  std::u16string general = u"<", fast = u"<";
  // Wrapping the literal in a view selects the general overload; passing it unwrapped, as in the
  // next call, lets the inline path run.
  format(general, basic_format_view<char16_t>(literal), args...);
  format(fast, literal, args...);
  EXPECT_EQ(fast, general) << shown;
}

TEST(FormatInline, WritesTheGeneralFormattersTextOrLeavesTheFormatToIt) {
  expect_general_text<u"{}.{}.lpack">(true, number, name, big);
  expect_general_text<u"{1}/{0}">(true, number, name, big);
  // The value big is 2^64 - 1, so this gives "xffffffffffffffffy-42z": sixteen digits already fill
  // the type and p adds no zeros.
  expect_general_text<u"x{2b16xp}y{0+}z">(true, number, name, big);
  expect_general_text<u"{0}{0}{0}">(true, number, name, big);
  // The number has 20 digits, so ten dashes go in front to reach 30.
  expect_general_text<u"{2w30arf-}">(true, number, name, big);
  expect_general_text<u"plain text">(true, number, name, big);
  expect_general_text<u"">(true, number, name, big);
  // Gives "{}}-42": the doubled opening brace shrinks to one, while closing braces in literal text
  // stay as written.
  expect_general_text<u"{{}}{}">(true, number, name, big);  // "{{" in a literal run
  expect_general_text<u"{{{{a{{">(true, number, name, big);
  expect_general_text<u"{1w5}">(true, number, name, big);  // a string item with a width
  // Centring "name" in 9 leaves five spaces, two before and three after. The width of 2 is less
  // than the text and must not cut it.
  expect_general_text<u"{1w9ac}|{1w10alf*}|{1w11arf }|{1w2}">(true, number, name, big);
  // Empty strings leave nothing but fill, here one, one and three spaces.
  expect_general_text<u"[{w1}][{w1ar}][{w3ac}]">(true, u"", u"", u"");
  expect_general_text<u"{1w3,2}">(false, number, name, big);   // a maximum width
  expect_general_text<u"{1e}">(false, number, name, big);      // a string item with an option
  expect_general_text<u"{3}">(false, number, name, big);       // no such argument
  expect_general_text<u"{0l}">(false, number, name, big);      // grouping
  expect_general_text<u"{0b2}">(false, number, name, big);     // binary
  expect_general_text<u"{0?<}{1}">(false, number, name, big);  // a condition
  expect_general_text<u"{}">(false, 1.5f);                     // a float argument
  expect_general_text<u"{1}">(false, number, true);            // a boolean argument, even unused
}

TEST(FormatInline, GrowsTheOutputPastItsInlineStorageAndKeepsWhatItHeld) {
  const std::u16string long_name(300, u'n');
  expect_general_text<u"{}">(true, std::u16string());
  expect_general_text<u"{}{}">(true, std::u16string_view(), u"");
  expect_general_text<u"{}{}{}">(true, long_name, long_name, long_name);
  expect_general_text<u"a long literal run of more than fifteen characters: {} and {b016Xp}">(true, long_name,
                                                                                              big);
  // Three items of width 100 plus one digit add 301 characters, so long fills are covered as well
  // as long texts.
  expect_general_text<u"{w100acf#}{w100alf*}{w100ar}{}">(true, number, 0u, big, std::uint8_t(7));
  std::u16string out = u"kept ";
  for (int i = 0; i < 100; ++i) format(out, u"{}."_tsf, i);
  // 17 is the 5 characters of "kept " plus six pairs of digit and dot; the old content must
  // survive repeated growth.
  EXPECT_EQ(out.substr(0, 17), u"kept 0.1.2.3.4.5.");
  // 0 to 9 take two characters with the dot and 10 to 99 take three: 5 + 20 + 270 = 295.
  EXPECT_EQ(out.size(), 5u + 10 * 2 + 90 * 3);
}

TEST(FormatInline, LiteralFormatsGiveTheSameTextAsCompiledOnes) {
  const std::u16string language = u"de";
  EXPECT_EQ(format(u"{}.{}.lpack"_tsf, language, 3u), format(compiled_format{u"{}.{}.lpack"}, language, 3u));
  // The sign comes before the prefix, and p pads to the eight hex digits of a 32-bit int.
  EXPECT_EQ(format(u"{1}: {0b016Xp}"_tsf, -1, u"code"), u"code: -0x00000001");
  EXPECT_EQ(format("{}/{}"_tsf, std::string_view("folder"), std::uint8_t(200)), "folder/200");
  EXPECT_EQ(format("{{{}}}"_tsf, 5), "{5}}");
  EXPECT_EQ(format(u"{?<}yes{?>}"_tsf, false), u"");
}

}  // namespace
