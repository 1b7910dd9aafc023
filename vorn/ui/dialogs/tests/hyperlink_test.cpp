/*
 * Drives a static control that vorn::ui::hyperlink has turned into a link, using a headless window
 * system. Simulated mouse and keyboard input goes through the message queue to the link, which
 * passes its address to the process-wide launcher, where the fixture records it. Queued input and
 * painting take effect only once run_until_idle has run, so the checks follow that call. One test
 * also reads the painted pixels back to find the link colour.
 */
#include "vorn/ui/dialogs/hyperlink.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/controls/controls.hpp"
#include "platform/controls/static_control.hpp"
#include "platform/shell/shell_execute.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"

namespace {

namespace headless = tess::headless;

LRESULT plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// Gives each test a host window with a static to attach to and a button that attach must refuse.
struct Hyperlink : ::testing::Test {
  HWND parent = nullptr, label = nullptr, other = nullptr;
  std::vector<std::string> opened;
  vorn::theme::details::color_table colours = vorn::theme::details::light_color_table();

  void SetUp() override {
    headless::reset();
    // The Static and Button classes have to be registered before CreateWindowExW can make the
    // children below.
    tess::register_standard_controls();
    WNDCLASSEXW wc;
    wc.lpfnWndProc = plain_proc;
    wc.lpszClassName = u"HyperlinkHost";
    RegisterClassExW(&wc);
    parent = CreateWindowExW(0, u"HyperlinkHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 80, nullptr, nullptr,
                             nullptr, nullptr);
    label = CreateWindowExW(0, WC_STATICW, u"Open the help pages", WS_CHILD | WS_VISIBLE, 10, 10, 200, 20,
                            parent, reinterpret_cast<HMENU>(1148), nullptr, nullptr);
    other = CreateWindowExW(0, u"Button", u"Other", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 40, 80, 24,
                            parent, nullptr, nullptr, nullptr);
    // Keeps only the last argument, which is the address, and reports success so that no fallback
    // starts.
    tess::shell::set_launcher([this](const std::vector<std::string>& argv) {
      opened.push_back(argv.back());
      return true;
    });
    // Red is 0.1 * 255 = 25.5, which tells truncation (25) from rounding (26).
    colours.defaults.hyperlink.effective = D2D1_COLOR_F{0.1f, 0.4f, 0.8f, 1.0f};
  }
  void TearDown() override {
    // The launcher holds this fixture's address, so it is removed before the fixture is destroyed.
    tess::shell::set_launcher({});
    DestroyWindow(parent);
    headless::reset();
  }
  // Headless mouse input takes screen coordinates, while the tests think in a window's client
  // coordinates.
  POINT screen_of(HWND hwnd, POINT p) {
    ClientToScreen(hwnd, &p);
    return p;
  }
};

TEST_F(Hyperlink, TakesTheThemeColourATabStopAndTheHandCursor) {
  vorn::ui::hyperlink link;
  ASSERT_TRUE(link.attach(label, u"https://example.org/help", colours));
  EXPECT_EQ(link.link_colour(), RGB(25, 102, 204));  // each channel truncated from c * 255
  EXPECT_NE(GetWindowLongPtrW(label, GWL_STYLE) & WS_TABSTOP, 0);
  // An ordinary static answers HTTRANSPARENT here, which would send the mouse to the parent and
  // leave the link without clicks or cursor.
  EXPECT_EQ(SendMessageW(label, WM_NCHITTEST, 0, MAKELPARAM(20, 20)), HTCLIENT);
  EXPECT_TRUE(
      SendMessageW(label, WM_SETCURSOR, reinterpret_cast<WPARAM>(label), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
  vorn::ui::hyperlink wrong;
  EXPECT_FALSE(wrong.attach(other, u"https://example.org", colours));  // not a static

  // The text and its underline are painted in the link colour (blended at glyph edges).
  InvalidateRect(label, nullptr, TRUE);
  headless::run_until_idle();
  cairo_surface_t* s = headless::snapshot(label);
  int link_pixels = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 200; ++x) {
      std::uint32_t v = 0;
      // Rows are found by the stride, which can be larger than width * 4.
      std::memcpy(&v, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
      const int r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
      // Adds 1 when the summed channel distance from the link colour is below 60. White is 230 +
      // 153 + 51 = 434 away and does not count, while lightly blended glyph edges do.
      link_pixels += std::abs(r - 25) + std::abs(g - 102) + std::abs(b - 204) < 60;
    }
  cairo_surface_destroy(s);
  EXPECT_GT(link_pixels, 40);  // the underline alone is wider than that
}

TEST_F(Hyperlink, ClickEnterAndSpaceOpenTheAddress) {
  vorn::ui::hyperlink link;
  ASSERT_TRUE(link.attach(label, u"https://example.org/help", colours));
  SetActiveWindow(parent);
  headless::click(headless::button::left, screen_of(label, {20, 10}));
  headless::run_until_idle();
  // The key presses below go to the focused window, so they depend on the click having moved the
  // focus to the label.
  EXPECT_EQ(GetFocus(), label);
  headless::key_press(VK_RETURN);
  headless::key_press(VK_SPACE);
  headless::run_until_idle();
  // One visit each for the click, Enter and Space.
  EXPECT_EQ(opened, (std::vector<std::string>(3, "https://example.org/help")));

  // Released outside: no visit.
  headless::mouse_down(headless::button::left, screen_of(label, {20, 10}));
  // The label covers x 10 to 210 and y 10 to 30 of the parent, so (250, 70) is well outside it.
  headless::mouse_up(headless::button::left, screen_of(parent, {250, 70}));
  headless::run_until_idle();
  EXPECT_EQ(opened.size(), 3u);

  // The link object still exists here; detaching alone has to stop the label from reacting.
  link.detach();
  headless::click(headless::button::left, screen_of(label, {20, 10}));
  headless::run_until_idle();
  EXPECT_EQ(opened.size(), 3u);
}

// An address no program opened goes to the report, with the address.
TEST_F(Hyperlink, AnAddressNoProgramOpenedGoesToTheReport) {
  vorn::ui::hyperlink link;
  ASSERT_TRUE(link.attach(label, u"https://example.org/help", colours));
  std::vector<std::u16string> unopened;
  link.set_unopened_report([&](const std::u16string& url) { unopened.push_back(url); });
  EXPECT_TRUE(link.open());
  EXPECT_TRUE(unopened.empty());
  // Replaces the fixture's recorder with a launcher that refuses, so open() returns false and the
  // report is called.
  tess::shell::set_launcher([](const std::vector<std::string>&) { return false; });
  EXPECT_FALSE(link.open());
  EXPECT_EQ(unopened, std::vector<std::u16string>{u"https://example.org/help"});
}

}  // namespace
