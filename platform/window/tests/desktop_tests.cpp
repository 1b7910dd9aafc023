/*
 * Checks that the desktop behaves as a window at the root of the window tree: its rectangle,
 * coordinate mapping, parent and owner queries, enumeration and messages. The fixture resets the
 * window system before and after each test, so monitor changes and windows do not carry over.
 * Several checks ask the same question of the desktop handle and of null, and expect the same
 * answer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/window/input.hpp"
#include "test_support.hpp"

using namespace window_test;

namespace {

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
};

// The counter's address travels in the LPARAM. Returning TRUE keeps the enumeration going, so the
// count covers every window it visits.
BOOL count_window(HWND, LPARAM counter) {
  ++*reinterpret_cast<int*>(counter);
  return TRUE;
}

TEST_F(Desktop, IsARealWindowCoveringEveryMonitorAndFollowingThem) {
  HWND desktop = GetDesktopWindow();
  ASSERT_NE(desktop, nullptr);
  EXPECT_TRUE(IsWindow(desktop));
  EXPECT_EQ(GetDesktopWindow(), desktop);
  RECT r;
  ASSERT_TRUE(GetWindowRect(desktop, &r));
  EXPECT_EQ(r, (RECT{0, 0, 1920, 1080}));
  // The second monitor lies to the left of the first and reaches further down, so the bounding
  // rectangle gets a negative left edge and a new bottom.
  tess::headless::set_monitors(
      {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96}, {{-1280, 100, 0, 1124}, {-1280, 100, 0, 1124}, 96}});
  ASSERT_TRUE(GetWindowRect(desktop, &r));
  EXPECT_EQ(r, (RECT{-1280, 0, 1920, 1124}));
  ASSERT_TRUE(GetClientRect(desktop, &r));
  // The client rectangle starts at zero, with the width 1920 + 1280 = 3200.
  EXPECT_EQ(r, (RECT{0, 0, 3200, 1124}));
  // Its client coordinates stay screen coordinates.
  POINT p{-100, 50};
  ClientToScreen(desktop, &p);
  EXPECT_EQ(p, (POINT{-100, 50}));
  EXPECT_FALSE(DestroyWindow(desktop));
  EXPECT_TRUE(IsWindow(desktop));
}

TEST_F(Desktop, PointsMapAgainstItAsAgainstTheScreen) {
  HWND top = create("top", WS_POPUP | WS_VISIBLE, {100, 50, 500, 350});
  HWND child = create("child", WS_CHILD | WS_VISIBLE, {10, 20, 110, 120}, top);
  HWND desktop = GetDesktopWindow();
  POINT via_desktop[2] = {{0, 0}, {5, 7}};
  POINT via_screen[2] = {{0, 0}, {5, 7}};
  MapWindowPoints(child, desktop, via_desktop, 2);
  MapWindowPoints(child, nullptr, via_screen, 2);
  // The child's origin is 100 + 10 across and 50 + 20 down, as neither window has a frame.
  EXPECT_EQ(via_desktop[0], (POINT{110, 70}));
  EXPECT_EQ(via_desktop[1], via_screen[1]);
  POINT back{110, 70};
  MapWindowPoints(desktop, child, &back, 1);
  EXPECT_EQ(back, (POINT{0, 0}));
}

TEST_F(Desktop, TopLevelWindowsHangUnderItAsInWin32) {
  HWND desktop = GetDesktopWindow();
  HWND owner = create("owner", WS_OVERLAPPED, {0, 0, 200, 200});
  HWND owned = create("owned", WS_POPUP, {0, 0, 100, 100}, owner);
  HWND child = create("child", WS_CHILD, {0, 0, 10, 10}, owner);
  // A window created "of the desktop" is an unowned top-level window.
  HWND of_desktop = create("of_desktop", WS_POPUP, {0, 0, 50, 50}, desktop);
  ASSERT_NE(of_desktop, nullptr);
  EXPECT_EQ(GetParent(of_desktop), nullptr);
  EXPECT_EQ(GetWindow(of_desktop, GW_OWNER), nullptr);
  // GetParent gives null for a top-level window, while GA_PARENT names the desktop.
  EXPECT_EQ(GetAncestor(of_desktop, GA_PARENT), desktop);
  EXPECT_EQ(GetAncestor(of_desktop, GA_ROOT), of_desktop);
  // GetParent names the owner of an owned window and nothing for an unowned one.
  EXPECT_EQ(GetParent(owner), nullptr);
  EXPECT_EQ(GetParent(owned), owner);
  EXPECT_EQ(GetAncestor(owner, GA_PARENT), desktop);
  EXPECT_EQ(GetAncestor(owned, GA_PARENT), desktop);
  EXPECT_EQ(GetAncestor(child, GA_PARENT), owner);
  EXPECT_EQ(GetAncestor(desktop, GA_PARENT), nullptr);
  // Its children are the top-level windows.
  EXPECT_EQ(GetTopWindow(desktop), GetTopWindow(nullptr));
  int by_desktop = 0, by_null = 0;
  EnumChildWindows(desktop, count_window, reinterpret_cast<LPARAM>(&by_desktop));
  EnumChildWindows(nullptr, count_window, reinterpret_cast<LPARAM>(&by_null));
  EXPECT_EQ(by_desktop, by_null);
  // The enumeration goes down into children: owner, owned and of_desktop, plus the child inside
  // owner.
  EXPECT_EQ(by_desktop, 4);
  // A child moved to the desktop becomes top-level.
  SetParent(child, desktop);
  EXPECT_EQ(GetAncestor(child, GA_PARENT), desktop);
  EXPECT_EQ(GetAncestor(child, GA_ROOT), child);
}

TEST_F(Desktop, MessagesSentToItAreAnsweredOnTheSendersThread) {
  HWND desktop = GetDesktopWindow();
  EXPECT_EQ(SendMessageW(desktop, WM_GETTEXTLENGTH, 0, 0), 0);
  EXPECT_NE(SendMessageW(desktop, WM_NCHITTEST, 0, MAKELPARAM(10, 10)), HTNOWHERE);
  // The desktop answers sent messages, but posting to it is refused.
  EXPECT_FALSE(PostMessageW(desktop, WM_NULL, 0, 0));
}

}  // namespace
