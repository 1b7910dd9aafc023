// The CPU a session's whole path costs while devices print, beside xterm on the same output in one
// run, both on the X display of $DISPLAY (a virtual server will do). Paces: 1, 5 and 50 coloured
// lines a second, each written on its own as a device prints it, and such lines at 10 and 100
// KB/s, written every 20 ms as a USB adapter hands them on. The lines: a log line of about 100
// bytes in four looks, or mixed text in many colours and attributes (`mixed_line`). One session or four, of
// 80 × 24 cells or the whole screen (four sessions share it in quarters). Our side is the whole path in this
// process: pseudo-terminals read by the ports' threads, the views on the window's message loop, painted on
// X11. Its own CPU is that of all its threads but the device's writer and the ports' readers (the window
// thread, the X reader, the pools); the readers' is counted apart. xterm draws the same face (DejaVu
// Sans Mono) at the view's cell height, sized to the same cells; its CPU is that of its process
// while `cat` copies the same bytes from a pipe into each terminal. The X server's CPU over each
// side's run is counted apart. Counters: `ours_pct`, `readers_pct`, `xterm_pct` and `ratio` (ours
// over xterm's, of one core); `x_ours_pct`, `x_xterm_pct` and `ratio_with_x` (each side with the
// server's share); `ours_switches_per_line` and `xterm_switches_per_line` (context switches of the
// process, the writer's and the readers' left out). Each side runs for TESS_BENCH_SECONDS (10) a
// case, and for at least 30 lines, in two halves, ours, xterm, xterm, ours, so that the machine's
// other work, as it comes and goes, weighs on both sides alike; each half after three seconds to
// settle. Print the load with it.
// zentrad_output_cpu_beside_xterm runs zentrad itself (its folder as the build lays it out, with
// the Devices pane and the sessions module) under umockdev's preload, on a USB serial adapter the
// testbed fakes: its main window over the whole screen, a session opened with a double-click on
// the port, and xterm given the session's columns and rows as its answer to a cursor report tells
// them. Its own threads are all but the one the session starts, the port's reader. It runs with the
// Devices pane shown, whose icon of the running session animates twice a second, and with the pane
// closed once the session runs: the output's own cost.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <umockdev.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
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

// Log line `n`: 60 characters shown, in four colours; about 100 bytes.
std::string log_line(unsigned n) {
  char text[160];
  std::snprintf(
      text, sizeof text,
      "\x1b[32m12:%02u:%02u.%03u\x1b[0m \x1b[1;34mINFO\x1b[0m \x1b[33msensor-%02u\x1b[0m reading %08u "
      "status: nominal\r\n",
      (n / 60) % 60, n % 60, (n * 7) % 1000, n % 16, n * 2654435761u % 100000000u);
  return text;
}

