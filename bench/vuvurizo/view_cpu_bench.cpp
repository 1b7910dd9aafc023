// The CPU a session's whole path costs while devices print, beside xterm on the same output in one
// run, both on the X display of $DISPLAY (a virtual server will do). Paces: 1, 5 and 50 coloured
// lines of about 100 bytes a second, each written on its own as a device prints it, and such lines
// at 10 and 100 KB/s, written every 20 ms as a USB adapter hands them on; one session or four, of 80 × 24
// cells or the whole screen (four sessions share it in quarters). Our side is the whole path in this process:
// pseudo-terminals read by the ports' threads, the views on the window's message loop, painted on X11; its
// CPU is that of all its threads less the device's writer thread. xterm's is that of its processes while
// `cat` copies the same bytes from a pipe into each terminal. The X server's CPU over each side's
// run is counted apart. Counters: `ours_pct`, `xterm_pct` and `ratio` (of one core); `x_ours_pct`,
// `x_xterm_pct` and `ratio_with_x` (each side with the server's share); `ours_switches_per_line`
// and `xterm_switches_per_line` (context switches of the process, the writer's left out). Each
// side runs for TESS_BENCH_SECONDS (10) a case, and for at least 30 lines, in two halves, ours,
// xterm, xterm, ours, so that the machine's other work, as it comes and goes, weighs on both sides
// alike; each half after three seconds to settle. Print the load with it.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

struct pace {
  const char* name;
  double lines_per_second;  // or, when 0,
  double bytes_per_second;
};
constexpr std::array<pace, 5> paces = {{{"1 line/s", 1, 0},
                                        {"5 lines/s", 5, 0},
                                        {"50 lines/s", 50, 0},
                                        {"10 KB/s", 0, 10240},
                                        {"100 KB/s", 0, 102400}}};
enum layout : int64_t { cells_80x24, whole_screen };

// Before the timed run: the first paints, fonts and the first glyph of each character are start-up
// work, not output.
constexpr std::chrono::seconds settle{3};

// At the slow paces the run lasts for at least 30 lines: with fewer, one line that costs more
// than the others moves the figure too far.
std::chrono::seconds run_time(const pace& p) {
  const char* value = std::getenv("TESS_BENCH_SECONDS");
  const int asked = value && std::atoi(value) > 0 ? std::atoi(value) : 10;
  const int lines = p.lines_per_second > 0 ? int(std::ceil(30 / p.lines_per_second)) : 0;
  return std::chrono::seconds(std::max(asked, lines));
}

// Line `n`: 60 characters shown, in four colours; about 100 bytes.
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

// The device's writer: from `start` on, each line at its time into every descriptor, until
// `until`. Answers its thread's CPU seconds and context switches since `measured` (its own
// share of the process's), and counts the lines written after `measured`.
struct writer_share {
  double cpu = 0;
  long switches = 0;
};
long thread_switches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}
void write_paced(const std::vector<int>& fds, const pace& p, steady::time_point start,
                 steady::time_point until, unsigned& n, size_t& written) {
  for (;;) {
    // By the line, or what is due every 20 ms.
    const double due = p.lines_per_second > 0 ? double(n) / p.lines_per_second
                                              : std::ceil(double(written) / p.bytes_per_second / 0.02) * 0.02;
    const auto at = start + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(due));
    if (at >= until) return;
    std::this_thread::sleep_until(at);
    std::string bytes = line(n++);
    while (p.lines_per_second == 0 && double(written + bytes.size()) < (due + 0.02) * p.bytes_per_second)
      bytes += line(n++);
    for (int fd : fds)
      for (size_t done = 0; done < bytes.size();) {
        const ssize_t k = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (k <= 0) break;
        done += size_t(k);
      }
    written += bytes.size();
  }
}

