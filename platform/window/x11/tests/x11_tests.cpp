// End-to-end tests of the X11 backend under a virtual X server (scripts/run-x11-tests.sh):
// real X windows, input through XTEST, another X client for the clipboard.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/window/accelerators.hpp"
#include "platform/window/clipboard.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/dwm.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/icon_pixels.hpp"
#include "platform/window/input.hpp"
#include "platform/window/manager_move.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/tests/dialog_test.rh"
#include "platform/window/windows.hpp"
#include "platform/window/x11/display.hpp"

namespace {

// Plays a window manager's part for a window it does not manage: a configure request (position
// and size only) is carried out as asked.
void grant_configure_request(xcb_connection_t* c, const xcb_generic_event_t* ev) {
  if ((ev->response_type & 0x7F) != XCB_CONFIGURE_REQUEST) return;
  const auto* r = reinterpret_cast<const xcb_configure_request_event_t*>(ev);
  std::vector<std::uint32_t> values;
  std::uint16_t mask = 0;
  for (auto [bit, value] : {std::pair<std::uint16_t, std::uint32_t>{XCB_CONFIG_WINDOW_X, std::uint32_t(r->x)},
                            {XCB_CONFIG_WINDOW_Y, std::uint32_t(r->y)},
                            {XCB_CONFIG_WINDOW_WIDTH, r->width},
                            {XCB_CONFIG_WINDOW_HEIGHT, r->height}})
    if (r->value_mask & bit) {
      mask |= bit;
      values.push_back(value);
    }
  xcb_configure_window(c, r->window, mask, values.data());
}

xcb_atom_t atom_of(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : XCB_NONE;
  std::free(r);
  return a;
}

// Makes `c` the window manager of its display: it names itself on the root window and takes the
// root's map and configure requests. False when the connection failed.
bool announce_window_manager(xcb_connection_t* c) {
  if (xcb_connection_has_error(c)) return false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_window_t check = xcb_generate_id(c);
  xcb_create_window(c, 0, check, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                    nullptr);
  for (xcb_window_t on : {root, check})
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, on, atom_of(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW,
                        32, 1, &check);
  const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &redirect);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // a round trip
  return true;
}

// Where the server has the corner of X window `x` on the screen ({-1, -1}: it cannot say).
POINT corner_on_screen(xcb_connection_t* c, xcb_window_t x) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* r = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, x, root, 0, 0), nullptr);
  const POINT at = r ? POINT{r->dst_x, r->dst_y} : POINT{-1, -1};
  std::free(r);
  return at;
}

bool viewable_on(xcb_connection_t* c, xcb_window_t x) {
  auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, x), nullptr);
  const bool shown = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(a);
  return shown;
}

}  // namespace

namespace {

struct received {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};
std::vector<received> messages;
COLORREF paint_colour = RGB(30, 120, 200);
LPCWSTR client_cursor = IDC_ARROW;

LRESULT recording_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  messages.push_back({hwnd, msg, wp, lp});
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT client{};
      GetClientRect(hwnd, &client);
      HBRUSH fill = CreateSolidBrush(paint_colour);
      FillRect(dc, &client, fill);
      DeleteObject(fill);
      // A pattern, so that an offset shows.
      HBRUSH mark = CreateSolidBrush(RGB(250, 200, 10));
      RECT corner{5, 7, 25, 19};
      FillRect(dc, &corner, mark);
      DeleteObject(mark);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      return 0;  // recorded, not destroyed
    case WM_SETCURSOR:
      if (LOWORD(lp) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, client_cursor));
        return TRUE;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

const char16_t* test_class() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = recording_proc;
    wc.lpszClassName = u"TessX11Test";
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    RegisterClassExW(&wc);
    registered = true;
  }
  return u"TessX11Test";
}

// Runs the thread's messages until `done` holds, at most a few seconds.
bool pump_until(const std::function<bool()>& done, int ms = 4000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    tess::headless::run_until_idle();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  tess::headless::run_until_idle();
  return done();
}

// Plays a window manager that maps windows and carries out configure requests as asked.
void serve_as_manager(xcb_connection_t* c) {
  while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
    if ((ev->response_type & 0x7F) == XCB_MAP_REQUEST)
      xcb_map_window(c, reinterpret_cast<xcb_map_request_event_t*>(ev)->window);
    grant_configure_request(c, ev);
    std::free(ev);
  }
  xcb_flush(c);
}

// Shows `h` under the window manager `c`, which moves it to 150,100 on its own once it is viewable:
// the window's rectangle once it followed the move (none when it never did).
std::optional<RECT> shown_and_moved_by_manager(xcb_connection_t* c, HWND h) {
  ShowWindow(h, SW_SHOWNORMAL);
  UpdateWindow(h);
  const xcb_window_t x = tess::x11::x_window_of(h);
  RECT asked{}, now{};
  GetWindowRect(h, &asked);
  bool move_sent = false;
  auto moved = [&] {
    serve_as_manager(c);
    auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, x), nullptr);
    const bool viewable = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    if (viewable && !move_sent) {
      const std::uint32_t to[] = {150, 100};
      xcb_configure_window(c, x, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
      xcb_flush(c);
      move_sent = true;
    }
    GetWindowRect(h, &now);
    return move_sent && now.left != asked.left;
  };
  if (!pump_until(moved)) return std::nullopt;
  return now;
}

// The window's normal place, or a line on stderr naming it and `expected` when it differs.
bool normal_place_is(HWND h, const RECT& expected) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(h, &placement);
  if (placement.rcNormalPosition == expected) return true;
  const RECT& r = placement.rcNormalPosition;
  std::fprintf(stderr, "normal place %ld,%ld-%ld,%ld, was %ld,%ld-%ld,%ld\n", long(r.left), long(r.top),
               long(r.right), long(r.bottom), long(expected.left), long(expected.top), long(expected.right),
               long(expected.bottom));
  return false;
}

bool got(HWND hwnd, UINT msg) {
  for (auto& m : messages)
    if (m.hwnd == hwnd && m.msg == msg) return true;
  return false;
}

std::u16string chars_for(HWND hwnd) {
  std::u16string text;
  for (auto& m : messages)
    if (m.hwnd == hwnd && m.msg == WM_CHAR) text += static_cast<char16_t>(m.wp);
  return text;
}

// A second X client: the test's own view of the display.
class x11_test : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
    ASSERT_TRUE(tess::x11::start());
    c_ = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c_));
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    messages.clear();
  }
  void TearDown() override {
    for (HWND h : windows_)
      if (IsWindow(h)) DestroyWindow(h);
    tess::headless::run_until_idle();
    if (c_ != nullptr) xcb_disconnect(c_);
  }

  HWND make(DWORD style, RECT r, DWORD exstyle = 0, HWND owner = nullptr) {
    HWND h = CreateWindowExW(exstyle, test_class(), u"Tessaline ✓", style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, owner, nullptr, nullptr, nullptr);
    windows_.push_back(h);
    return h;
  }
  // Shows a framed window and waits until the display shows it painted.
  HWND shown_window(RECT r) {
    HWND h = make(WS_OVERLAPPEDWINDOW, r);
    ShowWindow(h, SW_SHOWNORMAL);
    UpdateWindow(h);
    EXPECT_TRUE(pump_until([&] { return viewable(h); }));
    pump_until([] { return false; }, 150);
    return h;
  }
  bool viewable(HWND h) {
    auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, tess::x11::x_window_of(h)),
                                              nullptr);
    bool ok = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return ok;
  }
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
  }
  xcb_window_t input_focus() {
    auto* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    xcb_window_t w = r ? r->focus : 0;
    std::free(r);
    return w;
  }
  void fake(std::uint8_t type, std::uint8_t detail, POINT at = {0, 0}) {
    xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE,
                        static_cast<std::int16_t>(at.x), static_cast<std::int16_t>(at.y), 0);
    xcb_flush(c_);
  }
  void click(POINT at, std::uint8_t button = 1) {
    fake(XCB_MOTION_NOTIFY, 0, at);
    fake(XCB_BUTTON_PRESS, button);
    fake(XCB_BUTTON_RELEASE, button);
  }
  void key(std::uint8_t code) {
    fake(XCB_KEY_PRESS, code);
    fake(XCB_KEY_RELEASE, code);
  }
  POINT client_point(HWND h, int x, int y) {
    POINT p{x, y};
    ClientToScreen(h, &p);
    return p;
  }
  std::uint32_t screen_pixel(int x, int y) {
    auto* r =
        xcb_get_image_reply(c_,
                            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(x),
                                          static_cast<std::int16_t>(y), 1, 1, UINT32_MAX),
                            nullptr);
    std::uint32_t v = 0;
    if (r != nullptr && xcb_get_image_data_length(r) >= 4)
      v = *reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(r));
    std::free(r);
    return v & 0xFFFFFF;
  }

  // The depth of the X window that shows `hwnd` (0 when it has none).
  int x_depth(HWND hwnd) {
    auto* r = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, tess::x11::x_window_of(hwnd)), nullptr);
    const int depth = r != nullptr ? r->depth : 0;
    std::free(r);
    return depth;
  }

  // A white window at (400, 300)-(500, 400) and, shown over it, a layered window whose left half
  // is clear and right half red at half strength (premultiplied).
  HWND show_layered_over_white() {
    paint_colour = RGB(255, 255, 255);
    HWND back = make(WS_POPUP, RECT{400, 300, 500, 400});
    ShowWindow(back, SW_SHOWNORMAL);
    UpdateWindow(back);
    EXPECT_TRUE(pump_until([&] { return viewable(back); }));
    paint_colour = RGB(30, 120, 200);
    HWND layered =
        make(WS_POPUP, RECT{400, 300, 500, 400}, WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_NOACTIVATE, back);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 100;
    info.bmiHeader.biHeight = -100;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_NE(bitmap, nullptr);
    auto* px = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) px[y * 100 + x] = x < 50 ? 0 : 0x80800000u;
    HGDIOBJ old = SelectObject(dc, bitmap);
    POINT pos{400, 300}, src{0, 0};
    SIZE size{100, 100};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    EXPECT_TRUE(UpdateLayeredWindow(layered, nullptr, &pos, &size, dc, &src, 0, &blend, ULW_ALPHA));
    ShowWindow(layered, SW_SHOWNA);
    EXPECT_TRUE(pump_until([&] { return viewable(layered); }));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return layered;
  }

  // The screen's pixels in `area` as a PNG file.
  bool save_screen(RECT area, const std::string& path) {
    const int w = area.right - area.left, h = area.bottom - area.top;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_surface_flush(s);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) +
                                         y * cairo_image_surface_get_stride(s))[x] =
            screen_pixel(area.left + x, area.top + y);
    cairo_surface_mark_dirty(s);
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
  }

  // Puts text on the clipboard as a program does.
  static void put_clipboard_text(HWND h, const std::u16string& text) {
    ASSERT_TRUE(OpenClipboard(h));
    EmptyClipboard();
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
    std::memcpy(GlobalLock(mem), text.c_str(), (text.size() + 1) * 2);
    GlobalUnlock(mem);
    ASSERT_NE(SetClipboardData(CF_UNICODETEXT, mem), nullptr);
    CloseClipboard();
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  std::vector<HWND> windows_;
};

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[65536];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

