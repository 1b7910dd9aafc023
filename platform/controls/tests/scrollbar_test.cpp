/*
 * Drives a window's own scroll bars through a headless desktop and checks range arithmetic,
 * showing and hiding, mouse requests and painting. Each test sets a bar's range, page and
 * position, then sends input at screen points worked out from the client area. The window
 * procedure writes each scroll request to the fixture's log, reached through a global pointer, and
 * may call a test's callback while that request is still being handled. Queued input is run until
 * idle before the log is read. The window never moves its own position, so a bar stays where the
 * test put it.
 */
#include "platform/window/scrollbar.hpp"

#include <climits>
#include <cstdint>

#include "controls_fixture.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"

using namespace controls_test;

namespace {

// A window with both bars that records its scroll requests and can act on them.
struct scroll_log {
  std::vector<std::pair<WORD, int>> requests;  // request, 32-bit track position
  std::function<void(WORD)> on_request;
};
// Points at the running test's log, since a window procedure has no access to the fixture. Null
// outside a test, when scroll messages fall through to DefWindowProcW.
scroll_log* current = nullptr;

LRESULT scroller_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if ((msg == WM_VSCROLL || msg == WM_HSCROLL) && current) {
    SCROLLINFO si;
    // The message carries only 16 bits of position in the high word of wParam, so the full value
    // is asked for while the request is being handled.
    si.fMask = SIF_TRACKPOS;
    GetScrollInfo(hwnd, msg == WM_VSCROLL ? SB_VERT : SB_HORZ, &si);
    // Logged before the callback runs, so requests that the callback itself sets off come later in
    // the log.
    current->requests.emplace_back(LOWORD(wp), si.nTrackPos);
    if (current->on_request) current->on_request(LOWORD(wp));
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class scrollbar_test : public fixture {
 protected:
  void SetUp() override {
    fixture::SetUp();
    current = &log_;
    // A window class belongs to the process, not to one test, so it is registered once. After a
    // failure the flag stays false and the next test tries again.
    static bool registered = false;
    if (!registered) {
      WNDCLASSEXW wc;
      wc.lpfnWndProc = scroller_proc;
      wc.lpszClassName = u"ScrollerTest";
      registered = RegisterClassExW(&wc) != 0;
    }
    make_parent();
    win = CreateWindowExW(0, u"ScrollerTest", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 10, 10,
                          200, 150, parent, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // Cleared before the base teardown, so a late scroll message cannot reach the log.
    current = nullptr;
    fixture::TearDown();
  }
  // Sets range, page and position in one call. SIF_DISABLENOSCROLL is not passed, so a page that
  // covers the whole range hides the bar instead of greying it.
  void set(int bar, int min, int max, UINT page, int pos) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = min;
    si.nMax = max;
    si.nPage = page;
    si.nPos = pos;
    SetScrollInfo(win, bar, &si, TRUE);
  }
  // A point on the vertical bar, `from_top` pixels below its top (negative: above its bottom).
  POINT on_vbar(int from_top) {
    RECT wr, cr;
    GetWindowRect(win, &wr);
    GetClientRect(win, &cr);
    // The vertical bar begins where the client area ends on the right; 5 more pixels land inside
    // it. With a client height of 150, -3 gives y = 147 from the top.
    POINT c{cr.right, 0};
    ClientToScreen(win, &c);
    int y = from_top >= 0 ? c.y + from_top : c.y + cr.bottom + from_top;
    return POINT{c.x + 5, y};
  }
  scroll_log log_;
  HWND win = nullptr;
};

}  // namespace

TEST_F(scrollbar_test, info_keeps_32_bit_positions_within_range) {
  set(SB_VERT, INT_MIN + 1, INT_MAX - 1, 1000, 0);
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(win, SB_VERT, &si));
  EXPECT_EQ(si.nMin, INT_MIN + 1);
  EXPECT_EQ(si.nMax, INT_MAX - 1);
  EXPECT_EQ(si.nPage, 1000u);
  // SetScrollPos returns the previous position, here the 0 from the setup. The new one is held to
  // max - page + 1, that is 2147483646 - 1000 + 1 = 2147482647.
  EXPECT_EQ(SetScrollPos(win, SB_VERT, INT_MAX, TRUE), 0);
  EXPECT_EQ(GetScrollPos(win, SB_VERT), INT_MAX - 1 - 1000 + 1);
  SetScrollPos(win, SB_VERT, INT_MIN, TRUE);
  EXPECT_EQ(GetScrollPos(win, SB_VERT), INT_MIN + 1);
  EXPECT_FALSE(GetScrollInfo(win, SB_CTL, &si));
  EXPECT_FALSE(GetScrollInfo(win, 7, &si));
  // The position is INT_MIN + 1 by now, so this 0 is not the current position.
  EXPECT_EQ(SetScrollInfo(win, SB_VERT, nullptr, TRUE), 0);
}

