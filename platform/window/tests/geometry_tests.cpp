/*
 * Checks window geometry against a headless display: where client areas lie, how size and position
 * requests are answered, stacking order, monitors, DPI changes, and moving or sizing with the
 * mouse. Tests create windows by name, act through window calls or injected input, then compare
 * rectangles or the log of messages received, whose entries read "name:MESSAGE". A handler set on
 * a window sees its messages first: returning true with a result in the last argument answers the
 * message, while returning false leaves it to the default handling. Monitor setup, handlers and
 * log are shared state, so tests clear the log just before the step they measure and run injected
 * input until idle before looking at its effect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/monitors.hpp"
#include "test_support.hpp"

using namespace window_test;
using strings = std::vector<std::string>;

namespace {

class Geometry : public ::testing::Test {
 protected:
  // Tests change monitors, DPI, keyboard cues and contrast without putting them back, so they
  // depend on this reset on both sides.
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
};

TEST_F(Geometry, ClientAreaAndCoordinateMappingFollowTheFrame) {
  HWND top = create("top", WS_OVERLAPPEDWINDOW, {100, 50, 500, 350});
  HWND child = create("child", WS_CHILD | WS_BORDER, {10, 20, 110, 120}, top);
  RECT wr, cr;
  GetWindowRect(top, &wr);
  EXPECT_EQ(wr, (RECT{100, 50, 500, 350}));
  // Client rectangles start at 0,0 whatever the window's position, so only the size is of interest
  // here: 384 by 261.
  GetClientRect(top, &cr);
  // Thick frame 8 on each side, caption 23 on top.
  EXPECT_EQ(cr, (RECT{0, 0, 400 - 16, 300 - 16 - 23}));
  POINT p{0, 0};
  // The child's client origin adds up the parent's position, the parent's frame and caption, the
  // child's position and its own 1-pixel border, giving 119,102.
  ClientToScreen(child, &p);
  EXPECT_EQ(p, (POINT{100 + 8 + 10 + 1, 50 + 8 + 23 + 20 + 1}));
  POINT q[2] = {{0, 0}, {5, 5}};
  // Between child and parent only the child's offset and border count, so the shift is 10 + 1
  // across and 20 + 1 down, the same for both points.
  MapWindowPoints(child, top, q, 2);
  EXPECT_EQ(q[0], (POINT{11, 21}));
  EXPECT_EQ(q[1], (POINT{16, 26}));
  ScreenToClient(child, &p);
  EXPECT_EQ(p, (POINT{0, 0}));
  RECT adjusted{0, 0, 100, 100};
  // The reverse calculation, from a wanted client area to the window around it: the top moves up
  // by frame plus caption, 8 + 23 = 31, and the other sides by 8. FALSE means no menu bar.
  AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, FALSE, 0);
  EXPECT_EQ(adjusted, (RECT{-8, -31, 108, 108}));
}

TEST_F(Geometry, SetWindowPosSendsChangingAndChangedWithSizeAndMove) {
  HWND w = create("w", WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  set_handler(w, [](HWND, UINT msg, WPARAM, LPARAM lp, LRESULT*) {
    // The structure is the live request, so writing to it alters what is applied; returning false
    // still lets the default handling run.
    if (msg == WM_WINDOWPOSCHANGING) reinterpret_cast<WINDOWPOS*>(lp)->cx = 150;  // the window adjusts
    return false;
  });
  log().clear();
  // 200 by 200 is asked for, but the handler cuts the width to 150, so the right edge ends at 10 +
  // 150 = 160 and the bottom at 210.
  SetWindowPos(w, nullptr, 10, 10, 200, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(filtered({"WINDOWPOSCHANGING", "NCCALCSIZE", "WINDOWPOSCHANGED", "SIZE", "MOVE"}),
            (strings{"w:WINDOWPOSCHANGING", "w:NCCALCSIZE", "w:WINDOWPOSCHANGED", "w:SIZE", "w:MOVE"}));
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r, (RECT{10, 10, 160, 210}));
  log().clear();
  SetWindowPos(w, nullptr, 10, 10, 150, 200, SWP_NOZORDER | SWP_NOACTIVATE);  // nothing changes
  EXPECT_EQ(filtered({"WINDOWPOSCHANGED", "SIZE", "MOVE"}), strings{});
  log().clear();
  // The handler still forces the width to 150, which is already the current one, so only the
  // position differs and no size message follows.
  MoveWindow(w, 20, 10, 150, 200, TRUE);  // moved only
  EXPECT_EQ(filtered({"SIZE", "MOVE"}), (strings{"w:MOVE"}));
}

TEST_F(Geometry, TopmostWindowsStayAboveTheOthers) {
  HWND a = create("a", WS_POPUP | WS_VISIBLE, {0, 0, 10, 10});
  HWND b = create("b", WS_POPUP | WS_VISIBLE, {0, 0, 10, 10}, nullptr, WS_EX_TOPMOST);
  HWND c = create("c", WS_POPUP | WS_VISIBLE, {0, 0, 10, 10});
  // Although c was created last, it goes below b: new ordinary windows enter at the top of their
  // own band, under the topmost one. The order is now b, c, a.
  EXPECT_EQ(GetTopWindow(nullptr), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), c);
  // Becoming topmost puts a above b, which was already topmost, and sets the extended style bit as
  // well.
  SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetTopWindow(nullptr), a);
  EXPECT_NE(GetWindowLongPtrW(a, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  // Leaving the topmost band puts b at the head of the ordinary windows, above c, so the order
  // becomes a, b, c.
  SetWindowPos(b, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), c);  // HWND_TOP stays below the topmost band
}

TEST_F(Geometry, DeferredPositionsApplyTogether) {
  // A popup without a frame at 0,0 makes the children's parent coordinates equal to screen
  // coordinates, so the rectangles below can be compared directly.
  HWND top = create("top", WS_POPUP | WS_VISIBLE, {0, 0, 300, 300});
  HWND a = create("a", WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, top);
  HWND b = create("b", WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, top);
  HDWP d = BeginDeferWindowPos(2);
  // The handle returned by each call replaces the previous one, because a failure is reported by
  // returning null.
  d = DeferWindowPos(d, a, nullptr, 5, 5, 20, 20, SWP_NOZORDER);
  d = DeferWindowPos(d, b, nullptr, 50, 5, 30, 30, SWP_NOZORDER);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(EndDeferWindowPos(d));
  RECT ra, rb;
  GetWindowRect(a, &ra);
  GetWindowRect(b, &rb);
  EXPECT_EQ(ra, (RECT{5, 5, 25, 25}));
  EXPECT_EQ(rb, (RECT{50, 5, 80, 35}));
  // A handle that names no window makes the call fail with null.
  EXPECT_EQ(DeferWindowPos(BeginDeferWindowPos(1), reinterpret_cast<HWND>(0x1), nullptr, 0, 0, 0, 0, 0),
            nullptr);
}

TEST_F(Geometry, MaximizeFillsTheWorkAreaAndRestoreGoesBack) {
  HWND w = create("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 100, 300, 300});
  // Collection starts after creation, so the list holds just the size messages caused by
  // maximizing and restoring.
  std::vector<WPARAM> size_types;
  set_handler(w, [&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
    if (msg == WM_SIZE) size_types.push_back(wp);
    return false;
  });
  ShowWindow(w, SW_SHOWMAXIMIZED);
  RECT r;
  GetWindowRect(w, &r);
  // The window fills the work area, 1040 high, and not the full 1080 of the monitor.
  EXPECT_EQ(r, (RECT{0, 0, 1920, 1040}));
  EXPECT_TRUE(IsZoomed(w));
  WINDOWPLACEMENT wp;
  GetWindowPlacement(w, &wp);
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  // The normal position keeps the rectangle from before maximizing, which is what the restore
  // below returns to.
  EXPECT_EQ(wp.rcNormalPosition, (RECT{100, 100, 300, 300}));
  ShowWindow(w, SW_RESTORE);
  GetWindowRect(w, &r);
  EXPECT_EQ(r, (RECT{100, 100, 300, 300}));
  EXPECT_EQ(size_types, (std::vector<WPARAM>{SIZE_MAXIMIZED, SIZE_RESTORED}));
}

TEST_F(Geometry, MonitorsAndWorkAreas) {
  // The first monitor reserves 40 pixels at the bottom; the second has a work area equal to its
  // full size and a different DPI.
  tess::headless::set_monitors(
      {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96}, {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, 144}});
  HMONITOR first = MonitorFromPoint({10, 10}, MONITOR_DEFAULTTONULL);
  HMONITOR second = MonitorFromPoint({2000, 10}, MONITOR_DEFAULTTONULL);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // A point outside both monitors gives null with this flag, while the nearest-monitor flag below
  // still finds one.
  EXPECT_EQ(MonitorFromPoint({-50, 10}, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(MonitorFromPoint({5000, 10}, MONITOR_DEFAULTTONEAREST), second);
  MONITORINFOEXW info;
  ASSERT_TRUE(GetMonitorInfoW(second, &info));
  EXPECT_EQ(info.rcWork, (RECT{1920, 0, 3840, 1080}));
  // Zero flags mean that this is not the primary monitor. The device name counts from 1, so the
  // second monitor is DISPLAY2.
  EXPECT_EQ(info.dwFlags, 0u);
  EXPECT_EQ(std::u16string(info.szDevice), u"\\\\.\\DISPLAY2");
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3840);
  // 20 of its 200 columns lie on the first monitor and 180 on the second, and the larger share
  // decides both monitor and DPI.
  HWND w = create("w", WS_POPUP, {1900, 0, 2100, 100});  // mostly on the second monitor
  EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONULL), second);
  EXPECT_EQ(GetDpiForWindow(w), 144u);
}

TEST_F(Geometry, MetricsScaleWithDpi) {
  struct row {
    int index;
    int at96;
    int at144;
  };
  // At 144 DPI sizes grow by 1.5 and round to nearest: the caption's 23 becomes 34.5, then 35. The
  // border stays at 1, and the screen width is a pixel count that does not scale.
  for (auto r : {row{SM_CXSMICON, 16, 24}, row{SM_CXDRAG, 4, 6}, row{SM_CYCAPTION, 23, 35},
                 row{SM_CXBORDER, 1, 1}, row{SM_CXSCREEN, 1920, 1920}}) {
    EXPECT_EQ(GetSystemMetricsForDpi(r.index, 96), r.at96) << r.index;
    EXPECT_EQ(GetSystemMetricsForDpi(r.index, 144), r.at144) << r.index;
  }
  NONCLIENTMETRICSW ncm;
  ASSERT_TRUE(SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0, 192));
  // The height is negative because it measures the characters and not the cell; 24 at 192 DPI
  // corresponds to 12 at 96.
  EXPECT_EQ(ncm.lfMessageFont.lfHeight, -24);
  DWORD delay = 0;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &delay, 0));
  EXPECT_EQ(delay, 400u);
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work, (RECT{0, 0, 1920, 1040}));
  NONCLIENTMETRICSW wrong;
  // The structure's size field has to match a known layout, so a size of 12 is refused.
  wrong.cbSize = 12;
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 12, &wrong, 0));
}

TEST_F(Geometry, SettingChangesAreBroadcastToTopLevelWindows) {
  HWND a = create("a", WS_POPUP, {0, 0, 10, 10});
  HWND b = create("b", WS_POPUP, {0, 0, 10, 10});
  // The child is there to show that a broadcast does not reach it: no entry with its name may
  // appear in the result.
  create("child", WS_CHILD, {0, 0, 1, 1}, a);
  log().clear();
  tess::headless::set_keyboard_cues(true);
  BOOL cues = FALSE;
  SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &cues, 0);
  EXPECT_TRUE(cues);
  tess::headless::set_high_contrast(true);
  HIGHCONTRASTW hc;
  SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0);
  EXPECT_EQ(hc.dwFlags & HCF_HIGHCONTRASTON, HCF_HIGHCONTRASTON);
  auto got = filtered({"SETTINGCHANGE"});
  // Sorting removes any dependence on which window is told first. Two changes reaching two
  // top-level windows make four entries.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (strings{"a:SETTINGCHANGE", "a:SETTINGCHANGE", "b:SETTINGCHANGE", "b:SETTINGCHANGE"}));
  (void)b;
}

TEST_F(Geometry, DpiChangeNotifiesChildrenBeforeAndAfterTheTopLevelWindow) {
  HWND top = create("top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 100, 500, 400});
  HWND child = create("child", WS_CHILD | WS_VISIBLE, {0, 0, 50, 50}, top);
  create("grandchild", WS_CHILD | WS_VISIBLE, {0, 0, 5, 5}, child);
  RECT suggested{};
  UINT new_dpi = 0;
  set_handler(top, [&](HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* r) {
    if (msg != WM_DPICHANGED) return false;
    new_dpi = LOWORD(wp);
    // The rectangle is copied out because the pointer belongs to the message being handled.
    suggested = *reinterpret_cast<RECT*>(lp);
    // Moving to the suggested rectangle is the window's own job when it answers this message.
    SetWindowPos(h, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    *r = 0;
    return true;
  });
  log().clear();
  tess::headless::set_monitor_dpi(0, 192);
  // Descendants hear of the change on both sides of the top-level window's message, and in both
  // rounds the child comes before the grandchild.
  EXPECT_EQ(filtered({"DPICHANGED", "DPICHANGED_BEFOREPARENT", "DPICHANGED_AFTERPARENT"}),
            (strings{"child:DPICHANGED_BEFOREPARENT", "grandchild:DPICHANGED_BEFOREPARENT", "top:DPICHANGED",
                     "child:DPICHANGED_AFTERPARENT", "grandchild:DPICHANGED_AFTERPARENT"}));
  EXPECT_EQ(new_dpi, 192u);
  // From 96 to 192 DPI the 400 by 300 window doubles to 800 by 600 with its top-left corner kept,
  // which still fits the work area.
  EXPECT_EQ(suggested, (RECT{100, 100, 900, 700}));
  EXPECT_EQ(GetDpiForWindow(child), 192u);
  // The same DPI again sends nothing.
  log().clear();
  tess::headless::set_monitor_dpi(0, 192);
  EXPECT_TRUE(filtered({"DPICHANGED"}).empty());
}

// A window that would grow past its monitor's work area at the new DPI is offered a rectangle
// inside it.
TEST_F(Geometry, DpiChangeSuggestsARectangleInsideTheWorkArea) {
  tess::headless::set_monitors({{{0, 0, 1280, 1024}, {0, 0, 1280, 1000}, 96}});
  HWND top = create("top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {300, 200, 1200, 900});
  RECT suggested{};
  // The suggestion is recorded but not applied, so the window keeps its 900 by 700 rectangle
  // through both changes.
  set_handler(top, [&](HWND, UINT msg, WPARAM, LPARAM lp, LRESULT* r) {
    if (msg != WM_DPICHANGED) return false;
    suggested = *reinterpret_cast<RECT*>(lp);
    *r = 0;
    return true;
  });
  tess::headless::set_monitor_dpi(0, 144);
  // Scaled by 1.5 the window would be 1350 by 1050, larger than the 1280 by 1000 work area in both
  // directions, so the whole work area is offered.
  EXPECT_EQ(suggested, (RECT{0, 0, 1280, 1000}));
  tess::headless::set_monitor_dpi(0, 96);  // smaller again: kept where it was
  // 900 by 700 shrinks by 96/144 to 600 by 467 after rounding, measured from the unchanged corner
  // 300,200.
  EXPECT_EQ(suggested, (RECT{300, 200, 900, 667}));
}

// A window that takes the suggested rectangles gets its first size and place back when the DPI
// returns; one that was moved in between is scaled from where it went.
TEST_F(Geometry, ADpiChangeAndBackRestoresTheWindowUnlessItMovedInBetween) {
  struct dpi_round_trip {
    bool moved;
    RECT back;  // suggested when the DPI returns to 96
  };
  for (const auto& c :
       {dpi_round_trip{false, {160, 128, 1120, 896}}, dpi_round_trip{true, {10, 20, 863, 703}}}) {
    SCOPED_TRACE(c.moved ? "moved" : "left where it was put");
    // Both rounds run inside one test, so the first round's window and DPI have to be cleared here
    // and not by the fixture.
    reset();
    tess::headless::set_monitors({{{0, 0, 1280, 1024}, {0, 0, 1280, 1024}, 96}});
    HWND top = create("top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {160, 128, 1120, 896});
    RECT suggested{};
    set_handler(top, [&](HWND h, UINT msg, WPARAM, LPARAM lp, LRESULT* r) {
      if (msg != WM_DPICHANGED) return false;
      suggested = *reinterpret_cast<RECT*>(lp);
      SetWindowPos(h, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
      *r = 0;
      return true;
    });
    tess::headless::set_monitor_dpi(0, 144);
    // 960 by 768 would become 1440 by 1152, so the suggestion is cut to the work area. That loses
    // the original size, which cannot be recovered by scaling alone.
    EXPECT_EQ(suggested, (RECT{0, 0, 1280, 1024}));
    if (c.moved) SetWindowPos(top, nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    tess::headless::set_monitor_dpi(0, 96);
    EXPECT_EQ(suggested, c.back);
  }
}

TEST_F(Geometry, MovingToAMonitorWithAnotherDpiSendsDpiChanged) {
  tess::headless::set_monitors(
      {{{0, 0, 1000, 1000}, {0, 0, 1000, 1000}, 96}, {{1000, 0, 2000, 1000}, {1000, 0, 2000, 1000}, 120}});
  HWND w = create("w", WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  log().clear();
  // The window lands wholly on the second monitor, at 1200 to 1300, so its DPI goes from 96 to 120
  // without any monitor changing.
  SetWindowPos(w, nullptr, 1200, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(filtered({"DPICHANGED"}), (strings{"w:DPICHANGED"}));
  EXPECT_EQ(GetDpiForWindow(w), 120u);
}

}  // namespace

namespace {

TEST_F(Geometry, ActivationRaisesTheWindowWithItsOwnedWindowsAbove) {
  HWND main = create("main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 400, 400});
  HWND tool = create("tool", WS_POPUP | WS_VISIBLE, {50, 50, 100, 100}, main, WS_EX_TOOLWINDOW);
  HWND other = create("other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {200, 0, 600, 400});
  ASSERT_EQ(GetTopWindow(nullptr), other);
  // The point is also outside tool, which ends at 100,100, so the click goes to main itself.
  tess::headless::click(tess::headless::button::left, {100, 300});  // main, where other does not cover it
  tess::headless::run_until_idle();
  EXPECT_EQ(GetActiveWindow(), main);
  // Raising main over other must not bury the window it owns, so tool stays directly above it.
  EXPECT_EQ(GetTopWindow(nullptr), tool);
  EXPECT_EQ(GetWindow(tool, GW_HWNDNEXT), main);
  EXPECT_EQ(GetWindow(main, GW_HWNDNEXT), other);
}

}  // namespace

namespace {

TEST_F(Geometry, MinMaxInfoLimitsTheSizeAtCreationAndWhenSized) {
  // The handler is registered by name before the window exists, because the limits are already
  // asked for during creation.
  set_handler_by_name("limited", [](HWND, UINT msg, WPARAM, LPARAM lp, LRESULT*) {
    if (msg == WM_GETMINMAXINFO) {
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
      mmi->ptMinTrackSize = {200, 100};
      mmi->ptMaxTrackSize = {600, 400};
    }
    return false;
  });
  HWND w = create("limited", WS_OVERLAPPEDWINDOW, {0, 0, 50, 50});
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r, (RECT{0, 0, 200, 100}));
  // Width and height are limited separately: 1000 is cut to 600, while 150 lies between 100 and
  // 400 and stays.
  SetWindowPos(w, nullptr, 0, 0, 1000, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(w, &r);
  EXPECT_EQ(r, (RECT{0, 0, 600, 150}));
  // A popup without a sizing frame is not limited.
  HWND popup = create("limited", WS_POPUP, {0, 0, 50, 50});
  // The popup shares the name and so the handler, yet keeps its 50 by 50.
  GetWindowRect(popup, &r);
  EXPECT_EQ(r, (RECT{0, 0, 50, 50}));
}

}  // namespace

namespace {

TEST_F(Geometry, DraggingTheCaptionMovesAndTheBorderSizes) {
  HWND w = create("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 100, 400, 400});
  using tess::headless::button;
  // Caption: starts 8 below the top (frame), 23 high.
  tess::headless::mouse_down(button::left, {200, 115});
  // The total movement counts, not the number of steps: from 200,115 to 250,135 shifts the window
  // by 50 and 20.
  tess::headless::mouse_move({230, 125});
  tess::headless::mouse_move({250, 135});
  tess::headless::mouse_up(button::left, {250, 135});
  tess::headless::run_until_idle();
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r, (RECT{150, 120, 450, 420}));
  EXPECT_EQ(filtered({"CAPTURECHANGED"}).size(), 1u);
  // The bottom-right corner sizes; Esc puts the window back.
  tess::headless::mouse_down(button::left, {448, 418});
  // The press was 2 pixels inside the corner at 450,420, within the 8-pixel frame, so right and
  // bottom grow by 50 and 20 while the top-left stays.
  tess::headless::mouse_move({498, 438});
  tess::headless::mouse_up(button::left, {498, 438});
  tess::headless::run_until_idle();
  GetWindowRect(w, &r);
  EXPECT_EQ(r, (RECT{150, 120, 500, 440}));
  // The window's top is now 120, so its caption covers 128 to 150 and this press starts a move.
  tess::headless::mouse_down(button::left, {200, 135});
  tess::headless::mouse_move({300, 300});
  tess::headless::key_press(VK_ESCAPE);
  tess::headless::run_until_idle();
  GetWindowRect(w, &r);
  EXPECT_EQ(r, (RECT{150, 120, 500, 440}));
  // The button is still held after Esc ended the move, so it is released to finish the input
  // sequence.
  tess::headless::mouse_up(button::left, {300, 300});
}

TEST_F(Geometry, WindowMayRefuseToBeMovedThroughWmMoving) {
  HWND w = create("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 100, 400, 400});
  set_handler(w, [](HWND h, UINT msg, WPARAM, LPARAM lp, LRESULT* r) {
    if (msg != WM_MOVING) return false;
    // The message carries the proposed rectangle; overwriting it with the current one cancels each
    // step of the drag.
    GetWindowRect(h, reinterpret_cast<RECT*>(lp));
    *r = TRUE;
    return true;
  });
  tess::headless::mouse_down(tess::headless::button::left, {200, 115});
  tess::headless::mouse_move({260, 160});
  tess::headless::mouse_up(tess::headless::button::left, {260, 160});
  tess::headless::run_until_idle();
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r, (RECT{100, 100, 400, 400}));
}

TEST_F(Geometry, DoubleClickOnTheCaptionMaximizesAndRestores) {
  HWND w = create("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 100, 400, 400});
  tess::headless::double_click(tess::headless::button::left, {200, 115});
  tess::headless::run_until_idle();
  EXPECT_TRUE(IsZoomed(w));
  // Maximized, the window starts at 0,0, so its caption covers 8 to 30 and the earlier click point
  // no longer lies on it.
  POINT caption{500, 15};  // the caption of the maximized window
  tess::headless::double_click(tess::headless::button::left, caption);
  tess::headless::run_until_idle();
  EXPECT_FALSE(IsZoomed(w));
}

// A tool window draws its own caption: its title, and a close box that closes the window when
// the button is let go over it (not when it is let go elsewhere).
TEST_F(Geometry, AToolWindowsCaptionShowsItsTitleAndItsCloseBoxClosesOnRelease) {
  HWND w = create("w", WS_POPUPWINDOW | WS_CAPTION | WS_THICKFRAME | WS_VISIBLE, {100, 100, 400, 300},
                  nullptr, WS_EX_TOOLWINDOW);
  int closes = 0;
  // Answering the message keeps the default handling from destroying the window, so closes can be
  // counted and the window used further.
  set_handler(w, [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_CLOSE) return false;
    ++closes;
    *r = 0;
    return true;
  });
  SetWindowTextW(w, u"Devices");
  tess::headless::run_until_idle();
  // Below the 8-pixel sizing border, the 23-pixel caption; the close box is its right end.
  const POINT close{400 - 8 - 23 / 2, 100 + 8 + 23 / 2}, title{150, close.y};
  // Hit testing takes screen coordinates, here 381,119 for the middle of the close box.
  EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(close.x, close.y)), HTCLOSE);
  EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(title.x, title.y)), HTCAPTION);
  cairo_surface_t* shot = tess::headless::snapshot(w);
  ASSERT_NE(shot, nullptr);
  const auto pixel = [&](int x, int y) {
    // The stride is in bytes, so the row is located on the byte pointer before the cast to 32-bit
    // pixels.
    return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(shot) +
                                                  y * cairo_image_surface_get_stride(shot))[x];
  };
  int ink = 0;
  // Counts caption pixels that differ from the background sampled at 9,9, in the window's own
  // coordinates. Columns stop at 269, before the close box, so its drawing cannot pass for a
  // title.
  for (int y = 8; y < 31; ++y)
    for (int x = 8; x < 300 - 8 - 23; ++x) ink += pixel(x, y) != pixel(9, 9);
  cairo_surface_destroy(shot);
  EXPECT_GT(ink, 40) << "the caption shows no title";

  tess::headless::mouse_down(tess::headless::button::left, close);
  // Pressing on the box and letting go over the client area must not count as a close.
  tess::headless::mouse_move({200, 250});
  tess::headless::mouse_up(tess::headless::button::left, {200, 250});
  tess::headless::run_until_idle();
  EXPECT_EQ(closes, 0);
  // 381 + 6 = 387 is still inside the box, whose right edge is at 392.
  const POINT elsewhere_in_box{close.x + 6, close.y};  // not a double click with the first press
  tess::headless::mouse_down(tess::headless::button::left, elsewhere_in_box);
  tess::headless::mouse_up(tess::headless::button::left, elsewhere_in_box);
  tess::headless::run_until_idle();
  EXPECT_EQ(closes, 1);
}

}  // namespace
