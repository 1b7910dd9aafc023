/*
 * Checks that cpu_effect fills a bitmap by calling a function per pixel, draws it without scaling,
 * and reuses it until the size changes or invalidate() is called. The lambdas capture their inputs
 * by reference, so a test can alter an input and watch when the effect notices.
 */
#include "platform/gfx/cpu_effect.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/gfx/tests/pixels.hpp"

using namespace tess::gfx::test;

TEST(CpuEffect, FillsFromThePixelFunctionAndDrawsPixelForPixel) {
  // A disc of radius 10 px: opaque red inside, nothing outside.
  float radius = 10;
  tess::gfx::cpu_effect disc([&](float x, float y) {
    const float dx = x - radius, dy = y - radius;
    return std::sqrt(dx * dx + dy * dy) <= radius ? D2D1::ColorF(1, 0, 0) : D2D1_COLOR_F{};
  });
  canvas c(60, 60, 192);  // the output keeps its pixel size at any DPI
  c.target->BeginDraw();
  c.target->Clear(D2D1::ColorF(1, 1, 1));
  disc.draw(c.target.get(), {5, 5}, {20, 20});  // 5 DIPs = 10 pixels
  ASSERT_EQ(c.target->EndDraw(), S_OK);
  EXPECT_EQ(c.at(20, 20), pixel(255, 0, 0, 255));      // the centre
  EXPECT_EQ(c.at(11, 11), pixel(255, 255, 255, 255));  // a corner of the square, outside the disc
  // The 20-pixel square starts at pixel 10 and ends at 30, so column 35 was not drawn on.
  EXPECT_EQ(c.at(35, 20), pixel(255, 255, 255, 255));
  EXPECT_EQ(disc.computations(), 1u);
}

TEST(CpuEffect, PixelsAreCachedUntilTheSizeOrTheInputsChange) {
  int calls = 0;
  float level = 0.5f;
  tess::gfx::cpu_effect grey([&](float, float) {
    ++calls;
    return D2D1::ColorF(level, level, level);
  });
  canvas c(8, 8, 96);
  tess::com_ptr<ID2D1Bitmap> a, b;
  ASSERT_EQ(grey.get_bitmap(c.target.get(), {4, 4}, a.put()), S_OK);
  ASSERT_EQ(grey.get_bitmap(c.target.get(), {4, 4}, b.put()), S_OK);
  // One fill of 4 x 4 makes 16 calls; the second request adds none and returns the same bitmap.
  EXPECT_EQ(calls, 16);
  EXPECT_EQ(a, b);
  grey.get_bitmap(c.target.get(), {2, 2}, b.put());
  // The new size costs 2 * 2 = 4 more calls.
  EXPECT_EQ(calls, 20);
  level = 1;
  // The effect cannot see that `level` changed, so it has to be told.
  grey.invalidate();
  grey.get_bitmap(c.target.get(), {2, 2}, b.put());
  EXPECT_EQ(calls, 24);
  EXPECT_EQ(grey.computations(), 3u);
  // A size with an empty side is refused.
  EXPECT_EQ(grey.get_bitmap(c.target.get(), {0, 2}, b.put()), E_INVALIDARG);
}
