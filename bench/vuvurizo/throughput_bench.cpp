// Bytes per CPU second of the whole process on four shapes of device output, 10 MiB each: plain
// logs, logs coloured with 16- and 256-colour SGR, a full-screen session (status screens and an
// editor, redrawn with cursor moves, erase-line, scroll regions and colours) and random bytes.
// libvterm alone (its screen layer) beside the whole path a session takes: the device writes into
// a pseudo-terminal from a thread of its own, the port's thread reads it into the view's inbox,
// and the view feeds it to the terminal screen. Every benchmark times the CPU of all its
// process's threads (the port's reader included) but the device's, and the rates are per CPU
// second ("manual_time" is that CPU time too); "view_thread_ms" is the part of it the window's
// thread took, the rest is the reader's (the port's thread, or the one that fills the inbox), and
// "wall_ms" the time it took on the clock (above the CPU's when the window's thread waited). The
// machine's other load moves the figures: compare peers of one run, e.g. with
// --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "platform/base/unique_fd.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vuvurizo/serial/serial_port.hpp"
#include "vuvurizo/terminal/terminal_view.hpp"

namespace {

constexpr size_t input_size = 10u << 20;
constexpr size_t write_size = 64 * 1024;

// The inputs, generated from fixed seeds.
enum shape : int64_t { plain_logs, coloured_logs, full_screen, random_bytes, shape_count };
constexpr std::array<const char*, shape_count> shape_names = {"plain_logs", "coloured_logs", "full_screen",
                                                              "random_bytes"};

struct terminal_size {
  int rows;
  int columns;
};
// Logs and random bytes on a classic 24 × 80 screen, the full-screen session on 40 × 120.
constexpr terminal_size size_of(int64_t which) {
  return which == full_screen ? terminal_size{40, 120} : terminal_size{24, 80};
}

class generator {
 public:
  explicit generator(uint32_t seed) : rng_(seed) {}
  uint32_t below(uint32_t n) { return rng_() % n; }
  bool chance(uint32_t percent) { return below(100) < percent; }
  const char* pick(std::initializer_list<const char*> words) {
    return words.begin()[below(uint32_t(words.size()))];
  }
  std::string word() {
    return pick({"sensor",      "reading", "value",   "timeout",     "retry",   "buffer",  "frame",
                 "checksum",    "link",    "voltage", "temperature", "motor",   "encoder", "position",
                 "status",      "ok",      "queue",   "packet",      "channel", "flash",   "boot",
                 "calibration", "offset",  "gain",    "idle",        "wakeup"});
  }
  std::string number(uint32_t below_value) { return std::to_string(below(below_value)); }
  uint8_t byte() { return static_cast<uint8_t>(rng_()); }

