/*
 * These tests invalidate, move, scroll and show windows without a real display, pump the queue
 * with run_until_idle, and check which paint messages came, with which rectangle, and which pixels
 * resulted. Handlers set on a window see its messages first and return false for those they leave
 * to the normal handling; the message log, read through filtered, gives the order. Pixels come
 * from snapshot or compose_screen surfaces, which the tests destroy. Later tests register a small
 * display backend that records what is pushed out. The backend is a local object, so it is
 * unregistered before it goes out of scope.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/text.hpp"
#include "platform/window/backend.hpp"
#include "platform/window/dwm.hpp"
#include "platform/window/paint.hpp"
#include "test_support.hpp"

using namespace window_test;
using strings = std::vector<std::string>;

namespace {

// Resets before each test as well as after it, so a test starts clean whatever ran earlier.
class Paint : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
};

// Returns the pixel as 0xAARRGGBB and expects a surface with 32 bits per pixel. There is no range
// check, so x and y must lie inside the surface.
std::uint32_t pixel(cairo_surface_t* s, int x, int y) {
  // Cairo may still hold back drawing; the flush makes it reach the memory read below.
  cairo_surface_flush(s);
  auto* data = cairo_image_surface_get_data(s);
  // The stride counts bytes, so the row offset is added before the cast, and only x counts whole
  // pixels. With a stride of 400, pixel (5, 2) is at byte 800 + 20.
  return reinterpret_cast<std::uint32_t*>(data + y * cairo_image_surface_get_stride(s))[x];
}

// Paints the client area with one colour.
void paint_with(HWND w, COLORREF color) {
  // The colour is captured by value because the handler runs long after this function has
  // returned.
  set_handler(w, [color](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_PAINT) return false;
    PAINTSTRUCT ps;
    // BeginPaint also validates the window. A handler that claimed WM_PAINT without it would leave
    // the update region in place, and the message would keep coming.
    HDC dc = BeginPaint(h, &ps);
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH b = CreateSolidBrush(color);
    // The fill names the whole client area, but the context from BeginPaint lets through only what
    // lies in the update region.
    FillRect(dc, &rc, b);
    DeleteObject(b);
    EndPaint(h, &ps);
    *r = 0;
    return true;
  });
}

// Several invalid rectangles lead to one WM_PAINT whose rcPaint is their bounding box.
TEST_F(Paint, InvalidAreaIsPaintedOnceAfterPostedMessages) {
  HWND w = create("w", WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  tess::headless::run_until_idle();
  RECT painted{};
  BOOL erase_flag = TRUE;
  set_handler(w, [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
    if (msg != WM_PAINT) return false;
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    painted = ps.rcPaint;
    erase_flag = ps.fErase;
    EndPaint(h, &ps);
    return true;
  });
  log().clear();
  // The box around both is left min(10, 30), top min(10, 5), right max(20, 40), bottom max(20,
  // 15), which is {10, 5, 40, 20}.
  RECT a{10, 10, 20, 20}, b{30, 5, 40, 15};
  InvalidateRect(w, &a, TRUE);
  // Passing FALSE here does not take back the erase asked for by the first call, so the background
  // is still erased.
  InvalidateRect(w, &b, FALSE);
  // Posted after the invalidation but delivered before the paint, since WM_PAINT is made only when
  // no posted message is waiting.
  PostMessageW(w, WM_USER, 0, 0);
  tess::headless::run_until_idle();
  // ERASEBKGND follows PAINT because BeginPaint sends it from inside the paint handler.
  EXPECT_EQ(filtered({"USER", "PAINT", "ERASEBKGND"}), (strings{"w:USER", "w:PAINT", "w:ERASEBKGND"}));
  EXPECT_EQ(painted, (RECT{10, 5, 40, 20}));
  EXPECT_TRUE(erase_flag);  // the class has no background brush: not erased
  RECT none;
  EXPECT_FALSE(GetUpdateRect(w, &none, FALSE));
  // Validated areas are not painted; UpdateWindow paints at once.
  log().clear();
  InvalidateRect(w, nullptr, FALSE);
  ValidateRect(w, nullptr);
  tess::headless::run_until_idle();
  // The queue is not pumped after this, so the one PAINT in the log must come from UpdateWindow
  // itself; the area validated above added none.
  InvalidateRect(w, &a, FALSE);
  UpdateWindow(w);
  EXPECT_EQ(filtered({"PAINT"}), (strings{"w:PAINT"}));
}

TEST_F(Paint, HiddenWindowsAreNotPainted) {
  HWND w = create("w", WS_POPUP, {0, 0, 100, 100});
  // A hidden window gets no paint message, and showing it then leads to exactly one.
  InvalidateRect(w, nullptr, TRUE);
  log().clear();
  tess::headless::run_until_idle();
  EXPECT_TRUE(filtered({"PAINT"}).empty());
  ShowWindow(w, SW_SHOWNA);
  tess::headless::run_until_idle();
  EXPECT_EQ(filtered({"PAINT"}), (strings{"w:PAINT"}));
}

TEST_F(Paint, ChildrenPaintIntoTheirPartOfTheBackingStoreAndSnapshotAsPng) {
  HWND top = create("top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, 100, 80});
  HWND child = create("child", WS_CHILD | WS_VISIBLE, {20, 10, 60, 50}, top);
  // The child starts at (20, 10) in the top-level window, so this rectangle begins at (50, 40)
  // there and would reach (100, 90). Only the part up to the child's corner at (60, 50) may show.
  HWND grandchild =
      create("grandchild", WS_CHILD | WS_VISIBLE, {30, 30, 80, 80}, child);  // sticks out of child
  paint_with(top, RGB(255, 0, 0));
  paint_with(child, RGB(0, 0, 255));
  paint_with(grandchild, RGB(0, 255, 0));
  tess::headless::run_until_idle();
  // The process id keeps test processes running side by side from writing the same file.
  std::string path = ::testing::TempDir() + "tess_window_tree_" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(tess::headless::save_png(top, path));
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(png), 100);
  EXPECT_EQ(pixel(png, 5, 5), 0xFFFF0000u);    // parent
  EXPECT_EQ(pixel(png, 25, 15), 0xFF0000FFu);  // child
  EXPECT_EQ(pixel(png, 55, 45), 0xFF00FF00u);  // grandchild inside the child
  // The point (70, 45) is inside the grandchild's rectangle but right of the child's edge at 60,
  // so the parent's red must be there.
  EXPECT_EQ(pixel(png, 70, 45), 0xFFFF0000u);  // grandchild clipped by the child's edge
  cairo_surface_destroy(png);
  std::remove(path.c_str());
  // A child's snapshot is its own rectangle of the tree.
  cairo_surface_t* part = tess::headless::snapshot(child);
  ASSERT_NE(part, nullptr);
  // The child is 60 - 20 = 40 pixels wide, and its snapshot has its own origin: the grandchild
  // begins at (30, 30) in it, which makes (35, 35) green.
  EXPECT_EQ(cairo_image_surface_get_width(part), 40);
  EXPECT_EQ(pixel(part, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(pixel(part, 35, 35), 0xFF00FF00u);
  cairo_surface_destroy(part);
}

TEST_F(Paint, ScrollingMovesAWindowsPixelsAndItsUpdateRegionAndInvalidatesWhatItUncovers) {
  HWND top = create("top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, 100, 80});
  HWND child = create("child", WS_CHILD | WS_VISIBLE, {20, 10, 60, 50}, top);
  paint_with(top, RGB(255, 0, 0));
  // The child: blue above y 20, green below.
  set_handler(child, [](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    for (auto [rc, color] :
         {std::pair{RECT{0, 0, 40, 20}, RGB(0, 0, 255)}, {RECT{0, 20, 40, 40}, RGB(0, 255, 0)}}) {
      HBRUSH b = CreateSolidBrush(color);
      FillRect(dc, &rc, b);
      DeleteObject(b);
    }
    EndPaint(h, &ps);
    *r = 0;
    return true;
  });
  tess::headless::run_until_idle();
  // From here on the child no longer paints its bands, so the colours in the later snapshots can
  // only be pixels that the scroll moved.
  set_handler(child, [](HWND, UINT, WPARAM, LPARAM, LRESULT*) { return false; });
  // This strip is invalid before the scroll and must travel with the pixels: moved up by 10 it
  // covers rows 25 to 30.
  const RECT pending{0, 35, 40, 40};
  InvalidateRect(child, &pending, FALSE);
  RECT uncovered{};
  EXPECT_EQ(ScrollWindowEx(child, 0, -10, nullptr, nullptr, nullptr, &uncovered, SW_INVALIDATE),
            SIMPLEREGION);
  // The child is 40 high, so moving up by 10 leaves the rows from 30 to 40 without new content.
  EXPECT_EQ(uncovered, (RECT{0, 30, 40, 40}));
  RECT update{};
  EXPECT_TRUE(GetUpdateRect(child, &update, FALSE));
  // Rows 25 to 30 from the pending strip and 30 to 40 from the uncovered part together make 25 to
  // 40.
  EXPECT_EQ(update, (RECT{0, 25, 40, 40}));  // the pending part moved up, and what was uncovered
  cairo_surface_t* shot = tess::headless::snapshot(top);
  ASSERT_NE(shot, nullptr);
  // The child's top is at y 10 of the window, hence the "10 +". Row 9 of the child shows what was
  // row 19, the last blue one, and row 10 shows the former row 20.
  EXPECT_EQ(pixel(shot, 25, 10 + 5), 0xFF0000FFu);
  EXPECT_EQ(pixel(shot, 25, 10 + 9), 0xFF0000FFu);
  EXPECT_EQ(pixel(shot, 25, 10 + 10), 0xFF00FF00u);  // green from y 20 now at 10
  EXPECT_EQ(pixel(shot, 25, 10 + 25), 0xFF00FF00u);
  // Points above and below the child, at y 5 and 55, prove that the scroll stays inside the
  // child's rectangle.
  EXPECT_EQ(pixel(shot, 25, 5), 0xFFFF0000u);  // the parent's pixels stay
  EXPECT_EQ(pixel(shot, 25, 55), 0xFFFF0000u);
  cairo_surface_destroy(shot);
  // Clears the update region so that the second scroll starts with nothing pending.
  ValidateRect(child, nullptr);
  // Down by 15: blue from 0 to 10 lands at 15 to 25, green from 10 below it.
  EXPECT_EQ(ScrollWindowEx(child, 0, 15, nullptr, nullptr, nullptr, &uncovered, SW_INVALIDATE), SIMPLEREGION);
  EXPECT_EQ(uncovered, (RECT{0, 0, 40, 15}));
  shot = tess::headless::snapshot(top);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(pixel(shot, 25, 10 + 15), 0xFF0000FFu);
  EXPECT_EQ(pixel(shot, 25, 10 + 24), 0xFF0000FFu);
  EXPECT_EQ(pixel(shot, 25, 10 + 25), 0xFF00FF00u);
  // Row 39 came from row 24, which the first scroll had filled from row 34, so it is green both
  // times.
  EXPECT_EQ(pixel(shot, 25, 10 + 39), 0xFF00FF00u);
  cairo_surface_destroy(shot);
  ValidateRect(child, nullptr);
}

// A fill in a paint gives the pixels cairo gives for it: inside the part of the update region the
// child shows, moved with the child, through a context moved or scaled by the paint.
TEST_F(Paint, AFillInAPaintIsWhatCairoDrawsInsideTheUpdateRegion) {
  HWND top = create("top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, 90, 70});
  HWND child = create("child", WS_CHILD | WS_VISIBLE, {13, 7, 73, 57}, top);
  paint_with(top, RGB(255, 0, 0));
  paint_with(child, RGB(0, 0, 255));
  tess::headless::run_until_idle();
  // The invalid and fill rectangles are in the child's coordinates, the fill before the paint's
  // own transform. In the scaled case {3, 4, 13, 9} doubles to {6, 8, 26, 18} and, with the child
  // at (13, 7), lands at {19, 15, 39, 25} in the window. In the moved case {0, 0, 20, 20} becomes
  // {7, -3, 27, 17}, and the update region cuts its top at 3.
  const struct {
    const char* name;
    std::vector<RECT> invalid;
    RECT fill;
    COLORREF color;
    double scale;  // of the paint's context
    POINT moved;   // the paint's context, in whole pixels
  } cases[] = {
      {"inside", {{5, 5, 30, 20}}, {8, 2, 25, 30}, RGB(1, 127, 254), 1, {}},
      {"two parts", {{0, 0, 10, 10}, {20, 30, 60, 50}}, {-5, -5, 70, 70}, RGB(0, 200, 17), 1, {}},
      {"past the child", {{0, 0, 60, 50}}, {50, 40, 200, 200}, RGB(255, 255, 255), 1, {}},
      {"outside the region", {{0, 0, 10, 10}}, {20, 20, 30, 30}, RGB(9, 9, 9), 1, {}},
      {"empty", {{0, 0, 60, 50}}, {30, 30, 30, 40}, RGB(9, 90, 9), 1, {}},
      {"moved context", {{2, 3, 50, 40}}, {0, 0, 20, 20}, RGB(77, 66, 55), 1, {7, -3}},
      {"scaled context", {{0, 0, 60, 50}}, {3, 4, 13, 9}, RGB(200, 100, 50), 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the region first, so that just this case's rectangles are invalid.
    ValidateRect(child, nullptr);
    for (const RECT& r : c.invalid) InvalidateRect(child, &r, FALSE);
    // Taken before the paint and drawn on below, this surface turns into the expected picture.
    cairo_surface_t* before = tess::headless::snapshot(top);
    ASSERT_NE(before, nullptr);
    set_handler(child, [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* r) {
      if (msg != WM_PAINT) return false;
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      // The transform is set only between save and restore, so EndPaint gets the context back as
      // BeginPaint gave it.
      cairo_save(dc->cr);
      // Moving before scaling keeps the offset in whole unscaled pixels; the reference drawing
      // below uses the same order.
      cairo_translate(dc->cr, c.moved.x, c.moved.y);
      cairo_scale(dc->cr, c.scale, c.scale);
      HBRUSH b = CreateSolidBrush(c.color);
      FillRect(dc, &c.fill, b);
      DeleteObject(b);
      cairo_restore(dc->cr);
      EndPaint(h, &ps);
      *r = 0;
      return true;
    });
    UpdateWindow(child);
    // The same fill drawn by cairo over the pixels before the paint.
    cairo_t* cr = cairo_create(before);
    // The child's rectangle in the window: {13, 7, 73, 57} is 60 wide and 50 high.
    cairo_rectangle(cr, 13, 7, 60, 50);
    cairo_clip(cr);
    // The rectangles are collected in one path and clipped once, which gives their union. Clipping
    // after each one would intersect them, and the two separate parts would leave nothing.
    for (const RECT& r : c.invalid)
      cairo_rectangle(cr, 13 + r.left, 7 + r.top, r.right - r.left, r.bottom - r.top);
    cairo_clip(cr);
    // The clips are already fixed in window pixels at this point, so the transform moves and
    // scales the fill alone.
    cairo_translate(cr, 13 + c.moved.x, 7 + c.moved.y);
    cairo_scale(cr, c.scale, c.scale);
    cairo_set_source_rgb(cr, GetRValue(c.color) / 255.0, GetGValue(c.color) / 255.0,
                         GetBValue(c.color) / 255.0);
    cairo_rectangle(cr, c.fill.left, c.fill.top, c.fill.right - c.fill.left, c.fill.bottom - c.fill.top);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_t* after = tess::headless::snapshot(top);
    ASSERT_NE(after, nullptr);
    int differing = 0;
    // The whole window is compared, not just the child, so a fill that leaks into the parent
    // counts too.
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 90; ++x) differing += pixel(after, x, y) != pixel(before, x, y);
    EXPECT_EQ(differing, 0);
    cairo_surface_destroy(after);
    cairo_surface_destroy(before);
  }
}

// Without WS_CLIPCHILDREN the parent's invalid area reaches into its children, so "child" is
// painted along with "top". With the style the children are left out, and "inner" gets no message.
TEST_F(Paint, ParentWithoutClipChildrenRepaintsChildrenToo) {
  HWND top = create("top", WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  create("child", WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, top);
  HWND clipping = create("clipping", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, 100, 100});
  create("inner", WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, clipping);
  tess::headless::run_until_idle();
  log().clear();
  InvalidateRect(top, nullptr, FALSE);
  InvalidateRect(clipping, nullptr, FALSE);
  tess::headless::run_until_idle();
  auto painted = filtered({"PAINT"});
  // The order among the windows is not what is tested, so the names are sorted before comparing.
  std::sort(painted.begin(), painted.end());
  EXPECT_EQ(painted, (strings{"child:PAINT", "clipping:PAINT", "top:PAINT"}));
}

TEST_F(Paint, EraseUsesTheClassBrushAndBackgroundTextOut) {
  // The class stays registered after the test and keeps referring to this brush, so the brush must
  // not be deleted with the test.
  static HBRUSH green = CreateSolidBrush(RGB(0, 128, 0));
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hbrBackground = green;
  wc.lpszClassName = u"TessGreenWindow";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, u"TessGreenWindow", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                           nullptr, nullptr, nullptr);
  // The background must be erased before the drawing below; an erase coming later would cover the
  // yellow rectangle.
  tess::headless::run_until_idle();
  HDC dc = GetDC(w);
  SetBkColor(dc, RGB(255, 255, 0));
  RECT r{0, 0, 10, 10};
  // With a count of 0 no character is drawn, but ETO_OPAQUE still fills the rectangle with the
  // background colour.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, u"", 0, nullptr);
  ReleaseDC(w, dc);
  auto* s = tess::headless::snapshot(w);
  EXPECT_EQ(pixel(s, 20, 20), 0xFF008000u);
  EXPECT_EQ(pixel(s, 5, 5), 0xFFFFFF00u);
  cairo_surface_destroy(s);
  DestroyWindow(w);
}

// A new DPI changes every length: the window and its children are painted again in full, also
// where the window kept its old area.
TEST_F(Paint, ADpiChangeRepaintsTheWholeWindowAndItsChildren) {
  HWND top = create("top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 200, 150});
  HWND child = create("child", WS_CHILD | WS_VISIBLE, {10, 10, 60, 40}, top);
  tess::headless::run_until_idle();
  std::map<HWND, RECT> painted;
  // Shared by both windows. Each paint overwrites the window's entry, so the map ends up with the
  // rectangle of the last paint, and a window never painted has no entry.
  auto record = [&](HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* r) {
    if (msg == WM_DPICHANGED) {
      // For WM_DPICHANGED, lParam points to the suggested window rectangle; taking it over is the
      // handler's job.
      const RECT s = *reinterpret_cast<RECT*>(lp);
      SetWindowPos(h, nullptr, s.left, s.top, s.right - s.left, s.bottom - s.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      *r = 0;
      return true;
    }
    if (msg != WM_PAINT) return false;
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    painted[h] = ps.rcPaint;
    EndPaint(h, &ps);
    (void)wp;
    *r = 0;
    return true;
  };
  set_handler(top, record);
  set_handler(child, record);
  // 144 is one and a half times the usual 96 DPI.
  tess::headless::set_monitor_dpi(0, 144);
  tess::headless::run_until_idle();
  for (HWND h : {top, child}) {
    SCOPED_TRACE(name_of(h));
    RECT client{};
    GetClientRect(h, &client);
    ASSERT_EQ(painted.count(h), 1u) << "not painted";
    // The paint must cover the full client area at its new size, not only the strip gained by
    // growing.
    EXPECT_EQ(painted[h], client);
  }
}

TEST_F(Paint, GrowingOnlyRepaintsTheNewPartUnlessTheClassRedrawsAll) {
  HWND w = create("w", WS_POPUP | WS_VISIBLE, {0, 0, 50, 50});
  tess::headless::run_until_idle();
  RECT painted{};
  set_handler(w, [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
    if (msg != WM_PAINT) return false;
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    painted = ps.rcPaint;
    EndPaint(h, &ps);
    return true;
  });
  // Going from 50 to 80 wide makes only the columns 50 to 80 new, as the pixels already there are
  // kept.
  SetWindowPos(w, nullptr, 0, 0, 80, 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  tess::headless::run_until_idle();
  EXPECT_EQ(painted, (RECT{50, 0, 80, 50}));
  // CS_HREDRAW and CS_VREDRAW make any change of width or height invalidate everything. The next
  // step grows by just 10 columns, yet the whole 90 are painted.
  auto old_style = SetClassLongPtrW(w, GCL_STYLE, CS_HREDRAW | CS_VREDRAW);
  SetWindowPos(w, nullptr, 0, 0, 90, 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  tess::headless::run_until_idle();
  EXPECT_EQ(painted, (RECT{0, 0, 90, 50}));
  SetClassLongPtrW(w, GCL_STYLE, static_cast<LONG_PTR>(old_style));  // the class is shared by the other tests
}

TEST_F(Paint, LayeredWindowsBlendWithConstantOrPerPixelAlpha) {
  HWND back = create("back", WS_POPUP | WS_VISIBLE, {0, 0, 20, 20});
  HWND front = create("front", WS_POPUP | WS_VISIBLE, {0, 0, 20, 20}, nullptr, WS_EX_LAYERED);
  paint_with(back, RGB(0, 0, 255));
  paint_with(front, RGB(255, 0, 0));
  ASSERT_TRUE(SetLayeredWindowAttributes(front, 0, 128, LWA_ALPHA));
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(front, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 128);
  tess::headless::run_until_idle();
  auto* screen = tess::headless::compose_screen({0, 0, 20, 20});
  std::uint32_t p = pixel(screen, 10, 10);
  // Red at alpha 128 over blue gives 255 * 128 / 255 = 128 red and 255 * 127 / 255 = 127 blue; one
  // step either way is allowed for rounding.
  EXPECT_NEAR((p >> 16) & 0xFF, 128, 1);
  EXPECT_NEAR(p & 0xFF, 127, 1);
  cairo_surface_destroy(screen);

  // Per-pixel alpha: left half transparent, right half opaque green.
  HDC mem = CreateCompatibleDC(nullptr);
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = 20;
  // A negative height asks for rows from top to bottom, so y * 20 + x below addresses row y
  // counted from the top.
  bi.bmiHeader.biHeight = -20;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bmp, nullptr);
  auto* px = static_cast<std::uint32_t*>(bits);
  // Pixels for AC_SRC_ALPHA carry premultiplied colour, so a fully transparent one is all zero.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) px[y * 20 + x] = x < 10 ? 0u : 0xFF00FF00u;
  SelectObject(mem, bmp);
  POINT src{0, 0};
  SIZE size{20, 20};
  // A constant alpha of 255 leaves the alpha of each pixel as it is.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // The null position leaves the window where it is. The bitmap replaces the painted red at once,
  // without pumping the queue, and the constant alpha of 128 set earlier no longer applies: the
  // green comes out opaque.
  ASSERT_TRUE(UpdateLayeredWindow(front, nullptr, nullptr, &size, mem, &src, 0, &blend, ULW_ALPHA));
  screen = tess::headless::compose_screen({0, 0, 20, 20});
  EXPECT_EQ(pixel(screen, 5, 5), 0xFF0000FFu);
  EXPECT_EQ(pixel(screen, 15, 5), 0xFF00FF00u);
  cairo_surface_destroy(screen);
  // The context goes first, because a bitmap should not be deleted while it is selected into one.
  DeleteDC(mem);
  DeleteObject(bmp);
  // A positive height means rows from bottom to top, which CreateDIBSection refuses here by
  // returning null.
  BITMAPINFO bottom_up = bi;
  bottom_up.bmiHeader.biHeight = 20;
  EXPECT_EQ(CreateDIBSection(nullptr, &bottom_up, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

// Where a window with clipped children paints around them, the pixels stay what the top-level
// window starts with until the children paint: its background, never black (layered windows
// keep them transparent). Also for the part a window gains by growing.
TEST_F(Paint, PixelsNotPaintedYetShowTheTopLevelWindowsBackground) {
  static HBRUSH teal = CreateSolidBrush(RGB(0, 128, 128));
  // A class background may be a system colour index plus one in place of a brush handle, which is
  // what the COLOR_3DFACE case passes.
  const struct {
    const char* what;
    HBRUSH brush;  // the class background
    DWORD exstyle;
    BOOL dark;   // a dark frame
    bool grown;  // the page goes into a part the shown window gained by growing
    std::uint32_t expected;
  } cases[] = {
      {"no class brush: the window colour", nullptr, 0, FALSE, false, 0xFFFFFFFFu},
      {"class brush", teal, 0, FALSE, false, 0xFF008080u},
      {"system colour as class brush", reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1), 0, FALSE, false,
       0xFFF0F0F0u},
      {"light colour with a dark frame", nullptr, 0, TRUE, false, 0xFF202020u},
      {"grown", teal, 0, FALSE, true, 0xFF008080u},
      {"layered", teal, WS_EX_LAYERED, FALSE, false, 0u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND top = create("top", WS_POPUP | WS_CLIPCHILDREN, {0, 0, 100, 80}, nullptr, c.exstyle);
    // Set while the window is still hidden, so its first pixels already use this brush. The old
    // value is kept to restore it at the end of the case.
    const auto old_brush = SetClassLongPtrW(top, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(c.brush));
    DwmSetWindowAttribute(top, DWMWA_USE_IMMERSIVE_DARK_MODE, &c.dark, sizeof c.dark);
    paint_with(top, RGB(0, 0, 255));
    int left = 10;
    if (c.grown) {
      ShowWindow(top, SW_SHOWNA);
      tess::headless::run_until_idle();
      // The window is shown and settled at 100 wide, then grows to 200. A page starting at 110 and
      // ending at 190 lies entirely in the gained part.
      SetWindowPos(top, nullptr, 0, 0, 200, 80, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      left = 110;
    }
    HWND page = create("page", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, {left, 10, left + 80, 70}, top);
    // In the window this is (left + 10, 20) to (left + 50, 50), so the pixel sampled below at
    // (left + 30, 35) is its centre.
    HWND control = create("control", WS_CHILD | WS_VISIBLE, {10, 10, 50, 40}, page);
    paint_with(page, RGB(255, 0, 0));
    std::vector<std::uint32_t> seen;  // under the control, before it paints
    set_handler(control, [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
      if (msg != WM_PAINT) return false;
      // The page has painted by now but leaves out the control's area because of WS_CLIPCHILDREN.
      // Looking before BeginPaint therefore shows what the window started with.
      auto* s = tess::headless::snapshot(top);
      seen.push_back(pixel(s, left + 30, 35));
      cairo_surface_destroy(s);
      PAINTSTRUCT ps;
      // Nothing is drawn; the pair only validates the control so that its paint message does not
      // repeat.
      BeginPaint(h, &ps);
      EndPaint(h, &ps);
      return true;
    });
    ShowWindow(top, SW_SHOWNA);
    tess::headless::run_until_idle();
    auto* s = tess::headless::snapshot(top);
    EXPECT_EQ(pixel(s, left + 5, 15), 0xFFFF0000u);  // the page painted around the control
    cairo_surface_destroy(s);
    // Comparing the whole list also checks that the control was painted exactly once.
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{c.expected}));
    SetClassLongPtrW(top, GCLP_HBRBACKGROUND, old_brush);  // the class is shared by the other tests
    DestroyWindow(top);
  }
}

// A child's WS_BORDER is drawn in the window frame colour, also where it lands on pixels of an
// earlier layout when the child moves.
TEST_F(Paint, ChildBorderIsDrawnInTheWindowFrameColour) {
  HWND top = create("top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, 100, 80});
  HWND child = create("child", WS_CHILD | WS_VISIBLE | WS_BORDER, {10, 10, 50, 40}, top);
  paint_with(top, RGB(0, 0, 255));
  paint_with(child, RGB(255, 0, 0));
  tess::headless::run_until_idle();
  constexpr std::uint32_t frame = 0xFF646464u, red = 0xFFFF0000u, blue = 0xFF0000FFu;
  // The second place starts inside the first one's client area.
  for (const RECT at : {RECT{10, 10, 50, 40}, RECT{20, 20, 60, 50}}) {
    SCOPED_TRACE(at.left);
    MoveWindow(child, at.left, at.top, at.right - at.left, at.bottom - at.top, TRUE);
    tess::headless::run_until_idle();
    auto* s = tess::headless::snapshot(top);
    // Three points on the diagonal through the top left corner, from outside to inside: parent,
    // border one pixel wide, client area.
    EXPECT_EQ((std::array{pixel(s, at.left - 1, at.top - 1), pixel(s, at.left, at.top),
                          pixel(s, at.left + 1, at.top + 1)}),
              (std::array{blue, frame, red}));
    // Every edge of the border.
    for (const POINT p :
         {POINT{at.right - 1, at.bottom - 1}, POINT{(at.left + at.right) / 2, at.top},
          POINT{at.left, (at.top + at.bottom) / 2}, POINT{(at.left + at.right) / 2, at.bottom - 1},
          POINT{at.right - 1, (at.top + at.bottom) / 2}})
      EXPECT_EQ(pixel(s, p.x, p.y), frame) << p.x << "," << p.y;
    cairo_surface_destroy(s);
  }
}

}  // namespace

namespace {

// Writes each call as a short text, so one list comparison checks both the order and the main
// values.
struct recording_backend : tess::winsys::display_backend {
  strings events;
  void window_changed(HWND, const RECT& r, bool visible) override {
    events.push_back("changed " + std::to_string(r.left) + (visible ? " visible" : " hidden"));
  }
  void window_destroyed(HWND) override { events.push_back("destroyed"); }
  void window_painted(HWND, cairo_surface_t* pixels, const RECT&) override {
    // Notes the width of the surface passed in. It is 20 for the child's paint too, as the child
    // paints into the window's surface and has none of its own that is 5 wide.
    events.push_back("painted " + std::to_string(cairo_image_surface_get_width(pixels)));
  }
};

TEST_F(Paint, DisplayBackendHearsOfTopLevelWindowsAndTheirPixels) {
  recording_backend backend;
  // Registered before the window is created, since the two calls around WM_CREATE are part of the
  // expected list.
  tess::winsys::set_display_backend(&backend);
  HWND w = create("w", WS_POPUP, {5, 0, 25, 20});
  create("child", WS_CHILD | WS_VISIBLE, {0, 0, 5, 5}, w);  // children are not reported
  paint_with(w, RGB(1, 2, 3));
  ShowWindow(w, SW_SHOWNA);
  tess::headless::run_until_idle();
  // Only the position changes, from 5 to 7 at the same 20 by 20 size, and no paint is reported for
  // it.
  MoveWindow(w, 7, 0, 20, 20, TRUE);
  // Destroyed while the backend is still registered; otherwise the last two events would be
  // missed.
  DestroyWindow(w);
  tess::winsys::set_display_backend(nullptr);
  // Told before and after WM_CREATE; the parent and the child each painted their part of the
  // window's pixels; destroying hides first.
  EXPECT_EQ(backend.events,
            (strings{"changed 5 hidden", "changed 5 hidden", "changed 5 visible", "painted 20", "painted 20",
                     "changed 7 visible", "changed 7 hidden", "destroyed"}));
}

}  // namespace

namespace {

// Keeps only the dirty rectangles, which are in the top-level window's pixels.
struct dirty_backend : tess::winsys::display_backend {
  std::vector<RECT> painted;
  void window_changed(HWND, const RECT&, bool) override {}
  void window_destroyed(HWND) override {}
  void window_painted(HWND, cairo_surface_t*, const RECT& dirty) override { painted.push_back(dirty); }
};

// The pixels a scroll moves reach the display with the paint of what it uncovered, in one push;
// validated without a paint, they go then.
TEST_F(Paint, AScrollReachesTheDisplayWithThePaintThatFollowsIt) {
  HWND top = create("top", WS_POPUP | WS_VISIBLE, {0, 0, 100, 80});
  HWND child = create("child", WS_CHILD | WS_VISIBLE, {20, 10, 60, 50}, top);
  tess::headless::run_until_idle();
  for (bool painted : {true, false}) {
    SCOPED_TRACE(painted ? "painted" : "validated");
    dirty_backend backend;
    tess::winsys::set_display_backend(&backend);
    ScrollWindowEx(child, 0, -10, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
    // The scroll has already moved the pixels, but nothing is pushed until the uncovered part is
    // dealt with.
    EXPECT_TRUE(backend.painted.empty());
    if (painted)
      tess::headless::run_until_idle();
    else
      ValidateRect(child, nullptr);
    tess::winsys::set_display_backend(nullptr);
    ASSERT_EQ(backend.painted.size(), 1u);
    const RECT& r = backend.painted.front();
    // The child covers rows 10 to 50 of the window. With a paint, the moved and the repainted rows
    // go out together as the full child. Without one only the moved rows go, and the uncovered
    // strip from 40 to 50 is left out.
    const RECT shown = painted ? RECT{20, 10, 60, 50} : RECT{20, 10, 60, 40};
    EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom}),
              (std::array{shown.left, shown.top, shown.right, shown.bottom}));
  }
  DestroyWindow(top);
}

TEST_F(Paint, ReleasingAWindowDcReportsOnlyThatWindowsPartAsPainted) {
  HWND top = create("top", WS_POPUP | WS_VISIBLE, {5, 3, 85, 63});
  HWND child = create("child", WS_CHILD | WS_VISIBLE, {10, 20, 40, 30}, top);
  HWND grandchild = create("grandchild", WS_CHILD | WS_VISIBLE, {2, 1, 12, 5}, child);
  tess::headless::run_until_idle();
  const struct {
    HWND hwnd;
    // Offsets add up through the parents and the window's own screen position does not count: the
    // grandchild starts at (10 + 2, 20 + 1) = (12, 21) and is 10 by 4.
    RECT dirty;  // in the top-level window's pixels
  } cases[] = {{top, {0, 0, 80, 60}}, {child, {10, 20, 40, 30}}, {grandchild, {12, 21, 22, 25}}};
  for (const auto& c : cases) {
    dirty_backend backend;
    tess::winsys::set_display_backend(&backend);
    HDC dc = GetDC(c.hwnd);
    ASSERT_NE(dc, nullptr);
    // Nothing was drawn, yet the release alone reports the window's full rectangle, since drawing
    // through the context is not tracked.
    ReleaseDC(c.hwnd, dc);
    tess::winsys::set_display_backend(nullptr);
    ASSERT_EQ(backend.painted.size(), 1u);
    const RECT& r = backend.painted.front();
    EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom}),
              (std::array{c.dirty.left, c.dirty.top, c.dirty.right, c.dirty.bottom}));
  }
  DestroyWindow(top);
}

}  // namespace
