// An edit field's balloon on a virtual X server (scripts/run-x11-tests.sh): the layered window
// with its tail at the caret, as the display shows it.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "platform/controls/controls.hpp"
#include "platform/controls/edit.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"
#include "platform/window/x11/display.hpp"

namespace {

bool pump_until(const std::function<bool()>& done, int ms = 4000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    tess::headless::run_until_idle();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  tess::headless::run_until_idle();
  return done();
}

// The screen's pixels in `area` (0xRRGGBB), row by row, as another X client sees them.
struct screen_area {
  RECT area{};
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>((y - area.top) * (area.right - area.left) + (x - area.left))];
  }
};

screen_area capture(xcb_connection_t* c, xcb_window_t root, RECT area) {
  screen_area shot{area, {}};
  const int w = area.right - area.left, h = area.bottom - area.top;
  auto* r = xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(area.left),
                    static_cast<std::int16_t>(area.top), static_cast<std::uint16_t>(w),
                    static_cast<std::uint16_t>(h), UINT32_MAX),
      nullptr);
  if (r != nullptr && xcb_get_image_data_length(r) >= 4 * w * h) {
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(r));
    for (int i = 0; i < w * h; ++i) shot.pixels.push_back(data[i] & 0xFFFFFF);
  }
  std::free(r);
  return shot;
}

bool write_png(const screen_area& shot, const char* path) {
  const int w = shot.area.right - shot.area.left, h = shot.area.bottom - shot.area.top;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      reinterpret_cast<std::uint32_t*>(data + y * cairo_image_surface_get_stride(s))[x] =
          shot.pixels[static_cast<std::size_t>(y * w + x)];
  cairo_surface_mark_dirty(s);
  const bool ok = cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

// Whether the server offers the extension a compositing manager needs.
bool has_composite(xcb_connection_t* c) {
  auto* r = xcb_query_extension_reply(c, xcb_query_extension(c, 9, "Composite"), nullptr);
  const bool present = r != nullptr && r->present;
  std::free(r);
  return present;
}

// An edit field in a window with its balloon shown and drawn on the display; `before` is the
// area around them as shown before the balloon came.
class EditBalloonOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
    ASSERT_TRUE(tess::x11::start());
    c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    ASSERT_TRUE(tess::register_standard_controls());

    frame =
        CreateWindowExW(0, u"Static", u"", WS_POPUP, 300, 300, 320, 140, nullptr, nullptr, nullptr, nullptr);
    edit = CreateWindowExW(0, u"Edit", u"0123456789", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10,
                           10, 200, 24, frame, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    ShowWindow(frame, SW_SHOWNORMAL);
    UpdateWindow(frame);
    SetFocus(edit);
    pump_until([] { return false; }, 500);
    GetWindowRect(edit, &field);
    area = RECT{field.left - 20, field.top - 5, field.right + 120, field.bottom + 80};
    before = capture(c, root, area);
    ASSERT_FALSE(before.pixels.empty());

    SendMessageW(edit, EM_SETSEL, 5, 5);
    EDITBALLOONTIP tip;
    tip.pszTitle = u"Out of Range";
    tip.pszText = u"Entered value is out of required range.";
    tip.ttiIcon = TTI_ERROR;
    ASSERT_TRUE(SendMessageW(edit, EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&tip)));
    balloon = WindowFromPoint(POINT{field.left + 150, field.bottom + 25});
    ASSERT_NE(balloon, nullptr);
    ASSERT_NE(balloon, frame);
    GetWindowRect(balloon, &r);
    screen_area with;
    // The display shows the balloon once its tip is drawn (late on a loaded machine with a
    // compositing manager).
    const bool drawn = pump_until(
        [&] {
          with = capture(c, root, area);
          return !with.pixels.empty() && with.at(r.left + tip_x, r.top) != before.at(r.left + tip_x, r.top);
        },
        15000);
    RECT now{};
    const bool alive = IsWindow(balloon) && GetWindowRect(balloon, &now);
    EXPECT_TRUE(drawn) << "balloon placed at (" << r.left << ", " << r.top << ")-(" << r.right << ", "
                       << r.bottom << "); now " << (alive ? "at (" : "gone") << now.left << ", " << now.top
                       << "), pixel " << std::hex
                       << (with.pixels.empty() ? 0u : with.at(r.left + tip_x, r.top)) << " before "
                       << before.at(r.left + tip_x, r.top);
    pump_until([] { return false; }, 300);  // the field's own repaint at its new caret position
  }
  void TearDown() override {
    if (edit != nullptr) SendMessageW(edit, EM_HIDEBALLOONTIP, 0, 0);
    if (frame != nullptr) DestroyWindow(frame);
    tess::headless::run_until_idle();
    if (c != nullptr) xcb_disconnect(c);
  }

  // Whether beside the tip the field shows through and the body below the tail is the balloon's.
  static bool corners_clear(const screen_area& with, const screen_area& before, const RECT& r) {
    return with.at(r.left + 2, r.top + 1) == before.at(r.left + 2, r.top + 1) &&
           with.at(r.right - 2, r.top + 1) == before.at(r.right - 2, r.top + 1) &&
           with.at(r.left + 1, r.bottom - 1) != before.at(r.left + 1, r.bottom - 1);
  }

  static constexpr int tip_x = 16;  // at 96 DPI
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  HWND frame = nullptr;
  HWND edit = nullptr;
  HWND balloon = nullptr;
  RECT field{};
  RECT area{};
  RECT r{};  // the balloon
  screen_area before;
};

