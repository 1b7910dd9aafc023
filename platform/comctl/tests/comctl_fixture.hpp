// Test fixture for the common controls: registered classes, a host window class that records
// the messages it gets and paints the light or dark window background, clean-up of windows
// and of the appearance settings.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/base/thread.hpp"
#include "platform/comctl/common_controls.hpp"
#include "platform/comctl/dark_mode.hpp"
#include "platform/comctl/theme.hpp"
#include "platform/window/appearance.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"

namespace comctl_test {

// A static local in an inline function is one object for the whole program, so all test files
// share this map until TearDown clears it.
inline std::map<HWND, std::vector<UINT>>& received() {
  static std::map<HWND, std::vector<UINT>> messages;
  return messages;
}

inline LRESULT host_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Recorded before any handling, so messages that end in DefWindowProcW are listed too.
  received()[hwnd].push_back(msg);
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH brush = CreateSolidBrush(tess::window_theme_is_dark(hwnd) ? RGB(32, 32, 32) : RGB(243, 243, 243));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// The colour of a pixel of an opaque ARGB32 surface.
inline COLORREF color_at(cairo_surface_t* surface, int x, int y) {
  // Pending drawing must reach memory before it is read. Rows are stride bytes apart, which can be
  // more than width * 4. A pixel is 0xAARRGGBB, so 0xFF102030 becomes RGB(0x10, 0x20, 0x30).
  cairo_surface_flush(surface);
  const unsigned char* row =
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

inline std::size_t count_of(HWND hwnd, UINT msg) {
  // A window that got no message yields a new empty list, hence 0.
  const auto& list = received()[hwnd];
  return static_cast<std::size_t>(std::count(list.begin(), list.end(), msg));
}

class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    tess::headless::reset();
    INITCOMMONCONTROLSEX init;
    init.dwICC = ICC_WIN95_CLASSES;
    ASSERT_TRUE(InitCommonControlsEx(&init));
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &host_proc;
    wc.lpszClassName = u"ComctlTestHost";
    WNDCLASSEXW existing;
    // The class outlives a single test, and registering the same name twice fails, so only the
    // first SetUp registers it.
    if (!GetClassInfoExW(nullptr, wc.lpszClassName, &existing)) RegisterClassExW(&wc);
  }
  void TearDown() override {
    // Handles are gathered first and destroyed afterwards, so that the enumeration does not walk a
    // list that is changing.
    std::vector<HWND> mine;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
          reinterpret_cast<std::vector<HWND>*>(out)->push_back(h);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&mine));
    for (HWND h : mine) DestroyWindow(h);
    // Cleared only now, because destroying a host window sends messages that host_proc records
    // again.
    received().clear();
    tess::set_system_appearance({});
    SetPreferredAppMode(PreferredAppMode::Default);
    tess::headless::reset();
  }

  static HWND host(RECT r, DWORD style = WS_POPUP | WS_VISIBLE, HWND parent = nullptr) {
    // r holds edges while the call takes a size: {10, 10, 110, 60} makes a window 100 wide and 50
    // high.
    return CreateWindowExW(0, u"ComctlTestHost", u"host", style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, nullptr, nullptr, nullptr);
  }
};

}  // namespace comctl_test