TEST_F(x11_test, ShownWindowLooksLikeItsHeadlessSnapshotAndFollowsMoves) {
  HWND h = shown_window(RECT{100, 80, 420, 300});
  auto* shot = tess::x11::screenshot(h);
  auto* snap = tess::headless::snapshot(h);
  ASSERT_NE(shot, nullptr);
  ASSERT_NE(snap, nullptr);
  RECT client{}, window{};
  GetClientRect(h, &client);
  GetWindowRect(h, &window);
  POINT origin = client_point(h, 0, 0);
  int dx = origin.x - window.left, dy = origin.y - window.top;
  ASSERT_EQ(cairo_image_surface_get_width(shot), client.right);
  ASSERT_EQ(cairo_image_surface_get_height(shot), client.bottom);
  int differing = 0;
  for (int y = 0; y < client.bottom; ++y)
    for (int x = 0; x < client.right; ++x) {
      auto a = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(shot) +
                                                      y * cairo_image_surface_get_stride(shot))[x];
      auto b = reinterpret_cast<const std::uint32_t*>(
          cairo_image_surface_get_data(snap) + (y + dy) * cairo_image_surface_get_stride(snap))[x + dx];
      differing += (a & 0xFFFFFF) != (b & 0xFFFFFF);
    }
  EXPECT_EQ(differing, 0);
  cairo_surface_destroy(shot);
  cairo_surface_destroy(snap);
  EXPECT_TRUE(tess::x11::save_screenshot(h, TESS_TEST_OUTPUT_DIR "/x11_window.png"));

  // Moved by another client (as a window manager does): the window follows.
  std::uint32_t to[] = {200, 150};
  xcb_configure_window(c_, tess::x11::x_window_of(h), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
  xcb_flush(c_);
  EXPECT_TRUE(pump_until([&] { return client_point(h, 0, 0).x == 200 && client_point(h, 0, 0).y == 150; }));
  EXPECT_TRUE(got(h, WM_WINDOWPOSCHANGED));

  // Its icon goes to the window manager unpremultiplied.
  static cairo_surface_t* icon_image = nullptr;
  icon_image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  cairo_t* cr = cairo_create(icon_image);
  cairo_set_source_rgba(cr, 1, 0, 0, 0.5);  // stored premultiplied: 0x80800000 becomes 0x80FF0000
  cairo_paint(cr);
  cairo_destroy(cr);
  const HICON icon = reinterpret_cast<HICON>(0x1C0);
  tess::winsys::set_icon_pixels_reader(
      [](HICON i) noexcept { return i == reinterpret_cast<HICON>(0x1C0) ? icon_image : nullptr; });
  SendMessageW(h, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  InvalidateRect(h, nullptr, TRUE);
  auto icon_property = [&] {
    auto* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, tess::x11::x_window_of(h), atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 0, 4),
        nullptr);
    std::vector<std::uint32_t> v;
    if (r != nullptr) {
      auto* p = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
      v.assign(p, p + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return v;
  };
  EXPECT_TRUE(pump_until([&] { return icon_property().size() >= 3; }));
  EXPECT_EQ(icon_property(), (std::vector<std::uint32_t>{16, 16, 0x80FF0000u, 0x80FF0000u}));
  SendMessageW(h, WM_SETICON, ICON_BIG, 0);
  InvalidateRect(h, nullptr, TRUE);
  EXPECT_TRUE(pump_until([&] { return icon_property().empty(); }));
  tess::winsys::set_icon_pixels_reader(nullptr);
  cairo_surface_destroy(icon_image);

  // The window manager's frame (its extents, as it publishes them) takes the place of the
  // window's own inside the window rectangle, so that a restored placement does not drift.
  auto publish_extents = [&](std::array<std::uint32_t, 4> extents) {  // left, right, top, bottom
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, tess::x11::x_window_of(h), atom("_NET_FRAME_EXTENTS"),
                        XCB_ATOM_CARDINAL, 32, 4, extents.data());
    xcb_flush(c_);
  };
  RECT placed{};
  GetWindowRect(h, &placed);
  publish_extents({3, 5, 27, 4});
  EXPECT_TRUE(pump_until([&] { return client_point(h, 0, 0).x == placed.left + 3; }));
  GetWindowRect(h, &window);
  GetClientRect(h, &client);
  EXPECT_TRUE(window.left == placed.left && window.top == placed.top && window.right == placed.right &&
              window.bottom == placed.bottom);
  EXPECT_EQ(client_point(h, 0, 0).y, placed.top + 27);
  EXPECT_EQ(client.right, (placed.right - placed.left) - 3 - 5);
  EXPECT_EQ(client.bottom, (placed.bottom - placed.top) - 27 - 4);
  // A later change of the frame keeps the client area where it is.
  const POINT client_origin = client_point(h, 0, 0);
  publish_extents({1, 1, 20, 1});
  EXPECT_TRUE(pump_until([&] {
    GetWindowRect(h, &window);
    return window.left == client_origin.x - 1 && window.top == client_origin.y - 20;
  }));
  EXPECT_EQ(client_point(h, 0, 0).x, client_origin.x);
  EXPECT_EQ(client_point(h, 0, 0).y, client_origin.y);

  // A window that asks for a dark frame gets the dark theme variant.
  BOOL dark = TRUE;
  ASSERT_EQ(DwmSetWindowAttribute(h, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark), S_OK);
  const xcb_atom_t variant_atom = atom("_GTK_THEME_VARIANT");
  auto variant = [&] {
    auto* r = xcb_get_property_reply(
        c_,
        xcb_get_property(c_, 0, tess::x11::x_window_of(h), variant_atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 16),
        nullptr);
    std::string v = r ? std::string(static_cast<const char*>(xcb_get_property_value(r)),
                                    static_cast<std::size_t>(xcb_get_property_value_length(r)))
                      : "";
    std::free(r);
    return v;
  };
  EXPECT_TRUE(pump_until([&] { return variant() == "dark"; }));

  // The delete request of a window manager closes it.
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = tess::x11::x_window_of(h);
  ev.type = atom("WM_PROTOCOLS");
  ev.data.data32[0] = atom("WM_DELETE_WINDOW");
  xcb_send_event(c_, 0, ev.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  xcb_flush(c_);
  EXPECT_TRUE(pump_until([&] { return got(h, WM_CLOSE); }));
}

// Two sizes asked one after the other: the server's notice of the first, sent before it had
// the second, does not take the window back to the first for a moment.
TEST_F(x11_test, AWindowSizedTwiceInARowNeverGoesBackToTheFirstSize) {
  HWND h = shown_window(RECT{100, 100, 500, 400});
  const xcb_window_t x_window = tess::x11::x_window_of(h);
  SetWindowPos(h, nullptr, 0, 0, 300, 250, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(h, nullptr, 0, 0, 450, 350, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client{};
  GetClientRect(h, &client);
  messages.clear();
  // Once the server has the second size, a move by another client comes after both notices: when
  // the window has followed it, it has seen them.
  const auto x_width = [&] {
    auto* r = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, x_window), nullptr);
    const int width = r != nullptr ? r->width : 0;
    std::free(r);
    return width;
  };
  ASSERT_TRUE(pump_until([&] { return x_width() == client.right; }));
  std::uint32_t to[] = {160, 140};
  xcb_configure_window(c_, x_window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
  xcb_flush(c_);
  ASSERT_TRUE(pump_until([&] { return client_point(h, 0, 0).x == 160 && client_point(h, 0, 0).y == 140; }));
  for (const received& m : messages) {
    if (m.hwnd == h && m.msg == WM_SIZE) {
      EXPECT_EQ(LOWORD(m.lp), client.right);
    }
  }
  RECT now{};
  GetClientRect(h, &now);
  EXPECT_EQ(now.right, client.right);
  EXPECT_EQ(now.bottom, client.bottom);
}

TEST_F(x11_test, PointerInputArrivesAsMouseMessages) {
  HWND h = shown_window(RECT{50, 50, 350, 250});
  click(client_point(h, 40, 30));
  ASSERT_TRUE(pump_until([&] { return got(h, WM_LBUTTONUP); }));
  bool down_at_point = false;
  for (auto& m : messages)
    if (m.hwnd == h && m.msg == WM_LBUTTONDOWN)
      down_at_point = GET_X_LPARAM(m.lp) == 40 && GET_Y_LPARAM(m.lp) == 30;
  EXPECT_TRUE(down_at_point);
  EXPECT_EQ(GetForegroundWindow(), h);
  fake(XCB_BUTTON_PRESS, 5);
  fake(XCB_BUTTON_RELEASE, 5);
  ASSERT_TRUE(pump_until([&] { return got(h, WM_MOUSEWHEEL); }));
  // Onto another program's window lying over ours: a tracked leave is reported.
  TRACKMOUSEEVENT tme;
  tme.dwFlags = TME_LEAVE;
  tme.hwndTrack = h;
  ASSERT_TRUE(TrackMouseEvent(&tme));
  POINT over = client_point(h, 150, 100);
  xcb_window_t other = xcb_generate_id(c_);
  std::uint32_t override_redirect = 1;
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, other, root_, static_cast<std::int16_t>(over.x - 20),
                    static_cast<std::int16_t>(over.y - 20), 40, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &override_redirect);
  xcb_map_window(c_, other);
  fake(XCB_MOTION_NOTIFY, 0, over);
  EXPECT_TRUE(pump_until([&] { return got(h, WM_MOUSELEAVE); }));
  xcb_destroy_window(c_, other);
  xcb_flush(c_);
  for (auto& m : messages) {
    if (m.msg == WM_MOUSEWHEEL) {
      EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(m.wp), -WHEEL_DELTA);
    }
  }
}

TEST_F(x11_test, TypingInAGermanLayoutGivesItsCharactersAndDeadKeysCompose) {
  if (std::system("setxkbmap de >/dev/null 2>&1") != 0) GTEST_SKIP() << "setxkbmap cannot switch the layout";
  struct restore_layout {
    ~restore_layout() { [[maybe_unused]] int r = std::system("setxkbmap us >/dev/null 2>&1"); }
  } restore;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  HWND h = shown_window(RECT{60, 60, 360, 260});
  click(client_point(h, 10, 10));
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == h; }));
  ASSERT_TRUE(pump_until([&] { return input_focus() == tess::x11::x_window_of(h); }));
  key(29);  // the key a US keyboard labels Y
  key(21);  // dead acute
  key(26);  // e
  // AltGr + Q
  fake(XCB_KEY_PRESS, 108);
  key(24);
  fake(XCB_KEY_RELEASE, 108);
  EXPECT_TRUE(pump_until([&] { return chars_for(h).size() >= 3; }));
  EXPECT_EQ(chars_for(h), u"zé@");
  bool vk_z = false;
  for (auto& m : messages)
    if (m.hwnd == h && m.msg == WM_KEYDOWN && m.wp == 'Z') vk_z = true;
  EXPECT_TRUE(vk_z);
}

// Under a layout without Latin letters, Ctrl on the keys a US keyboard labels F and V runs the
// shortcuts Ctrl+F (Find) and Ctrl+V (Paste): shortcuts go by the key's virtual key.
TEST_F(x11_test, ShortcutsGoByTheKeyUnderALayoutWithoutLatinLetters) {
  if (std::system("setxkbmap ru >/dev/null 2>&1") != 0) GTEST_SKIP() << "setxkbmap cannot switch the layout";
  struct restore_layout {
    ~restore_layout() { [[maybe_unused]] int r = std::system("setxkbmap us >/dev/null 2>&1"); }
  } restore;
  HWND h = shown_window(RECT{60, 60, 360, 260});
  click(client_point(h, 10, 10));
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == h; }));
  ASSERT_TRUE(pump_until([&] { return input_focus() == tess::x11::x_window_of(h); }));
  const ACCEL table[] = {{FCONTROL | FVIRTKEY, 'F', 1}, {FCONTROL | FVIRTKEY, 'V', 2}};
  HACCEL shortcuts = CreateAcceleratorTableW(table, 2);
  fake(XCB_KEY_PRESS, 37);  // Ctrl
  key(41);                  // F, Cyrillic a under ru
  key(55);                  // V, Cyrillic em
  fake(XCB_KEY_RELEASE, 37);
  // The loop of a window with shortcuts, until both keys and Ctrl came up.
  int keys_up = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (keys_up < 3 && std::chrono::steady_clock::now() < deadline) {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    keys_up += msg.message == WM_KEYUP;
    if (!TranslateAcceleratorW(h, shortcuts, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  EXPECT_EQ(keys_up, 3);
  std::vector<WPARAM> commands;
  for (auto& m : messages)
    if (m.hwnd == h && m.msg == WM_COMMAND) commands.push_back(LOWORD(m.wp));
  EXPECT_EQ(commands, (std::vector<WPARAM>{1, 2}));
  EXPECT_EQ(chars_for(h), u"");
  DestroyAcceleratorTable(shortcuts);
}

TEST_F(x11_test, MonitorsWorkAreaAndDpiFollowTheDisplay) {
  const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  const xcb_atom_t workarea = atom("_NET_WORKAREA");
  struct restore_root {
    xcb_connection_t* c;
    xcb_window_t root;
    xcb_atom_t workarea;
    ~restore_root() {
      xcb_delete_property(c, root, workarea);
      xcb_delete_property(c, root, XCB_ATOM_RESOURCE_MANAGER);
      xcb_flush(c);
    }
  } restore{c_, root_, workarea};
  HWND h = shown_window(RECT{100, 100, 300, 250});
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTOPRIMARY), &info));
  EXPECT_EQ(info.rcMonitor.right, screen->width_in_pixels);
  EXPECT_EQ(info.rcMonitor.bottom, screen->height_in_pixels);

  // A panel takes the top 30 pixels.
  std::uint32_t area[] = {0, 30, screen->width_in_pixels, screen->height_in_pixels - 30u};
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, workarea, XCB_ATOM_CARDINAL, 32, 4, area);
  xcb_flush(c_);
  EXPECT_TRUE(pump_until([&] {
    GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork.top == 30 && got(h, WM_SETTINGCHANGE);
  }));

  // The desktop's Xft.dpi changes: the window is told.
  std::string resources = "Xft.dpi:\t144\n";
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(resources.size()), resources.data());
  xcb_flush(c_);
  EXPECT_TRUE(pump_until([&] { return got(h, WM_DPICHANGED); }));
  EXPECT_EQ(GetDpiForWindow(h), 144u);
}