TEST_F(EditBalloonOnX11, TheTailPointsAtTheCaretAndTheCornersShowWhatIsBehind) {
  const screen_area with = capture(c, root, area);
  EXPECT_TRUE(write_png(with, TESS_TEST_OUTPUT_DIR "/edit_balloon_x11.png"));
  // The tip stands on the caret's line inside the field; beside it the field shows through.
  EXPECT_GT(r.top, field.top);
  EXPECT_LT(r.top, field.bottom);
  EXPECT_EQ(with.at(r.left + 2, r.top + 1), before.at(r.left + 2, r.top + 1));
  EXPECT_EQ(with.at(r.right - 2, r.top + 1), before.at(r.right - 2, r.top + 1));
  // The body below the tail is the balloon's own.
  EXPECT_NE(with.at(r.left + 1, r.bottom - 1), before.at(r.left + 1, r.bottom - 1));
}

// A compositing manager that starts while the balloon shows, and stops again: the corners beside
// the tip show the field all the while, never black.
TEST_F(EditBalloonOnX11, TheCornersStayClearWhileACompositingManagerStartsAndStops) {
  if (tess::x11::compositing()) GTEST_SKIP() << "a compositing manager runs already";
  if (std::system("command -v xcompmgr >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xcompmgr";
  if (!has_composite(c)) GTEST_SKIP() << "no Composite extension";
  screen_area with;
  auto clear = [&] {
    return pump_until(
        [&] {
          with = capture(c, root, area);
          return !with.pixels.empty() && corners_clear(with, before, r);
        },
        10000);
  };
  EXPECT_TRUE(clear());
  const pid_t manager = fork();
  if (manager == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("xcompmgr", "xcompmgr", nullptr);
    _exit(127);
  }
  ASSERT_GT(manager, 0);
  const bool seen = pump_until([] { return tess::x11::compositing(); }, 10000);
  EXPECT_TRUE(seen) << "the start of the compositing manager was not seen";
  EXPECT_TRUE(clear()) << "with a compositing manager";
  EXPECT_TRUE(write_png(with, TESS_TEST_OUTPUT_DIR "/edit_balloon_compositor_x11.png"));
  kill(manager, SIGTERM);
  waitpid(manager, nullptr, 0);
  EXPECT_TRUE(pump_until([] { return !tess::x11::compositing(); }, 10000))
      << "the end of the compositing manager was not seen";
  EXPECT_TRUE(clear()) << "after the compositing manager";
  EXPECT_TRUE(write_png(with, TESS_TEST_OUTPUT_DIR "/edit_balloon_compositor_gone_x11.png"));
}

}  // namespace