// Line `n` of mixed device text: 3 to 30 words, each in a look of its own (one of the 16 colours
// or one of a device's sixteen of the 256, on a background now and then, bold, underlined or
// reversed now and then) and now and then in CJK; the longer lines are wider than the view.
// About 300 bytes.
std::string mixed_line(unsigned n) {
  static constexpr const char* words[] = {
      "sensor",  "reading", "status", "nominal", "0x3F2A", "temp",  "=",    "21.5C",       "ok",   "retry",
      "WARN",    "ERROR",   "link",   "up",      "down",   "3.31V", "crc",  "frame",       "[12]", "ack",
      "timeout", "buffer",  "flush",  "rx:",     "tx:",    "1024",  "idle", "calibrating", "done", "->"};
  static constexpr const char* cjk[] = {"温度", "正常", "接続中", "エラー", "전압", "数据"};
  static constexpr int palette[] = {196, 202, 208, 214, 220, 226, 46, 51, 39, 27, 93, 201, 244, 250, 130, 22};
  static constexpr int backgrounds[] = {236, 52, 17, 22};
  std::minstd_rand random(n * 2654435761u + 1);
  auto pick = [&](unsigned count) { return unsigned(random() % count); };
  std::string text;
  const unsigned count = 3 + pick(28);
  for (unsigned w = 0; w < count; ++w) {
    std::string sgr = "0";
    switch (pick(6)) {
      case 0:
        sgr += ";" + std::to_string(30 + pick(8));
        break;
      case 1:
        sgr += ";" + std::to_string(90 + pick(8));
        break;
      case 2:
        sgr += ";38;5;" + std::to_string(palette[pick(std::size(palette))]);
        break;
      case 3:
        sgr += ";" + std::to_string(30 + pick(8)) + ";" + std::to_string(40 + pick(8));
        break;
      case 4:
        sgr += ";38;5;" + std::to_string(palette[pick(std::size(palette))]) + ";48;5;" +
               std::to_string(backgrounds[pick(std::size(backgrounds))]);
        break;
      default:
        break;  // the default colours
    }
    if (pick(5) == 0) sgr += ";1";
    if (pick(8) == 0) sgr += ";4";
    if (pick(10) == 0) sgr += ";7";
    const char* word = pick(12) == 0 ? cjk[pick(std::size(cjk))] : words[pick(std::size(words))];
    text += "\x1b[" + sgr + "m" + word + "\x1b[0m ";
  }
  return text + "\r\n";
}

// What the device prints: the log line or the mixed text.
enum text_kind : int64_t { log_lines, mixed_text };
std::string line(text_kind text, unsigned n) { return text == log_lines ? log_line(n) : mixed_line(n); }

double seconds_of(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A thread's CPU seconds and context switches, its share of the process's.
struct thread_share {
  double cpu = 0;
  long switches = 0;
};
long thread_switches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}
// The device's writer: from `start` on, each line at its time into every descriptor, until
// `until`; counts the lines and bytes written.
void write_paced(const std::vector<int>& fds, const pace& p, text_kind text, steady::time_point start,
                 steady::time_point until, unsigned& n, size_t& written) {
  for (;;) {
    // By the line, or what is due every 20 ms.
    const double due = p.lines_per_second > 0 ? double(n) / p.lines_per_second
                                              : std::ceil(double(written) / p.bytes_per_second / 0.02) * 0.02;
    const auto at = start + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(due));
    if (at >= until) return;
    std::this_thread::sleep_until(at);
    std::string bytes = line(text, n++);
    while (p.lines_per_second == 0 && double(written + bytes.size()) < (due + 0.02) * p.bytes_per_second)
      bytes += line(text, n++);
    for (int fd : fds)
      for (size_t done = 0; done < bytes.size();) {
        const ssize_t k = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (k <= 0) break;
        done += size_t(k);
      }
    written += bytes.size();
  }
}