TEST_F(x11_test, SetCursorShowsTheThemeCursorOverTheWindow) {
  auto* version = xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 4, 0), nullptr);
  if (version == nullptr) GTEST_SKIP() << "no XFixes";
  std::free(version);
  HWND h = shown_window(RECT{120, 120, 420, 320});
  auto hotspot = [&] {
    auto* r = xcb_xfixes_get_cursor_image_reply(c_, xcb_xfixes_get_cursor_image(c_), nullptr);
    std::pair<int, int> at{r ? r->xhot : -1, r ? r->yhot : -1};
    std::pair<int, int> size{r ? r->width : -1, r ? r->height : -1};
    std::free(r);
    return std::make_pair(at, size);
  };
  client_cursor = IDC_ARROW;
  fake(XCB_MOTION_NOTIFY, 0, client_point(h, 20, 20));
  ASSERT_TRUE(pump_until([&] { return got(h, WM_MOUSEMOVE); }));
  pump_until([] { return false; }, 100);
  auto arrow = hotspot();
  client_cursor = IDC_IBEAM;
  fake(XCB_MOTION_NOTIFY, 0, client_point(h, 40, 40));
  pump_until([] { return false; }, 200);
  auto ibeam = hotspot();
  EXPECT_NE(arrow, ibeam);
  client_cursor = IDC_ARROW;
  fake(XCB_MOTION_NOTIFY, 0, client_point(h, 60, 60));
  pump_until([] { return false; }, 200);
  EXPECT_EQ(hotspot(), arrow);
}

TEST_F(x11_test, FocusMovingToAnotherClientDeactivatesAndReleasesHeldKeys) {
  HWND h = shown_window(RECT{100, 100, 400, 300});
  click(client_point(h, 10, 10));
  ASSERT_TRUE(pump_until([&] { return input_focus() == tess::x11::x_window_of(h); }));
  fake(XCB_KEY_PRESS, 64);  // left Alt, held while the focus goes elsewhere
  ASSERT_TRUE(pump_until([&] { return GetAsyncKeyState(VK_MENU) & 0x8000; }));
  xcb_window_t other = xcb_generate_id(c_);
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, other, root_, 600, 600, 50, 50, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(c_, other);
  xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, other, XCB_CURRENT_TIME);
  fake(XCB_KEY_RELEASE, 64);
  messages.clear();
  EXPECT_TRUE(pump_until([&] { return GetForegroundWindow() == nullptr && got(h, WM_ACTIVATEAPP); }));
  EXPECT_TRUE(pump_until([&] { return !(GetAsyncKeyState(VK_MENU) & 0x8000); }));
  for (auto& m : messages) {
    if (m.msg == WM_ACTIVATEAPP) {
      EXPECT_EQ(m.wp, static_cast<WPARAM>(FALSE));
    }
  }
  // A click brings the activation back, and the X focus with it.
  messages.clear();
  click(client_point(h, 20, 20));
  EXPECT_TRUE(pump_until([&] { return GetForegroundWindow() == h && got(h, WM_ACTIVATEAPP); }));
  EXPECT_TRUE(pump_until([&] { return input_focus() == tess::x11::x_window_of(h); }));
  xcb_destroy_window(c_, other);
  xcb_flush(c_);
}

// What a window manager reads to frame a window: its type, whether it can be sized, and which
// of its controls (sizing, minimising, maximising) the window's style asks for.
TEST_F(x11_test, TheWindowManagerIsToldTheWindowsTypeSizingAndCaptionButtons) {
  constexpr std::uint32_t move = 4, resize = 2, minimize = 8, maximize = 16, close = 32;
  constexpr std::uint32_t border = 2, handles = 4, title = 8, menu = 16, min_box = 32, max_box = 64;
  struct framing_case {
    const char* what;
    DWORD style;
    bool owned;
    const char* type;
    std::uint32_t functions, decorations;
    bool fixed_size;
  };
  const framing_case cases[] = {
      {"main window", WS_OVERLAPPEDWINDOW, false, "_NET_WM_WINDOW_TYPE_NORMAL",
       move | resize | minimize | maximize | close, border | handles | title | menu | min_box | max_box,
       false},
      {"fixed dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU, true, "_NET_WM_WINDOW_TYPE_DIALOG", move | close,
       border | title | menu, true},
      {"sizable dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, true,
       "_NET_WM_WINDOW_TYPE_DIALOG", move | resize | close, border | handles | title | menu, false},
  };
  HWND owner = shown_window({40, 40, 440, 340});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND h = make(c.style, {100, 100, 400, 300}, 0, c.owned ? owner : nullptr);
    ShowWindow(h, SW_SHOWNORMAL);
    UpdateWindow(h);
    ASSERT_TRUE(pump_until([&] { return viewable(h); }));
    auto words = [&](const char* name) {
      std::vector<std::uint32_t> v;
      auto* r = xcb_get_property_reply(
          c_,
          xcb_get_property(c_, 0, tess::x11::x_window_of(h), atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 32),
          nullptr);
      if (r != nullptr && r->format == 32) {
        auto* p = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
        v.assign(p, p + xcb_get_property_value_length(r) / 4);
      }
      std::free(r);
      return v;
    };
    EXPECT_EQ(words("_NET_WM_WINDOW_TYPE"), std::vector<std::uint32_t>{atom(c.type)});
    const auto controls = words("_MOTIF_WM_HINTS");
    ASSERT_EQ(controls.size(), 5u);
    EXPECT_EQ(controls[0] & 3, 3u);  // functions and decorations given
    EXPECT_EQ(controls[1], c.functions);
    EXPECT_EQ(controls[2], c.decorations);
    // WM_NORMAL_HINTS: flags, 4 obsolete words, the minimum and the maximum size.
    const auto sizes = words("WM_NORMAL_HINTS");
    ASSERT_GE(sizes.size(), 9u);
    constexpr std::uint32_t has_min = 16, has_max = 32;
    EXPECT_EQ(sizes[0] & (has_min | has_max), has_min | has_max);
    RECT client{};
    GetClientRect(h, &client);
    if (c.fixed_size) {
      EXPECT_EQ(sizes[5], std::uint32_t(client.right));
      EXPECT_EQ(sizes[6], std::uint32_t(client.bottom));
      EXPECT_EQ(sizes[7], sizes[5]);
      EXPECT_EQ(sizes[8], sizes[6]);
    } else {
      EXPECT_GT(sizes[7], std::uint32_t(client.right));
      EXPECT_GT(sizes[8], std::uint32_t(client.bottom));
    }
    DestroyWindow(h);
  }
}

TEST_F(x11_test, MinimiseAndMaximiseStayInStepWithTheDisplay) {
  HWND h = shown_window(RECT{100, 100, 400, 300});
  ShowWindow(h, SW_MINIMIZE);
  EXPECT_TRUE(pump_until([&] { return !viewable(h); }));  // no window manager: unmapped
  ShowWindow(h, SW_RESTORE);
  EXPECT_TRUE(pump_until([&] { return viewable(h); }));

  // The window manager's state property (as it sets it) is followed.
  const xcb_atom_t state = atom("_NET_WM_STATE");
  xcb_atom_t maximised[] = {atom("_NET_WM_STATE_MAXIMIZED_VERT"), atom("_NET_WM_STATE_MAXIMIZED_HORZ")};
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, tess::x11::x_window_of(h), state, XCB_ATOM_ATOM, 32, 2,
                      maximised);
  xcb_flush(c_);
  EXPECT_TRUE(pump_until([&] { return IsZoomed(h) != FALSE; }));
  xcb_delete_property(c_, tess::x11::x_window_of(h), state);
  xcb_flush(c_);
  EXPECT_TRUE(pump_until([&] { return !IsZoomed(h) && !IsIconic(h); }));
  xcb_atom_t hidden[] = {atom("_NET_WM_STATE_HIDDEN")};
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, tess::x11::x_window_of(h), state, XCB_ATOM_ATOM, 32, 1,
                      hidden);
  xcb_flush(c_);
  EXPECT_TRUE(pump_until([&] { return IsIconic(h) != FALSE; }));
}

// A window manager keeps a shown window on another workspace by unmapping it: the window is
// cloaked while it is away and paints again once it is back; a minimised one is not cloaked.
TEST_F(x11_test, AWindowTheWindowManagerUnmapsIsCloakedUntilItShowsAgain) {
  HWND h = shown_window(RECT{100, 100, 400, 300});
  const auto cloaked = [&] {
    DWORD value = 0;
    return SUCCEEDED(DwmGetWindowAttribute(h, DWMWA_CLOAKED, &value, sizeof value)) && value != 0;
  };
  EXPECT_FALSE(cloaked());
  xcb_unmap_window(c_, tess::x11::x_window_of(h));
  xcb_flush(c_);
  EXPECT_TRUE(pump_until(cloaked));
  messages.clear();
  xcb_map_window(c_, tess::x11::x_window_of(h));
  xcb_flush(c_);
  EXPECT_TRUE(pump_until([&] { return !cloaked() && got(h, WM_PAINT); }));
  ShowWindow(h, SW_MINIMIZE);
  EXPECT_TRUE(pump_until([&] { return !viewable(h); }));  // no window manager: unmapped
  pump_until([] { return false; }, 150);
  EXPECT_FALSE(cloaked());
}

TEST_F(x11_test, MenuPopupTakesNoFocusAndSeesAPressOutside) {
  HWND main = shown_window(RECT{80, 80, 380, 280});
  click(client_point(main, 10, 10));
  ASSERT_TRUE(pump_until([&] { return input_focus() == tess::x11::x_window_of(main); }));
  HWND menu = make(WS_POPUP | WS_BORDER, RECT{150, 150, 250, 250},
                   WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, main);
  ShowWindow(menu, SW_SHOWNA);
  ASSERT_TRUE(pump_until([&] { return viewable(menu); }));
  auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, tess::x11::x_window_of(menu)),
                                            nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->override_redirect);
  std::free(a);
  SetCapture(menu);
  messages.clear();
  click(POINT{600, 500});  // on no window of ours
  ASSERT_TRUE(pump_until([&] { return got(menu, WM_LBUTTONDOWN); }));
  EXPECT_EQ(input_focus(), tess::x11::x_window_of(main));
  EXPECT_EQ(GetForegroundWindow(), main);
  ReleaseCapture();
}

TEST_F(x11_test, PopupThatTakesTheFocusGetsTheXFocus) {
  HWND main = shown_window(RECT{80, 80, 380, 280});
  click(client_point(main, 10, 10));
  // Showing gave main the focus already: the click is handled before the popup comes, else
  // it activates main after it.
  ASSERT_TRUE(pump_until([&] { return got(main, WM_LBUTTONUP); }));
  ASSERT_TRUE(pump_until([&] { return input_focus() == tess::x11::x_window_of(main); }));
  // An edit box over a dialog: an owned, captionless popup that is activated.
  HWND editor = make(WS_POPUP | WS_BORDER, RECT{120, 120, 300, 150}, 0, main);
  ShowWindow(editor, SW_SHOW);
  EXPECT_EQ(GetForegroundWindow(), editor);
  EXPECT_TRUE(pump_until([&] { return input_focus() == tess::x11::x_window_of(editor); }));
  key(38);  // a
  EXPECT_TRUE(pump_until([&] { return chars_for(editor) == u"a"; }));
}

