/*
 * These tests fix the exact output of the UTF-8 and UTF-16 conversions, including how many
 * replacement characters each kind of malformed input yields, and of the ASCII-only case helpers.
 * Malformed input is expected to convert with replacements and not to fail.
 */
#include "platform/base/utf.hpp"

#include <gtest/gtest.h>

using tess::utf16_to_utf8;
using tess::utf8_to_utf16;

TEST(Utf, RoundTripsAllPlanes) {
  // The characters take one, two, three, four and one bytes in UTF-8; U+1F600 is a surrogate pair
  // in UTF-16.
  const std::u16string s = u"A\u00e9\u20ac\U0001F600z";
  EXPECT_EQ(utf16_to_utf8(s), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
  EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(s)), s);
}

TEST(Utf, InvalidUtf8BecomesReplacement) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\x80", u"\uFFFD"},              // stray continuation
      {"a\xC3", u"a\uFFFD"},            // truncated at end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},    // overlong lead bytes are invalid
      {"\xE0\x80\xAF", u"\uFFFD"},      // overlong three-byte
      {"\xED\xA0\x80", u"\uFFFD"},      // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},  // above U+10FFFF
      {"\xE2\x82x", u"\uFFFDx"},        // broken in the middle keeps the next byte
      {"\xFF\xFE", u"\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_utf16(c.in), c.out) << c.in;
  EXPECT_EQ(utf8_to_utf16("\x80", u'?'), u"?");
}

TEST(Utf, UnpairedSurrogatesBecomeReplacementInUtf8) {
  // The expected literal is split because "b" is a hex digit and would otherwise join the \xBD
  // escape.
  EXPECT_EQ(utf16_to_utf8(std::u16string{u'a', char16_t(0xD800), u'b'}),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");
  EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xD83D)}), "\xEF\xBF\xBD");
}

TEST(Utf, AsciiFoldingLeavesOtherUnitsAlone) {
  EXPECT_EQ(tess::ascii_to_lower(std::u16string_view(u"AbZ\u00C9")), u"abz\u00C9");
  EXPECT_TRUE(tess::ascii_iequals(u"Software\\QVX", u"SOFTWARE\\qvx"));
  // These are the upper and lower case of one letter, but outside ASCII they must compare as
  // different.
  EXPECT_FALSE(tess::ascii_iequals(u"\u00C9", u"\u00E9"));
  EXPECT_LT(tess::ascii_icompare(u"abc", u"ABD"), 0);
  EXPECT_GT(tess::ascii_icompare(u"abcd", u"ABC"), 0);
}