TEST_F(scrollbar_test, bars_show_hide_and_hit_test) {
  set(SB_VERT, 0, 99, 10, 0);
  set(SB_HORZ, 0, 5, 10, 0);  // a page larger than the range: nothing to scroll
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(win, GWL_STYLE));
  EXPECT_TRUE(style & WS_VSCROLL);
  EXPECT_FALSE(style & WS_HSCROLL);
  RECT cr;
  GetClientRect(win, &cr);
  // Only the vertical bar takes room: the width shrinks by its thickness while the height stays at
  // the full 150.
  EXPECT_EQ(cr.right, 200 - GetSystemMetricsForDpi(SM_CXVSCROLL, 96));
  EXPECT_EQ(cr.bottom, 150);
  POINT p = on_vbar(30);
  EXPECT_EQ(SendMessageW(win, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), HTVSCROLL);
  // An explicit show brings the horizontal bar back although its range still has nothing to
  // scroll.
  EXPECT_TRUE(ShowScrollBar(win, SB_BOTH, TRUE));
  GetClientRect(win, &cr);
  EXPECT_EQ(cr.bottom, 150 - GetSystemMetricsForDpi(SM_CYHSCROLL, 96));
  EXPECT_TRUE(EnableScrollBar(win, SB_VERT, ESB_DISABLE_BOTH));
  // The second call returns FALSE because the arrows are already disabled and nothing changes.
  EXPECT_FALSE(EnableScrollBar(win, SB_VERT, ESB_DISABLE_BOTH));
  tess::headless::click(tess::headless::button::left, on_vbar(2));
  tess::headless::run_until_idle();
  EXPECT_TRUE(log_.requests.empty());  // a disabled bar does nothing
}

TEST_F(scrollbar_test, arrow_repeats_on_the_clock_until_release) {
  set(SB_VERT, 0, 1000, 10, 0);
  POINT arrow = on_vbar(-3);
  int lines = 0;
  log_.on_request = [&](WORD request) {
    if (request != SB_LINEDOWN) return;
    ++lines;
    if (lines == 1)
      clock.advance(400);  // the first repeat comes after the initial delay
    else if (lines < 5)
      clock.advance(50);  // then at the repeat rate
    else
      tess::headless::mouse_up(tess::headless::button::left, arrow);
  };
  tess::headless::mouse_down(tess::headless::button::left, arrow);
  tess::headless::run_until_idle();
  EXPECT_EQ(lines, 5);
  ASSERT_FALSE(log_.requests.empty());
  EXPECT_EQ(log_.requests.back().first, SB_ENDSCROLL);
}