// A modal box over its disabled owner: focus that a window manager (or another program) gives
// the owner goes on to the box, which keeps the activation and the keyboard.
TEST_F(x11_test, FocusGivenToADisabledOwnerGoesToItsModalBox) {
  HWND main = shown_window(RECT{80, 80, 380, 280});
  HWND box = make(WS_POPUP | WS_CAPTION, RECT{120, 120, 300, 220}, 0, main);
  EnableWindow(main, FALSE);
  ShowWindow(box, SW_SHOW);
  ASSERT_TRUE(pump_until([&] { return input_focus() == tess::x11::x_window_of(box); }));
  xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, tess::x11::x_window_of(main), XCB_CURRENT_TIME);
  xcb_flush(c_);
  EXPECT_TRUE(pump_until(
      [&] { return input_focus() == tess::x11::x_window_of(box) && GetForegroundWindow() == box; }));
  key(38);  // a
  EXPECT_TRUE(pump_until([&] { return chars_for(box) == u"a"; }));
  EnableWindow(main, TRUE);
}

// A window shown (and so activated) that is mapped only after a modal box shown over it: its
// late map leaves the keyboard focus with the box.
TEST_F(x11_test, AnOwnerMappedAfterItsModalBoxLeavesItTheFocus) {
  HWND main = make(WS_OVERLAPPEDWINDOW, RECT{80, 80, 380, 280});
  ShowWindow(main, SW_SHOWNORMAL);  // mapped once painted
  const std::uint32_t focus_changes = XCB_EVENT_MASK_FOCUS_CHANGE;
  xcb_change_window_attributes(c_, tess::x11::x_window_of(main), XCB_CW_EVENT_MASK, &focus_changes);
  HWND box = make(WS_POPUP | WS_CAPTION, RECT{120, 120, 300, 220}, 0, main);
  EnableWindow(main, FALSE);
  ShowWindow(box, SW_SHOW);
  UpdateWindow(box);  // painted, so mapped, before its owner
  ASSERT_TRUE(pump_until(
      [&] { return viewable(main) && viewable(box) && input_focus() == tess::x11::x_window_of(box); }));
  // Pointer moves handled after both maps: whatever the maps did to the focus is done by then.
  fake(XCB_MOTION_NOTIFY, 0, client_point(box, 20, 20));
  fake(XCB_MOTION_NOTIFY, 0, client_point(box, 21, 21));
  ASSERT_TRUE(pump_until([&] { return got(box, WM_MOUSEMOVE); }));
  bool owner_focused = false;
  while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
    if ((ev->response_type & 0x7F) == XCB_FOCUS_IN &&
        reinterpret_cast<xcb_focus_in_event_t*>(ev)->event == tess::x11::x_window_of(main))
      owner_focused = true;
    std::free(ev);
  }
  // A window manager may focus the new window itself, and the box then takes the focus back.
  auto* manager = xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, root_, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr);
  const bool managed = manager != nullptr && xcb_get_property_value_length(manager) > 0;
  std::free(manager);
  if (!managed) {
    EXPECT_FALSE(owner_focused) << "the owner's map took the focus";
  }
  EXPECT_TRUE(pump_until(
      [&] { return input_focus() == tess::x11::x_window_of(box) && GetForegroundWindow() == box; }));
  EnableWindow(main, TRUE);
}

const char16_t* plain_class() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"TessX11Plain";
    return RegisterClassExW(&wc) != 0;
  }();
  return registered ? u"TessX11Plain" : nullptr;
}

// A thread that waits, taking no messages, for a box of another thread to be answered (as a
// wizard's dialog waits while it is made for work that asks the user): the window manager
// framing the waiting thread's window meanwhile does not keep the keyboard from the box.
TEST_F(x11_test, ABoxIsAnsweredWhileTheThreadOfAFramedWindowWaitsForIt) {
  std::mutex mtx;
  std::condition_variable cv;
  xcb_window_t waiting_x = 0;
  bool answered = false;
  std::thread waiting([&] {
    HWND w = CreateWindowExW(0, plain_class(), u"waiting", WS_OVERLAPPEDWINDOW, 420, 80, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
    tess::headless::run_until_idle();
    std::unique_lock lk(mtx);
    waiting_x = tess::x11::x_window_of(w);
    cv.notify_all();
    // Bounded, so that a failing run ends.
    cv.wait_for(lk, std::chrono::seconds(10), [&] { return answered; });
    lk.unlock();
    DestroyWindow(w);
    tess::headless::run_until_idle();
  });
  {
    std::unique_lock lk(mtx);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(5), [&] { return waiting_x != 0; }));
    ASSERT_NE(waiting_x, XCB_NONE);
  }
  HWND box = shown_window(RECT{80, 80, 380, 280});
  EXPECT_TRUE(pump_until([&] { return input_focus() == tess::x11::x_window_of(box); }));
  const std::array<std::uint32_t, 4> extents{4, 4, 24, 4};  // left, right, top, bottom
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, waiting_x, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32,
                      4, extents.data());
  key(38);  // a
  EXPECT_TRUE(pump_until([&] { return chars_for(box) == u"a"; }, 3000)) << "the box got no keys";
  {
    std::lock_guard lk(mtx);
    answered = true;
  }
  cv.notify_all();
  waiting.join();
}

bool near(std::uint32_t pixel, std::uint32_t expected) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((pixel >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > 3) return false;
  return true;
}

TEST_F(x11_test, LayeredWindowBlendsWithACompositorAndIsShapedWithout) {
  show_layered_over_white();
  pump_until([] { return false; }, 300);
  std::uint32_t left = screen_pixel(420, 350), right = screen_pixel(480, 350);
  EXPECT_EQ(left, 0xFFFFFFu);  // the window behind shows through
  BOOL composited = FALSE;
  DwmIsCompositionEnabled(&composited);
  EXPECT_EQ(composited != FALSE, tess::x11::compositing());
  if (tess::x11::compositing()) {
    EXPECT_NEAR(static_cast<int>((right >> 16) & 0xFF), 255, 3);  // red over white
    EXPECT_NEAR(static_cast<int>(right & 0xFF), 127, 3);
  } else {
    EXPECT_NEAR(static_cast<int>((right >> 16) & 0xFF), 128, 3);  // shaped: the pixels as they are
    EXPECT_EQ(right & 0xFFFF, 0u);
  }
}

// Whether the server offers the extension a compositing manager needs.
bool has_composite(xcb_connection_t* c) {
  auto* r = xcb_query_extension_reply(c, xcb_query_extension(c, 9, "Composite"), nullptr);
  const bool present = r != nullptr && r->present;
  std::free(r);
  return present;
}

// A compositing manager of the test's own on the display, ended with the object.
struct compositing_manager {
  pid_t pid = -1;
  compositing_manager() {
    pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("xcompmgr", "xcompmgr", nullptr);
      _exit(127);
    }
  }
  ~compositing_manager() { stop(); }
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// A compositing manager that starts while the program runs shows the layered window whole and
// blended; once it stops, the window is cut to its pixels again: its clear half never shows black.
TEST_F(x11_test, LayeredWindowFollowsACompositingManagerThatStartsAndStops) {
  if (tess::x11::compositing()) GTEST_SKIP() << "a compositing manager runs already";
  if (std::system("command -v xcompmgr >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xcompmgr";
  if (!has_composite(c_)) GTEST_SKIP() << "no Composite extension";
  const HWND layered = show_layered_over_white();
  // Beside it, a layered window that paints itself, at half opacity: shown as painted without a
  // compositing manager, blended with one.
  HWND faded = make(WS_POPUP, RECT{520, 300, 560, 400}, WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_NOACTIVATE);
  SetLayeredWindowAttributes(faded, 0, 128, LWA_ALPHA);
  ShowWindow(faded, SW_SHOWNA);
  EXPECT_TRUE(pump_until([&] { return viewable(faded); }));
  constexpr std::uint32_t white = 0xFFFFFF, shaped_red = 0x800000, blended_red = 0xFF7F7F, painted = 0x1E78C8;
  // A shape keeps cut pixels off the screen only for a window of the screen's depth; the 32-bit
  // visual is for a compositing manager to blend.
  constexpr int screen_depth = 24, blended_depth = 32;
  auto shows = [&](std::uint32_t right, bool blended) {
    return pump_until(
        [&] {
          return screen_pixel(420, 350) == white && near(screen_pixel(480, 350), right) &&
                 near(screen_pixel(540, 350), painted) != blended;
        },
        10000);
  };
  auto save = [&](const char* name) {
    EXPECT_TRUE(save_screen(RECT{380, 280, 580, 420}, std::string(TESS_TEST_OUTPUT_DIR "/") + name));
  };
  auto pixels = [&] {
    std::ostringstream out;
    out << std::hex << screen_pixel(420, 350) << " " << screen_pixel(480, 350) << " "
        << screen_pixel(540, 350);
    return out.str();
  };
  EXPECT_TRUE(shows(shaped_red, false)) << pixels();
  save("x11_layered_before_compositor.png");
  EXPECT_EQ(x_depth(layered), screen_depth);
  compositing_manager manager;
  EXPECT_TRUE(shows(blended_red, true)) << pixels();
  save("x11_layered_with_compositor.png");
  ASSERT_TRUE(tess::x11::compositing()) << "the start of the compositing manager was not seen";
  EXPECT_EQ(x_depth(layered), blended_depth) << "the shown window was not made again";
  BOOL composited = FALSE;
  DwmIsCompositionEnabled(&composited);
  EXPECT_TRUE(composited);
  manager.stop();
  ASSERT_TRUE(pump_until([] { return !tess::x11::compositing(); }, 10000))
      << "the end of the compositing manager was not seen";
  EXPECT_TRUE(shows(shaped_red, false)) << pixels();
  save("x11_layered_after_compositor.png");
  EXPECT_EQ(x_depth(layered), screen_depth) << "the shown window was not made again";
}

// A clipboard manager of the test's own (the desktop's convention: it owns CLIPBOARD_MANAGER; asked
// for SAVE_TARGETS it takes the clipboard's text, becomes the clipboard's owner and answers).
class clipboard_manager {
 public:
  clipboard_manager() : c_(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c_, window_, atom("CLIPBOARD_MANAGER"), XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // a round trip
    thread_ = std::thread([this] { serve(); });
  }
  ~clipboard_manager() {
    stopping_ = true;
    xcb_client_message_event_t wake{};
    wake.response_type = XCB_CLIENT_MESSAGE;
    wake.format = 32;
    wake.window = window_;
    xcb_send_event(c_, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&wake));
    xcb_flush(c_);
    thread_.join();
    xcb_destroy_window(c_, window_);
    xcb_disconnect(c_);
  }
  // The text it took, once it has answered the request to save.
  std::optional<std::string> kept() {
    std::lock_guard lk(mtx_);
    return kept_;
  }
  std::uint32_t window() const { return window_; }

 private:
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
  }
  void serve() {
    const xcb_atom_t manager = atom("CLIPBOARD_MANAGER"), save = atom("SAVE_TARGETS"),
                     clipboard = atom("CLIPBOARD"), utf8 = atom("UTF8_STRING"), slot = atom("KEPT");
    xcb_selection_request_event_t asked{};  // the request to save, while one waits
    std::string text;
    while (xcb_generic_event_t* ev = xcb_wait_for_event(c_)) {
      const std::uint8_t type = ev->response_type & 0x7F;
      if (type == XCB_CLIENT_MESSAGE && stopping_) {
        std::free(ev);
        return;
      }
      if (type == XCB_SELECTION_REQUEST) {
        const auto* r = reinterpret_cast<xcb_selection_request_event_t*>(ev);
        xcb_selection_notify_event_t reply{};
        reply.response_type = XCB_SELECTION_NOTIFY;
        reply.requestor = r->requestor;
        reply.selection = r->selection;
        reply.target = r->target;
        if (r->selection == manager && r->target == save) {
          asked = *r;  // answered once the text is here
          xcb_convert_selection(c_, window_, clipboard, utf8, slot, XCB_CURRENT_TIME);
        } else if (r->selection == clipboard && r->target == utf8) {
          xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r->requestor, r->property, utf8, 8,
                              static_cast<std::uint32_t>(text.size()), text.data());
          reply.property = r->property;
          xcb_send_event(c_, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
        } else {
          xcb_send_event(c_, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
        }
      } else if (type == XCB_SELECTION_NOTIFY && asked.requestor != XCB_NONE) {
        const auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(ev);
        if (n->property != XCB_NONE) {
          auto* p =
              xcb_get_property_reply(c_, xcb_get_property(c_, 1, window_, slot, utf8, 0, 1u << 20), nullptr);
          if (p != nullptr)
            text.assign(static_cast<const char*>(xcb_get_property_value(p)),
                        static_cast<std::size_t>(xcb_get_property_value_length(p)));
          std::free(p);
          xcb_set_selection_owner(c_, window_, clipboard, XCB_CURRENT_TIME);
          std::lock_guard lk(mtx_);
          kept_ = text;
        }
        xcb_selection_notify_event_t reply{};
        reply.response_type = XCB_SELECTION_NOTIFY;
        reply.requestor = asked.requestor;
        reply.selection = manager;
        reply.target = save;
        reply.property = n->property != XCB_NONE ? asked.property : XCB_NONE;
        xcb_send_event(c_, 0, asked.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&reply));
        asked = {};
      }
      xcb_flush(c_);
      std::free(ev);
    }
  }

  xcb_connection_t* c_;
  xcb_window_t window_ = 0;
  std::thread thread_;
  std::mutex mtx_;
  std::optional<std::string> kept_;
  std::atomic<bool> stopping_{false};
};