// The CPU seconds of a thread so far (the scheduler's count, in nanoseconds), from its folder in
// /proc.
double task_cpu(const std::string& task) {
  std::ifstream schedstat(task + "/schedstat");
  double nanoseconds = 0;
  return schedstat >> nanoseconds ? nanoseconds * 1e-9 : 0;
}
// Of every thread of process `pid`.
double process_cpu(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double seconds = 0;
  if (DIR* dir = opendir(tasks.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') seconds += task_cpu(tasks + "/" + entry->d_name);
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

// The ports' reader threads of this process, each known once it has received bytes.
struct reader_threads {
  std::vector<std::atomic<pid_t>> ids;
  explicit reader_threads(size_t count) : ids(count) {}
  void seen(size_t i) {
    if (ids[i].load(std::memory_order_relaxed) == 0) ids[i] = gettid();
  }
  thread_share used() const {
    thread_share total;
    for (const auto& id : ids) {
      if (id == 0) continue;
      const std::string task = "/proc/self/task/" + std::to_string(id.load());
      total.cpu += task_cpu(task);
      total.switches += switches_in(task + "/status");
    }
    return total;
  }
};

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
  double cpu = 0;          // seconds
  double readers_cpu = 0;  // the ports' readers', not in `cpu`
  double x_cpu = 0;        // the X server's over the same time
  double wall = 0;
  long switches = 0;
  unsigned lines = 0;  // into all sessions
  size_t readers = 0;  // threads counted as the ports' readers
  SIZE cells{};        // columns and rows of a session, when its place does not tell them

  side_result& operator+=(const side_result& other) {
    cpu += other.cpu;
    readers_cpu += other.readers_cpu;
    x_cpu += other.x_cpu;
    wall += other.wall;
    switches += other.switches;
    lines += other.lines;
    readers += other.readers;
    return *this;
  }
  double percent() const { return wall > 0 ? 100 * cpu / wall : 0; }  // of one core
  double readers_percent() const { return wall > 0 ? 100 * readers_cpu / wall : 0; }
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
side_result ours(const pace& p, text_kind text, layout l, int count, const x_server& x,
                 steady::duration measured) {
  struct session {
    HWND hwnd;
    std::unique_ptr<vuvurizo::serial_port> port;
    std::shared_ptr<vuvurizo::terminal_inbox> inbox;
  };
  std::vector<session> sessions;
  std::vector<int> devices;
  reader_threads readers{size_t(count)};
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
    vuvurizo::port_events events{[inbox, &readers, i](std::span<const uint8_t> b) {
                                   readers.seen(size_t(i));
                                   return inbox->receive(b);
                                 },
                                 {}};
    auto port =
        std::get<std::unique_ptr<vuvurizo::serial_port>>(vuvurizo::serial_port::open(name, {}, events));
    inbox->on_room([q = port.get()] { q->resume_reading(); });
    sessions.push_back({hwnd, std::move(port), inbox});
    devices.push_back(device_side);
  }
  const DWORD window_thread = GetCurrentThreadId();
  std::atomic<bool> measuring{false};
  // The writer's CPU over the measured run, and its switches before it (the end's count of the
  // process's switches no longer has the ended writer's).
  thread_share writer;
  unsigned lines_measured = 0;
  std::thread device([&] {
    unsigned n = 0;
    size_t written = 0;
    const auto start = steady::now();
    write_paced(devices, p, text, start, start + settle, n, written);
    const double cpu = seconds_of(CLOCK_THREAD_CPUTIME_ID);
    const long switches = thread_switches();
    const unsigned first = n;
    measuring = true;
    PostThreadMessageW(window_thread, WM_NULL, 0, 0);
    write_paced(devices, p, text, start, start + settle + measured, n, written);
    writer = {seconds_of(CLOCK_THREAD_CPUTIME_ID) - cpu, switches};
    lines_measured = n - first;
    PostThreadMessageW(window_thread, WM_QUIT, 0, 0);
  });
  MSG msg;
  bool counting = false;
  double cpu = 0, x_cpu = 0;
  long switches = 0;
  thread_share read;
  auto started = steady::now();
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!counting && measuring) {
      counting = true;
      // Our CPU last: reading the others' counters is the benchmark's work, not the session's.
      x_cpu = process_cpu(x.pid);
      switches = process_switches(getpid());
      read = readers.used();
      cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID);
      started = steady::now();
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  device.join();
  const double wall = std::chrono::duration<double>(steady::now() - started).count();
  const double all = seconds_of(CLOCK_PROCESS_CPUTIME_ID) - cpu;
  const thread_share read_after = readers.used();
  side_result result;
  result.ran = true;
  result.readers_cpu = read_after.cpu - read.cpu;
  result.cpu = all - writer.cpu - result.readers_cpu;
  result.x_cpu = process_cpu(x.pid) - x_cpu;
  result.wall = wall;
  result.switches =
      process_switches(getpid()) - (switches - writer.switches) - (read_after.switches - read.switches);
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

// The view's face at its height (10 points at 96 dots an inch), for xterm.
constexpr int font_pixels = 13;

// The cells of a terminal view as it opens.
SIZE view_cell() {
  HWND hwnd = vuvurizo::terminal_view::create(nullptr, {});
  const SIZE cell = vuvurizo::terminal_view::from_window(hwnd)->cell_size();
  DestroyWindow(hwnd);
  return cell;
}

// `count` xterms drawing the view's face in cells of `font`, with `cat` copying a pipe into each,
// measured for `measured`; not `ran` when an xterm did not start. Each has `cells` columns and rows
// when given, else what its place holds.
side_result xterms(const pace& p, text_kind text, layout l, int count, const x_server& x, SIZE font,
                   SIZE cells, steady::duration measured) {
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
    const SIZE size =
        cells.cx > 0 ? cells : SIZE{(at.right - at.left) / font.cx, (at.bottom - at.top) / font.cy};
    const std::string geometry = std::to_string(size.cx) + "x" + std::to_string(size.cy) + "+" +
                                 std::to_string(at.left) + "+" + std::to_string(at.top);
    const std::string command = "exec cat " + fifo;
    const std::string face = "DejaVu Sans Mono:pixelsize=" + std::to_string(font_pixels);
    const char* argv[] = {"xterm", "-fa", face.c_str(), "-geometry",     geometry.c_str(),
                          "-e",    "sh",  "-c",         command.c_str(), nullptr};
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
    write_paced(fds, p, text, start, start + settle, n, written);
    double cpu = 0;
    long switches = 0;
    for (pid_t pid : pids) {
      cpu += process_cpu(pid);
      switches += process_switches(pid);
    }
    const double x_cpu = process_cpu(x.pid);
    const unsigned first = n;
    const auto from = steady::now();
    write_paced(fds, p, text, start, start + settle + measured, n, written);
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

// ---- the program itself

// The CPU seconds and switches of each thread of process `pid` so far.
std::map<pid_t, thread_share> threads_of(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::map<pid_t, thread_share> threads;
  if (DIR* dir = opendir(tasks.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') {
        const std::string task = tasks + "/" + entry->d_name;
        threads[std::atoi(entry->d_name)] = {task_cpu(task), switches_in(task + "/status")};
      }
    closedir(dir);
  }
  return threads;
}

// The display's viewable top-level windows.
std::vector<xcb_window_t> viewable_top_levels(xcb_connection_t* c) {
  std::vector<xcb_window_t> found;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!tree) return found;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
    if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) found.push_back(children[i]);
    free(attributes);
  }
  free(tree);
  return found;
}

