/*
 * Pins the exact text written for integers, floats, strings, conditions, missing arguments and
 * times, mostly through tables of format, value and expected output. The formatter tests share a
 * fixture that sets the time zone and the locale once, before the first of them, because digit
 * grouping and time fields depend on that process-wide state. The helper fmt() compiles its format
 * at run time on each call. A final test covers url_percent_encode, which needs no fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/base/environment.hpp"
#include "platform/base/utf.hpp"
#include "vorn/core/text/format.hpp"
#include "vorn/core/text/url_encode.hpp"

using namespace ts_printf;

namespace {

// Output of every case is checked with the "C" locale: "," thousands, "." decimals, UTC.
class FormatOutput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tess::set_environment_variable("TZ", "UTC");
    // tzset() reads TZ, so it has to come after the variable is set.
    tzset();
    use_locale("C");
  }
};

template <class... Args>
std::u16string fmt(std::u16string_view text, const Args&... args) {
  return format(compiled_format{text}, args...);
}

}  // namespace

// Without u, a negative number in base 16 is written as a minus sign and its magnitude, so -1
// gives "-1"; with u the bit pattern is shown, "FFFFFFFF". With p the zeros fill the width of the
// type, which makes -255 "-0x000000ff": sign, prefix, then eight digits.
TEST_F(FormatOutput, Integers) {
  const struct {
    const char16_t* text;
    std::int32_t value;
    std::u16string expected;
  } signed_cases[] = {
      {u"{}", 0, u"0"},
      {u"{}", -2147483647 - 1, u"-2147483648"},
      {u"{+}", 5, u"+5"},
      {u"{+}", -5, u"-5"},
      {u"{b16}", 255, u"FF"},
      {u"{b16x}", 255, u"ff"},
      {u"{b16}", -1, u"-1"},
      {u"{b16u}", -1, u"FFFFFFFF"},
      {u"{u}", -1, u"4294967295"},
      {u"{b2}", 5, u"101"},
      {u"{b8}", 8, u"10"},
      {u"{b0}", 255, u"0xFF"},
      {u"{b3}", 255, u"FF"},
      {u"{l}", 1234567, u"1,234,567"},
      {u"{l}", -1234567, u"-1,234,567"},
      {u"{l}", 999, u"999"},
      {u"{l}", 1000, u"1,000"},
      {u"{b016xp}", 255, u"0x000000ff"},
      {u"{b016xp}", -255, u"-0x000000ff"},
      {u"{c}", 0x41, u"A"},
      {u"{0arf0w5}", 42, u"00042"},
      {u"{b16xw2arf0}", 10, u"0a"},
  };
  for (const auto& c : signed_cases)
    EXPECT_EQ(fmt(c.text, c.value), c.expected) << tess::utf16_to_utf8(c.text);

  EXPECT_EQ(fmt(u"{+}", 7u), u"7");  // unsigned never gets a sign
  EXPECT_EQ(fmt(u"{}", 4294967295u), u"4294967295");
  // {c} keeps the low 16 bits: 0x10041 becomes 0x0041, the letter A.
  EXPECT_EQ(fmt(u"{c}", 0x10041u), u"A");
  // The padding follows the argument type, so a 64-bit value gets sixteen digits where an int32_t
  // got eight.
  EXPECT_EQ(fmt(u"{b016xp}", std::uint64_t(1) << 32), u"0x0000000100000000");
  EXPECT_EQ(fmt(u"{b16p}", std::uint64_t(0x123456789ABCDEF0)), u"123456789ABCDEF0");
  EXPECT_EQ(fmt(u"{}", std::uint64_t(18446744073709551615u)), u"18446744073709551615");
  EXPECT_EQ(fmt(u"{l}", std::uint64_t(18446744073709551615u)), u"18,446,744,073,709,551,615");
}

TEST_F(FormatOutput, Floats) {
  const struct {
    const char16_t* text;
    float value;
    std::u16string expected;
  } cases[] = {
      {u"{np2}", -1.234f, u"-1.23"},
      {u"{n}", -0.25f, u"-0.25000000"},
      {u"{}", 1.5f, u"1.50000000"},
      {u"{nsap2}", 12345.0f, u"1.23e+4"},
      {u"{nsap2}", 0.5f, u"0.50"},
      {u"{nsap2}", 0.0001234f, u"1.23e-4"},
      {u"{nsa}", 12345.0f, u"12345.00000000"},
      {u"{np2}", 0.0f, u"0.00"},
      {u"{np2}", 2.999f, u"3.00"},
      {u"{np2+}", 1.0f, u"+1.00"},
      {u"{np1l}", 1234567.0f, u"1,234,567.0"},
      {u"{p2b16}", 255.5f, u"FF?"},
      {u"{ns}", 2.5f, u"2.50000000e+0"},
      {u"{np2}", 3e9f, u"3000000000.00"},  // beyond 32 bits: no wrap-around
  };
  for (const auto& c : cases) EXPECT_EQ(fmt(c.text, c.value), c.expected) << tess::utf16_to_utf8(c.text);
  EXPECT_EQ(fmt(u"{}", 0.0f / 0.0f), u"nan");
  EXPECT_EQ(fmt(u"{}", -1.0f / 0.0f), u"-inf");
  // One digit, the decimal point and 40 decimals make 42 characters.
  EXPECT_EQ(fmt(u"{p40}", 1.0f).size(), 42u);  // long conversions go to the heap buffer
}

// The number before the comma is the minimum width and the one after it the maximum. Centring puts
// the odd space on the right. Cutting keeps the start of the text, or its end with ar, and the
// ellipsis counts towards the maximum: "abcdef" in 3 leaves two letters and the mark. With {w8,3}
// the minimum exceeds the maximum and nothing is cut.
TEST_F(FormatOutput, WidthsAlignmentAndEllipsis) {
  const struct {
    const char16_t* text;
    const char16_t* value;
    std::u16string expected;
  } cases[] = {
      {u"{w5ar}", u"ab", u"   ab"},        {u"{w5ac}", u"ab", u" ab  "},
      {u"{w5}", u"ab", u"ab   "},          {u"{w5f*}", u"ab", u"ab***"},
      {u"{w,3e}", u"abcdef", u"ab\u2026"}, {u"{w,3ear}", u"abcdef", u"\u2026ef"},
      {u"{w,3}", u"abcdef", u"abc"},       {u"{w,3ar}", u"abcdef", u"def"},
      {u"{w,1e}", u"abcdef", u"\u2026"},   {u"{w,3e}", u"abc", u"abc"},
      {u"{w2,3}", u"abcdef", u"abc"},      {u"{w8,3}", u"abcdef", u"abcdef  "},  // a minimum width never cuts
  };
  for (const auto& c : cases) EXPECT_EQ(fmt(c.text, c.value), c.expected) << tess::utf16_to_utf8(c.text);
}

TEST_F(FormatOutput, Conditions) {
  // Argument 1 controls the branch: {1?<} opens it and {1?>} closes it, while the text before it
  // is always written.
  const auto f = [](bool b) { return fmt(u"{0}{1?<} x{1?>}", std::u16string(u"v"), b); };
  EXPECT_EQ(f(false), u"v");
  EXPECT_EQ(f(true), u"v x");
  EXPECT_EQ(fmt(u"{1?<}a{1?|}b{1?>}", 0, true), u"a");
  EXPECT_EQ(fmt(u"{1?<}a{1?|}b{1?>}", 0, false), u"b");
  // Nested: the inner branch is hidden by the outer one whatever its own value.
  EXPECT_EQ(fmt(u"{0?<}<{1?<}in{1?|}out{1?>}>{0?>}.", false, true), u".");
  // The outer branch is shown and the inner condition is false, so the part after {1?|} is taken.
  EXPECT_EQ(fmt(u"{0?<}<{1?<}in{1?|}out{1?>}>{0?>}.", true, false), u"<out>.");
  // Condition items run even inside a false branch: a width writes its fill there too.
  EXPECT_EQ(fmt(u"[{0w2}]", true), u"[  ]");
  // The first {0w2} writes its two spaces outside the branch; the second, inside the false branch,
  // adds nothing.
  EXPECT_EQ(fmt(u"[{0w2}{1?<}{0w2}{1?>}]", true, false), u"[  ]");  // a plain boolean item is hidden
  EXPECT_EQ(fmt(u"[{0?<w3}x{0?>}]", false), u"[   ]");
  // The closing item writes its width as well, just as the opening one does in the line above.
  EXPECT_EQ(fmt(u"[{0?<}x{0?>w2}]", false), u"[  ]");
  // Unbalanced or too deep nesting stays inside the stack.
  EXPECT_EQ(fmt(u"{0?>}{0?|}a", true), u"a");
  // Ten openings meet two closings. Since the conditions are all true, x must appear however many
  // levels are tracked.
  EXPECT_EQ(fmt(u"{0?<}{0?<}{0?<}{0?<}{0?<}{0?<}{0?<}{0?<}{0?<}{0?<}x{0?>}{0?>}", true), u"x");
  // A condition option on another kind of argument is ignored, inside a false branch too.
  EXPECT_EQ(fmt(u"{0?<}", 5), u"5");
  EXPECT_EQ(fmt(u"{0?<}[{1?<}]{0?>}", false, 5), u"5");
  // The same argument without the condition option is hidden along with the brackets, so it is the
  // option that lets the 5 through in the line above.
  EXPECT_EQ(fmt(u"{0?<}[{1}]{0?>}", false, 5), u"");
}

TEST_F(FormatOutput, MissingArgumentsWriteNothing) {
  // A missing argument skips the whole item, its width included: no five spaces between a and b.
  EXPECT_EQ(fmt(u"a{9w5}b", 1, 2), u"ab");
  EXPECT_EQ(format(compiled_format{u"x{}y{{"}), u"xy{");
}

TEST_F(FormatOutput, Times) {
  // One tick is 100 ns, so a second is 10,000,000 ticks. The extra 1234 ticks are a fraction of a
  // second and must not alter the fields below.
  const time_ticks t{(std::int64_t(1700000000) * 10000000) + 1234};  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(fmt(u"{t(%Y%m%d-%H%M%S)}", t), u"20231114-221320");
  EXPECT_EQ(fmt(u"{0}.{1t(%Y%m%d-%H%M%S)}.xml", std::u16string(u"fix"), t), u"fix.20231114-221320.xml");
  // The offset is +0000 because the fixture set the zone to UTC.
  EXPECT_EQ(fmt(u"{t(%FT%T%z)}", t), u"2023-11-14T22:13:20+0000");
  EXPECT_EQ(fmt(u"[{w3}]", t), u"[   ]");  // no pattern: empty, padded
  // A result beyond 40 characters is left empty.
  EXPECT_EQ(fmt(u"[{t(%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y)}]", t), u"[]");
}

TEST_F(FormatOutput, NarrowFormatter) {
  EXPECT_EQ(format(narrow_compiled_format{":{}"}, 42u), ":42");
  // In narrow text the ellipsis is the single byte 0x85, so one letter and the mark fill the
  // maximum of 2.
  EXPECT_EQ(format(narrow_compiled_format{"{w,2e}"}, std::string("abc")), "a\x85");
}

// The overload that takes an output string adds to it, so a caller can build one text from several
// calls.
TEST_F(FormatOutput, AppendsWithoutClearing) {
  std::u16string out = u"pre:";
  format(out, compiled_format{u"{}"}, 1);
  EXPECT_EQ(out, u"pre:1");
}

TEST(UrlPercentEncode, KeepsUnreservedBytes) {
  std::u16string out = u"old";
  // Unlike format(), this replaces what the string held: "old" is gone. Bytes are encoded one by
  // one, so the two UTF-8 bytes of a single letter become %C3%A4, and the slash is encoded too.
  url_percent_encode(out, "A-z_0.9~ /\xC3\xA4");
  EXPECT_EQ(out, u"A-z_0.9~%20%2F%C3%A4");
}