// Text put on the clipboard stays once the program has ended: the desktop's clipboard manager is
// handed it before the program goes, and a program that asks later gets it from the manager.
TEST_F(x11_test, ClipboardTextIsHandedToTheClipboardManagerToOutliveTheProgram) {
  if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xclip";
  HWND h = shown_window(RECT{10, 10, 200, 120});
  clipboard_manager manager;
  put_clipboard_text(h, u"Keyboard map ✓");
  tess::keep_clipboard_after_exit();
  EXPECT_EQ(manager.kept(), std::optional<std::string>("Keyboard map ✓"))
      << "not handed over before it returned";
  auto* owner = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom("CLIPBOARD")), nullptr);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner->owner, manager.window());
  std::free(owner);
  EXPECT_EQ(run("xclip -selection clipboard -o"), "Keyboard map ✓");
}

TEST_F(x11_test, ClipboardTextReachesAnotherClientAndComesBack) {
  if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xclip";
  HWND h = shown_window(RECT{10, 10, 200, 120});
  ASSERT_TRUE(AddClipboardFormatListener(h));
  auto put = [&](const std::u16string& text) { put_clipboard_text(h, text); };
  auto get = [&]() {
    std::u16string text;
    if (!OpenClipboard(h)) return text;
    if (HANDLE mem = GetClipboardData(CF_UNICODETEXT)) {
      text = static_cast<const char16_t*>(GlobalLock(mem));
      GlobalUnlock(mem);
    }
    CloseClipboard();
    return text;
  };
  put(u"Grüße ✓ from Tessaline");
  EXPECT_EQ(run("xclip -selection clipboard -o"), "Grüße ✓ from Tessaline");
  std::u16string large(600000, u'x');
  large[0] = u'ä';
  put(large);  // more than one request holds: sent in INCR chunks
  EXPECT_TRUE(run("xclip -selection clipboard -o") == tess::utf16_to_utf8(large));

  pump_until([] { return false; }, 100);
  messages.clear();
  run("printf 'pasted back ✓' | xclip -selection clipboard -i -loops 1 >/dev/null 2>&1 &");
  ASSERT_TRUE(pump_until([&] { return got(h, WM_CLIPBOARDUPDATE); }));
  EXPECT_EQ(get(), u"pasted back ✓");

  // The primary selection goes out and comes in the same way.
  tess::set_primary_selection(u"selected ✓");
  EXPECT_EQ(run("xclip -selection primary -o"), "selected ✓");
  run("printf 'middle ✓' | xclip -selection primary -i -loops 1 >/dev/null 2>&1 &");
  EXPECT_TRUE(
      pump_until([] { return tess::primary_selection() == std::optional<std::u16string>(u"middle ✓"); }));
}