// zentrad started from a folder of its own (the program, the module's package and keys, empty
// settings, a home of its own) with a USB serial adapter that umockdev fakes: its port is a
// pseudo-terminal whose device side is `device`. Ended and removed when dropped.
class zentrad_run {
 public:
  zentrad_run() {
    namespace fs = std::filesystem;
    const fs::path built = TESS_ZENTRAD_FOLDER;
    folder_ = fs::temp_directory_path() / ("tess_view_cpu_zentrad_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "home" / "runtime");
    fs::permissions(folder_ / "home" / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    for (const char* name : {"zentrad", "valdrin.so", "valdrin.cdxv2", "vuvurizo.so", "vuvurizo.cdxv2",
                             "verify.key", "decrypt.key"})
      fs::copy_file(built / name, folder_ / name);
    std::ofstream(folder_ / "portable.qvxset") << "{}";
    testbed_ = umockdev_testbed_new();
    // In the description's form: the testbed checks parents given by path in the faked /sys.
    umockdev_testbed_add_from_string(testbed_,
                                     "P: /devices/1-1\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
                                     "A: idVendor=0403\nA: idProduct=6001\nA: product=FT232R USB UART\n"
                                     "A: manufacturer=FTDI\nA: serial=A1\n\n"
                                     "P: /devices/1-1/1-1:1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n"
                                     "A: bInterfaceNumber=00\n\n"
                                     "P: /devices/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0\nN: ttyUSB0\n"
                                     "E: SUBSYSTEM=tty\nE: DEVNAME=/dev/ttyUSB0\nE: MAJOR=188\nE: MINOR=0\n",
                                     nullptr);
    // The port's terminal requests run on the pseudo-terminal, answered from the testbed's loop.
    requests_ = umockdev_ioctl_base_new();
    g_signal_connect(requests_, "handle-ioctl", G_CALLBACK(run_on_the_terminal), nullptr);
    umockdev_testbed_attach_ioctl(testbed_, "/dev/ttyUSB0", requests_, nullptr);
    loop_ = g_main_loop_new(nullptr, FALSE);
    loop_thread_ = std::thread([this] { g_main_loop_run(loop_); });
    device = umockdev_testbed_get_dev_fd(testbed_, "/dev/ttyUSB0");
  }
  ~zentrad_run() {
    if (pid > 0) end_xterm(pid);
    g_main_loop_quit(loop_);
    loop_thread_.join();
    g_main_loop_unref(loop_);
    g_object_unref(requests_);
    g_object_unref(testbed_);
    unsetenv("UMOCKDEV_DIR");
    std::filesystem::remove_all(folder_);
  }
  zentrad_run(const zentrad_run&) = delete;
  zentrad_run& operator=(const zentrad_run&) = delete;

  bool start() {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) entries.push_back(*e);
    const std::string home = (folder_ / "home").string();
    char* root = umockdev_testbed_get_root_dir(testbed_);
    for (std::string entry :
         {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config", "XDG_STATE_HOME=" + home + "/state",
          "XDG_CACHE_HOME=" + home + "/cache", "XDG_DATA_HOME=" + home + "/data",
          "XDG_RUNTIME_DIR=" + home + "/runtime", std::string("TESS_DISPLAY=x11"),
          std::string("LD_PRELOAD=libumockdev-preload.so.0"), "UMOCKDEV_DIR=" + std::string(root)})
      entries.push_back(entry);
    g_free(root);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = (folder_ / "zentrad").string();
    char* argv[] = {path.data(), nullptr};
    return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) == 0;
  }

