// A session's lines on a virtual X server (scripts/run-x11-tests.sh): the device's long line wraps
// anew when the window is narrowed and widened again and loses nothing; a triple click selects it
// whole and its text has no break where the screen wrapped it; a double click on a double-width
// line picks the word drawn under the pointer; screenshots narrow and wide.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/base/unique_fd.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/windows.hpp"
#include "platform/window/x11/display.hpp"
#include "vintrop/zentrad/tests/x11_client.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vuvurizo/module/component.hpp"
#include "vuvurizo/sessions/device_path.hpp"
#include "vuvurizo/terminal/terminal_view.hpp"
#include "vuvurizo/tests/test_activator.hpp"

namespace vuvurizo {
namespace {

using namespace std::chrono_literals;
using zentrad_tests::x11_client;

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    tess::headless::run_until_idle();
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  tess::headless::run_until_idle();
  return done();
}

TEST(TerminalLinesX11, ALongLineSurvivesANarrowWindowAndIsSelectedWhole) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
  ASSERT_TRUE(tess::x11::start());
  x11_client x;
  ASSERT_TRUE(x.connected());
  auto activator = vorn::com::details::make_value<test_activator>();
  auto module = vorn::com::details::make_value<component>(activator.get());
  ASSERT_EQ(module->initialise(nullptr, nullptr, {}, nullptr), S_OK);
  int device = -1, port = -1;
  char name[128];
  ASSERT_EQ(openpty(&device, &port, name, nullptr, nullptr), 0);
  tess::unique_fd device_side(device);
  tess::close_fd(port);
  auto node = module->tree()->get_node(u"My Computer\uFFFFSerial\uFFFFttyUSB0", true).first;
  node->set_property(properties::ids::port_number, std::make_shared<properties::PortNumber>(3));
  node->set_property(DevicePath::static_id, std::make_shared<DevicePath>(name));
  requests::publish_start_session(*activator->services, node);
  ASSERT_EQ(module->sessions()->sessions().size(), 1u);
  HWND window = module->sessions()->sessions()[0]->window();
  terminal_view* view = terminal_view::from_window(window);
  ASSERT_TRUE(view);
  SetWindowPos(window, nullptr, 40, 40, 640, 360, SWP_NOZORDER);
  ASSERT_TRUE(wait_for([&] {
    for (const auto& w : x.viewable_top_levels())
      if (w.id == tess::x11::x_window_of(window)) return true;
    return false;
  }));
  const terminal_screen& screen = view->screen();
  const int wide_columns = screen.columns();

  // One line longer than the window is wide, then a double-width line.
  std::string line = "A1";
  for (char c = 'a'; c <= 'p'; ++c) line += " " + std::string(4, c);
  line += " END1";
  const std::string output = line + "\r\n\x1b#6width double\r\n> ";
  ASSERT_EQ(::write(device_side.get(), output.data(), output.size()), static_cast<ssize_t>(output.size()));
  ASSERT_TRUE(wait_for([&] { return view->all_text().find("> ") != std::string::npos; }));
  ASSERT_GT(static_cast<int>(line.size()), wide_columns / 2);

  auto shot = [&](const char* file_name) {
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT client{};
    GetClientRect(window, &client);
    const zentrad_tests::x_window area{
        tess::x11::x_window_of(window), origin.x, origin.y, client.right, client.bottom, false};
    zentrad_tests::screen_image image;
    EXPECT_TRUE(wait_for([&] { return (image = x.capture(area)).width >= client.right; }));
    EXPECT_TRUE(x11_client::write_png(image, std::string(TESS_TEST_OUTPUT_DIR) + "/" + file_name));
  };
  // Narrower than half the line, and wide again: the whole line, in the text as in the window.
  SetWindowPos(window, nullptr, 0, 0, 260, 360, SWP_NOZORDER | SWP_NOMOVE);
  ASSERT_TRUE(wait_for([&] { return screen.columns() < wide_columns / 2; }));
  EXPECT_NE(view->all_text().find(line + "\n"), std::string::npos);
  shot("terminal_lines_x11_narrow.png");
  SetWindowPos(window, nullptr, 0, 0, 640, 360, SWP_NOZORDER | SWP_NOMOVE);
  ASSERT_TRUE(wait_for([&] { return screen.columns() == wide_columns; }));
  EXPECT_NE(view->all_text().find(line + "\n"), std::string::npos);
  shot("terminal_lines_x11_wide.png");

  // A triple click on the row the line wrapped onto selects the line whole.
  const size_t first = screen.wrapped_line(screen.cursor().line - 2).first;
  ASSERT_TRUE(screen.continues(first + 1));
  const SIZE cell = view->cell_size();
  auto at_cell = [&](size_t line_index, int pixel_x) {
    POINT point{pixel_x, static_cast<int>(line_index - screen.scrollback_size()) * cell.cy + cell.cy / 2};
    ClientToScreen(window, &point);
    x.move_pointer(point.x, point.y);
  };
  at_cell(first + 1, cell.cx);
  for (int click = 0; click < 3; ++click) x.click(1);
  EXPECT_TRUE(wait_for([&] { return view->selected_text() == line; })) << view->selected_text();

  // A double click on "double", drawn at twice the width, picks that word.
  const size_t wide_line = screen.cursor().line - 1;
  ASSERT_EQ(screen.size_of_line(wide_line), line_size::double_width);
  at_cell(wide_line, 2 * cell.cx * 8);  // "double" is in cells 6 to 11
  x.click(1);
  x.click(1);
  EXPECT_TRUE(wait_for([&] { return view->selected_text() == "double"; })) << view->selected_text();
  shot("terminal_lines_x11_selected.png");

  module->shutdown();
  device_side.reset();
  wait_for([] { return false; }, 100ms);
}

}  // namespace
}  // namespace vuvurizo
