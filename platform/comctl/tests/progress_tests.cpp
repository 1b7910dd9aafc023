/*
 * Drives a progress bar through window messages and style changes, then checks the answers it
 * gives and the pixels it paints. The fixture creates a new bar, 200 by 14 pixels, inside a host
 * window before each test. The pixel helpers first let pending work finish and then take a
 * picture, so a test can send a message and probe at once. The marquee test moves the time forward
 * itself and compares whole pictures to tell movement from standstill.
 */
#include <cairo.h>

#include <cstring>

#include "platform/comctl/progress.hpp"
#include "platform/comctl/tests/comctl_fixture.hpp"

namespace {

using comctl_test::Fixture;
namespace headless = tess::headless;

class Progress : public Fixture {
 protected:
  void SetUp() override {
    // The base fixture is set up first, since the host window is created through it.
    Fixture::SetUp();
    parent = host({0, 0, 240, 60});
    bar = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, 20, 20, 200, 14, parent,
                          nullptr, nullptr, nullptr);
    headless::run_until_idle();
  }
  // ARGB of a pixel of the bar's painted pixels.
  std::uint32_t pixel(int x, int y) {
    headless::run_until_idle();
    cairo_surface_t* s = headless::snapshot(bar);
    std::uint32_t v = 0;
    std::memcpy(&v, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    cairo_surface_destroy(s);
    return v;
  }
  // The bytes are copied out before the surface that owns them is destroyed. The copy spans stride
  // times height, so two pictures of the bar can be compared with ==.
  std::vector<unsigned char> pixels() {
    headless::run_until_idle();
    cairo_surface_t* s = headless::snapshot(bar);
    const auto* d = cairo_image_surface_get_data(s);
    std::vector<unsigned char> out(d,
                                   d + cairo_image_surface_get_stride(s) * cairo_image_surface_get_height(s));
    cairo_surface_destroy(s);
    return out;
  }
  // Removal comes last, so a bit named in both arguments ends up off.
  void set_style(DWORD add, DWORD remove) {
    const LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
    SetWindowLongPtrW(bar, GWL_STYLE, (style | add) & ~static_cast<LONG_PTR>(remove));
  }

  HWND parent = nullptr;
  HWND bar = nullptr;
};

// A COLORREF keeps red in its lowest byte and the picture keeps blue there, so the channels are
// swapped and full alpha is added: RGB(0, 120, 215) becomes 0xFF0078D7.
constexpr std::uint32_t argb(COLORREF c) {
  return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

TEST_F(Progress, RangeAndPositionAreClampedAndAnswerThePreviousValues) {
  // The answer is the range before the call, low limit in the low word and high limit in the high
  // word. It shows that a new bar runs from 0 to 100.
  EXPECT_EQ(SendMessageW(bar, PBM_SETRANGE32, 0, 1000), MAKELRESULT(0, 100));
  PBRANGE range;
  // The flag picks which limit is returned, FALSE the high one and TRUE the low one. The struct
  // receives both.
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range)), 1000);
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 1000);
  EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 700, 0), 0);
  // Each set answers the old position, so the clamping of 5000 to 1000 shows only in the query
  // that follows.
  EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 5000, 0), 700);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 1000);
  EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, -3, 0), 1000);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
  // A new range pulls the position into it.
  SendMessageW(bar, PBM_SETPOS, 900, 0);
  SendMessageW(bar, PBM_SETRANGE32, 0, 100);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 100);
  // A 32-bit range beyond 16 bits.
  SendMessageW(bar, PBM_SETRANGE32, -100000, 100000);
  SendMessageW(bar, PBM_SETPOS, 0, 0);
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, 0), -100000);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
}

TEST_F(Progress, PositionFillsItsShareOfTheBarInTheAccentColour) {
  tess::set_system_appearance({false, false, RGB(0, 120, 215)});
  SendMessageW(bar, PBM_SETRANGE32, 0, 100);
  SendMessageW(bar, PBM_SETPOS, 50, 0);
  // Half of the 200 pixels are filled, up to about x = 100, so x = 40 lies in the fill and x = 160
  // in the empty track.
  EXPECT_EQ(pixel(40, 7), argb(RGB(0, 120, 215)));
  EXPECT_EQ(pixel(160, 7), argb(RGB(230, 230, 230)));
  SendMessageW(bar, PBM_SETPOS, 100, 0);
  EXPECT_EQ(pixel(160, 7), argb(RGB(0, 120, 215)));
  // A dark theme draws the dark track.
  SetWindowTheme(bar, u"DarkMode_Explorer", nullptr);
  SendMessageW(bar, PBM_SETPOS, 0, 0);
  EXPECT_EQ(pixel(100, 7), argb(RGB(58, 58, 58)));
}

TEST_F(Progress, MarqueeSwitchedThroughTheStyleAnimatesOnTheWindowTimer) {
  headless::driven_clock clock;
  SendMessageW(bar, PBM_SETPOS, 30, 0);
  const auto still = pixels();
  // PBM_SETMARQUEE alone does not animate a bar without the style.
  SendMessageW(bar, PBM_SETMARQUEE, TRUE, 0);
  clock.advance(300);
  EXPECT_EQ(pixels(), still);

  set_style(PBS_MARQUEE, 0);
  SendMessageW(bar, PBM_SETMARQUEE, TRUE, 50);
  auto before = pixels();
  // One millisecond short of the 50 ms interval, so nothing may have moved yet.
  clock.advance(49);
  EXPECT_EQ(pixels(), before);
  int changes = 0;
  for (int i = 0; i < 5; ++i) {
    // After the first 49 ms these steps end at 99, 149, 199, 249 and 299 ms, so each contains one
    // tick, the first of them at 50 ms.
    clock.advance(50);
    auto now = pixels();
    if (now != before) ++changes;
    before = now;
  }
  EXPECT_GE(changes, 4);  // the block moved at (almost) every tick

  // Taking the style away stops the animation and shows the position again.
  set_style(0, PBS_MARQUEE);
  EXPECT_EQ(pixels(), still);
  clock.advance(500);
  EXPECT_EQ(pixels(), still);

  // Turning it back on without PBM_SETMARQUEE FALSE in between resumes the animation.
  set_style(PBS_MARQUEE, 0);
  // The reference picture is taken after the style is back, so a difference can come only from the
  // animation and not from the switch itself.
  before = pixels();
  clock.advance(100);
  EXPECT_NE(pixels(), before);
  SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
  before = pixels();
  clock.advance(500);
  EXPECT_EQ(pixels(), before);
}

}  // namespace
