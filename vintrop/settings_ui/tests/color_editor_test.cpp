/*
 * Checks the functions behind the colour editor without a window: reading channel and hex texts,
 * setting one channel, and picking from the wheel. Most cases set fields beforehand that the call
 * must leave alone, so a change that spills over is noticed.
 */
#include "vintrop/settings_ui/color_editor.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vorn::theme;

TEST(ColorEditor, ChannelTextsReadLikeStoi) {
  // Leading blanks, a sign and trailing letters are accepted, as in "  +12x". A number beyond 32
  // bits yields no value at all instead of the nearest limit.
  struct {
    std::u16string_view text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {u"300", 300},        {u"-5", -5},
      {u"  +12x", 12},      {u"007", 7},
      {u"abc", {}},         {u"", {}},
      {u"99999999999", {}}, {u"2147483647", 2147483647},
      {u"-", {}},           {u"-2147483648", INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(parse_channel_text(c.text), c.value);
  }
  EXPECT_EQ(parse_channel_text(std::u16string(261, u'1')), std::nullopt);
}

TEST(ColorEditor, HexTextsOfThreeOrSixDigitsOnly) {
  // Three digits are doubled one by one: "abc" becomes aa bb cc, which is 170, 187, 204. A leading
  // # is refused.
  struct {
    std::u16string_view text;
    bool reads;
    int r, g, b;
  } cases[] = {
      {u"abc", true, 170, 187, 204}, {u"ABCDEF", true, 0xAB, 0xCD, 0xEF},
      {u"#abcdef", false, 0, 0, 0},  {u"12345", false, 0, 0, 0},
      {u"", false, 0, 0, 0},         {u"ff000g", false, 0, 0, 0},
      {u"000000", true, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    color_channels ch;
    // Hex text carries no alpha, so 37 must survive each call; red 9 shows that a refused text
    // changes nothing.
    ch.alpha = 37;
    ch.red = 9;
    EXPECT_EQ(set_hex(ch, c.text), c.reads);
    EXPECT_EQ(ch.alpha, 37);
    if (!c.reads) {
      EXPECT_EQ(ch.red, 9);
      continue;
    }
    EXPECT_EQ(ch.red, c.r);
    EXPECT_EQ(ch.green, c.g);
    EXPECT_EQ(ch.blue, c.b);
  }
  // The text is written in lower case with six digits, so leading zeros stay.
  struct {
    std::u16string_view typed, shown;
  } shown[] = {{u"abc", u"aabbcc"}, {u"ABCDEF", u"abcdef"}, {u"00000a", u"00000a"}};
  for (const auto& c : shown) {
    color_channels ch;
    ASSERT_TRUE(set_hex(ch, c.typed));
    EXPECT_EQ(hex_text(ch), c.shown);
  }
}

TEST(ColorEditor, SettingAChannelClampsAndRecomputesTheOtherHalf) {
  color_channels c;
  c.alpha = 50;
  // Red 300 is held at 255, and with green and blue at 0 this gives hue 0, saturation 100,
  // lightness 50.
  set_channel(c, 0, 300);  // red
  EXPECT_EQ(c.red, 255);
  EXPECT_EQ(c.hue, 0);
  EXPECT_EQ(c.saturation, 100);
  EXPECT_EQ(c.lightness, 50);
  set_channel(c, 4, 240);  // hue: blue
  EXPECT_EQ(c.red, 0);
  EXPECT_EQ(c.blue, 255);
  EXPECT_EQ(c.alpha, 50);  // moving the hue leaves the alpha
  set_channel(c, 3, -5);
  EXPECT_EQ(c.alpha, 0);
  EXPECT_EQ(c.blue, 255);
  // Hue 360 stays 360 and is not folded to 0, although both mean red.
  set_channel(c, 4, 360);
  EXPECT_EQ(c.hue, 360);
  EXPECT_EQ(c.red, 255);
}

TEST(ColorEditor, WheelPicksFollowAngleDistanceAndLightness) {
  const wheel_box box{0, 0, 100, 100};
  color_channels edited;
  edited.alpha = 100;
  // The box has its centre at (50, 50) and a radius of 50. Hue runs clockwise from the top, so
  // (100, 50) is 90. The corner (0, 0) lies about 70.7 away, and its saturation is held at 100. A
  // hue of -1 marks a row that checks the saturation only.
  struct {
    float x, y;
    int lightness, r, g, b, h, s;
  } cases[] = {
      {50, 0, 50, 255, 0, 0, 0, 100},        // top rim: red
      {50, 100, 50, 0, 255, 255, 180, 100},  // bottom rim: cyan
      {50, 50, 50, 127, 127, 127, 0, 0},     // centre: grey
      {100, 50, 50, 127, 255, 0, 90, 100},   // right: hue 90
      {0, 0, 50, 0, 0, 0, -1, 100},          // a corner is beyond the rim: full saturation
      {30, 70, 100, 255, 255, 255, 0, 0},    // lightness 100: white
      {30, 70, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " L" << c.lightness);
    edited.lightness = c.lightness;
    // The lightness comes from the edited colour, not from the point, and the alpha is carried
    // over from it as well.
    const color_channels picked = picked_channels(wheel_color_at(box, edited, c.x, c.y), edited);
    if (c.h < 0) {
      EXPECT_EQ(picked.saturation, c.s);
      continue;
    }
    EXPECT_NEAR(picked.red, c.r, 1);
    EXPECT_NEAR(picked.green, c.g, 1);
    EXPECT_NEAR(picked.blue, c.b, 1);
    EXPECT_NEAR(picked.hue, c.h, 1);
    EXPECT_NEAR(picked.saturation, c.s, 1);
    EXPECT_EQ(picked.alpha, 100);
  }
}

}  // namespace
