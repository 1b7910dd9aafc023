#include <gtest/gtest.h>

#include "platform/window/monitors.hpp"
#include "test_support.hpp"

namespace {

class Placement : public ::testing::Test {
 protected:
  void SetUp() override {
    window_test::reset();
    // Two monitors side by side; the first has a task bar at the bottom.
    tess::headless::set_monitors(
        {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96}, {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, 96}});
  }
  void TearDown() override { window_test::reset(); }
};

TEST_F(Placement, AStoredRectangleIsKeptOnTheNearestMonitor) {
  struct placement_case {
    RECT stored;
    RECT expected;
  };
  const placement_case cases[] = {
      {{100, 100, 900, 700}, {100, 100, 900, 700}},        // on a monitor: unchanged
      {{2000, 50, 2600, 650}, {2000, 50, 2600, 650}},      // on the second monitor
      {{-5000, -3000, -4200, -2400}, {0, 0, 800, 600}},    // far off to the top left
      {{9000, 200, 9800, 800}, {2400, 200, 3200, 800}},    // off to the right: nearest is the second
      {{1700, 900, 2100, 1300}, {1520, 640, 1920, 1040}},  // hanging off the first's work area
      {{-100, -100, 5000, 3000}, {0, 0, 1920, 1040}},      // larger than any work area
  };
  HWND w = window_test::create("w", WS_OVERLAPPEDWINDOW, {10, 10, 210, 110});
  for (const auto& c : cases) {
    WINDOWPLACEMENT p;
    p.showCmd = SW_SHOWNORMAL;
    p.rcNormalPosition = c.stored;
    ASSERT_TRUE(SetWindowPlacement(w, &p));
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r, c.expected) << c.stored.left << "," << c.stored.top;
  }
}

TEST_F(Placement, AnEmptyRectangleKeepsTheWindowAndMaximisedKeepsItsNormalRectangle) {
  HWND w = window_test::create("w", WS_OVERLAPPEDWINDOW, {100, 100, 500, 400});
  WINDOWPLACEMENT p;
  p.showCmd = SW_SHOWNORMAL;
  p.rcNormalPosition = RECT{300, 300, 300, 300};
  ASSERT_TRUE(SetWindowPlacement(w, &p));
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r, (RECT{100, 100, 500, 400}));

  p.showCmd = SW_SHOWMAXIMIZED;
  p.rcNormalPosition = RECT{-3000, 200, -2600, 500};
  ASSERT_TRUE(SetWindowPlacement(w, &p));
  EXPECT_TRUE(IsZoomed(w));
  WINDOWPLACEMENT back;
  ASSERT_TRUE(GetWindowPlacement(w, &back));
  EXPECT_EQ(back.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  EXPECT_EQ(back.rcNormalPosition, (RECT{0, 200, 400, 500}));
  EXPECT_EQ(back.length, 44u);

  // Child windows are placed in their parent's coordinates, untouched.
  HWND child = window_test::create("child", WS_CHILD, {0, 0, 10, 10}, w);
  p.showCmd = SW_SHOWNORMAL;
  p.rcNormalPosition = RECT{-50, -50, 20, 20};
  ASSERT_TRUE(SetWindowPlacement(child, &p));
  ASSERT_TRUE(GetWindowPlacement(child, &back));
  EXPECT_EQ(back.rcNormalPosition, (RECT{-50, -50, 20, 20}));
}

}  // namespace
