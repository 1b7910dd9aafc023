/*
 * Implements the fixture as a parent window whose procedure turns WM_COMMAND messages into log
 * entries and hands them, and owner-draw requests, to callbacks a test may set. The log and
 * callbacks are static, since the window procedure has no fixture object to reach; SetUp therefore
 * empties them before each test. Helpers create controls under that parent, convert points to
 * screen coordinates for synthetic input, and count painted pixels in a snapshot.
 */
#include "controls_fixture.hpp"

#include <cstdint>

#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"

namespace controls_test {

namespace {

LRESULT parent_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // A control passes its window handle in lParam; commands from menus and accelerators have zero
  // there and go to the default procedure.
  if (msg == WM_COMMAND && lp != 0) {
    // The entry is stored before the callback runs, so a callback that destroys the control still
    // leaves its notification in the log.
    fixture::log().push_back(notification{LOWORD(wp), HIWORD(wp)});
    if (auto& f = fixture::on_notify()) f(reinterpret_cast<HWND>(lp), HIWORD(wp));
    return 0;
  }
  if ((msg == WM_MEASUREITEM || msg == WM_DRAWITEM) && fixture::on_owner_draw())
    return fixture::on_owner_draw()(msg, lp);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

std::vector<notification>& fixture::log() {
  static std::vector<notification> entries;
  return entries;
}

std::function<LRESULT(UINT, LPARAM)>& fixture::on_owner_draw() {
  static std::function<LRESULT(UINT, LPARAM)> f;
  return f;
}

std::function<void(HWND, WORD)>& fixture::on_notify() {
  static std::function<void(HWND, WORD)> f;
  return f;
}

void fixture::SetUp() {
  tess::headless::reset();
  ASSERT_TRUE(tess::register_standard_controls());
  static bool registered = false;
  // A class name can be registered once per process, so later tests skip this. After a failure the
  // flag stays false and the next test tries again.
  if (!registered) {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = parent_proc;
    wc.lpszClassName = u"ControlsTestParent";
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.style = CS_DBLCLKS;
    registered = RegisterClassExW(&wc) != 0;
  }
  log().clear();
  on_notify() = nullptr;
  on_owner_draw() = nullptr;
}

void fixture::TearDown() {
  // The callbacks go before the window, since messages sent during its destruction could otherwise
  // reach a lambda whose captures no longer exist.
  on_notify() = nullptr;
  on_owner_draw() = nullptr;
  if (parent && IsWindow(parent)) DestroyWindow(parent);
  tess::headless::run_until_idle();
  tess::headless::reset();
}

HWND fixture::make_parent(RECT r) {
  parent = CreateWindowExW(0, u"ControlsTestParent", u"parent", WS_POPUP | WS_VISIBLE, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
  SetActiveWindow(parent);
  return parent;
}

HWND fixture::make_control(const char16_t* cls, const char16_t* text, DWORD style, RECT r, int id,
                           DWORD exstyle) {
  if (parent == nullptr) make_parent();
  // For a child window the menu argument carries the control id, and the rectangle is relative to
  // the parent's client area.
  return CreateWindowExW(exstyle, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                         r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                         nullptr, nullptr);
}

POINT fixture::screen_point(HWND hwnd, int x, int y) {
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  return p;
}

POINT fixture::centre(HWND hwnd) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  return screen_point(hwnd, rc.right / 2, rc.bottom / 2);
}

std::u16string fixture::text_of(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  // One extra unit leaves room for the terminating null; the resize then cuts the string to the
  // count really copied.
  std::u16string s(static_cast<std::size_t>(n) + 1, u'\0');
  s.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, s.data(), n + 1)));
  return s;
}

int fixture::ink(HWND control, COLORREF background) {
  HWND top = GetAncestor(control, GA_ROOT);
  UpdateWindow(top);
  tess::headless::run_until_idle();
  cairo_surface_t* shot = tess::headless::snapshot(top);
  // A result of -1 means there was no snapshot, which differs from 0, a control that shows nothing
  // but background.
  if (shot == nullptr) return -1;
  RECT wr, rc;
  GetWindowRect(top, &wr);
  GetClientRect(control, &rc);
  // The client rectangle is mapped to the screen as two points, and the top-level window's origin
  // is subtracted later to index the snapshot.
  MapWindowPoints(control, nullptr, reinterpret_cast<POINT*>(&rc), 2);
  cairo_surface_flush(shot);
  int count = 0;
  for (LONG y = rc.top; y < rc.bottom; ++y) {
    // The stride counts bytes, so it is applied before the cast to 32-bit pixels.
    auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(shot) +
                                                       (y - wr.top) * cairo_image_surface_get_stride(shot));
    for (LONG x = rc.left; x < rc.right; ++x) {
      std::uint32_t argb = row[x - wr.left];
      // Cairo keeps red above blue in the pixel while COLORREF has blue on top, so the channels
      // are repacked before comparing.
      if (RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF) != background) ++count;
    }
  }
  cairo_surface_destroy(shot);
  return count;
}

std::vector<notification> fixture::codes_of(int id) const {
  std::vector<notification> out;
  for (auto& n : log())
    if (n.id == id) out.push_back(n);
  return out;
}

}  // namespace controls_test