TEST_F(scrollbar_test, page_and_thumb_tracking_report_32_bit_positions) {
  const int max = 2000000000;
  set(SB_VERT, 0, max, 100000000, 0);
  tess::headless::click(tess::headless::button::left, on_vbar(-25));  // below the thumb
  tess::headless::run_until_idle();
  // Nothing advances the clock here, so the held page request does not repeat and exactly two
  // entries remain.
  ASSERT_EQ(log_.requests.size(), 2u);
  EXPECT_EQ(log_.requests[0].first, SB_PAGEDOWN);
  EXPECT_EQ(log_.requests[1].first, SB_ENDSCROLL);
  log_.requests.clear();
  // Drag the thumb from the top to the bottom of the track.
  POINT thumb = on_vbar(GetSystemMetricsForDpi(SM_CYVSCROLL, 96) + 3);
  tess::headless::mouse_down(tess::headless::button::left, thumb);
  tess::headless::mouse_move(POINT{thumb.x, thumb.y + 40});
  // 400 pixels is far past the end of a window 150 high, so the thumb stops at the end of its
  // track.
  tess::headless::mouse_move(POINT{thumb.x, thumb.y + 400});
  tess::headless::mouse_up(tess::headless::button::left, POINT{thumb.x, thumb.y + 400});
  tess::headless::run_until_idle();
  // Two tracking moves, the final position and the end of scrolling make four; this also guards
  // the end - 2 below.
  ASSERT_GE(log_.requests.size(), 4u);
  EXPECT_EQ(log_.requests[0].first, SB_THUMBTRACK);
  EXPECT_GT(log_.requests[0].second, 65535);  // beyond what the 16-bit wParam can carry
  auto end = log_.requests.end();
  EXPECT_EQ((end - 2)->first, SB_THUMBPOSITION);
  // The last reachable position is 2000000000 - 100000000 + 1 = 1900000001.
  EXPECT_EQ((end - 2)->second, max - 100000000 + 1);
  EXPECT_EQ((end - 1)->first, SB_ENDSCROLL);
  // The position is the window's to set; tracking leaves it alone.
  EXPECT_EQ(GetScrollPos(win, SB_VERT), 0);
}

TEST_F(scrollbar_test, bars_paint_inside_a_clipchildren_parent) {
  // With this style the parent does not paint over its children, so the bar's pixels have to come
  // from the child's own frame painting.
  SetWindowLongPtrW(parent, GWL_STYLE, GetWindowLongPtrW(parent, GWL_STYLE) | WS_CLIPCHILDREN);
  set(SB_VERT, 0, 99, 10, 0);
  ShowScrollBar(win, SB_HORZ, FALSE);
  // RDW_FRAME together with RDW_ALLCHILDREN includes the child's non-client area, where the bars
  // are.
  RedrawWindow(parent, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  tess::headless::run_until_idle();
  cairo_surface_t* shot = tess::headless::snapshot(parent);
  ASSERT_NE(shot, nullptr);
  RECT pr, cr;
  GetWindowRect(parent, &pr);
  GetClientRect(win, &cr);
  POINT bar{cr.right, 0};
  ClientToScreen(win, &bar);
  const int thick = GetSystemMetricsForDpi(SM_CXVSCROLL, 96);
  int glyph = 0, thumb = 0;
  cairo_surface_flush(shot);
  for (int y = bar.y; y < bar.y + cr.bottom; ++y) {
    // The snapshot starts at the parent's top left corner, so screen coordinates are shifted by
    // it. The stride counts bytes, hence the cast only after the row offset.
    auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(shot) +
                                                       (y - pr.top) * cairo_image_surface_get_stride(shot));
    for (int x = bar.x; x < bar.x + thick; ++x) {
      std::uint32_t rgb = row[x - pr.left] & 0xFFFFFF;
      // Only exact colours count; blended edge pixels are left out of both sums.
      glyph += rgb == 0x606060;
      thumb += rgb == 0xC2C2C2;
    }
  }
  cairo_surface_destroy(shot);
  EXPECT_GT(glyph, 4);   // both arrows
  EXPECT_GT(thumb, 20);  // the thumb
}
