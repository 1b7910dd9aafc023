/*
 * Runs a nested message loop while a list row is being dragged. The caller must already have begun
 * the drag image with ImageList_BeginDrag, because the loop only enters, moves and ends it. Mouse
 * moves update the result and the insert mark together, and the other handled messages decide
 * whether that result is kept or cleared. Whichever way the loop ends, the code after it releases
 * the capture, the drag image and the mark.
 */
#include "vintrop/settings_ui/detail/list_drag.hpp"

#include "platform/comctl/list_view.hpp"
#include "platform/gfx/drag_image.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"

namespace vorn::settings::detail {

namespace {

void set_insert_mark(HWND list, int item, bool after) {
  LVINSERTMARK mark;
  mark.iItem = item;
  mark.dwFlags = after ? LVIM_AFTER : 0;
  SendMessageW(list, LVM_SETINSERTMARK, 0, reinterpret_cast<LPARAM>(&mark));
}

}  // namespace

std::optional<int> track_list_drag(HWND list, int step) {
  POINT cursor{};
  GetCursorPos(&cursor);
  ImageList_DragEnter(GetDesktopWindow(), cursor.x, cursor.y);
  SetCapture(list);
  std::optional<int> result;
  bool done = false;
  MSG msg;
  while (!done) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // The outer loop must still see the request to quit.
      PostQuitMessage(int(msg.wParam));
      result.reset();
      break;
    }
    if (got < 0) {
      result.reset();
      break;
    }
    TranslateMessage(&msg);
    switch (msg.message) {
      case WM_MOUSEMOVE: {
        POINT at{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        // With a null window filter the loop also receives messages of the thread's other windows,
        // so their coordinates are first mapped to the list's client area.
        if (msg.hwnd != list) MapWindowPoints(msg.hwnd, list, &at, 1);
        LVHITTESTINFO hit;
        hit.pt = at;
        if (SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) < 0) {
          hit.iItem = 0;
          hit.flags = 0;
        }
        POINT screen = at;
        ClientToScreen(list, &screen);
        ImageList_DragMove(screen.x, screen.y);
        RECT frame{};
        GetWindowRect(list, &frame);
        if (at.y < 0)
          SendMessageW(list, LVM_SCROLL, 0, LPARAM(-step));
        else if (at.y > frame.bottom - frame.top)
          SendMessageW(list, LVM_SCROLL, 0, LPARAM(step));
        const int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        RECT last{};
        // LVM_GETITEMRECT reads the wanted kind of rectangle from the left field before
        // overwriting it.
        last.left = LVIR_BOUNDS;
        const bool has_last = count > 0 && SendMessageW(list, LVM_GETITEMRECT, WPARAM(count - 1),
                                                        reinterpret_cast<LPARAM>(&last));
        // When neither branch applies, the mark and the result both stay at the last valid place.
        if ((hit.flags & LVHT_ONITEM) != 0 && hit.iItem >= 0) {
          set_insert_mark(list, hit.iItem, false);
          result = hit.iItem;
        } else if (count == 0 || (has_last && at.y > last.bottom)) {
          if (count > 0) set_insert_mark(list, count - 1, true);
          result = count;
        }
        DispatchMessageW(&msg);
        break;
      }
      case WM_LBUTTONUP:
        DispatchMessageW(&msg);
        done = true;
        break;
      case WM_KEYDOWN:
        DispatchMessageW(&msg);
        if (msg.wParam == VK_ESCAPE) {
          result.reset();
          done = true;
        }
        break;
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
      case WM_CAPTURECHANGED:
        DispatchMessageW(&msg);
        result.reset();
        done = true;
        break;
      default:
        DispatchMessageW(&msg);
        break;
    }
    // WM_CAPTURECHANGED is sent to the window procedure rather than queued, so the capture is also
    // checked after each message. Testing done first keeps a finished drop from being cleared when
    // the button release has ended the capture.
    if (!done && GetCapture() != list) {
      result.reset();
      done = true;
    }
  }
  ReleaseCapture();
  ImageList_DragLeave(GetDesktopWindow());
  ImageList_EndDrag();
  set_insert_mark(list, -1, false);
  return result;
}

}  // namespace vorn::settings::detail
