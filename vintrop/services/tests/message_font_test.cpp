/*
 * Checks that the message font follows the DPI of the monitor its window is on and that the caller
 * gets a separate font from each call. One window is moved between two simulated monitors and the
 * font heights are compared.
 */
#include "vintrop/services/message_font.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gdi/dc.hpp"
#include "platform/gdi/font.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/monitors.hpp"
#include "vintrop/services/tests/fake_owner.hpp"

namespace {

TEST(message_font, FollowsTheDpiOfTheWindowsMonitor) {
  tess::headless::set_monitors(
      {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96}, {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, 144}});
  services_test::owner window;
  NONCLIENTMETRICSW metrics;
  ASSERT_TRUE(SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, 96));
  HFONT at96 = vintrop::create_message_font(window.hwnd());
  LOGFONTW f96{};
  ASSERT_TRUE(tess::font_logfont(at96, f96));
  EXPECT_EQ(f96.lfHeight, metrics.lfMessageFont.lfHeight);

  // x = 2000 lies on the second monitor, which begins at 1920 and has 144 DPI.
  SetWindowPos(window.hwnd(), nullptr, 2000, 100, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
  HFONT at144 = vintrop::create_message_font(window.hwnd());
  LOGFONTW f144{};
  ASSERT_TRUE(tess::font_logfont(at144, f144));
  // 144 / 96 is 3/2, so a height of 12 becomes 18. Absolute values are compared because a LOGFONT
  // height may be negative.
  EXPECT_EQ(std::abs(f144.lfHeight), std::abs(f96.lfHeight) * 3 / 2);
  EXPECT_NE(at96, at144);  // each call hands out a font of its own
  EXPECT_TRUE(DeleteObject(at96));
  EXPECT_TRUE(DeleteObject(at144));
  // Drops the simulated monitors so that later tests do not inherit them.
  tess::headless::reset();
}

}  // namespace
