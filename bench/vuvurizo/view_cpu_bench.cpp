// The CPU a terminal view costs while a device prints slowly, beside xterm on the same output in
// one run, both on the X display of $DISPLAY (scripts/run-x11-tests.sh style: a virtual server
// will do): five 60-character coloured lines a second, and coloured lines at 10 KB/s. Our side is
// the whole path a session takes (a pseudo-terminal read by the port's thread, the view on its
// window's message loop, painted on X11) in this process, its CPU over the run less the device's
// writer thread; xterm's is its process's CPU (from /proc) while `cat` copies the same bytes from
// a pipe into its terminal. Counters: `view_percent` and `xterm_percent` of one core, `ratio`.
// The run lasts TESS_BENCH_SECONDS (10) a case and side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/base/thread.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "platform/window/x11/display.hpp"
#include "vuvurizo/serial/serial_port.hpp"
#include "vuvurizo/terminal/terminal_view.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

enum pace : int64_t { five_lines_a_second, ten_kb_a_second };

std::chrono::seconds run_time() {
  const char* value = std::getenv("TESS_BENCH_SECONDS");
  return std::chrono::seconds(value && std::atoi(value) > 0 ? std::atoi(value) : 10);
}

// Line `n`: 60 characters shown, in four colours.
std::string line(unsigned n) {
  char text[160];
  std::snprintf(
      text, sizeof text,
      "\x1b[32m12:%02u:%02u.%03u\x1b[0m \x1b[1;34mINFO\x1b[0m \x1b[33msensor-%02u\x1b[0m reading %08u "
      "status: nominal\r\n",
      (n / 60) % 60, n % 60, (n * 7) % 1000, n % 16, n * 2654435761u % 100000000u);
  return text;
}

double seconds_of(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Writes lines to `fd` at the pace until `until`; answers the CPU seconds the writing took.
double write_paced(int fd, pace p, steady::time_point until) {
  const double cpu = seconds_of(CLOCK_THREAD_CPUTIME_ID);
  const auto start = steady::now();
  size_t written = 0;
  unsigned n = 0;
  for (auto tick = start; tick < until;) {
    const double elapsed = std::chrono::duration<double>(steady::now() - start).count();
    std::string bytes;
    if (p == five_lines_a_second)
      while (n < unsigned(std::floor(elapsed * 5)) + 1) bytes += line(n++);
    else
      while (double(written + bytes.size()) < elapsed * 10240) bytes += line(n++);
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t k = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (k <= 0) break;
      done += size_t(k);
    }
    written += bytes.size();
    tick += p == five_lines_a_second ? 200ms : 20ms;
    std::this_thread::sleep_until(tick);
  }
  return seconds_of(CLOCK_THREAD_CPUTIME_ID) - cpu;
}

// Our view on the display, 80 × 24 cells, fed through a port: percent of a core.
double view_percent(pace p) {
  HWND hwnd = vuvurizo::terminal_view::create(nullptr, {});
  auto* view = vuvurizo::terminal_view::from_window(hwnd);
  RECT window{}, client{};
  GetWindowRect(hwnd, &window);
  GetClientRect(hwnd, &client);
  SetWindowPos(hwnd, nullptr, 40, 40, 80 * view->cell_size().cx + (window.right - window.left) - client.right,
               24 * view->cell_size().cy + (window.bottom - window.top) - client.bottom, SWP_NOZORDER);
  ShowWindow(hwnd, SW_SHOW);
  int device_side = -1, port_fd = -1;
  char name[128];
  openpty(&device_side, &port_fd, name, nullptr, nullptr);
  tess::close_fd(port_fd);
  auto inbox = view->inbox();
  vuvurizo::port_events events{[inbox](std::span<const uint8_t> b) { return inbox->receive(b); }, {}};
  auto port = std::get<std::unique_ptr<vuvurizo::serial_port>>(vuvurizo::serial_port::open(name, {}, events));
  inbox->on_room([p = port.get()] { p->resume_reading(); });
  const DWORD window_thread = GetCurrentThreadId();
  std::atomic<double> writer_cpu{0};
  double cpu_at_start = 0;
  std::atomic<bool> measuring{false};
  std::thread device([&] {
    // A second to settle (the window maps and paints), then the measured run.
    write_paced(device_side, p, steady::now() + 1s);
    measuring = true;
    PostThreadMessageW(window_thread, WM_NULL, 0, 0);
    writer_cpu = write_paced(device_side, p, steady::now() + run_time());
    PostThreadMessageW(window_thread, WM_QUIT, 0, 0);
  });
  MSG msg;
  auto started = steady::now();
  bool counting = false;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!counting && measuring) {
      counting = true;
      cpu_at_start = seconds_of(CLOCK_PROCESS_CPUTIME_ID);
      started = steady::now();
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  const double cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID) - cpu_at_start - writer_cpu;
  const double wall = std::chrono::duration<double>(steady::now() - started).count();
  device.join();
  inbox->on_room({});
  port.reset();
  tess::close_fd(device_side);
  DestroyWindow(hwnd);
  return 100 * cpu / wall;
}

// The user and system CPU seconds of process `pid` so far.
double process_cpu(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  return ticks / double(sysconf(_SC_CLK_TCK));
}

// xterm of 80 × 24 with `cat` copying a pipe into it: percent of a core, or -1.
double xterm_percent(pace p) {
  const std::string fifo = "/tmp/tess_view_cpu_" + std::to_string(getpid());
  if (mkfifo(fifo.c_str(), 0600) != 0) return -1;
  const std::string command = "exec cat " + fifo;
  const char* argv[] = {"xterm", "-geometry", "80x24+40+40", "-e", "sh", "-c", command.c_str(), nullptr};
  pid_t xterm = 0;
  if (posix_spawnp(&xterm, "xterm", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    unlink(fifo.c_str());
    return -1;
  }
  tess::unique_fd pipe(open(fifo.c_str(), O_WRONLY | O_CLOEXEC));  // once cat reads it
  double percent = -1;
  if (pipe) {
    write_paced(pipe.get(), p, steady::now() + 1s);
    const double cpu = process_cpu(xterm);
    const auto started = steady::now();
    write_paced(pipe.get(), p, started + run_time());
    const double wall = std::chrono::duration<double>(steady::now() - started).count();
    percent = 100 * (process_cpu(xterm) - cpu) / wall;
    pipe.reset();
  }
  kill(xterm, SIGTERM);
  waitpid(xterm, nullptr, 0);
  unlink(fifo.c_str());
  return percent;
}

void output_cpu_beside_xterm(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0' || !tess::x11::start()) {
    state.SkipWithError("no X display");
    return;
  }
  const auto p = static_cast<pace>(state.range(0));
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours = view_percent(p);
    theirs = xterm_percent(p);
    state.SetIterationTime(std::chrono::duration<double>(run_time()).count());
  }
  if (theirs < 0) {
    state.SkipWithError("xterm did not run");
    return;
  }
  state.SetLabel(p == five_lines_a_second ? "5 lines/s" : "10 KB/s");
  state.counters["view_percent"] = ours;
  state.counters["xterm_percent"] = theirs;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(output_cpu_beside_xterm)
    ->Arg(five_lines_a_second)
    ->Arg(ten_kb_a_second)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