// The CPU seconds of every thread of process `pid` so far (the scheduler's count, in nanoseconds).
double process_cpu(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double seconds = 0;
  if (DIR* dir = opendir(tasks.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
      double nanoseconds = 0;
      if (schedstat >> nanoseconds) seconds += nanoseconds * 1e-9;
    }
    closedir(dir);
  }
  return seconds;
}
long switches_in(const std::string& status_file) {
  std::ifstream status(status_file);
  std::string key;
  long total = 0, value = 0;
  while (status >> key) {
    if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
      status >> value;
      total += value;
    }
  }
  return total;
}
// Of every thread of process `pid`.
long process_switches(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  long total = 0;
  if (DIR* dir = opendir(tasks.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') total += switches_in(tasks + "/" + entry->d_name + "/status");
    closedir(dir);
  }
  return total;
}

// The X server's process (the peer of a local connection), or 0; the screen's size.
struct x_server {
  pid_t pid = 0;
  int width = 0, height = 0;
};
x_server find_x_server() {
  x_server found;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return found;
  }
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(xcb_get_file_descriptor(c), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
    found.pid = peer.pid;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  found.width = screen->width_in_pixels;
  found.height = screen->height_in_pixels;
  xcb_disconnect(c);
  return found;
}

// What one side cost over its measured runs, added up.
struct side_result {
  bool ran = false;
  double cpu = 0;    // seconds
  double x_cpu = 0;  // the X server's over the same time
  double wall = 0;
  long switches = 0;
  unsigned lines = 0;  // into all sessions

  side_result& operator+=(const side_result& other) {
    cpu += other.cpu;
    x_cpu += other.x_cpu;
    wall += other.wall;
    switches += other.switches;
    lines += other.lines;
    return *this;
  }
  double percent() const { return wall > 0 ? 100 * cpu / wall : 0; }  // of one core
  double x_percent() const { return wall > 0 ? 100 * x_cpu / wall : 0; }
  double switches_per_line() const { return double(switches) / double(std::max(1u, lines)); }
};

// Where session `i` of `count` goes, in pixels: `small` (80 × 24 cells) tiled, or the screen in
// quarters.
RECT place(layout l, int i, int count, SIZE small, const x_server& x) {
  if (l == cells_80x24) {
    const int left = 20 + (i % 2) * (small.cx + 40), top = 20 + (i / 2) * (small.cy + 60);
    return {left, top, left + small.cx, top + small.cy};
  }
  if (count == 1) return {0, 0, x.width, x.height};
  const int w = x.width / 2, h = x.height / 2;
  return {(i % 2) * w, (i / 2) * h, (i % 2 + 1) * w, (i / 2 + 1) * h};
}

// `count` views fed through ports from pseudo-terminals, measured for `measured`.
side_result ours(const pace& p, layout l, int count, const x_server& x, steady::duration measured) {
  struct session {
    HWND hwnd;
    std::unique_ptr<vuvurizo::serial_port> port;
    std::shared_ptr<vuvurizo::terminal_inbox> inbox;
  };
  std::vector<session> sessions;
  std::vector<int> devices;
  for (int i = 0; i < count; ++i) {
    HWND hwnd = vuvurizo::terminal_view::create(nullptr, {});
    auto* view = vuvurizo::terminal_view::from_window(hwnd);
    RECT window{}, client{};
    GetWindowRect(hwnd, &window);
    GetClientRect(hwnd, &client);
    const SIZE frame{(window.right - window.left) - client.right,
                     (window.bottom - window.top) - client.bottom};
    const SIZE text{80 * view->cell_size().cx + frame.cx, 24 * view->cell_size().cy + frame.cy};
    const RECT at = place(l, i, count, text, x);
    SetWindowPos(hwnd, nullptr, at.left, at.top, at.right - at.left, at.bottom - at.top, SWP_NOZORDER);
    ShowWindow(hwnd, SW_SHOW);
    int device_side = -1, port_fd = -1;
    char name[128];
    openpty(&device_side, &port_fd, name, nullptr, nullptr);
    tess::close_fd(port_fd);
    auto inbox = view->inbox();
    vuvurizo::port_events events{[inbox](std::span<const uint8_t> b) { return inbox->receive(b); }, {}};
    auto port =
        std::get<std::unique_ptr<vuvurizo::serial_port>>(vuvurizo::serial_port::open(name, {}, events));
    inbox->on_room([q = port.get()] { q->resume_reading(); });
    sessions.push_back({hwnd, std::move(port), inbox});
    devices.push_back(device_side);
  }
  const DWORD window_thread = GetCurrentThreadId();
  std::atomic<bool> measuring{false};
  writer_share writer;
  unsigned lines_measured = 0;
  std::thread device([&] {
    unsigned n = 0;
    size_t written = 0;
    const auto start = steady::now();
    write_paced(devices, p, start, start + settle, n, written);
    const double cpu = seconds_of(CLOCK_THREAD_CPUTIME_ID);
    const long switches = thread_switches();
    const unsigned first = n;
    measuring = true;
    PostThreadMessageW(window_thread, WM_NULL, 0, 0);
    write_paced(devices, p, start, start + settle + measured, n, written);
    writer = {seconds_of(CLOCK_THREAD_CPUTIME_ID) - cpu, thread_switches() - switches};
    lines_measured = n - first;
    PostThreadMessageW(window_thread, WM_QUIT, 0, 0);
  });
  MSG msg;
  bool counting = false;
  double cpu = 0, x_cpu = 0;
  long switches = 0;
  auto started = steady::now();
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!counting && measuring) {
      counting = true;
      // Our CPU last: reading the others' counters is the benchmark's work, not the session's.
      x_cpu = process_cpu(x.pid);
      switches = process_switches(getpid());
      cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID);
      started = steady::now();
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  device.join();
  const double wall = std::chrono::duration<double>(steady::now() - started).count();
  side_result result;
  result.ran = true;
  result.cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID) - cpu - writer.cpu;
  result.x_cpu = process_cpu(x.pid) - x_cpu;
  result.wall = wall;
  result.switches = process_switches(getpid()) - switches - writer.switches;
  result.lines = lines_measured * unsigned(count);
  for (auto& s : sessions) {
    s.inbox->on_room({});
    s.port.reset();
    DestroyWindow(s.hwnd);
  }
  for (int fd : devices) tess::close_fd(fd);
  return result;
}