 private:
  std::mt19937 rng_;
};

std::string timestamp(generator& g, int line) {
  char text[48];
  std::snprintf(text, sizeof text, "2026-12-14 %02d:%02d:%02d.%03u", (line / 3600000) % 24,
                (line / 60000) % 60, (line / 1000) % 60, g.below(1000));
  return text;
}

std::string log_message(generator& g) {
  std::string text;
  for (uint32_t words = 2 + g.below(14); words > 0; --words) {
    text += g.word();
    if (g.chance(30)) text += "=" + g.number(100000);
    text += ' ';
  }
  return text;
}

std::string plain_log_input() {
  generator g(1);
  std::string out;
  for (int line = 0; out.size() < input_size; ++line) {
    out += timestamp(g, line * 37) + ' ' + g.pick({"INFO ", "DEBUG", "WARN ", "ERROR"}) + " [" + g.word() +
           "] " + log_message(g) + "\r\n";
  }
  return out;
}

std::string sgr256(generator& g, bool background = false) {
  return std::string("\x1b[") + (background ? "48" : "38") + ";5;" + g.number(256) + "m";
}

std::string coloured_log_input() {
  generator g(2);
  std::string out;
  for (int line = 0; out.size() < input_size; ++line) {
    out += "\x1b[90m" + timestamp(g, line * 37) + "\x1b[0m ";
    out += g.pick({"\x1b[32mINFO \x1b[0m", "\x1b[36mDEBUG\x1b[0m", "\x1b[1;33mWARN \x1b[0m",
                   "\x1b[1;31mERROR\x1b[0m", "\x1b[97;41mFATAL\x1b[0m"});
    out += " [" + sgr256(g) + g.word() + "\x1b[0m] ";
    for (uint32_t words = 2 + g.below(12); words > 0; --words) {
      uint32_t how = g.below(10);
      if (how == 0) {
        out += sgr256(g) + g.word() + "\x1b[39m";
      } else if (how == 1) {
        out += sgr256(g, true) + sgr256(g) + g.word() + "\x1b[0m";
      } else if (how == 2) {
        out +=
            "\x1b[" + std::to_string(30 + g.below(8) + (g.chance(50) ? 60 : 0)) + "m" + g.word() + "\x1b[39m";
      } else if (how == 3) {
        out += g.word() + "=\x1b[1m" + g.number(100000) + "\x1b[22m";
      } else {
        out += g.word();
      }
      out += ' ';
    }
    out += "\r\n";
  }
  return out;
}

std::string at(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// A status screen like a process monitor's: a header, a reversed column title and a table of
// processes, drawn whole once, then updated field by field with cursor moves.
void status_screen(generator& g, std::string& out, terminal_size size, int frames) {
  out += "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
  for (int frame = 0; frame < frames; ++frame) {
    const bool whole = frame == 0 || g.chance(10);
    if (whole) out += "\x1b[H";
    out += at(1, 1) + "monitor - 07:" + g.number(60) + ":" + g.number(60) +
           " up 3:26,  load average: " + g.number(10) + "." + g.number(100) + "\x1b[K";
    out += at(2, 1) + "Tasks: \x1b[1m" + g.number(400) + "\x1b[m total, \x1b[1m" + g.number(5) +
           "\x1b[m running\x1b[K";
    out += at(3, 1) + "Cpu: \x1b[1m" + g.number(100) + ".0\x1b[m us, \x1b[1m" + g.number(100) +
           ".0\x1b[m sy\x1b[K";
    out += at(5, 1) + "\x1b[7m    PID USER      PR  NI    VIRT    RES  %CPU  %MEM     TIME+ COMMAND";
    out += std::string(size_t(size.columns - 72), ' ') + "\x1b[m";
    for (int row = 6; row <= size.rows; ++row) {
      if (!whole && !g.chance(40)) continue;
      out += at(row, 1);
      if (g.chance(10)) out += "\x1b[1m";
      char fields[96];
      std::snprintf(fields, sizeof fields, "%7u %-8s  20   0 %7u %6u %5.1f %5.1f %3u:%02u.%02u ",
                    g.below(99999), g.pick({"root", "daemon", "user", "www"}), g.below(9999999),
                    g.below(999999), g.below(1000) / 10.0, g.below(1000) / 10.0, g.below(999), g.below(60),
                    g.below(100));
      out += fields;
      out += sgr256(g) + g.word() + "\x1b[m\x1b[K";
    }
    if (!whole) {
      // Single fields changed in place.
      for (int change = 0; change < 8; ++change)
        out += at(6 + int(g.below(uint32_t(size.rows - 5))), 42) + "\x1b[1m" + g.number(100) + ".0\x1b[m";
    }
  }
  out += "\x1b[?25h\x1b[?1049l";
}

std::string code_line(generator& g, int number) {
  std::string line = "\x1b[38;5;130m" + std::to_string(number) + "\x1b[m ";
  for (uint32_t tokens = 1 + g.below(10); tokens > 0; --tokens) {
    switch (g.below(5)) {
      case 0:
        line += "\x1b[38;5;21m" + std::string(g.pick({"if", "for", "return", "while", "auto"})) + "\x1b[m";
        break;
      case 1:
        line += "\x1b[38;5;160m\"" + g.word() + "\"\x1b[m";
        break;
      case 2:
        line += "\x1b[38;5;28m// " + g.word() + "\x1b[m";
        break;
      default:
        line += g.word();
    }
    line += ' ';
  }
  return line + "\x1b[K";
}

// An editor on the alternate screen: pages drawn whole, scrolled a line at a time inside a scroll
// region (newline at its bottom, reverse index at its top), lines inserted and deleted,
// characters inserted and deleted inside a line, and the status line redrawn.
void editor(generator& g, std::string& out, terminal_size size, int actions) {
  const int text_rows = size.rows - 1;
  auto status = [&](int line) {
    return at(size.rows, 1) + "\x1b[7m src/" + g.word() + ".cpp  line " + std::to_string(line) +
           "\x1b[m\x1b[K";
  };
  out += "\x1b[?1049h\x1b[H\x1b[2J";
  int top = 1 + int(g.below(500));
  for (int action = 0; action < actions; ++action) {
    out += "\x1b[?25l";
    switch (g.below(8)) {
      case 0:  // a page
        top += text_rows;
        for (int row = 1; row <= text_rows; ++row)
          out += at(row, 1) + (g.chance(10) ? "\x1b[34m~\x1b[m\x1b[K" : code_line(g, top + row));
        break;
      case 1:
      case 2:  // down a line
        ++top;
        out += "\x1b[1;" + std::to_string(text_rows) + "r" + at(text_rows, 1) + "\n" +
               code_line(g, top + text_rows) + "\x1b[r";
        break;
      case 3:  // up a line
        --top;
        out +=
            "\x1b[1;" + std::to_string(text_rows) + "r" + at(1, 1) + "\x1bM" + code_line(g, top) + "\x1b[r";
        break;
      case 4:  // a line deleted or opened
        out += at(1 + int(g.below(uint32_t(text_rows))), 1) +
               (g.chance(50) ? "\x1b[M" : "\x1b[L" + code_line(g, top));
        break;
      case 5:  // characters typed into a line
        out += at(1 + int(g.below(uint32_t(text_rows))), 1 + int(g.below(40))) + "\x1b[" + g.number(8) + "@" +
               g.word();
        break;
      case 6:  // characters deleted
        out += at(1 + int(g.below(uint32_t(text_rows))), 1 + int(g.below(40))) + "\x1b[" + g.number(8) + "P";
        break;
      default:  // a highlighted match
        out += at(1 + int(g.below(uint32_t(text_rows))), 1 + int(g.below(60))) + "\x1b[30;48;5;226m" +
               g.word() + "\x1b[m";
        break;
    }
    out += status(top) + at(1 + int(g.below(uint32_t(text_rows))), 1 + int(g.below(60))) + "\x1b[?25h";
  }
  out += "\x1b[?1049l";
}

std::string full_screen_input() {
  generator g(3);
  std::string out;
  while (out.size() < input_size) {
    status_screen(g, out, size_of(full_screen), 20 + int(g.below(40)));
    editor(g, out, size_of(full_screen), 50 + int(g.below(200)));
    out += "$ ";
  }
  return out;
}

std::string random_input() {
  generator g(4);
  std::string out(input_size, '\0');
  for (char& c : out) c = static_cast<char>(g.byte());
  return out;
}

const std::string& input(int64_t which) {
  static const std::array<std::string, shape_count> inputs = [] {
    std::array<std::string, shape_count> made = {plain_log_input(), coloured_log_input(), full_screen_input(),
                                                 random_input()};
    for (std::string& bytes : made) bytes.resize(input_size);
    return made;
  }();
  return inputs[static_cast<size_t>(which)];
}

void finish(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input_size));
  state.SetLabel(shape_names[static_cast<size_t>(state.range(0))]);
}

