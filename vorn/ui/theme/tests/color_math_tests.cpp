/*
 * Pins the colour arithmetic that the theme's derivation rests on, using hand-computed values. The
 * cases cover the conversion to HSL, the lightness and blend helpers, contrast ratios and hue
 * rotation, with emphasis on boundaries: lightness exactly 0.5, clamping at black and white, and
 * the edges of the rotation band. Each test stands alone and shares only the tolerance and the
 * component-wise comparison.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "vorn/ui/theme/color_math.hpp"

namespace vorn::theme {
namespace {

constexpr float tolerance = 2e-4f;

void expect_color(D2D1_COLOR_F actual, D2D1_COLOR_F expected, const char* what) {
  EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
  EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
  EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
  EXPECT_NEAR(actual.a, expected.a, tolerance) << what;
}

TEST(ColorMath, RgbToHslFollowsTheHueBranchesAndTheNegativeHueCorrection) {
  struct row {
    D2D1_COLOR_F color;
    hsl_color expected;
  };
  // Magenta shows the correction: (0 - 1) / 1 / 6 = -1/6, plus one is 5/6. The warm tint gives
  // (0.9 - 0.8) / 0.2 / 6 = 1/12.
  const row rows[] = {
      {{0.5f, 0.5f, 0.5f, 1}, {0, 0, 0.5f, 1}},       {{1, 0, 0, 1}, {0, 1, 0.5f, 1}},
      {{0, 1, 0, 0.25f}, {1.0f / 3, 1, 0.5f, 0.25f}}, {{0, 0, 1, 1}, {2.0f / 3, 1, 0.5f, 1}},
      {{1, 0, 1, 1}, {5.0f / 6, 1, 0.5f, 1}},  // max is red: negative hue, one added
      {{1, 0.9f, 0.8f, 1}, {1.0f / 12, 1, 0.9f, 1}},  {{0.2f, 0.1f, 0.1f, 1}, {0, 1.0f / 3, 0.15f, 1}},
  };
  for (const row& r : rows) {
    const hsl_color hsl = rgb_to_hsl(r.color);
    EXPECT_NEAR(hsl.hue, r.expected.hue, tolerance) << r.color.r << "," << r.color.g << "," << r.color.b;
    EXPECT_NEAR(hsl.saturation, r.expected.saturation, tolerance);
    EXPECT_NEAR(hsl.lightness, r.expected.lightness, tolerance);
    EXPECT_EQ(hsl.alpha, r.expected.alpha);
  }
}

TEST(ColorMath, HelpersKeepHueAndAlphaAndClampLightness) {
  const D2D1_COLOR_F grey{0.5f, 0.5f, 0.5f, 1};
  expect_color(contrast_color(grey), {0, 0, 0, 1}, "contrast at exactly 0.5 is black");
  expect_color(contrast_color({0.49f, 0.49f, 0.49f, 1}), {1, 1, 1, 1}, "contrast below 0.5 is white");
  expect_color(lighten_color(grey, 0.15f), {0.65f, 0.65f, 0.65f, 1}, "lighten grey");
  expect_color(lighten_color({1, 1, 1, 1}, 0.3f), {1, 1, 1, 1}, "white stays white");
  expect_color(darken_color({0, 0, 0, 1}, 0.3f), {0, 0, 0, 1}, "black stays black");
  expect_color(lighten_color({1, 0, 0, 0.5f}, 0.25f), {1, 0.5f, 0.5f, 0.5f},
               "lighten red keeps hue and alpha");
  expect_color(darken_color({1, 0.9f, 0.8f, 1}, 0.04f), {1, 0.86f, 0.72f, 1}, "darken a warm tint");
  expect_color(blend_colors({1, 0, 0, 0.4f}, grey, 0.5f), {0.75f, 0.25f, 0.25f, 1},
               "blend: first hue, opaque");
  // The weight belongs to the second colour: lightness is 0.2 * 0.5 + 0.8 * 0.96 = 0.868 and
  // saturation 0.2, which spreads the channels by 0.0264 either side.
  expect_color(blend_colors({0, 0, 1, 1}, {0.96f, 0.96f, 0.96f, 1}, 0.8f), {0.8416f, 0.8416f, 0.8944f, 1},
               "blend towards a light grey");
}

TEST(ColorMath, ContrastRatiosAndReadableColours) {
  // Black on white is the largest possible ratio: (1 + 0.05) / (0 + 0.05) = 21.
  EXPECT_NEAR(contrast_ratio({0, 0, 0, 1}, {1, 1, 1, 1}), 21.0f, 0.01f);
  EXPECT_NEAR(contrast_ratio({0.5f, 0.2f, 0.1f, 1}, {0.5f, 0.2f, 0.1f, 1}), 1.0f, 1e-5f);
  const D2D1_COLOR_F dark_green{0x2B / 255.0f, 0x46 / 255.0f, 0x01 / 255.0f, 1};
  const D2D1_COLOR_F link{0x04 / 255.0f, 0x61 / 255.0f, 0xA5 / 255.0f, 1};
  const D2D1_COLOR_F readable = readable_on(link, dark_green);
  EXPECT_GE(contrast_ratio(readable, dark_green), 4.5f);
  EXPECT_GT(rgb_to_hsl(readable).lightness, rgb_to_hsl(link).lightness);  // lighter on a dark fill
  EXPECT_NEAR(rgb_to_hsl(readable).hue, rgb_to_hsl(link).hue, 0.01f);
  // A colour that already reads is kept.
  expect_color(readable_on(link, {1, 1, 1, 1}), link, "kept");
}

TEST(ColorMath, RotateHueMovesByAThirdOnlyStrictlyInsideTheBand) {
  // Exact bit patterns, because the edges are exclusive: the lower edge itself already moves by
  // 0.66, while the float just under the upper edge still moves by 0.33.
  const float lower = std::bit_cast<float>(std::uint32_t{0x3DB851E8});
  const float upper = std::bit_cast<float>(std::uint32_t{0x3EAE147A});
  EXPECT_NEAR(rotated_hue(lower), lower + 0.66f, 1e-6f);
  EXPECT_NEAR(rotated_hue(std::nextafter(upper, 0.0f)), std::nextafter(upper, 0.0f) + 0.33f, 1e-6f);
  // 0.35 + 0.66 = 1.01, which wraps to 0.01.
  EXPECT_NEAR(rotated_hue(0.35f), 0.01f, 1e-6f);  // above the band: two thirds, wrapped
  EXPECT_NEAR(rotated_hue(0.2f), 0.53f, 1e-6f);
  EXPECT_NEAR(rotated_hue(0.5f), 0.16f, 1e-6f);  // wrapped
  // Yellow's hue 1/6 + 0.33 = 0.4967 falls just short of cyan, hence blue 0.98 rather than 1.
  expect_color(rotate_hue({1, 1, 0, 0.7f}), {0, 1, 0.98f, 0.7f}, "yellow moves by a third");
  expect_color(rotate_hue({1, 0, 0, 1}), {0, 0.04f, 1, 1}, "red moves by two thirds");
}

}  // namespace
}  // namespace vorn::theme
