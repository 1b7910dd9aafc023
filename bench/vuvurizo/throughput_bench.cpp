// Bytes per second of a 10 MB burst: libvterm alone (its screen, no scrollback kept; and with a
// scrollback callback that keeps nothing) beside the
// whole path a session takes (pseudo-terminal, the port's thread, the view's inbox and queue,
// the terminal screen with our scrollback), on the same bytes.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>
#include <vterm.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/base/unique_fd.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/windows.hpp"
#include "vuvurizo/serial/serial_port.hpp"
#include "vuvurizo/terminal/terminal_view.hpp"

namespace {

const std::string& burst() {
  static const std::string bytes = [] {
    std::string out;
    out.reserve(10 << 20);
    for (int line = 0; out.size() < (10u << 20); ++line)
      out +=
          "[" + std::to_string(line) + "] sensor 3: temperature 21.5 C, humidity 40 % \x1b[32mOK\x1b[0m\r\n";
    out.resize(10 << 20);
    return out;
  }();
  return bytes;
}

void libvterm_alone(benchmark::State& state) {
  const std::string& bytes = burst();
  for (auto _ : state) {
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (size_t at = 0; at < bytes.size(); at += 65536)
      vterm_input_write(vt, bytes.data() + at, std::min<size_t>(65536, bytes.size() - at));
    vterm_screen_flush_damage(screen);
    vterm_free(vt);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(libvterm_alone)->Unit(benchmark::kMillisecond)->UseRealTime();

// libvterm handing every line that scrolls off to a callback that keeps nothing: the part of
// keeping a scrollback that libvterm itself does.
void libvterm_with_scrollback_callback(benchmark::State& state) {
  const std::string& bytes = burst();
  static const VTermScreenCallbacks callbacks = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = nullptr,
      .bell = nullptr,
      .resize = nullptr,
      .sb_pushline = [](int, const VTermScreenCell*, void*) { return 1; },
      .sb_popline = nullptr,
  };
  for (auto _ : state) {
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_set_callbacks(screen, &callbacks, nullptr);
    vterm_screen_reset(screen, 1);
    for (size_t at = 0; at < bytes.size(); at += 65536)
      vterm_input_write(vt, bytes.data() + at, std::min<size_t>(65536, bytes.size() - at));
    vterm_screen_flush_damage(screen);
    vterm_free(vt);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(libvterm_with_scrollback_callback)->Unit(benchmark::kMillisecond)->UseRealTime();

void session_into_view(benchmark::State& state) {
  const std::string& bytes = burst();
  for (auto _ : state) {
    int device_side = -1, port_fd = -1;
    char name[128];
    openpty(&device_side, &port_fd, name, nullptr, nullptr);
    const tess::unique_fd device_owner(device_side);
    tess::close_fd(port_fd);  // the port is opened by its path
    HWND hwnd = vuvurizo::terminal_view::create(nullptr, {});
    auto* view = vuvurizo::terminal_view::from_window(hwnd);
    auto inbox = view->inbox();
    vuvurizo::port_events events{[inbox](std::span<const uint8_t> b) { return inbox->receive(b); }, {}};
    auto port =
        std::get<std::unique_ptr<vuvurizo::serial_port>>(vuvurizo::serial_port::open(name, {}, events));
    inbox->on_room([p = port.get()] { p->resume_reading(); });
    std::thread device([&] {
      for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(device_side, bytes.data() + done, std::min<size_t>(65536, bytes.size() - done));
        if (n > 0) done += static_cast<size_t>(n);
      }
    });
    while (view->bytes_fed() < bytes.size()) {
      tess::headless::run_until_idle();
      if (view->bytes_fed() < bytes.size()) std::this_thread::yield();
    }
    device.join();
    inbox->on_room({});
    port.reset();
    DestroyWindow(hwnd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(session_into_view)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {
void terminal_screen_alone(benchmark::State& state) {
  const std::string& bytes = burst();
  for (auto _ : state) {
    vuvurizo::terminal_screen screen(24, 80, {});
    for (size_t at = 0; at < bytes.size(); at += 65536)
      screen.feed(std::string_view(bytes.data() + at, std::min<size_t>(65536, bytes.size() - at)));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(terminal_screen_alone)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

namespace {
// The pseudo-terminal and the port's thread alone: what the session path cannot beat.
void port_alone(benchmark::State& state) {
  const std::string& bytes = burst();
  for (auto _ : state) {
    int device_side = -1, port_fd = -1;
    char name[128];
    openpty(&device_side, &port_fd, name, nullptr, nullptr);
    const tess::unique_fd device_owner(device_side);
    tess::close_fd(port_fd);  // the port is opened by its path
    std::atomic<size_t> received{0};
    vuvurizo::port_events events{[&](std::span<const uint8_t> b) {
                                   received += b.size();
                                   return true;
                                 },
                                 {}};
    auto port =
        std::get<std::unique_ptr<vuvurizo::serial_port>>(vuvurizo::serial_port::open(name, {}, events));
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = ::write(device_side, bytes.data() + done, std::min<size_t>(65536, bytes.size() - done));
      if (n > 0) done += static_cast<size_t>(n);
    }
    while (received < bytes.size()) std::this_thread::yield();
    port.reset();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(port_alone)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