void shapes(benchmark::internal::Benchmark* b) {
  for (int64_t which = 0; which < shape_count; ++which) b->Arg(which);
  b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The device: a thread that writes the bytes into the pseudo-terminal. Its own CPU time is not
// the session's: session benchmarks report the process's CPU time less the device's.
class device {
 public:
  device(int device_side, const std::string& bytes)
      : thread_([this, device_side, &bytes] {
          for (size_t done = 0; done < bytes.size();) {
            ssize_t n = ::write(device_side, bytes.data() + done, std::min(write_size, bytes.size() - done));
            if (n > 0) done += static_cast<size_t>(n);
          }
          cpu_seconds_ = thread_seconds();
        }) {}
  // Waits for the device to finish writing; its CPU time.
  double join() {
    thread_.join();
    return cpu_seconds_;
  }

 private:
  double cpu_seconds_ = 0;
  std::thread thread_;
};

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double process_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A view whose client area holds exactly rows × columns cells; null when it could not be made so.
struct view_window {
  HWND hwnd = nullptr;
  vuvurizo::terminal_view* view = nullptr;
};
view_window sized_view(terminal_size size) {
  HWND hwnd = vuvurizo::terminal_view::create(nullptr, {});
  auto* view = vuvurizo::terminal_view::from_window(hwnd);
  RECT window{}, client{};
  GetWindowRect(hwnd, &window);
  GetClientRect(hwnd, &client);
  SetWindowPos(hwnd, nullptr, 0, 0,
               size.columns * view->cell_size().cx + (window.right - window.left) - client.right,
               size.rows * view->cell_size().cy + (window.bottom - window.top) - client.bottom,
               SWP_NOMOVE | SWP_NOZORDER);
  tess::headless::run_until_idle();
  if (view->screen().rows() == size.rows && view->screen().columns() == size.columns) return {hwnd, view};
  DestroyWindow(hwnd);
  return {};
}

// Runs the window's queue, waiting for messages, until the view has fed `count` bytes.
void run_until_fed(const vuvurizo::terminal_view& view, size_t count) {
  for (;;) {
    tess::headless::run_until_idle();
    if (view.bytes_fed() >= count) break;
    WaitMessage();
  }
}

// Hands bytes to the inbox as the port's reader does, keeping the most storage it held.
bool receive(vuvurizo::terminal_inbox& inbox, std::span<const uint8_t> bytes, std::atomic<size_t>& peak) {
  bool room = inbox.receive(bytes);
  peak = std::max(peak.load(std::memory_order_relaxed), inbox.capacity());
  return room;
}

// The most storage the inbox held, and the page faults of the whole process per run.
void report_memory(benchmark::State& state, size_t inbox_peak, double page_faults) {
  state.counters["inbox_peak_KiB"] = double(inbox_peak) / 1024;
  state.counters["page_faults"] = benchmark::Counter(page_faults, benchmark::Counter::kAvgIterations);
}

void libvterm_alone(benchmark::State& state) {
  const std::string& bytes = input(state.range(0));
  const terminal_size size = size_of(state.range(0));
  for (auto _ : state) {
    VTerm* vt = vterm_new(size.rows, size.columns);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (size_t done = 0; done < bytes.size(); done += write_size)
      vterm_input_write(vt, bytes.data() + done, std::min(write_size, bytes.size() - done));
    vterm_screen_flush_damage(screen);
    vterm_free(vt);
  }
  finish(state);
}
BENCHMARK(libvterm_alone)->Apply(shapes);

// Runs `feed(view, bytes, inbox_peak)` on a new view for each iteration, timing the process's
// CPU less the seconds `feed` answers (the device's, the port's opening).
template <typename Feed>
void run_view(benchmark::State& state, Feed feed) {
  const std::string& bytes = input(state.range(0));
  std::atomic<size_t> inbox_peak = 0;
  double page_faults = 0;
  double view_seconds = 0;  // of the window's thread
  double wall_seconds = 0;
  for (auto _ : state) {
    auto [hwnd, view] = sized_view(size_of(state.range(0)));
    if (!view) {
      state.SkipWithError("the view has the wrong size");
      break;
    }
    const double start = process_seconds();
    const double view_start = thread_seconds();
    const long faults = minor_faults();
    const auto wall_start = std::chrono::steady_clock::now();
    const double excluded = feed(*view, bytes, inbox_peak);
    wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    page_faults += double(minor_faults() - faults);
    view_seconds += thread_seconds() - view_start;
    state.SetIterationTime(process_seconds() - start - excluded);
    DestroyWindow(hwnd);
  }
  report_memory(state, inbox_peak, page_faults);
  state.counters["wall_ms"] = benchmark::Counter(wall_seconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["view_thread_ms"] =
      benchmark::Counter(view_seconds * 1000, benchmark::Counter::kAvgIterations);
  finish(state);
}

// The device writes into a pseudo-terminal; the port's thread reads it into the view's inbox.
double feed_through_port(vuvurizo::terminal_view& view, const std::string& bytes,
                         std::atomic<size_t>& inbox_peak) {
  int device_side = -1, port_fd = -1;
  char name[128];
  openpty(&device_side, &port_fd, name, nullptr, nullptr);
  tess::close_fd(port_fd);
  auto inbox = view.inbox();
  vuvurizo::port_events events{[&](std::span<const uint8_t> b) { return receive(*inbox, b, inbox_peak); },
                               {}};
  // Opening the port (it looks for other holders of the device) is not part of the throughput.
  const double opening = process_seconds();
  auto port = std::get<std::unique_ptr<vuvurizo::serial_port>>(vuvurizo::serial_port::open(name, {}, events));
  const double open_seconds = process_seconds() - opening;
  inbox->on_room([p = port.get()] { p->resume_reading(); });
  device writer(device_side, bytes);
  run_until_fed(view, bytes.size());
  const double device_seconds = writer.join();
  inbox->on_room({});
  port.reset();
  tess::close_fd(device_side);
  return open_seconds + device_seconds;
}

void session_into_view(benchmark::State& state) { run_view(state, feed_through_port); }
BENCHMARK(session_into_view)->Apply(shapes)->UseManualTime();

// A reader thread hands the bytes to the inbox as fast as the inbox takes them, 4 KiB at a time as
// a pseudo-terminal delivers them, stopping while it is full as the port does: the inbox under a
// backlog.
double feed_through_inbox(vuvurizo::terminal_view& view, const std::string& bytes,
                          std::atomic<size_t>& inbox_peak) {
  constexpr size_t read_size = 4096;
  auto inbox = view.inbox();
  std::atomic<bool> room{true};
  inbox->on_room([&room] {
    room = true;
    room.notify_one();
  });
  std::thread reader([&] {
    for (size_t done = 0; done < bytes.size(); done += read_size) {
      room.wait(false);
      // Cleared before the inbox can call back, so that its call is not lost.
      room = false;
      auto piece = std::span(reinterpret_cast<const uint8_t*>(bytes.data()) + done,
                             std::min(read_size, bytes.size() - done));
      if (receive(*inbox, piece, inbox_peak)) room = true;
    }
  });
  run_until_fed(view, bytes.size());
  reader.join();
  inbox->on_room({});
  return 0;
}

void inbox_into_view(benchmark::State& state) { run_view(state, feed_through_inbox); }
BENCHMARK(inbox_into_view)->Apply(shapes)->UseManualTime();

// The terminal screen alone, fed the same writes as libvterm.
void terminal_screen_alone(benchmark::State& state) {
  const std::string& bytes = input(state.range(0));
  const terminal_size size = size_of(state.range(0));
  for (auto _ : state) {
    vuvurizo::terminal_screen screen(size.rows, size.columns, {});
    for (size_t done = 0; done < bytes.size(); done += write_size)
      screen.feed(std::string_view(bytes.data() + done, std::min(write_size, bytes.size() - done)));
  }
  finish(state);
}
BENCHMARK(terminal_screen_alone)->Apply(shapes);

// The terminal screen fed as the view feeds it: each write bounded by the cells it may touch,
// and asked after each whether its time is up (it never is here): the bound's own cost.
void terminal_screen_bounded(benchmark::State& state) {
  const std::string& bytes = input(state.range(0));
  const terminal_size size = size_of(state.range(0));
  size_t asked = 0;
  const std::function<bool()> enough = [&asked] {
    ++asked;
    return false;
  };
  for (auto _ : state) {
    vuvurizo::terminal_screen screen(size.rows, size.columns, {});
    for (size_t done = 0; done < bytes.size(); done += write_size)
      screen.feed(std::span(reinterpret_cast<const uint8_t*>(bytes.data()) + done,
                            std::min(write_size, bytes.size() - done)),
                  enough);
  }
  state.counters["asked"] = benchmark::Counter(double(asked), benchmark::Counter::kAvgIterations);
  finish(state);
}
BENCHMARK(terminal_screen_bounded)->Apply(shapes);

// The pseudo-terminal and the port's thread alone: what the session path cannot beat. The
// benchmark's thread is woken once, by the last byte, so that the time is the reader's.
void port_alone(benchmark::State& state) {
  const std::string& bytes = input(plain_logs);
  for (auto _ : state) {
    int device_side = -1, port_fd = -1;
    char name[128];
    openpty(&device_side, &port_fd, name, nullptr, nullptr);
    tess::close_fd(port_fd);
    size_t received = 0;  // on the port's thread
    std::atomic<bool> all{false};
    vuvurizo::port_events events{[&](std::span<const uint8_t> b) {
                                   received += b.size();
                                   if (received >= bytes.size()) {
                                     all = true;
                                     all.notify_one();
                                   }
                                   return true;
                                 },
                                 {}};
    auto port =
        std::get<std::unique_ptr<vuvurizo::serial_port>>(vuvurizo::serial_port::open(name, {}, events));
    const double start = process_seconds();
    device writer(device_side, bytes);
    all.wait(false);
    const double device_seconds = writer.join();
    port.reset();
    state.SetIterationTime(process_seconds() - start - device_seconds);
    tess::close_fd(device_side);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input_size));
}
BENCHMARK(port_alone)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
