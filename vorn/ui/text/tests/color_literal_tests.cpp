/*
 * Runs parse_color_literal over a table of texts and compares each channel with the expected one.
 * Two forms meet here: "#" with 3, 6 or 8 digits, and decimals separated by commas. Whatever is
 * not read keeps its default, 0 for red, green and blue and 1 for alpha, so unreadable text comes
 * out as opaque black.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vorn/ui/text/color_literal.hpp"

namespace {

struct color_case {
  std::u16string_view literal;
  D2D1_COLOR_F expected;
};

TEST(ColorLiteral, ReadsHexadecimalAndDecimalForms) {
  constexpr float third = 0x44 * 0.003921569f;
  // A digit of the short form doubles: the 8 in "#f80" gives 0x88, and 136 * 0.003921569 is about
  // 0.533. Decimals are not clamped, so -0.5 and 2 come back as written.
  const color_case cases[] = {
      {u"#f80", {1.0f, 0x88 * 0.003921569f, 0.0f, 1.0f}},
      {u"#F80", {1.0f, 0x88 * 0.003921569f, 0.0f, 1.0f}},
      {u"#ff8800", {1.0f, 0x88 * 0.003921569f, 0.0f, 1.0f}},
      {u"#11223344", {0x11 * 0.003921569f, 0x22 * 0.003921569f, 0x33 * 0.003921569f, third}},
      {u"#zz0", {0.0f, 0.0f, 0.0f, 1.0f}},  // a non-digit counts as 0
      {u"0.5,0.25,1", {0.5f, 0.25f, 1.0f, 1.0f}},
      {u"1,0,0,0.5", {1.0f, 0.0f, 0.0f, 0.5f}},
      {u"1e-1,-0.5,+2", {0.1f, -0.5f, 2.0f, 1.0f}},
      {u"0, 0, 255", {0.0f, 0.0f, 0.0f, 1.0f}},  // a space stops the reading
      {u"0.5,x,1", {0.5f, 0.0f, 0.0f, 1.0f}},
      {u"0.1,0.2,0.3,zz", {0.1f, 0.2f, 0.3f, 1.0f}},
      {u"0.1,0.2,0.3,0.4,0.9 tail", {0.1f, 0.2f, 0.3f, 0.4f}},
      {u"", {0.0f, 0.0f, 0.0f, 1.0f}},
      {u"#abcd", {0.0f, 0.0f, 0.0f, 1.0f}},  // "#" of another length: decimal form, fails at once
      {u"oops", {0.0f, 0.0f, 0.0f, 1.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.literal.begin(), c.literal.end()));
    const D2D1_COLOR_F got = vorn::parse_color_literal(c.literal);
    EXPECT_FLOAT_EQ(got.r, c.expected.r);
    EXPECT_FLOAT_EQ(got.g, c.expected.g);
    EXPECT_FLOAT_EQ(got.b, c.expected.b);
    EXPECT_FLOAT_EQ(got.a, c.expected.a);
  }
}

TEST(ColorLiteral, AcceptsTheRealNumberSpecialValues) {
  const D2D1_COLOR_F c = vorn::parse_color_literal(u"nan,INF,-infinity");
  // NaN equals nothing, itself included, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(c.r));
  EXPECT_TRUE(std::isinf(c.g) && c.g > 0);
  EXPECT_TRUE(std::isinf(c.b) && c.b < 0);
}

}  // namespace
