// A terminal session end to end on a virtual X server (scripts/run-x11-tests.sh): the module's
// component opens a session on a pseudo-terminal through start_session_request, keys typed
// through XTEST reach the port, the device's echo shows in the window; screenshots light and dark.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/base/unique_fd.hpp"
#include "platform/comctl/dark_mode.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/windows.hpp"
#include "platform/window/x11/display.hpp"
#include "vintrop/zentrad/tests/x11_client.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vuvurizo/module/component.hpp"
#include "vuvurizo/sessions/device_path.hpp"
#include "vuvurizo/terminal/terminal_view.hpp"
#include "vuvurizo/tests/test_activator.hpp"

namespace vuvurizo {
namespace {

using namespace std::chrono_literals;
using vorn::com::details::com_ptr;
using zentrad_tests::x11_client;

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_h = 43, key_i = 31, key_return = 36;

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    tess::headless::run_until_idle();
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  tess::headless::run_until_idle();
  return done();
}

TEST(SessionX11, TypedKeysReachThePortAndTheEchoShowsLightAndDark) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
  ASSERT_TRUE(tess::x11::start());
  x11_client x;
  ASSERT_TRUE(x.connected());

  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    SetPreferredAppMode(dark ? PreferredAppMode::ForceDark : PreferredAppMode::ForceLight);
    auto activator = vorn::com::details::make_value<test_activator>();
    auto module = vorn::com::details::make_value<component>(activator.get());
    ASSERT_EQ(module->initialise(nullptr, nullptr, {}, nullptr), S_OK);

    int device = -1, port = -1;
    char name[128];
    ASSERT_EQ(openpty(&device, &port, name, nullptr, nullptr), 0);
    tess::unique_fd device_side(device);
    tess::close_fd(port);
    fcntl(device_side.get(), F_SETFL, O_NONBLOCK);
    auto node = module->tree()->get_node(u"My Computer\uFFFFSerial\uFFFFttyUSB0", true).first;
    node->set_property(properties::ids::port_number, std::make_shared<properties::PortNumber>(3));
    node->set_property(DevicePath::static_id, std::make_shared<DevicePath>(name));
    requests::publish_start_session(*activator->services, node);
    ASSERT_EQ(module->sessions()->sessions().size(), 1u);
    HWND window = module->sessions()->sessions()[0]->window();
    terminal_view* view = terminal_view::from_window(window);
    ASSERT_TRUE(view);
    SetWindowPos(window, nullptr, 40, 40, 640, 360, SWP_NOZORDER);
    ASSERT_TRUE(pump_until([&] {
      for (const auto& w : x.viewable_top_levels())
        if (w.id == tess::x11::x_window_of(window)) return true;
      return false;
    }));
    POINT inside{20, 20};
    ClientToScreen(window, &inside);
    x.move_pointer(inside.x, inside.y);
    SetForegroundWindow(window);
    SetFocus(window);
    ASSERT_TRUE(pump_until([&] { return GetFocus() == window; }));
    ASSERT_TRUE(pump_until([&] { return x.input_focus() == tess::x11::x_window_of(window); }));

    x.chord({key_h});
    x.chord({key_i});
    x.chord({key_return});
    std::string typed;
    ASSERT_TRUE(pump_until([&] {
      char buffer[64];
      ssize_t n = ::read(device_side.get(), buffer, sizeof buffer);
      if (n > 0) typed.append(buffer, static_cast<size_t>(n));
      return typed.size() >= 3;
    }));
    EXPECT_EQ(typed, "hi\r");
    // The device echoes and answers.
    std::string answer = "hi\r\n\x1b[32mOK\x1b[0m \xE2\x9C\x93 ready\r\n> ";
    ASSERT_EQ(::write(device_side.get(), answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    ASSERT_TRUE(pump_until([&] { return view->screen().line_text(1) == "OK \xE2\x9C\x93 ready"; }));
    EXPECT_EQ(view->screen().line_text(0), "hi");

    zentrad_tests::x_window area;
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT client{};
    GetClientRect(window, &client);
    area = {tess::x11::x_window_of(window), origin.x, origin.y, client.right, client.bottom, false};
    terminal_colors colors = dark ? dark_terminal_colors() : light_terminal_colors();
    // The echo reaches the screen: painted (the background in a corner) and some pixel of the
    // first row is not the background.
    const SIZE cell = view->cell_size();
    auto first_row_inked = [&](const zentrad_tests::screen_image& shot) {
      if (shot.width < client.right || shot.at(client.right - 5, client.bottom - 5) != colors.background)
        return false;
      for (int px = 0; px < cell.cx * 2 && px < shot.width; ++px)
        for (int py = 0; py < cell.cy && py < shot.height; ++py)
          if (shot.at(px, py) != colors.background) return true;
      return false;
    };
    zentrad_tests::screen_image image;
    EXPECT_TRUE(pump_until([&] { return first_row_inked(image = x.capture(area)); }));
    ASSERT_GT(image.width, 0);
    EXPECT_EQ(image.at(client.right - 5, client.bottom - 5), colors.background);
    std::string file =
        std::string(TESS_TEST_OUTPUT_DIR) + (dark ? "/session_x11_dark.png" : "/session_x11_light.png");
    EXPECT_TRUE(x11_client::write_png(image, file)) << file;

    module->shutdown();
    EXPECT_FALSE(IsWindow(window));
    device_side.reset();
    pump_until([] { return false; }, 100ms);
  }
  SetPreferredAppMode(PreferredAppMode::Default);
}

}  // namespace
}  // namespace vuvurizo
