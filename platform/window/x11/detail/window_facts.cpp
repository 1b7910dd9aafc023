/*
 * Reads a top-level window's styles, text, icons, geometry and size limits and condenses them into
 * one window_facts value. gather first settles whether the window is a popup or framed by the
 * window manager, because the offset, the size and the limits it works out afterwards all depend
 * on that. It sends messages to the window, so the window's own procedure can run in the middle of
 * it. The remaining functions are independent of it and keep no state between calls.
 */
#include "platform/window/x11/detail/window_facts.hpp"

#include <algorithm>
#include <climits>

#include "platform/gdi/dc.hpp"
#include "platform/window/detail/painting.hpp"
#include "platform/window/detail/tree.hpp"
#include "platform/window/dwm.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"

namespace tess::x11::detail {

namespace {

// A count of zero or less gives an empty name.
std::u16string class_name(HWND hwnd) {
  char16_t buffer[128] = {};
  int n = GetClassNameW(hwnd, buffer, 128);
  return std::u16string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

// Popups stay out of the window manager's way: captionless popup windows that are owned or
// marked as tool, topmost, non-activating or layered windows.
bool is_popup(DWORD style, DWORD exstyle, HWND owner) {
  // WS_CAPTION is two bits, one of them WS_BORDER, so the whole mask is compared: a popup with
  // only a thin border still counts as captionless.
  if (!(style & WS_POPUP) || (style & WS_CAPTION) == WS_CAPTION) return false;
  return owner != nullptr ||
         (exstyle & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_LAYERED));
}

// The colour the server fills a window's new areas with until the window paints them: the one
// its pixels start as.
std::uint32_t background_pixel(HWND hwnd) {
  // The system window colour stands when the handle finds no window.
  COLORREF colour = GetSysColor(COLOR_WINDOW);
  {
    // The window table stays locked just for the lookup.
    auto wt = winsys::detail::state().windows.lock();
    if (auto w = winsys::detail::find_window(*wt, hwnd)) colour = winsys::detail::unpainted_colour(*w);
  }
  // COLORREF keeps red in its lowest byte, the pixel in bits 16 to 23: 0x000080FF (red 255, green
  // 128) becomes 0xFF8000.
  return (std::uint32_t{GetRValue(colour)} << 16) | (std::uint32_t{GetGValue(colour)} << 8) |
         GetBValue(colour);
}

}  // namespace

bool same_rect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

RECT intersect(RECT a, RECT b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Rectangles that only touch do not meet: 0..10 and 10..20 give left 10 and right 10, hence the
  // all-zero rectangle.
  if (r.right <= r.left || r.bottom <= r.top) return RECT{};
  return r;
}

std::u16string window_text(HWND hwnd) {
  // The kept text, without a message to the window: every paint asks for it.
  std::u16string text(256, u'\0');
  for (;;) {
    const int n = InternalGetWindowText(hwnd, text.data(), static_cast<int>(text.size()));
    // A text that fills the buffer may have been cut, so it is taken only with room to spare: 254
    // characters fit the first 256, while 255 lead to another try with 512. A failed call ends
    // here too, with an empty text.
    if (std::size_t(std::max(n, 0)) + 1 < text.size()) {
      text.resize(static_cast<std::size_t>(std::max(n, 0)));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

bool needs_paint(HWND top) {
  if (GetUpdateRect(top, nullptr, FALSE)) return true;
  bool waiting = false;
  EnumChildWindows(
      top,
      [](HWND child, LPARAM flag) -> BOOL {
        // TRUE goes on to the next child, FALSE stops at the first one that waits. The null
        // rectangle asks merely whether there is an update region and leaves it as it is.
        if (!IsWindowVisible(child) || !GetUpdateRect(child, nullptr, FALSE)) return TRUE;
        *reinterpret_cast<bool*>(flag) = true;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&waiting));
  return waiting;
}

BYTE constant_alpha(HWND hwnd) {
  COLORREF key = 0;
  BYTE alpha = 255;
  DWORD flags = 0;
  // A layered window with just a colour key has no LWA_ALPHA, and its alpha value means nothing.
  if (GetLayeredWindowAttributes(hwnd, &key, &alpha, &flags) && (flags & LWA_ALPHA)) return alpha;
  return 255;
}

window_facts gather(HWND hwnd, const RECT& rect, bool visible) {
  window_facts f;
  f.style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  f.exstyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  f.cls = class_name(hwnd);
  f.owner = GetWindow(hwnd, GW_OWNER);
  f.popup = is_popup(f.style, f.exstyle, f.owner);
  // Where the window manager draws the frame, the X window holds the client area alone; popups and
  // windows with their own caption show their whole rectangle.
  f.shows_client = !f.popup && (f.style & WS_CAPTION) == WS_CAPTION &&
                   !winsys::detail::draws_own_caption(f.style, f.exstyle);
  RECT client{};
  GetClientRect(hwnd, &client);
  if (f.shows_client) {
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    // The client area's offset inside the window: a window at x 100 whose client area starts at x
    // 108 gives 8.
    f.origin = POINT{origin.x - rect.left, origin.y - rect.top};
    f.size = SIZE{client.right, client.bottom};
  } else {
    f.size = SIZE{rect.right - rect.left, rect.bottom - rect.top};
  }
  // X refuses windows without width or height.
  f.size.cx = std::max<LONG>(f.size.cx, 1);
  f.size.cy = std::max<LONG>(f.size.cy, 1);
  if (f.shows_client && (f.style & WS_MAXIMIZE)) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (GetWindowPlacement(hwnd, &placement)) {
      const RECT& n = placement.rcNormalPosition;
      // The restored client area is the normal rectangle less the present frame. With a window
      // 1000 wide, an offset of 8 and a client width of 984, the right frame is 8, so a normal
      // rectangle from 100 to 500 gives a client area from 108 to 492.
      const LONG right = (rect.right - rect.left) - f.origin.x - f.size.cx;
      const LONG bottom = (rect.bottom - rect.top) - f.origin.y - f.size.cy;
      RECT client{n.left + f.origin.x, n.top + f.origin.y, n.right - right, n.bottom - bottom};
      // A frame that leaves nothing of the normal rectangle leaves normal_client unset.
      if (client.right > client.left && client.bottom > client.top) f.normal_client = client;
    }
  }
  f.title = window_text(hwnd);
  f.icon_small = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
  f.icon_big = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
  BOOL dark = FALSE;
  f.dark_frame =
      SUCCEEDED(DwmGetWindowAttribute(hwnd, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark)) && dark;
  if (f.exstyle & WS_EX_LAYERED) f.alpha = constant_alpha(hwnd);
  f.background = background_pixel(hwnd);
  if (visible && !f.popup) {
    // Size limits of the client area, from the window's limits.
    MINMAXINFO mmi{};
    // These limits stand where the window's answer does not change them.
    mmi.ptMinTrackSize = POINT{0, 0};
    mmi.ptMaxTrackSize = POINT{SHRT_MAX, SHRT_MAX};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    // What the frame takes from the width, 0 when the whole window is shown. A window 816 wide
    // with a client area of 800 gives 16, so a least width of 216 becomes 200 for the client area.
    LONG frame_x = (rect.right - rect.left) - (f.shows_client ? client.right : rect.right - rect.left);
    LONG frame_y = (rect.bottom - rect.top) - (f.shows_client ? client.bottom : rect.bottom - rect.top);
    f.hints = true;
    if (f.style & WS_THICKFRAME) {
      f.min_client = SIZE{std::max<LONG>(1, mmi.ptMinTrackSize.x - frame_x),
                          std::max<LONG>(1, mmi.ptMinTrackSize.y - frame_y)};
      f.max_client = SIZE{std::max<LONG>(1, mmi.ptMaxTrackSize.x - frame_x),
                          std::max<LONG>(1, mmi.ptMaxTrackSize.y - frame_y)};
    } else {
      // Equal limits keep the window manager from resizing a window without a sizing border.
      f.min_client = f.max_client = f.size;
    }
    // A disabled owner marks a modal dialog.
    f.modal = f.owner != nullptr && !IsWindowEnabled(f.owner);
  }
  // Walks up the stacking order past hidden windows; above stays null when no visible window lies
  // higher.
  for (HWND h = GetWindow(hwnd, GW_HWNDPREV); h != nullptr; h = GetWindow(h, GW_HWNDPREV)) {
    if (IsWindowVisible(h)) {
      f.above = h;
      break;
    }
  }
  return f;
}

frame_controls frame_controls_of(DWORD style, DWORD exstyle) {
  // Motif's bit 1 means "all" and turns the other bits into exclusions, so it is left out here.
  enum : std::uint32_t { resize = 2, move = 4, minimize = 8, maximize = 16, close = 32 };
  enum : std::uint32_t {
    border = 2,
    resize_handles = 4,
    title = 8,
    menu = 16,
    minimize_box = 32,
    maximize_box = 64
  };
  frame_controls c;
  c.functions = move | close;
  if (style & WS_THICKFRAME) c.functions |= resize;
  if (style & WS_MINIMIZEBOX) c.functions |= minimize;
  if (style & WS_MAXIMIZEBOX) c.functions |= maximize;
  // A caption the window draws itself gets no second one.
  if ((style & WS_CAPTION) == WS_CAPTION && !winsys::detail::draws_own_caption(style, exstyle)) {
    // A caption with system menu and minimise box gives decorations 2 + 8 + 16 + 32 = 58 and
    // functions 4 + 32 + 8 = 44.
    c.decorations = border | title;
    if (style & WS_SYSMENU) c.decorations |= menu;
    if (style & WS_THICKFRAME) c.decorations |= resize_handles;
    if (style & WS_MINIMIZEBOX) c.decorations |= minimize_box;
    if (style & WS_MAXIMIZEBOX) c.decorations |= maximize_box;
  }
  return c;
}

// The count is in items of `format` bits, not in bytes: two 32-bit values are a count of 2. The
// request replaces the old value and is only queued, so the caller has to flush the connection.
void set_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, int format,
                  std::size_t count, const void* data) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, static_cast<std::uint8_t>(format),
                      static_cast<std::uint32_t>(count), data);
}

}  // namespace tess::x11::detail
