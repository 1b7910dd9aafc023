/*
 * Checks the conversions of color_channels between RGB, HSL and stored colour numbers. Tables of
 * known colours pin down the truncation and clamping, and two round trips show that alpha
 * percentages and colour bytes come back unchanged.
 */
#include "vintrop/settings_ui/color_channels.hpp"

#include <gtest/gtest.h>

#include "vintrop/sites/theme/color_component.hpp"

namespace {

using vorn::theme::color_channels;

// The alpha of 42 is set before the conversion, so a conversion that touched it would show up in
// the test.
color_channels hsl(int h, int s, int l) {
  color_channels c;
  c.alpha = 42;
  c.hue = h;
  c.saturation = s;
  c.lightness = l;
  c.update_rgb_from_hsl();
  return c;
}

TEST(ColorChannels, HslToRgbGivesTheKnownColoursAndKeepsAlpha) {
  // Hue 360 gives the same red as hue 0. At 50 percent lightness grey is 0.5 * 255 = 127.5, cut to
  // 127.
  struct {
    int h, s, l, r, g, b;
  } cases[] = {
      {0, 100, 50, 255, 0, 0},   {360, 100, 50, 255, 0, 0},   {120, 100, 50, 0, 255, 0},
      {240, 100, 50, 0, 0, 255}, {180, 100, 50, 0, 255, 255}, {77, 30, 100, 255, 255, 255},
      {200, 100, 0, 0, 0, 0},    {90, 0, 50, 127, 127, 127},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.h << "/" << c.s << "/" << c.l);
    const color_channels got = hsl(c.h, c.s, c.l);
    EXPECT_EQ(got.red, c.r);
    EXPECT_EQ(got.green, c.g);
    EXPECT_EQ(got.blue, c.b);
    EXPECT_EQ(got.alpha, 42);
  }
}

TEST(ColorChannels, RgbToHslTruncatesAndClamps) {
  // Percentages are cut, not rounded: 0x1e is 30, and 30 / 255 = 0.117 gives 11 rather than 12.
  struct {
    int r, g, b, h, s, l;
  } cases[] = {
      {255, 0, 0, 0, 100, 50}, {0, 0, 255, 240, 100, 50}, {255, 255, 255, 0, 0, 100},
      {0, 0, 0, 0, 0, 0},      {128, 128, 128, 0, 0, 50}, {0x1e, 0x1e, 0x1e, 0, 0, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.r << "," << c.g << "," << c.b);
    color_channels ch;
    ch.red = c.r;
    ch.green = c.g;
    ch.blue = c.b;
    ch.update_hsl_from_rgb();
    EXPECT_EQ(ch.hue, c.h);
    EXPECT_EQ(ch.saturation, c.s);
    EXPECT_EQ(ch.lightness, c.l);
  }
  color_channels ch;
  // The inputs are fractions of the full range, so 1.5 is held at 1 and becomes hue 360, while
  // -0.2 becomes 0.
  ch.set_hsl_from_color(1.5f, -0.2f, 2.0f);
  EXPECT_EQ(ch.hue, 360);
  EXPECT_EQ(ch.saturation, 0);
  EXPECT_EQ(ch.lightness, 100);
}

// A committed alpha percentage stored as a colour number and loaded again reads as itself, so
// editing a colour again and again does not lower its opacity.
TEST(ColorChannels, AlphaPercentSurvivesTheStoredByteForEveryPercent) {
  // The stored byte is coarser than it looks: 50 percent is stored as 127, and 127 / 255 is 49.8
  // percent, which a load that cut the fraction would show as 49.
  for (int percent = 0; percent <= 100; ++percent) {
    SCOPED_TRACE(percent);
    const D2D1_COLOR_F committed{0.2f, 0.4f, 0.6f, float(percent) * 0.01f};
    const std::uint32_t number = vorn::theme::details::color_to_number(committed);
    color_channels c;
    c.set_rgba_from_color(vorn::theme::details::color_from_number(number));
    EXPECT_EQ(c.alpha, percent);
  }
}

TEST(ColorChannels, RgbBytesSurviveACommitAndReload) {
  // Takes both ends, their neighbours and the middle, where an error of one step in either
  // direction would show.
  for (int byte : {0, 1, 127, 128, 254, 255}) {
    color_channels c;
    c.red = c.green = c.blue = byte;
    c.alpha = 100;
    color_channels back;
    back.set_rgba_from_color(
        vorn::theme::details::color_from_number(vorn::theme::details::color_to_number(c.to_color())));
    EXPECT_EQ(back.red, byte);
    EXPECT_EQ(back.alpha, 100);
  }
}

}  // namespace