// Another program's clipboard is text only when it answers with a text type: an image, bytes or
// markup alone are no text, and Latin-1 STRING data comes in converted.
TEST_F(x11_test, ClipboardOfAnotherTypeIsNoTextAndLatin1TextIsConverted) {
  if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xclip";
  HWND h = shown_window(RECT{10, 10, 200, 120});
  ASSERT_TRUE(AddClipboardFormatListener(h));
  const struct {
    const char* target;
    const char* printf_bytes;  // a printf(1) format
    std::optional<std::u16string> text;
  } cases[] = {
      {"image/png", "\\211PNG\\r\\n\\032\\n", std::nullopt},
      {"application/octet-stream", "BINARY\\001\\002rm -rf\\r", std::nullopt},
      {"text/html", "<b>bold</b>", std::nullopt},
      {"STRING", "caf\\351 \\327", u"café ×"},
      {"UTF8_STRING", "caf\\303\\251", u"café"},
      {"text/plain;charset=utf-8", "plain \\342\\234\\223", u"plain ✓"},
      // A large text comes whole.
      {"UTF8_STRING", "%0600000d", std::u16string(600000, u'0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    pump_until([] { return false; }, 50);
    messages.clear();
    run(std::string("printf '") + c.printf_bytes + "' | xclip -selection clipboard -t '" + c.target +
        "' -i >/dev/null 2>&1 &");
    ASSERT_TRUE(pump_until([&] { return got(h, WM_CLIPBOARDUPDATE); }));
    EXPECT_EQ(IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE, c.text.has_value());
    ASSERT_TRUE(OpenClipboard(h));
    std::optional<std::u16string> text;
    if (HANDLE mem = GetClipboardData(CF_UNICODETEXT)) {
      text = static_cast<const char16_t*>(GlobalLock(mem));
      GlobalUnlock(mem);
    }
    CloseClipboard();
    EXPECT_EQ(text, c.text);
  }
  // Taking the clipboard back ends the last owner.
  ASSERT_TRUE(OpenClipboard(h));
  EmptyClipboard();
  CloseClipboard();
}

// An X server of the test's own (640x480), for a program in a child process; ended with the
// object unless ended before.
struct private_display {
  pid_t server = -1;
  std::string name;
  private_display() {
    int ready[2];
    if (pipe(ready) != 0) return;
    server = fork();
    if (server == 0) {
      dup2(ready[1], 3);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24", nullptr);
      _exit(127);
    }
    tess::close_fd(ready[1]);
    const tess::unique_fd reader(ready[0]);
    char number[16] = {};
    if (read(reader.get(), number, sizeof number - 1) > 0)
      name = ":" + std::string(number, std::strcspn(number, "\n"));
  }
  ~private_display() { end(); }
  void end() {
    if (server <= 0) return;
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    server = -1;
  }
  // Runs `program` in a child process on this display; its result is the child's exit status.
  pid_t run(const std::function<int()>& program) const {
    const pid_t child = fork();
    if (child == 0) {
      setenv("DISPLAY", name.c_str(), 1);
      _exit(program());
    }
    return child;
  }
  // The child's exit status, or -1 when it did not end within about five seconds (it is killed).
  static int exit_status(pid_t program) {
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 100 && done == 0; ++i) {
      done = waitpid(program, &status, WNOHANG);
      if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (done == 0) {
      kill(program, SIGKILL);
      waitpid(program, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST(x11_connection, KillingTheServerEndsTheProgramCleanly) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
  private_display server;
  ASSERT_FALSE(server.name.empty());
  const pid_t program = server.run([] {
    if (!tess::x11::start()) return 2;
    // From the start, not only once the loss is seen: a write may find the socket closed first.
    struct sigaction broken_pipe {};
    if (::sigaction(SIGPIPE, nullptr, &broken_pipe) != 0 || broken_pipe.sa_handler != SIG_IGN) return 4;
    HWND h = CreateWindowExW(0, test_class(), u"doomed", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                             nullptr, nullptr, nullptr);
    ShowWindow(h, SW_SHOWNORMAL);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    return m.message == WM_QUIT ? 0 : 3;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  server.end();
  EXPECT_EQ(private_display::exit_status(program), 0)
      << "-1: the program did not end after its X server went away, 4: a write to the closed socket would "
         "end it";
}

// Started maximised under a window manager (as a program restores a maximised placement), a
// window is mapped at its normal size with the maximised state: the manager maximises it, and
// restoring it down gives the remembered size, not a nearly full-screen one.
TEST(x11_connection, AWindowRestartedMaximisedIsMappedAtItsNormalSizeInTheMaximisedState) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
  private_display server;
  ASSERT_FALSE(server.name.empty());
  const pid_t program = server.run([] {
    // A window manager that announces itself, does what configure requests ask and takes the
    // map requests, doing nothing else.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!announce_window_manager(c)) return 2;
    auto atom = [c](const char* name) { return atom_of(c, name); };
    if (!tess::x11::start()) return 3;
    HWND h = CreateWindowExW(0, test_class(), u"restored", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                             nullptr, nullptr, nullptr);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    placement.showCmd = SW_SHOWMAXIMIZED;
    placement.rcNormalPosition = {120, 90, 520, 390};
    SetWindowPlacement(h, &placement);
    ShowWindow(h, SW_SHOWMAXIMIZED);
    // The size when the manager is asked to map the window, after the requests before.
    std::optional<std::pair<int, int>> size_at_map;
    auto map_requested = [&] {
      while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
        if ((ev->response_type & 0x7F) == XCB_MAP_REQUEST && !size_at_map &&
            reinterpret_cast<xcb_map_request_event_t*>(ev)->window == tess::x11::x_window_of(h)) {
          auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, tess::x11::x_window_of(h)), nullptr);
          size_at_map = g ? std::pair<int, int>{g->width, g->height} : std::pair<int, int>{0, 0};
          std::free(g);
        }
        grant_configure_request(c, ev);
        std::free(ev);
      }
      return size_at_map.has_value();
    };
    if (!pump_until(map_requested)) return 4;
    const auto [width, height] = *size_at_map;
    if (width > 400 || width <= 300 || height > 300 || height <= 200) {
      std::fprintf(stderr, "asked to map at %dx%d\n", width, height);
      return 5;
    }
    const xcb_window_t x = tess::x11::x_window_of(h);
    auto* state = xcb_get_property_reply(
        c, xcb_get_property(c, 0, x, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 16), nullptr);
    std::vector<xcb_atom_t> states;
    if (state != nullptr) {
      auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(state));
      states.assign(v, v + xcb_get_property_value_length(state) / 4);
    }
    std::free(state);
    for (const char* wanted : {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"})
      if (std::find(states.begin(), states.end(), atom(wanted)) == states.end()) return 6;
    if (!IsZoomed(h)) return 7;
    return 0;
  });
  EXPECT_EQ(private_display::exit_status(program), 0)
      << "2-3: no display, 4: never asked to map, 5: not at its normal size, 6: no maximised state, 7: not "
         "zoomed";
}

// A window manager that maximises a window itself, after it moved it: xfwm4 sizes the window before
// it says so, openbox says so first. Either way the window keeps the place it was moved to as its
// normal one, to be restored and stored, also when its thread hears of the state only after the
// backend had both.
TEST(x11_connection, AWindowTheManagerMaximisesKeepsThePlaceItWasMovedToAsItsNormalOneWhicheverComesFirst) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
  for (const bool state_first : {false, true}) {
    SCOPED_TRACE(state_first ? "the state, then the size" : "the size, then the state");
    private_display server;
    ASSERT_FALSE(server.name.empty());
    const pid_t program = server.run([state_first] {
      xcb_connection_t* c = xcb_connect(nullptr, nullptr);
      if (!announce_window_manager(c)) return 2;
      if (!tess::x11::start()) return 3;
      HWND h = CreateWindowExW(0, test_class(), u"maximised by the manager", WS_OVERLAPPEDWINDOW, 120, 90,
                               400, 300, nullptr, nullptr, nullptr, nullptr);
      // Moved by the manager once it shows: the window follows (so it hears the manager).
      const auto normal = shown_and_moved_by_manager(c, h);
      if (!normal) return 4;

      const xcb_window_t x = tess::x11::x_window_of(h);
      const std::uint32_t full[] = {0, 0, 640, 470};
      auto size = [&] {
        xcb_configure_window(
            c, x,
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
            full);
      };
      const xcb_atom_t maximised[] = {atom_of(c, "_NET_WM_STATE_MAXIMIZED_VERT"),
                                      atom_of(c, "_NET_WM_STATE_MAXIMIZED_HORZ")};
      if (!state_first) size();
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, x, atom_of(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2,
                          maximised);
      if (state_first) size();
      // A work area whose change shows, without the window's thread running, that the backend has
      // read both.
      const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom_of(c, "_NET_WORKAREA"), XCB_ATOM_CARDINAL, 32,
                          4, full);
      xcb_flush(c);
      MONITORINFO info{};
      info.cbSize = sizeof info;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
      while (!(GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTOPRIMARY), &info) &&
               info.rcWork.bottom == 470)) {
        if (std::chrono::steady_clock::now() > deadline) return 5;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      auto filled = [&] {
        serve_as_manager(c);
        RECT client{};
        GetClientRect(h, &client);
        return IsZoomed(h) && client.right == 640 && client.bottom == 470;
      };
      if (!pump_until(filled)) return 6;
      return normal_place_is(h, *normal) ? 0 : 7;
    });
    EXPECT_EQ(private_display::exit_status(program), 0)
        << "2-3: no display, 4: never moved by the manager, 5: the work area never changed, 6: never "
           "maximised, "
           "7: the normal place is lost";
  }
}

// A window manager that has ended leaves its name on the root window, pointing at a window that
// is gone (openbox does): nothing answers a request to activate a window there, so a shown window
// takes the focus itself, as without a window manager.
TEST(x11_connection, AWindowManagerThatEndedLeavesNoOneToWaitForAndAShownWindowTakesTheFocus) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
  private_display server;
  ASSERT_FALSE(server.name.empty());
  const pid_t program = server.run([] {
    // Kept open so that the server keeps the root's properties when the manager leaves.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_connection_t* manager = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) || !announce_window_manager(manager)) return 2;
    xcb_disconnect(manager);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const bool named = pump_until([&] {
      auto* r = xcb_get_property_reply(
          c, xcb_get_property(c, 0, root, atom_of(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
          nullptr);
      const bool left = r != nullptr && xcb_get_property_value_length(r) == 4;
      std::free(r);
      return left;
    });
    if (!named) return 3;
    if (!tess::x11::start()) return 4;
    HWND h = CreateWindowExW(0, test_class(), u"alone", WS_OVERLAPPEDWINDOW, 20, 20, 200, 100, nullptr,
                             nullptr, nullptr, nullptr);
    ShowWindow(h, SW_SHOWNORMAL);
    const bool focused = pump_until([&] {
      auto* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
      const bool ours = r != nullptr && r->focus == tess::x11::x_window_of(h);
      std::free(r);
      return ours;
    });
    return focused ? 0 : 5;
  });
  EXPECT_EQ(private_display::exit_status(program), 0)
      << "2-4: no display, 5: the shown window did not take the focus";
}

// A window manager that moves a window at once, telling the window nothing (as a compositor's
// manager for X programs can): framed, and its frame moved before its moves were heard, the window
// takes its place from the server once mapped; moved before it was mapped and not framed, it takes
// its place from the first pointer event. Either way a click lands on the point under the pointer.
TEST(x11_connection, AWindowMovedUntoldTakesItsPlaceFromTheServerAndClicksLandUnderThePointer) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
  for (const bool frame : {true, false}) {
    SCOPED_TRACE(frame ? "framed" : "not framed");
    private_display server;
    ASSERT_FALSE(server.name.empty());
    const pid_t program = server.run([frame] {
      xcb_connection_t* c = xcb_connect(nullptr, nullptr);
      if (!announce_window_manager(c)) return 2;
      const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
      // Configure requests before the map are granted, later ones left unanswered. A map request
      // frames the window (at 5,25 in a frame made where it asked), maps both and moves the frame
      // to 300,200 in the same breath; or moves the window to 300,200 and maps it.
      bool mapped = false;
      auto serve = [&] {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
          if ((ev->response_type & 0x7F) == XCB_MAP_REQUEST) {
            const xcb_window_t w = reinterpret_cast<xcb_map_request_event_t*>(ev)->window;
            const std::uint32_t to[] = {300, 200};
            xcb_window_t moved = w;
            if (frame) {
              auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
              moved = xcb_generate_id(c);
              xcb_create_window(c, XCB_COPY_FROM_PARENT, moved, root, std::int16_t(g ? g->x - 5 : 0),
                                std::int16_t(g ? g->y - 25 : 0), std::uint16_t(g ? g->width + 10 : 100),
                                std::uint16_t(g ? g->height + 30 : 100), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                XCB_COPY_FROM_PARENT, 0, nullptr);
              std::free(g);
              xcb_reparent_window(c, w, moved, 5, 25);
              xcb_map_window(c, w);
              xcb_map_window(c, moved);
            }
            xcb_configure_window(c, moved, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
            if (!frame) xcb_map_window(c, w);
            mapped = true;
          } else if (!mapped) {
            grant_configure_request(c, ev);
          }
          std::free(ev);
        }
        xcb_flush(c);
      };
      if (!tess::x11::start()) return 3;
      HWND h = CreateWindowExW(0, test_class(), u"moved", WS_OVERLAPPEDWINDOW, 60, 40, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
      ShowWindow(h, SW_SHOWNORMAL);
      UpdateWindow(h);
      const xcb_window_t x = tess::x11::x_window_of(h);
      // Where the server has the window's client area, and where the window thinks it is.
      auto on_screen = [&] { return corner_on_screen(c, x); };
      auto thought = [h] {
        POINT p{0, 0};
        ClientToScreen(h, &p);
        return p;
      };
      auto viewable = [&] {
        serve();
        return viewable_on(c, x);
      };
      if (!pump_until(viewable)) return 4;
      const POINT real = on_screen();
      if (real.x != (frame ? 305 : 300) || real.y != (frame ? 225 : 200)) return 5;
      auto knows_its_place = [&] {
        serve();
        const POINT p = thought();
        return p.x == real.x && p.y == real.y;
      };
      // Framed, it knows before any input.
      if (frame && !pump_until(knows_its_place)) {
        std::fprintf(stderr, "thought at %ld,%ld, is at %ld,%ld\n", long(thought().x), long(thought().y),
                     long(real.x), long(real.y));
        return 6;
      }
      // A click 30,20 into the client area, as the server sees it.
      for (const auto& [type, detail] : {std::pair<std::uint8_t, std::uint8_t>{XCB_MOTION_NOTIFY, 0},
                                         {XCB_BUTTON_PRESS, 1},
                                         {XCB_BUTTON_RELEASE, 1}})
        xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root : XCB_NONE,
                            std::int16_t(real.x + 30), std::int16_t(real.y + 20), 0);
      xcb_flush(c);
      if (!pump_until([&] {
            serve();
            return got(h, WM_LBUTTONDOWN);
          }))
        return 7;
      for (const auto& m : messages)
        if (m.hwnd == h && m.msg == WM_LBUTTONDOWN &&
            (GET_X_LPARAM(m.lp) != 30 || GET_Y_LPARAM(m.lp) != 20)) {
          std::fprintf(stderr, "pressed at %d,%d\n", GET_X_LPARAM(m.lp), GET_Y_LPARAM(m.lp));
          return 8;
        }
      if (!pump_until(knows_its_place)) return 9;
      return 0;
    });
    EXPECT_EQ(private_display::exit_status(program), 0)
        << "2-3: no display, 4: never mapped, 5: not moved, 6: the window does not know its place, 7: no "
           "click, 8: the click landed beside the pointer, 9: the window never learnt its place";
  }
}

// A window manager that alone moves the windows it manages (as a Wayland compositor's X server
// does): a client's own moves of a mapped window are refused, and a drag is handed to it with
// _NET_WM_MOVERESIZE once it lists that in _NET_SUPPORTED. Handed over, the window goes where the
// manager moves it, and the window holding the capture still learns where the pointer goes and
// that the button went up, though the manager held the pointer meanwhile. A move the manager
// declines leaves the pointer to the program: its release ends the drag once.
TEST(x11_connection, ADragHandedToAManagerThatAloneMovesWindowsMovesTheWindowAndEndsWithTheButton) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
  private_display server;
  ASSERT_FALSE(server.name.empty());
  const pid_t program = server.run([] {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!announce_window_manager(c)) return 2;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t moveresize = atom_of(c, "_NET_WM_MOVERESIZE");
    // The move under way: the window, where it started and the pointer's point it started from.
    xcb_window_t moving = 0;
    POINT from{}, window_at{};
    bool mapped = false, declines = false;
    auto serve = [&] {
      xcb_flush(c);
      std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // what was sent is in
      while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
        const std::uint8_t type = ev->response_type & 0x7F;
        if (type == XCB_MAP_REQUEST) {
          xcb_map_window(c, reinterpret_cast<xcb_map_request_event_t*>(ev)->window);
          mapped = true;
        } else if (type == XCB_CONFIGURE_REQUEST && !mapped) {
          grant_configure_request(c, ev);
        } else if (type == XCB_CLIENT_MESSAGE &&
                   reinterpret_cast<xcb_client_message_event_t*>(ev)->type == moveresize) {
          const auto* m = reinterpret_cast<xcb_client_message_event_t*>(ev);
          if (m->data.data32[2] == 8 && m->data.data32[3] == 1 && !declines) {
            moving = m->window;
            from = POINT{LONG(m->data.data32[0]), LONG(m->data.data32[1])};
            auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, moving), nullptr);
            window_at = g ? POINT{g->x, g->y} : POINT{};
            std::free(g);
            std::free(xcb_grab_pointer_reply(
                c,
                xcb_grab_pointer(c, 0, root, XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_RELEASE,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                 XCB_CURRENT_TIME),
                nullptr));
          }
        } else if (type == XCB_MOTION_NOTIFY && moving != 0) {
          const auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
          const std::uint32_t to[] = {std::uint32_t(window_at.x + m->root_x - from.x),
                                      std::uint32_t(window_at.y + m->root_y - from.y)};
          xcb_configure_window(c, moving, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
        } else if (type == XCB_BUTTON_RELEASE && moving != 0) {
          xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
          moving = 0;
        }
        std::free(ev);
      }
      xcb_flush(c);
    };
    auto pointer = [&](std::uint8_t type, int x, int y) {
      const bool motion = type == XCB_MOTION_NOTIFY;  // to an absolute point; else the left button
      xcb_test_fake_input(c, type, motion ? 0 : 1, XCB_CURRENT_TIME, motion ? root : XCB_NONE,
                          std::int16_t(x), std::int16_t(y), 0);
      serve();
    };
    if (!tess::x11::start()) return 3;
    HWND h = CreateWindowExW(0, test_class(), u"dragged", WS_OVERLAPPEDWINDOW, 100, 80, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
    ShowWindow(h, SW_SHOWNORMAL);
    UpdateWindow(h);
    const xcb_window_t x = tess::x11::x_window_of(h);
    auto viewable = [&] {
      serve();
      return viewable_on(c, x);
    };
    if (!pump_until(viewable)) return 4;
    enum round { unlisted, taken, declined };
    for (const round r : {unlisted, taken, declined}) {
      declines = r == declined;
      if (r == taken)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom_of(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 32,
                            1, &moveresize);
      const POINT at = corner_on_screen(c, x);  // the client area's, where the server has it
      RECT start{};
      GetWindowRect(h, &start);
      messages.clear();
      pointer(XCB_MOTION_NOTIFY, at.x + 30, at.y + 20);
      pointer(XCB_BUTTON_PRESS, 0, 0);
      if (!pump_until([&] { return got(h, WM_LBUTTONDOWN); })) return 5;
      SetCapture(h);
      const bool handed = tess::winsys::move_with_window_manager(h, POINT{at.x + 30, at.y + 20});
      if (handed != (r != unlisted)) return 6;
      if (r == unlisted) {
        ReleaseCapture();
        pointer(XCB_BUTTON_RELEASE, 0, 0);
        pump_until([&] { return got(h, WM_LBUTTONUP); });
        continue;
      }
      if (r == declined) {
        pointer(XCB_MOTION_NOTIFY, at.x + 60, at.y + 40);
        pointer(XCB_BUTTON_RELEASE, 0, 0);
        if (!pump_until([&] { return got(h, WM_LBUTTONUP); })) return 11;
        ReleaseCapture();
        pump_until([] { return false; }, 100);  // a release read from the pointer would come by now
        if (std::count_if(messages.begin(), messages.end(),
                          [](const received& m) { return m.msg == WM_LBUTTONUP; }) != 1)
          return 12;
        continue;
      }
      serve();  // the manager holds the pointer
      for (int step = 1; step <= 4; ++step)
        pointer(XCB_MOTION_NOTIFY, at.x + 30 + 25 * step, at.y + 20 + 15 * step);
      const POINT end{at.x + 130, at.y + 80};
      auto followed = [&] {
        serve();
        RECT now{};
        GetWindowRect(h, &now);
        POINT cursor{};
        GetCursorPos(&cursor);
        return now.left == start.left + 100 && now.top == start.top + 60 && cursor.x == end.x &&
               cursor.y == end.y;
      };
      if (!pump_until(followed)) {
        RECT now{};
        GetWindowRect(h, &now);
        std::fprintf(stderr, "the window is at %ld,%ld\n", long(now.left), long(now.top));
        return 7;
      }
      if (got(h, WM_LBUTTONUP)) return 8;
      pointer(XCB_BUTTON_RELEASE, 0, 0);
      if (!pump_until([&] { return got(h, WM_LBUTTONUP); })) return 9;
      for (const auto& m : messages)
        if (m.msg == WM_LBUTTONUP && (m.hwnd != h || GET_X_LPARAM(m.lp) != 30 || GET_Y_LPARAM(m.lp) != 20))
          return 10;
      ReleaseCapture();
    }
    return 0;
  });
  EXPECT_EQ(private_display::exit_status(program), 0)
      << "2-3: no display, 4: never mapped, 5: no press, 6: handed to a manager that does not list the "
         "move, or not to one that does, 7: the window or the pointer not followed, 8: the drag ended "
         "before the button went up, 9: no end with the button, 10: the release went elsewhere, 11: no end "
         "of a drag the manager declined, 12: that drag ended twice";
}