// The writing end of `fifo` once `cat` in xterm `pid` reads it; none when the xterm ends first or
// takes over 30 seconds.
tess::unique_fd open_when_read(const std::string& fifo, pid_t pid) {
  const auto deadline = steady::now() + 30s;
  while (steady::now() < deadline && waitpid(pid, nullptr, WNOHANG) == 0) {
    tess::unique_fd fd(open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd) {
      fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO) break;
    std::this_thread::sleep_for(20ms);
  }
  return {};
}

// Ends xterm `pid`, killed when it has not ended two seconds after it was asked to (its handler
// of the request can hang).
void end_xterm(pid_t pid) {
  kill(pid, SIGTERM);
  const auto deadline = steady::now() + 2s;
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (steady::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
}

// `count` xterms with `cat` copying a pipe into each, measured for `measured`; not `ran` when an
// xterm did not start.
side_result xterms(const pace& p, layout l, int count, const x_server& x, steady::duration measured) {
  constexpr SIZE font{6, 13};  // xterm's default font, "fixed"
  std::vector<pid_t> pids;
  std::vector<std::string> fifos;
  std::vector<tess::unique_fd> pipes;
  side_result result;
  bool started = true;
  for (int i = 0; i < count && started; ++i) {
    const std::string fifo = "/tmp/tess_view_cpu_" + std::to_string(getpid()) + "_" + std::to_string(i);
    if (mkfifo(fifo.c_str(), 0600) != 0) break;
    fifos.push_back(fifo);
    const RECT at = place(l, i, count, {80 * font.cx, 24 * font.cy}, x);
    const std::string geometry = std::to_string((at.right - at.left) / font.cx) + "x" +
                                 std::to_string((at.bottom - at.top) / font.cy) + "+" +
                                 std::to_string(at.left) + "+" + std::to_string(at.top);
    const std::string command = "exec cat " + fifo;
    const char* argv[] = {"xterm", "-fn", "fixed", "-geometry",     geometry.c_str(),
                          "-e",    "sh",  "-c",    command.c_str(), nullptr};
    pid_t pid = 0;
    started = posix_spawnp(&pid, "xterm", nullptr, nullptr, const_cast<char**>(argv), environ) == 0;
    if (!started) break;
    pids.push_back(pid);
    pipes.push_back(open_when_read(fifo, pid));
    started = bool(pipes.back());
  }
  if (started && int(pipes.size()) == count) {
    std::vector<int> fds;
    for (auto& pipe : pipes) fds.push_back(pipe.get());
    unsigned n = 0;
    size_t written = 0;
    const auto start = steady::now();
    write_paced(fds, p, start, start + settle, n, written);
    double cpu = 0;
    long switches = 0;
    for (pid_t pid : pids) {
      cpu += process_cpu(pid);
      switches += process_switches(pid);
    }
    const double x_cpu = process_cpu(x.pid);
    const unsigned first = n;
    const auto from = steady::now();
    write_paced(fds, p, start, start + settle + measured, n, written);
    const double wall = std::chrono::duration<double>(steady::now() - from).count();
    double cpu_after = 0;
    long switches_after = 0;
    for (pid_t pid : pids) {
      cpu_after += process_cpu(pid);
      switches_after += process_switches(pid);
    }
    result.ran = true;
    result.cpu = cpu_after - cpu;
    result.x_cpu = process_cpu(x.pid) - x_cpu;
    result.wall = wall;
    result.switches = switches_after - switches;
    result.lines = (n - first) * unsigned(count);
  }
  pipes.clear();
  for (pid_t pid : pids) end_xterm(pid);
  for (const auto& fifo : fifos) unlink(fifo.c_str());
  return result;
}

void output_cpu_beside_xterm(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0' || !tess::x11::start()) {
    state.SkipWithError("no X display");
    return;
  }
  const x_server x = find_x_server();
  const pace& p = paces[size_t(state.range(0))];
  const auto l = static_cast<layout>(state.range(1));
  const int count = int(state.range(2));
  const steady::duration half = run_time(p) / 2;
  side_result mine, theirs;
  bool xterm_ran = true;
  auto xterm_half = [&] {
    const side_result half_run = xterms(p, l, count, x, half);
    xterm_ran &= half_run.ran;
    theirs += half_run;
  };
  for (auto _ : state) {
    mine += ours(p, l, count, x, half);
    xterm_half();
    xterm_half();
    mine += ours(p, l, count, x, half);
    state.SetIterationTime(std::chrono::duration<double>(run_time(p)).count());
  }
  if (!xterm_ran) {
    state.SkipWithError("xterm did not run");
    return;
  }
  state.SetLabel(std::string(p.name) + (l == cells_80x24 ? ", 80x24" : ", whole screen") +
                 (count == 1 ? ", 1 session" : ", 4 sessions"));
  state.counters["ours_pct"] = mine.percent();
  state.counters["xterm_pct"] = theirs.percent();
  state.counters["ratio"] = theirs.percent() > 0 ? mine.percent() / theirs.percent() : 0;
  state.counters["x_ours_pct"] = mine.x_percent();
  state.counters["x_xterm_pct"] = theirs.x_percent();
  const double with_x = theirs.percent() + theirs.x_percent();
  state.counters["ratio_with_x"] = with_x > 0 ? (mine.percent() + mine.x_percent()) / with_x : 0;
  state.counters["ours_switches_per_line"] = mine.switches_per_line();
  state.counters["xterm_switches_per_line"] = theirs.switches_per_line();
}
BENCHMARK(output_cpu_beside_xterm)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {cells_80x24, whole_screen}, {1, 4}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
