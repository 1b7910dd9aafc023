/*
 * Shows a dragged image in a layered popup window that is moved along with the drag.
 * ImageList_BeginDrag() copies the image into one shared state, the enter, move, show and leave
 * calls change that state and have place() update the popup, and ImageList_EndDrag() frees it all.
 * The popup is visible only while the drag is both entered and shown. The exported functions hold
 * one mutex while they use the state, and one drag can run at a time.
 */
#include "platform/gfx/drag_image.hpp"

#include <mutex>

#include "platform/gfx/icon.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"

namespace {

constexpr const char16_t* drag_class = u"TessDragImage";

// A drag is under way exactly while `image` is set; the functions test it before using the other
// fields.
struct drag_state {
  HIMAGELIST image = nullptr;  // one image, owned
  POINT hotspot{};
  HWND lock = nullptr;
  POINT position{};  // relative to the lock window
  bool entered = false;
  bool shown = false;
  HWND window = nullptr;
};

std::mutex& drag_mutex() {
  static std::mutex m;
  return m;
}
drag_state& drag() {
  static drag_state d;
  return d;
}

LRESULT drag_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Hit tests pass through to what lies below, so the image does not catch the mouse itself.
  if (msg == WM_NCHITTEST) return HTTRANSPARENT;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// The image's top-left corner on the screen.
POINT screen_corner(const drag_state& d) {
  // Position 100,50 with hotspot 8,8 and a lock window at 300,200 gives 392,242.
  POINT p{d.position.x - d.hotspot.x, d.position.y - d.hotspot.y};
  if (d.lock != nullptr) {
    RECT r;
    GetWindowRect(d.lock, &r);
    p.x += r.left;
    p.y += r.top;
  }
  return p;
}

// The popup that shows the image, made on first use with the image as its content.
bool ensure_window(drag_state& d) {
  if (d.window != nullptr && IsWindow(d.window)) return true;
  WNDCLASSEXW existing;
  // The class outlives a drag, so it is registered only when the lookup fails.
  if (!GetClassInfoExW(nullptr, drag_class, &existing)) {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = drag_proc;
    wc.lpszClassName = drag_class;
    RegisterClassExW(&wc);
  }
  int cx = 0, cy = 0;
  ImageList_GetIconSize(d.image, &cx, &cy);
  d.window =
      CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW,
                      drag_class, u"", WS_POPUP, 0, 0, cx, cy, nullptr, nullptr, nullptr, nullptr);
  if (d.window == nullptr) return false;
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = cx;
  // A negative height makes the bitmap top-down, with its first row at the top.
  bi.bmiHeader.biHeight = -cy;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  ImageList_Draw(d.image, 0, dc, 0, 0, ILD_TRANSPARENT);
  POINT at = screen_corner(d), source{0, 0};
  SIZE size{cx, cy};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  UpdateLayeredWindow(d.window, nullptr, &at, &size, dc, &source, 0, &blend, ULW_ALPHA);
  // The bitmap has to leave the device context before it is deleted.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return true;
}

// Hiding never creates a window, so a drag that is not entered makes none.
void place(drag_state& d) {
  if (!d.entered || !d.shown) {
    if (d.window != nullptr) ShowWindow(d.window, SW_HIDE);
    return;
  }
  if (!ensure_window(d)) return;
  const POINT at = screen_corner(d);
  SetWindowPos(d.window, HWND_TOPMOST, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

}  // namespace

BOOL ImageList_BeginDrag(HIMAGELIST list, int index, int dxHotspot, int dyHotspot) noexcept {
  std::lock_guard lock(drag_mutex());
  drag_state& d = drag();
  if (d.image != nullptr || index < 0 || index >= ImageList_GetImageCount(list)) return FALSE;
  int cx = 0, cy = 0;
  ImageList_GetIconSize(list, &cx, &cy);
  HICON icon = ImageList_GetIcon(list, index, 0);
  HIMAGELIST copy = ImageList_Create(cx, cy, ILC_COLOR32, 1, 0);
  // The icon must land at index 0, the one the popup draws. The copy makes the drag independent of
  // the caller's list.
  const bool ok = icon != nullptr && copy != nullptr && ImageList_AddIcon(copy, icon) == 0;
  if (icon != nullptr) DestroyIcon(icon);
  if (!ok) {
    if (copy != nullptr) ImageList_Destroy(copy);
    return FALSE;
  }
  d = drag_state{};
  d.image = copy;
  d.hotspot = POINT{dxHotspot, dyHotspot};
  // Nothing appears yet, because `entered` is still false until ImageList_DragEnter().
  d.shown = true;
  return TRUE;
}

BOOL ImageList_DragEnter(HWND lock, int x, int y) noexcept {
  std::lock_guard guard(drag_mutex());
  drag_state& d = drag();
  if (d.image == nullptr) return FALSE;
  d.lock = lock;
  d.position = POINT{x, y};
  d.entered = true;
  place(d);
  return TRUE;
}

BOOL ImageList_DragMove(int x, int y) noexcept {
  std::lock_guard guard(drag_mutex());
  drag_state& d = drag();
  if (d.image == nullptr) return FALSE;
  d.position = POINT{x, y};
  place(d);
  return TRUE;
}

BOOL ImageList_DragShowNolock(BOOL show) noexcept {
  std::lock_guard guard(drag_mutex());
  drag_state& d = drag();
  if (d.image == nullptr) return FALSE;
  d.shown = show != FALSE;
  place(d);
  return TRUE;
}

BOOL ImageList_DragLeave(HWND) noexcept {
  std::lock_guard guard(drag_mutex());
  drag_state& d = drag();
  if (d.image == nullptr) return FALSE;
  // Only hides the popup; image and window stay, so that a later enter can show them again.
  d.entered = false;
  place(d);
  return TRUE;
}

void ImageList_EndDrag() noexcept {
  std::lock_guard guard(drag_mutex());
  drag_state& d = drag();
  if (d.window != nullptr && IsWindow(d.window)) DestroyWindow(d.window);
  if (d.image != nullptr) ImageList_Destroy(d.image);
  d = drag_state{};
}

HIMAGELIST ImageList_GetDragImage(POINT* position, POINT* hotspot) noexcept {
  std::lock_guard guard(drag_mutex());
  const drag_state& d = drag();
  if (d.image == nullptr) return nullptr;
  if (position != nullptr) *position = d.position;
  if (hotspot != nullptr) *hotspot = d.hotspot;
  // The drag state keeps ownership: ImageList_EndDrag() destroys this list, so the caller must
  // not.
  return d.image;
}