  pid_t pid = 0;
  int device = -1;

 private:
  static gboolean run_on_the_terminal(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    int error_number = 0;
    GError* error = nullptr;
    const int result = umockdev_ioctl_client_execute(client, &error_number, &error);
    if (error) g_error_free(error);
    umockdev_ioctl_client_complete(client, result, error_number);
    return TRUE;
  }

  std::filesystem::path folder_;
  UMockdevTestbed* testbed_ = nullptr;
  UMockdevIoctlBase* requests_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread loop_thread_;
};

// zentrad's main window filling the screen with a session on its port, measured for `measured`;
// the threads the session started are the port's readers. With `pane_closed`, the Devices pane is
// closed once the session runs (its icon animates while the pane is shown): the session then has
// the whole width. Not `ran` when the session did not open or the pane did not close.
side_result in_zentrad(const pace& p, text_kind text, const x_server& x, steady::duration measured,
                       bool pane_closed) {
  side_result result;
  zentrad_run run;
  if (run.device < 0) return result;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const auto before = viewable_top_levels(c);
  if (!run.start()) {
    xcb_disconnect(c);
    return result;
  }
  // Whether `done` came true within `limit`, asked every 50 ms.
  auto until = [](const std::function<bool()>& done, std::chrono::seconds limit) {
    for (const auto deadline = steady::now() + limit; steady::now() < deadline;
         std::this_thread::sleep_for(50ms))
      if (done()) return true;
    return false;
  };
  xcb_window_t main = 0;
  until(
      [&] {
        for (xcb_window_t w : viewable_top_levels(c))
          if (std::find(before.begin(), before.end(), w) == before.end()) main = w;
        return main != 0;
      },
      20s);
  if (main == 0) {
    xcb_disconnect(c);
    return result;
  }
  const uint32_t whole[] = {0, 0, uint32_t(x.width), uint32_t(x.height)};
  xcb_configure_window(
      c, main, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
      whole);
  std::this_thread::sleep_for(2s);
  const auto started_threads = threads_of(run.pid);
  // A double-click on the Devices pane's first row opens a session on the port.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 60, 96 + 8, 0);
  for (int click = 0; click < 2; ++click) {
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  xcb_flush(c);
  // The session's port reads on a thread of its own, the only one the session starts.
  std::vector<pid_t> readers;
  until(
      [&] {
        for (const auto& [tid, cpu] : threads_of(run.pid))
          if (!started_threads.contains(tid)) readers.push_back(tid);
        return !readers.empty();
      },
      10s);
  if (pane_closed && !readers.empty()) {
    // The close button at the right end of the pane's caption; the pane fills the left half.
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x.width / 2 - 13), 35, 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    std::this_thread::sleep_for(1s);
  }
  xcb_disconnect(c);
  if (readers.empty()) return result;
  // The session's columns and rows, from its answer to a cursor report at the far corner.
  const std::string ask = "\x1b[999;999H\x1b[6n";
  const auto asked = threads_of(run.pid);
  if (::write(run.device, ask.data(), ask.size()) == ssize_t(ask.size())) {
    std::string answer;
    until(
        [&] {
          pollfd ready{run.device, POLLIN, 0};
          char bytes[64];
          while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN)) {
            const ssize_t k = ::read(run.device, bytes, sizeof bytes);
            if (k <= 0) break;
            answer.append(bytes, size_t(k));
          }
          int rows = 0, columns = 0;
          const size_t at = answer.find("\x1b[");
          if (at == std::string::npos ||
              std::sscanf(answer.c_str() + at, "\x1b[%d;%dR", &rows, &columns) != 2)
            return false;
          result.cells = {columns, rows};
          return true;
        },
        10s);
  }
  if (result.cells.cx <= 0) return result;
  if (pane_closed && result.cells.cx * view_cell().cx < x.width * 3 / 4) {
    std::fprintf(stderr, "the Devices pane did not close: the session has %ld columns\n",
                 long(result.cells.cx));
    return result;
  }
  // Another thread started with the session (a pool's) can be seen before the port's reader: the
  // reader is the one the question woke (or that started since).
  std::vector<pid_t> woken;
  for (const auto& [tid, now] : threads_of(run.pid)) {
    const auto was = asked.find(tid);
    if (!started_threads.contains(tid) && (was == asked.end() || now.switches > was->second.switches))
      woken.push_back(tid);
  }
  if (!woken.empty()) readers = woken;
  // The program's own threads' CPU and the readers' between two counts. A thread that ended in
  // between is left out (pools end idle threads): what it used after the first count is lost.
  auto split = [&](const std::map<pid_t, thread_share>& before, const std::map<pid_t, thread_share>& after) {
    std::pair<thread_share, thread_share> own_and_readers{};
    for (const auto& [tid, used] : after) {
      const auto was = before.find(tid);
      auto& to = std::find(readers.begin(), readers.end(), tid) != readers.end() ? own_and_readers.second
                                                                                 : own_and_readers.first;
      to.cpu += used.cpu - (was == before.end() ? 0 : was->second.cpu);
      to.switches += used.switches - (was == before.end() ? 0 : was->second.switches);
    }
    return own_and_readers;
  };
  unsigned n = 0;
  size_t written = 0;
  const auto start = steady::now();
  write_paced({run.device}, p, text, start, start + settle, n, written);
  const double x_cpu = process_cpu(x.pid);
  const auto threads_before = threads_of(run.pid);
  const unsigned first = n;
  const auto from = steady::now();
  write_paced({run.device}, p, text, start, start + settle + measured, n, written);
  const double wall = std::chrono::duration<double>(steady::now() - from).count();
  const auto [own, read] = split(threads_before, threads_of(run.pid));
  result.ran = true;
  result.cpu = own.cpu;
  result.readers_cpu = read.cpu;
  result.x_cpu = process_cpu(x.pid) - x_cpu;
  result.wall = wall;
  result.switches = own.switches;
  result.lines = n - first;
  result.readers = readers.size();
  return result;
}