// Without a window manager, a topmost popup made before the window it belongs to still shows
// above it once shown (X maps a window where it was created in the stacking order).
TEST_F(x11_test, APopupMadeEarlyIsRaisedAboveLaterWindowsWhenShown) {
  HWND popup = make(WS_POPUP, RECT{150, 150, 300, 200}, WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
  HWND main = shown_window(RECT{100, 100, 500, 400});
  SetWindowPos(popup, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  ASSERT_TRUE(pump_until([&] { return viewable(popup); }));
  auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
  ASSERT_NE(tree, nullptr);
  const auto* children = xcb_query_tree_children(tree);
  const int count = xcb_query_tree_children_length(tree);
  int popup_at = -1, main_at = -1;  // bottom to top
  for (int i = 0; i < count; ++i) {
    if (children[i] == tess::x11::x_window_of(popup)) popup_at = i;
    if (children[i] == tess::x11::x_window_of(main)) main_at = i;
  }
  std::free(tree);
  EXPECT_GT(popup_at, main_at);
}

// Voluntary context switches of the process's threads other than the calling one.
long other_threads_switches() {
  long total = 0;
  const std::string self = std::to_string(gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
  }
  return total;
}

// Nothing happening on the display: the backend's threads sleep (no polling).
TEST_F(x11_test, TheBackendSleepsWhileNothingHappens) {
  shown_window(RECT{100, 100, 300, 200});
  pump_until([] { return false; }, 300);
  const long before = other_threads_switches();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_LE(other_threads_switches() - before, 1);
}

}  // namespace

// Before its first paint, and where a resize uncovers new area, the server fills a window with
// its background: the class brush or the system colour behind it, not black.
TEST_F(x11_test, AWindowShowsItsBackgroundColourBeforeItsFirstPaint) {
  const struct {
    HBRUSH brush;
    COLORREF colour;
  } cases[] = {
      {CreateSolidBrush(RGB(0x20, 0x80, 0x40)), RGB(0x20, 0x80, 0x40)},
      {reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), GetSysColor(COLOR_WINDOW)},
      {GetSysColorBrush(COLOR_BTNFACE), GetSysColor(COLOR_BTNFACE)},
  };
  int index = 0;
  for (const auto& c : cases) {
    const std::u16string name = u"TessX11Unpainted" + std::u16string(1, char16_t(u'0' + index++));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hbrBackground = c.brush;
    wc.lpszClassName = name.c_str();
    ASSERT_NE(RegisterClassExW(&wc), 0);
    const std::uint32_t expected =
        (std::uint32_t(GetRValue(c.colour)) << 16) | (GetGValue(c.colour) << 8) | GetBValue(c.colour);
    HWND h =
        CreateWindowExW(0, name.c_str(), u"", WS_POPUP, 60, 60, 160, 90, nullptr, nullptr, nullptr, nullptr);
    windows_.push_back(h);
    // Shown, and this thread takes no message: nothing paints it.
    ShowWindow(h, SW_SHOWNA);
    auto shows = [&] {
      for (int i = 0; i < 400; ++i) {
        const xcb_window_t x = tess::x11::x_window_of(h);
        if (x != 0) {
          auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, x), nullptr);
          const bool mapped = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
          std::free(a);
          if (mapped && screen_pixel(140, 100) == expected) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return false;
    };
    EXPECT_TRUE(shows()) << std::hex << expected << " got " << screen_pixel(140, 100);
    // Grown without a paint: the new area too.
    SetWindowPos(h, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    auto grown = [&] {
      for (int i = 0; i < 400; ++i) {
        if (screen_pixel(330, 230) == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return false;
    };
    EXPECT_TRUE(grown()) << std::hex << expected << " got " << screen_pixel(330, 230);
    DestroyWindow(h);
    tess::headless::run_until_idle();
  }
}

// Where a window's clipped children have not painted yet, the display shows the window's
// background, not black: a page paints around a control that paints nothing yet.
TEST_F(x11_test, WhereChildrenHaveNotPaintedYetTheWindowsBackgroundShows) {
  constexpr int control_id = 7;
  constexpr COLORREF background = RGB(0x20, 0x80, 0x40), page_colour = RGB(30, 120, 200);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM wp, LPARAM lp) noexcept -> LRESULT {
    if (msg == WM_ERASEBKGND) return 1;
    if (msg != WM_PAINT) return DefWindowProcW(h, msg, wp, lp);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (GetWindowLongPtrW(h, GWLP_ID) != control_id) {
      HBRUSH fill = CreateSolidBrush(page_colour);
      FillRect(dc, &ps.rcPaint, fill);
      DeleteObject(fill);
    }
    EndPaint(h, &ps);
    return 0;
  };
  wc.hbrBackground = CreateSolidBrush(background);
  wc.lpszClassName = u"TessX11LateChildren";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND top = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP | WS_CLIPCHILDREN, 60, 60, 200, 120, nullptr,
                             nullptr, nullptr, nullptr);
  windows_.push_back(top);
  HWND page = CreateWindowExW(0, wc.lpszClassName, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 10, 10, 180,
                              100, top, nullptr, nullptr, nullptr);
  CreateWindowExW(0, wc.lpszClassName, u"", WS_CHILD | WS_VISIBLE, 40, 30, 80, 40, page,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id)), nullptr, nullptr);
  ShowWindow(top, SW_SHOWNA);
  auto rgb = [](COLORREF v) {
    return (std::uint32_t(GetRValue(v)) << 16) | (std::uint32_t(GetGValue(v)) << 8) | GetBValue(v);
  };
  ASSERT_TRUE(pump_until([&] { return viewable(top) && screen_pixel(75, 75) == rgb(page_colour); }));
  EXPECT_EQ(screen_pixel(60 + 10 + 60, 60 + 10 + 50), rgb(background));  // the control's middle
}

namespace {

// A centred dialog whose owner is hidden and has no size is mapped in the middle of the screen's
// work area, where the window system has it.
TEST_F(x11_test, ACentredDialogOfAHiddenOwnerIsMappedInTheMiddleOfTheWorkArea) {
  HWND owner = make(WS_OVERLAPPEDWINDOW, RECT{0, 0, 0, 0});
  HWND dialog = CreateDialogParamW(
      nullptr, MAKEINTRESOURCEW(IDD_CENTRED), owner,
      [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(dialog, nullptr);
  windows_.push_back(dialog);
  ShowWindow(dialog, SW_SHOWNORMAL);
  ASSERT_TRUE(pump_until([&] { return viewable(dialog); }));
  RECT work{}, at{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(dialog, &at);
  EXPECT_NEAR((at.left + at.right) / 2, (work.left + work.right) / 2, 1);
  EXPECT_NEAR((at.top + at.bottom) / 2, (work.top + work.bottom) / 2, 1);
  auto* shown = xcb_translate_coordinates_reply(
      c_, xcb_translate_coordinates(c_, tess::x11::x_window_of(dialog), root_, 0, 0), nullptr);
  ASSERT_NE(shown, nullptr);
  const POINT client = client_point(dialog, 0, 0);
  EXPECT_EQ(shown->dst_x, client.x);
  EXPECT_EQ(shown->dst_y, client.y);
  std::free(shown);
}

}  // namespace

namespace {

// What the first paints of a window and its child saw: whether the display already showed it.
struct first_frame {
  static inline xcb_connection_t* c = nullptr;
  static inline int paints = 0;
  static inline bool shown_unpainted = false;

  static LRESULT procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wp, lp);
    const xcb_window_t x = tess::x11::x_window_of(GetAncestor(hwnd, GA_ROOT));
    auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, x), nullptr);
    shown_unpainted = shown_unpainted || (a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE);
    std::free(a);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HBRUSH fill = CreateSolidBrush(GetParent(hwnd) != nullptr ? RGB(200, 40, 90) : RGB(30, 120, 200));
    FillRect(dc, &ps.rcPaint, fill);
    DeleteObject(fill);
    EndPaint(hwnd, &ps);
    ++paints;
    return 0;
  }
};

}  // namespace

