/*
 * Checks the hue wheel's two numbered properties, passed as raw bytes, and the colours it
 * produces. Property 0 is the radius and property 1 the lightness. The static color_at is first
 * compared with known colours and then serves as the reference for the buffer that render fills
 * from cached geometry.
 */
#include "vintrop/settings_ui/hue_wheel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using vorn::theme::hue_wheel;

float property(const hue_wheel& w, UINT32 index) {
  // Neither property can hold -1, so a get_value that succeeds without writing is noticed.
  float v = -1;
  EXPECT_EQ(w.get_value(index, &v, 4, nullptr), S_OK);
  return v;
}

TEST(HueWheel, PropertiesAreClampedAndNeedFourBytes) {
  hue_wheel w;
  EXPECT_EQ(property(w, 0), 0.0f);
  EXPECT_EQ(property(w, 1), 0.0f);
  struct {
    UINT32 index;
    float set, stored;
  } cases[] = {
      {0, 0.5f, 1}, {0, 20000, 10000}, {0, 120, 120},     {0, std::numeric_limits<float>::quiet_NaN(), 1},
      {1, 1.5f, 1}, {1, -1, 0},        {1, 0.25f, 0.25f}, {1, std::numeric_limits<float>::quiet_NaN(), 0},
  };
  // The radius is held within 1 to 10000 and the lightness within 0 to 1; NaN becomes the lower
  // bound. A new wheel still starts with radius 0.
  for (const auto& c : cases) {
    EXPECT_EQ(w.set_value(c.index, &c.set, 4), S_OK);
    EXPECT_EQ(property(w, c.index), c.stored);
  }
  const double eight = 3;
  EXPECT_EQ(w.set_value(0, &eight, 8), E_INVALIDARG);
  EXPECT_EQ(property(w, 0), 1.0f);  // kept
  UINT32 actual = 0;
  float small = 0;
  // A null buffer of size 0 only asks for the size needed.
  EXPECT_EQ(w.get_value(1, nullptr, 0, &actual), S_OK);
  EXPECT_EQ(actual, 4u);
  EXPECT_EQ(w.get_value(1, &small, 3, &actual), HRESULT(0x8007007A));
}

TEST(HueWheel, PixelsFollowTheHslDisc) {
  struct {
    float luminance, x, y;
    D2D1_COLOR_F expected;
  } cases[] = {
      {0.5f, 100, 0.5f, {1, 0, 0, 1}},          // top rim: red
      {0.5f, 100, 199.5f, {0, 1, 1, 1}},        // bottom rim: cyan
      {0.5f, 100, 100, {0.5f, 0.5f, 0.5f, 1}},  // centre: grey
      {1, 150, 40, {1, 1, 1, 1}},               // luminance 1: white everywhere
      {0, 150, 40, {0, 0, 0, 1}},
      {0.5f, 1, 1, {0, 0, 0, 0}},  // outside the disc: transparent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " L" << c.luminance);
    const D2D1_COLOR_F got = hue_wheel::color_at(100, c.luminance, c.x, c.y);
    // The rim points lie 99.5 from the centre of a disc of radius 100, so saturation falls just
    // short of full; the tolerance covers that.
    EXPECT_NEAR(got.r, c.expected.r, 0.02);
    EXPECT_NEAR(got.g, c.expected.g, 0.02);
    EXPECT_NEAR(got.b, c.expected.b, 0.02);
    EXPECT_EQ(got.a, c.expected.a);
  }
}

// The cached hue and saturation give the exact pixels, and a lightness change does not
// recompute the geometry.
TEST(HueWheel, CachedPixelsMatchTheFormulaAcrossLightnessSteps) {
  hue_wheel w;
  const float radius = 20;
  w.set_value(0, &radius, 4);
  std::vector<std::uint32_t> pixels;
  for (float l : {0.3f, 0.7f}) {
    w.set_value(1, &l, 4);
    w.render(pixels);
    ASSERT_EQ(pixels.size(), 40u * 40u);
    for (int y = 0; y < 40; y += 3) {
      for (int x = 0; x < 40; x += 3) {
        // The formula is sampled at pixel centres, hence the added 0.5.
        const D2D1_COLOR_F c = hue_wheel::color_at(radius, l, float(x) + 0.5f, float(y) + 0.5f);
        const std::uint32_t p = pixels[std::size_t(y) * 40 + std::size_t(x)];
        EXPECT_EQ(p >> 24, c.a == 0 ? 0u : 255u);
        if (c.a != 0) {
          EXPECT_NEAR(double(p >> 16 & 0xFF), std::lround(c.r * 255), 1.0);
        }
      }
    }
  }
  // Two renders at different lightness share one geometry computation.
  EXPECT_EQ(w.geometry_computations(), 1u);
}

}  // namespace
