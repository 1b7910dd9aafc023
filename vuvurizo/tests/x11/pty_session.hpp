// A terminal session of the module on a pseudo-terminal, for the tests on a virtual X server: the
// device's side of the pseudo-terminal reads what the view sends and writes what it shows; the
// view's picture as the display shows it.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/unique_fd.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/windows.hpp"
#include "platform/window/x11/display.hpp"
#include "vintrop/zentrad/tests/x11_client.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vuvurizo/module/component.hpp"
#include "vuvurizo/sessions/device_path.hpp"
#include "vuvurizo/terminal/terminal_view.hpp"
#include "vuvurizo/tests/test_activator.hpp"

namespace vuvurizo {

// Runs the thread's messages until `done` holds, at most `limit`.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    tess::headless::run_until_idle();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  tess::headless::run_until_idle();
  return done();
}

// The module with a session on a pseudo-terminal; `device` is the device's side (not blocking).
struct pty_session {
  vorn::com::details::com_ptr<test_activator> activator = vorn::com::details::make_value<test_activator>();
  vorn::com::details::com_ptr<vorn::com::details::value<component>> module =
      vorn::com::details::make_value<component>(activator.get());
  tess::unique_fd device;
  HWND window = nullptr;

  // Whether the session opened; its window at (40, 40), 640 × 360.
  bool open() {
    if (module->initialise(nullptr, nullptr, {}, nullptr) != S_OK) return false;
    int device_fd = -1, port_fd = -1;
    char name[128];
    if (openpty(&device_fd, &port_fd, name, nullptr, nullptr) != 0) return false;
    device = tess::unique_fd(device_fd);
    tess::close_fd(port_fd);
    fcntl(device.get(), F_SETFL, O_NONBLOCK);
    auto node = module->tree()->get_node(u"My Computer\uFFFFSerial\uFFFFttyUSB0", true).first;
    node->set_property(properties::ids::port_number, std::make_shared<properties::PortNumber>(3));
    node->set_property(DevicePath::static_id, std::make_shared<DevicePath>(name));
    requests::publish_start_session(*activator->services, node);
    if (module->sessions()->sessions().size() != 1u) return false;
    window = module->sessions()->sessions()[0]->window();
    SetWindowPos(window, nullptr, 40, 40, 640, 360, SWP_NOZORDER);
    return true;
  }

  // Appends what the view sent to `typed` until it holds `size` bytes or ends with `end` (when
  // not NUL), at most five seconds.
  bool read_until(std::string& typed, std::size_t size, char end = '\0') {
    return pump_until([&] {
      char buffer[64];
      ssize_t n = ::read(device.get(), buffer, sizeof buffer);
      if (n > 0) typed.append(buffer, static_cast<size_t>(n));
      return typed.size() >= size || (end != '\0' && !typed.empty() && typed.back() == end);
    });
  }
};

// The view's client area on the screen into `image`; false unless its first cell shows ink.
inline bool capture_inked(zentrad_tests::x11_client& x, HWND window, zentrad_tests::screen_image& image) {
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  RECT client{};
  GetClientRect(window, &client);
  const SIZE cell = terminal_view::from_window(window)->cell_size();
  return pump_until([&] {  // painted: some pixel of the first cell differs from a far corner
    image =
        x.capture({tess::x11::x_window_of(window), origin.x, origin.y, client.right, client.bottom, false});
    if (image.width < client.right || image.height < client.bottom) return false;
    for (int py = 0; py < cell.cy; ++py)
      for (int px = 0; px < cell.cx; ++px)
        if (image.at(px, py) != image.at(client.right - 5, client.bottom - 5)) return true;
    return false;
  });
}

}  // namespace vuvurizo