// Our side's halves by `our_half` beside xterm's, both in `count` sessions laid out as `l`, and the
// counters.
void beside_xterm(benchmark::State& state, const pace& p, text_kind text, layout l, int count,
                  const std::function<side_result(const x_server&, steady::duration)>& our_half,
                  const std::string& note = {}) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0' || !tess::x11::start()) {
    state.SkipWithError("no X display");
    return;
  }
  const x_server x = find_x_server();
  const steady::duration half = run_time(p) / 2;
  const SIZE cell = view_cell();
  side_result mine, theirs;
  bool both_ran = true;
  auto ours_half = [&] {
    const side_result half_run = our_half(x, half);
    both_ran &= half_run.ran;
    mine += half_run;
    if (half_run.cells.cx > 0) mine.cells = half_run.cells;
  };
  auto xterm_half = [&] {
    const side_result half_run = xterms(p, text, l, count, x, cell, mine.cells, half);
    both_ran &= half_run.ran;
    theirs += half_run;
  };
  for (auto _ : state) {
    ours_half();
    xterm_half();
    xterm_half();
    ours_half();
    state.SetIterationTime(std::chrono::duration<double>(run_time(p)).count());
  }
  if (!both_ran) {
    state.SkipWithError("a side did not run");
    return;
  }
  state.SetLabel(std::string(p.name) + (text == log_lines ? ", log lines" : ", mixed text") +
                 (l == cells_80x24 ? ", 80x24" : ", whole screen") +
                 (mine.cells.cx > 0
                      ? " (" + std::to_string(mine.cells.cx) + "x" + std::to_string(mine.cells.cy) + ")"
                      : std::string()) +
                 (count == 1 ? ", 1 session" : ", 4 sessions") + ", cells " + std::to_string(cell.cx) + "x" +
                 std::to_string(cell.cy) + note);
  state.counters["ours_pct"] = mine.percent();
  state.counters["readers_pct"] = mine.readers_percent();
  state.counters["xterm_pct"] = theirs.percent();
  state.counters["ratio"] = theirs.percent() > 0 ? mine.percent() / theirs.percent() : 0;
  state.counters["x_ours_pct"] = mine.x_percent();
  state.counters["x_xterm_pct"] = theirs.x_percent();
  const double with_x = theirs.percent() + theirs.x_percent();
  state.counters["ratio_with_x"] = with_x > 0 ? (mine.percent() + mine.x_percent()) / with_x : 0;
  state.counters["ours_switches_per_line"] = mine.switches_per_line();
  state.counters["xterm_switches_per_line"] = theirs.switches_per_line();
  if (mine.readers) state.counters["reader_threads"] = double(mine.readers) / 2;
}

