/*
 * Runs the nested message loop for dragging a window: each mouse move yields a rectangle computed
 * from the starting rectangle, which is offered to the window and then applied. Button-up ends the
 * loop, and Escape first puts the window back. Other messages are dispatched from inside the loop,
 * so handlers may destroy the window or take the capture; both are therefore tested again before
 * each retrieval.
 */
#include "platform/window/detail/move_size.hpp"

#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"

namespace tess::winsys::detail {

namespace {

RECT moved_rect(const RECT& start, WPARAM edge, int dx, int dy) {
  RECT r = start;
  if (edge == 0) {
    OffsetRect(&r, dx, dy);
    return r;
  }
  const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
  const bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
  const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
  const bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
  if (left) r.left += dx;
  if (right) r.right += dx;
  if (top) r.top += dy;
  if (bottom) r.bottom += dy;
  // A dragged edge stops at its opposite instead of giving a negative size: with left 100 and
  // right 300, WMSZ_RIGHT and dx -250 give right 50, raised here to 100.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

void place(HWND hwnd, RECT r) {
  // Screen rectangle to the parent's client coordinates for child windows.
  if (HWND parent = GetAncestor(hwnd, GA_PARENT))
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

bool next_tracked_message(HWND hwnd, MSG& m) {
  if (GetCapture() != hwnd || !IsWindow(hwnd)) return false;
  const BOOL got = GetMessageW(&m, nullptr, 0, 0);
  if (got == 0) PostQuitMessage(static_cast<int>(m.wParam));
  // GetMessageW returns -1 on failure, which ends the loop just as a quit does.
  return got > 0;
}

void run_move_size_loop(HWND hwnd, WPARAM edge, POINT origin) {
  RECT start{};
  if (!GetWindowRect(hwnd, &start)) return;
  SetCapture(hwnd);
  SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  MSG m;
  while (next_tracked_message(hwnd, m)) {
    // Input queued before the capture was taken may still come as non-client messages.
    const bool move = m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE;
    if (move && m.hwnd == hwnd) {
      // Measured from the start, not from the last step, so changes a handler makes to one
      // rectangle do not add up over the drag.
      RECT r = moved_rect(start, edge, m.pt.x - origin.x, m.pt.y - origin.y);
      SendMessageW(hwnd, edge == 0 ? WM_MOVING : WM_SIZING, edge, reinterpret_cast<LPARAM>(&r));
      // The handler may have changed `r` through lParam; the changed rectangle is what counts.
      place(hwnd, r);
    } else if (m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP) {
      break;
    } else if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
      place(hwnd, start);
      break;
    } else if (!move) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  // Another window may hold the capture by now, and releasing it would take it from that window.
  if (GetCapture() == hwnd) ReleaseCapture();
  if (IsWindow(hwnd)) SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace tess::winsys::detail