// The first frame the display shows of a window, read in the same breath as the window manager
// maps it: its paint and its child's when it paints, its background when it does not; also for a
// window big enough that its shadow is made on another thread.
TEST_F(x11_test, TheFirstFrameAfterTheMapIsThePaintOrTheBackground) {
  // The test takes the window manager's part: map requests come here.
  const std::uint32_t root_events = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
  auto* refused =
      xcb_request_check(c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &root_events));
  std::free(refused);
  if (refused != nullptr) GTEST_SKIP() << "another window manager runs";
  first_frame::c = c_;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &first_frame::procedure;
  wc.lpszClassName = u"TessX11FirstFrame";
  RegisterClassExW(&wc);
  const COLORREF window_colour = GetSysColor(COLOR_WINDOW);
  const struct {
    bool paints;
    SIZE size;
    COLORREF parent, child;
    SIZE resized;  // before it is shown
  } cases[] = {
      {true, {260, 180}, RGB(30, 120, 200), RGB(200, 40, 90), {}},
      {true, {640, 480}, RGB(30, 120, 200), RGB(200, 40, 90), {}},
      {true, {640, 480}, RGB(30, 120, 200), RGB(200, 40, 90), {760, 560}},
      {false, {260, 180}, window_colour, window_colour, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.paints ? "painting " : "not painting ") << c.size.cx);
    first_frame::paints = 0;
    first_frame::shown_unpainted = false;
    HWND h = CreateWindowExW(0, u"TessX11FirstFrame", u"first frame", WS_OVERLAPPEDWINDOW, 80, 80, c.size.cx,
                             c.size.cy, nullptr, nullptr, nullptr, nullptr);
    windows_.push_back(h);
    CreateWindowExW(0, u"TessX11FirstFrame", u"", WS_CHILD | WS_VISIBLE, 100, 50, 60, 40, h, nullptr, nullptr,
                    nullptr);
    if (c.resized.cx != 0)
      SetWindowPos(h, nullptr, 0, 0, c.resized.cx, c.resized.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(h, &client);
    ShowWindow(h, SW_SHOWNORMAL);
    if (c.paints) {
      UpdateWindow(h);
      ASSERT_TRUE(pump_until([] { return first_frame::paints >= 2; }));
    }
    const xcb_window_t x = tess::x11::x_window_of(h);
    bool requested = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (!requested && std::chrono::steady_clock::now() < deadline) {
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      xcb_generic_event_t* ev = xcb_poll_for_event(c_);
      if (ev == nullptr) {
        poll(&fd, 1, 100);
        continue;
      }
      grant_configure_request(c_, ev);
      requested = (ev->response_type & 0x7F) == XCB_MAP_REQUEST &&
                  reinterpret_cast<xcb_map_request_event_t*>(ev)->window == x;
      std::free(ev);
    }
    ASSERT_TRUE(requested);
    // Mapped and read with the server to ourselves, so that the program cannot answer the
    // exposure in between: the window's own pixels (a compositor shows them on the screen later).
    xcb_grab_server(c_);
    xcb_map_window(c_, x);
    auto ask = [&](int px, int py) {
      return xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, x, std::int16_t(px), std::int16_t(py), 1, 1,
                           UINT32_MAX);
    };
    const xcb_get_image_cookie_t asked[] = {ask(20, 20), ask(110, 60),
                                            ask(client.right - 10, client.bottom - 10)};
    auto pixel = [&](xcb_get_image_cookie_t cookie) {
      auto* r = xcb_get_image_reply(c_, cookie, nullptr);
      std::uint32_t v = 0;
      if (r != nullptr && xcb_get_image_data_length(r) >= 4)
        v = *reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(r));
      std::free(r);
      return v & 0xFFFFFF;
    };
    auto rgb = [](COLORREF v) {
      return (std::uint32_t(GetRValue(v)) << 16) | (std::uint32_t(GetGValue(v)) << 8) | GetBValue(v);
    };
    const std::uint32_t parent = pixel(asked[0]), child = pixel(asked[1]), corner = pixel(asked[2]);
    xcb_ungrab_server(c_);
    xcb_flush(c_);
    EXPECT_EQ(parent, rgb(c.parent));
    EXPECT_EQ(corner, rgb(c.parent));
    EXPECT_EQ(child, rgb(c.child));
    EXPECT_FALSE(first_frame::shown_unpainted);
    DestroyWindow(h);
    tess::headless::run_until_idle();
  }
}

namespace {

// A window whose picture is a grid of coloured cells; inside `scrolled` the grid is drawn moved
// by `moved`, so that a full paint shows what a scroll by the same amount shows.
namespace scrolling {
RECT scrolled{};
POINT moved{};
constexpr int cell = 9;

std::uint32_t colour_at(int x, int y) {
  if (x >= scrolled.left && x < scrolled.right && y >= scrolled.top && y < scrolled.bottom) {
    x -= moved.x;
    y -= moved.y;
  }
  const auto i = static_cast<unsigned>(x < 0 ? (x - cell + 1) / cell : x / cell),
             j = static_cast<unsigned>(y < 0 ? (y - cell + 1) / cell : y / cell);
  return ((i * 37u + j * 5u) & 0xFFu) << 16 | ((j * 53u) & 0xFFu) << 8 | ((i + j) * 29u & 0xFFu);
}

LRESULT procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wp, lp);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  // Cells cut where the scrolled part begins and ends, each one colour.
  std::vector<int> xs, ys;
  for (int x = ps.rcPaint.left - cell; x <= ps.rcPaint.right + cell; ++x)
    if (x == ps.rcPaint.left || x == scrolled.left || x == scrolled.right ||
        (x - (x >= scrolled.left && x < scrolled.right ? moved.x : 0)) % cell == 0)
      xs.push_back(x);
  for (int y = ps.rcPaint.top - cell; y <= ps.rcPaint.bottom + cell; ++y)
    if (y == ps.rcPaint.top || y == scrolled.top || y == scrolled.bottom ||
        (y - (y >= scrolled.top && y < scrolled.bottom ? moved.y : 0)) % cell == 0)
      ys.push_back(y);
  for (std::size_t a = 0; a + 1 < xs.size(); ++a)
    for (std::size_t b = 0; b + 1 < ys.size(); ++b) {
      RECT r{xs[a], ys[b], xs[a + 1], ys[b + 1]};
      if (!IntersectRect(&r, &r, &ps.rcPaint)) continue;
      const std::uint32_t c = colour_at(r.left, r.top);
      HBRUSH fill = CreateSolidBrush(RGB(c >> 16, (c >> 8) & 0xFF, c & 0xFF));
      FillRect(dc, &r, fill);
      DeleteObject(fill);
    }
  EndPaint(hwnd, &ps);
  return 0;
}

// Pixels of the X window that differ from the picture a full paint gives (-1: no picture).
int differing(HWND h) {
  cairo_surface_t* shot = tess::x11::screenshot(h);
  if (shot == nullptr) return -1;
  int n = 0;
  for (int y = 0; y < cairo_image_surface_get_height(shot); ++y)
    for (int x = 0; x < cairo_image_surface_get_width(shot); ++x)
      n += (reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(shot) +
                                                   y * cairo_image_surface_get_stride(shot))[x] &
            0xFFFFFF) != colour_at(x, y);
  cairo_surface_destroy(shot);
  return n;
}

void register_class() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &procedure;
  wc.lpszClassName = u"TessX11Scrolling";
  RegisterClassExW(&wc);
}
}  // namespace scrolling

}  // namespace

// A popup shows its whole window; a framed window only its client area, which starts inside the
// window's pixels. A big window's whole area is moved by the server.
TEST_F(x11_test, AScrolledWindowShowsWhatAFullPaintShows) {
  scrolling::register_class();
  const struct {
    const char* name;
    DWORD style;
    RECT at;
    const char* picture;
  } windows[] = {
      {"popup", WS_POPUP, RECT{120, 90, 440, 330}, TESS_TEST_OUTPUT_DIR "/x11_scrolled.png"},
      {"framed by the window manager", WS_OVERLAPPEDWINDOW, RECT{120, 90, 440, 330},
       TESS_TEST_OUTPUT_DIR "/x11_scrolled_framed.png"},
      {"big popup", WS_POPUP, RECT{20, 10, 1120, 1010}, TESS_TEST_OUTPUT_DIR "/x11_scrolled_big.png"},
  };
  for (const auto& window : windows) {
    SCOPED_TRACE(window.name);
    const bool framed = window.style == WS_OVERLAPPEDWINDOW;
    HWND h = CreateWindowExW(0, u"TessX11Scrolling", u"scrolling", window.style, window.at.left,
                             window.at.top, window.at.right - window.at.left,
                             window.at.bottom - window.at.top, nullptr, nullptr, nullptr, nullptr);
    windows_.push_back(h);
    ShowWindow(h, SW_SHOWNORMAL);
    UpdateWindow(h);
    ASSERT_TRUE(pump_until([&] { return viewable(h); }));
    if (framed) {
      // The frame as a window manager publishes it: the X window is the client area.
      const std::uint32_t extents[] = {4, 6, 24, 5};  // left, right, top, bottom
      RECT placed{};
      GetWindowRect(h, &placed);
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, tess::x11::x_window_of(h), atom("_NET_FRAME_EXTENTS"),
                          XCB_ATOM_CARDINAL, 32, 4, extents);
      xcb_flush(c_);
      ASSERT_TRUE(pump_until([&] { return client_point(h, 0, 0).x == placed.left + 4; }));
    }
    RECT whole{};
    GetClientRect(h, &whole);
    auto differing = [&] { return scrolling::differing(h); };
    const struct {
      const char* name;
      RECT area;
      std::vector<POINT> scrolls;  // one after the other, painted only after the last
      bool covered;                // another window covers the window's lower half meanwhile
    } cases[] = {
        {"up", whole, {{0, -10}}, false},
        {"down", whole, {{0, 13}}, false},
        {"up twice and back down", whole, {{0, -10}, {0, -20}, {0, 4}}, false},
        {"part sideways and up", RECT{30, 20, 230, 150}, {{7, -5}}, false},
        {"part down and left, twice", RECT{41, 33, 300, 210}, {{-11, 6}, {-3, 9}}, false},
        {"up while covered", whole, {{0, -10}}, true},
        {"part down while covered", RECT{10, 100, 250, 230}, {{0, 12}}, true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      scrolling::scrolled = c.area;
      scrolling::moved = POINT{};
      InvalidateRect(h, nullptr, FALSE);
      UpdateWindow(h);
      ASSERT_TRUE(pump_until([&] { return differing() == 0; }));
      xcb_window_t cover = 0;
      if (c.covered) {
        // Over the lower half of the window: the pixels there are not on the screen while the
        // window scrolls, and come back by an exposure once it goes.
        const POINT at = client_point(h, 0, 120);
        cover = xcb_generate_id(c_);
        const std::uint32_t values[] = {0x00FF00FFu, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, cover, root_, static_cast<std::int16_t>(at.x - 10),
                          static_cast<std::int16_t>(at.y), 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c_, cover);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        ASSERT_TRUE(pump_until([&] { return screen_pixel(at.x + 5, at.y + 5) == 0xFF00FF; }));
      }
      for (POINT by : c.scrolls) {
        ScrollWindowEx(h, by.x, by.y, &c.area, &c.area, nullptr, nullptr, SW_INVALIDATE);
        scrolling::moved.x += by.x;
        scrolling::moved.y += by.y;
      }
      if (cover != 0) {
        tess::headless::run_until_idle();
        xcb_destroy_window(c_, cover);
        xcb_flush(c_);
      }
      UpdateWindow(h);
      EXPECT_TRUE(pump_until([&] { return differing() == 0; })) << differing() << " pixels differ";
    }
    EXPECT_TRUE(tess::x11::save_screenshot(h, window.picture));
    DestroyWindow(h);
  }
}

// The server moves a big window's pixels while the window's thread waits for it alone: none of
// the backend's threads wakes for a scroll and its paint.
TEST_F(x11_test, AScrollTheServerMovesWakesNoOtherThread) {
  scrolling::register_class();
  HWND h = CreateWindowExW(0, u"TessX11Scrolling", u"scrolling", WS_POPUP, 20, 10, 1100, 1000, nullptr,
                           nullptr, nullptr, nullptr);
  windows_.push_back(h);
  ShowWindow(h, SW_SHOWNORMAL);
  UpdateWindow(h);
  ASSERT_TRUE(pump_until([&] { return viewable(h); }));
  RECT whole{};
  GetClientRect(h, &whole);
  scrolling::scrolled = whole;
  scrolling::moved = POINT{};
  InvalidateRect(h, nullptr, FALSE);
  UpdateWindow(h);
  ASSERT_TRUE(pump_until([&] { return scrolling::differing(h) == 0; }));
  // Once the reader has heard that the window is on the screen.
  pump_until([] { return false; }, 150);
  constexpr int scrolls = 20;
  const long before = other_threads_switches();
  for (int i = 0; i < scrolls; ++i) {
    ScrollWindowEx(h, 0, -10, &whole, &whole, nullptr, nullptr, SW_INVALIDATE);
    scrolling::moved.y -= 10;
    UpdateWindow(h);
  }
  const long woken = other_threads_switches() - before;
  EXPECT_TRUE(pump_until([&] { return scrolling::differing(h) == 0; })) << scrolling::differing(h);
  EXPECT_LE(woken, scrolls / 4);
}