// The views in this process.
void output_cpu_beside_xterm(benchmark::State& state) {
  const pace& p = paces[size_t(state.range(0))];
  const auto l = static_cast<layout>(state.range(1));
  const int count = int(state.range(2));
  const auto text = static_cast<text_kind>(state.range(3));
  beside_xterm(state, p, text, l, count,
               [&](const x_server& x, steady::duration half) { return ours(p, text, l, count, x, half); });
}
BENCHMARK(output_cpu_beside_xterm)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {cells_80x24, whole_screen}, {1, 4}, {log_lines, mixed_text}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// zentrad itself, its main window over the whole screen with one session, the Devices pane shown
// (0) or closed (1).
void zentrad_output_cpu_beside_xterm(benchmark::State& state) {
  const pace& p = paces[size_t(state.range(0))];
  const bool pane_closed = state.range(1) != 0;
  const auto text = static_cast<text_kind>(state.range(2));
  beside_xterm(
      state, p, text, whole_screen, 1,
      [&](const x_server& x, steady::duration half) { return in_zentrad(p, text, x, half, pane_closed); },
      pane_closed ? ", Devices pane closed" : ", Devices pane shown");
}
BENCHMARK(zentrad_output_cpu_beside_xterm)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}, {log_lines, mixed_text}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
