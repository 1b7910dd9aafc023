/*
 * Implements the corner box that resizes its top-level window. Hit testing reports the
 * bottom-right sizing corner, so a mouse press arrives as a non-client click, which is turned into
 * a sizing command for the root window. Hit testing, cursor, click and dots all depend on
 * can_size(), so the grip goes inert while the window is maximized. No state is kept; styles are
 * read afresh each time.
 */
#include "platform/controls/size_grip.hpp"

#include "platform/controls/detail/classes.hpp"
#include "platform/controls/detail/common.hpp"
#include "platform/window/input.hpp"
#include "platform/window/monitors.hpp"

namespace tess::controls {
namespace {

DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
bool is_box(HWND hwnd) { return style_of(hwnd) & (SBS_SIZEBOX | SBS_SIZEGRIP); }

// The top-level window sizes only when it has a sizing frame and is not maximized.
bool can_size(HWND hwnd) {
  HWND root = GetAncestor(hwnd, GA_ROOT);
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(root, GWL_STYLE));
  return (style & WS_THICKFRAME) && !(style & WS_MAXIMIZE);
}

void paint(HWND hwnd, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  auto colours = control_colours(hwnd, dc, WM_CTLCOLORSCROLLBAR);
  fill(dc, rc, colours.background);
  // The background is already filled here, so a plain size box, or a grip that can't size, is
  // still painted, just without dots.
  if (!(style_of(hwnd) & SBS_SIZEGRIP) || !can_size(hwnd)) return;
  // Dots in a triangle towards the bottom-right corner.
  int d = scale(hwnd, 2), step = scale(hwnd, 4);
  COLORREF c = palette(colour::gray_text, colours.dark);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col <= row; ++col) {
      // Row 0 has one dot and row 2 has three, all counted from the right edge. With a step of 4,
      // row 2 sits at bottom - 4 with dots at right - 4, - 8 and - 12.
      int x = rc.right - step * (col + 1), y = rc.bottom - step * (3 - row);
      fill(dc, RECT{x, y, x + d, y + d}, c);
    }
  }
}

LRESULT grip_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      if (cs && is_box(hwnd) && (cs->style & SBS_SIZEBOXBOTTOMRIGHTALIGN)) {
        // Sits in the bottom-right corner of the given rectangle at the system size.
        int w = GetSystemMetricsForDpi(SM_CXVSCROLL, GetDpiForWindow(hwnd));
        int h = GetSystemMetricsForDpi(SM_CYHSCROLL, GetDpiForWindow(hwnd));
        // Aligns the far corners: x = 100, cx = 200 and a width of 17 place the box at 283.
        SetWindowPos(hwnd, nullptr, cs->x + cs->cx - w, cs->y + cs->cy - h, w, h,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    }
    case WM_NCHITTEST:
      if (is_box(hwnd) && can_size(hwnd)) return HTBOTTOMRIGHT;
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_SETCURSOR:
      if (is_box(hwnd) && can_size(hwnd)) {
        SetCursor(LoadCursorW(nullptr, IDC_SIZENWSE));
        return TRUE;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_NCLBUTTONDOWN:
      if (wp == static_cast<WPARAM>(HTBOTTOMRIGHT) && can_size(hwnd)) {
        // Goes to the root rather than this control, since it is the top-level window that must
        // change size.
        SendMessageW(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_SIZE | WMSZ_BOTTOMRIGHT, lp);
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_ERASEBKGND:
      // Claims the erase as done; paint() fills the whole client area, so erasing first would only
      // add flicker.
      return 1;
    case WM_PAINT: {
      paint_client(hwnd, [&](HDC dc) { paint(hwnd, dc); });
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

WNDPROC size_grip_window_proc() { return grip_proc; }

}  // namespace tess::controls
