// One step of a window drag over a full scrollback: 10,000 lines of 150 characters on a screen of
// 40 rows, resized from 160 to 140 columns or back (every line wraps anew each way), and from 160
// to 159 or back (one column, as a slow drag goes). Beside it, libvterm's own screen with
// the same text and a scrollback of its own through its callbacks, resized the same way (it wraps
// nothing anew). Figures: the CPU time of the resizing thread for one step.
// A whole drag too: 10,000 lines of 230 characters at 160 columns, narrowed a column a step to one
// column and widened back to 160, beside libvterm's screen and xterm (on the X display of
// $DISPLAY, resized by its window operations, its process's CPU from /proc for each step).
// Counters: the CPU of the first step and of the slowest, in milliseconds, and of the whole drag
// in seconds; and the machine's load (the one-minute average) when it ended.
// Jumps too, as a tiling window manager, a snap or a fast splitter makes them: lines of 230
// characters (and of 80) at 160 columns, resized at once to 10, 5, 2 or 1 columns; and the same
// jump made while a full-screen program shows the alternate screen, timed where it costs: the
// read that leaves it, which wraps the main screen anew.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/unique_fd.hpp"

extern char** environ;

#include "bench/vuvurizo/long_lines.hpp"
#include "vuvurizo/terminal/terminal_screen.hpp"

namespace {

constexpr int rows = 40;
constexpr size_t line_length = 150;
constexpr size_t drag_line_length = 230;
constexpr int drag_columns = 160;

using vuvurizo::bench::thread_seconds;

// The full scrollback's lines and a screen of them.
std::string long_lines(size_t length = line_length) { return vuvurizo::bench::long_lines(rows, length); }

// Each iteration a new screen of `state.range(0)` columns is filled (untimed) and resized to
// `state.range(1)` columns, timed in thread CPU time.
template <typename Screen, typename Resize>
void resize_steps(benchmark::State& state, Resize resize) {
  const std::string text = long_lines();
  for (auto _ : state) {
    Screen screen(static_cast<int>(state.range(0)), text);
    const double start = thread_seconds();
    resize(screen, static_cast<int>(state.range(1)));
    state.SetIterationTime(thread_seconds() - start);
  }
}

struct our_screen {
  vuvurizo::terminal_screen screen;
  our_screen(int columns, const std::string& text) : screen(rows, columns, {}) { screen.feed(text); }
};

void screen_resize(benchmark::State& state) {
  resize_steps<our_screen>(state, [](our_screen& s, int columns) { s.screen.resize(rows, columns); });
}

// libvterm's screen keeps the lines that scroll off in a scrollback of ours, as its users do.
struct vterm_scrollback {
  std::deque<std::vector<VTermScreenCell>> lines;

  static int push_line(int columns, const VTermScreenCell* cells, void* user) {
    auto& self = *static_cast<vterm_scrollback*>(user);
    self.lines.emplace_back(cells, cells + columns);
    if (self.lines.size() > vuvurizo::terminal_screen::scrollback_limit) self.lines.pop_front();
    return 1;
  }
  static int pop_line(int columns, VTermScreenCell* cells, void* user) {
    auto& self = *static_cast<vterm_scrollback*>(user);
    if (self.lines.empty()) return 0;
    const std::vector<VTermScreenCell>& line = self.lines.back();
    for (int column = 0; column < columns; ++column)
      cells[column] =
          static_cast<size_t>(column) < line.size() ? line[static_cast<size_t>(column)] : VTermScreenCell{};
    self.lines.pop_back();
    return 1;
  }
};

struct libvterm_screen {
  VTerm* vt;
  vterm_scrollback scrollback;
  libvterm_screen(int columns, const std::string& text) : vt(vterm_new(rows, columns)) {
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.sb_pushline = vterm_scrollback::push_line;
      c.sb_popline = vterm_scrollback::pop_line;
      return c;
    }();
    vterm_screen_set_callbacks(screen, &callbacks, &scrollback);
    vterm_screen_reset(screen, 1);
    // In pieces: libvterm decodes a whole write on the stack.
    for (size_t at = 0; at < text.size(); at += 16384)
      vterm_input_write(vt, text.data() + at, std::min<size_t>(16384, text.size() - at));
  }
  ~libvterm_screen() { vterm_free(vt); }
  libvterm_screen(const libvterm_screen&) = delete;
  libvterm_screen& operator=(const libvterm_screen&) = delete;
};

// Each iteration a new screen of `state.range(0)` columns holding lines `state.range(2)` long is
// resized to `state.range(1)` columns, timed in thread CPU time.
// Times `timed` on a screen of range(0) columns full of range(2)-character lines, after `before`;
// range(1) is the width jumped to.
template <class Before, class Timed>
void time_jump(benchmark::State& state, Before before, Timed timed) {
  const std::string text = long_lines(static_cast<size_t>(state.range(2)));
  const int columns = static_cast<int>(state.range(1));
  double slowest = 0;
  for (auto _ : state) {
    our_screen screen(static_cast<int>(state.range(0)), text);
    before(screen, columns);
    const double start = thread_seconds();
    timed(screen, columns);
    const double step = thread_seconds() - start;
    state.SetIterationTime(step);
    slowest = std::max(slowest, step);
  }
  state.counters["slowest_ms"] = slowest * 1e3;
  double load[1] = {0};
  getloadavg(load, 1);
  state.counters["load"] = load[0];
}

void screen_jump(benchmark::State& state) {
  time_jump(
      state, [](our_screen&, int) {}, [](our_screen& s, int columns) { s.screen.resize(rows, columns); });
}

void screen_jump_behind_alternate(benchmark::State& state) {
  time_jump(
      state,
      [](our_screen& s, int columns) {
        s.screen.feed("\x1b[?1049h");
        s.screen.resize(rows, columns);
      },
      [](our_screen& s, int) { s.screen.feed("\x1b[?1049l"); });
}

void libvterm_resize(benchmark::State& state) {
  resize_steps<libvterm_screen>(state,
                                [](libvterm_screen& s, int columns) { vterm_set_size(s.vt, rows, columns); });
}

// The widths of a drag: a column a step to one and back.
std::vector<int> drag_widths() {
  std::vector<int> widths;
  for (int columns = drag_columns - 1; columns >= 1; --columns) widths.push_back(columns);
  for (int columns = 2; columns <= drag_columns; ++columns) widths.push_back(columns);
  return widths;
}

// Sets the counters of a drag from the CPU seconds of each step.
void report_drag(benchmark::State& state, const std::vector<double>& steps) {
  double slowest = 0, total = 0;
  for (double step : steps) {
    slowest = std::max(slowest, step);
    total += step;
  }
  state.counters["first_ms"] = steps.empty() ? 0 : steps.front() * 1e3;
  state.counters["slowest_ms"] = slowest * 1e3;
  state.counters["drag_s"] = total;
  double load[1] = {0};
  getloadavg(load, 1);
  state.counters["load"] = load[0];
}

template <typename Screen, typename Resize>
void drag(benchmark::State& state, Resize resize) {
  const std::string text = long_lines(drag_line_length);
  std::vector<double> steps;
  for (auto _ : state) {
    Screen screen(drag_columns, text);
    steps.clear();
    double total = 0;
    for (int columns : drag_widths()) {
      const double start = thread_seconds();
      resize(screen, columns);
      steps.push_back(thread_seconds() - start);
      total += steps.back();
    }
    state.SetIterationTime(total);
  }
  report_drag(state, steps);
}

void screen_drag(benchmark::State& state) {
  drag<our_screen>(state, [](our_screen& s, int columns) { s.screen.resize(rows, columns); });
}

void libvterm_drag(benchmark::State& state) {
  drag<libvterm_screen>(state, [](libvterm_screen& s, int columns) { vterm_set_size(s.vt, rows, columns); });
}

// The CPU seconds process `pid` has run so far (its one thread).
double process_cpu(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
  double nanoseconds = 0;
  stat >> nanoseconds;
  return nanoseconds * 1e-9;
}

// xterm of `rows` lines and `drag_columns` columns that shows what is written to `in` and passes
// its answers to `out`, both named pipes.
struct xterm_peer {
  pid_t pid = 0;
  tess::unique_fd to_xterm, from_xterm;
  std::string answers;

  bool start(const std::string& in, const std::string& out) {
    const std::string command = "stty raw -echo; cat " + in + " & exec cat > " + out;
    const std::string geometry = std::to_string(drag_columns) + "x" + std::to_string(rows) + "+0+0";
    const char* argv[] = {
        "xterm", "-geometry", geometry.c_str(), "-sl",  "10000", "-xrm", "XTerm*allowWindowOps: true", "-e",
        "sh",    "-c",        command.c_str(),  nullptr};
    if (posix_spawnp(&pid, "xterm", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    to_xterm.reset(open(in.c_str(), O_WRONLY | O_CLOEXEC));
    from_xterm.reset(open(out.c_str(), O_RDONLY | O_CLOEXEC));
    return to_xterm && from_xterm;
  }
  ~xterm_peer() {
    if (pid == 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  bool write_all(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t written = ::write(to_xterm.get(), bytes.data() + done, bytes.size() - done);
      if (written <= 0) return false;
      done += size_t(written);
    }
    return true;
  }
  // The columns of its text area as it reports them (CSI 18 t), or -1 after 10 seconds.
  int columns() {
    if (!write_all("\x1b[18t")) return -1;
    for (;;) {
      if (const size_t end = answers.find('t'); end != std::string::npos) {
        const size_t last = answers.rfind(';', end);
        const int reported = last == std::string::npos ? -1 : std::atoi(answers.c_str() + last + 1);
        answers.erase(0, end + 1);
        return reported;
      }
      pollfd ready{from_xterm.get(), POLLIN, 0};
      char buffer[256];
      if (poll(&ready, 1, 10000) <= 0) return -1;
      const ssize_t got = ::read(from_xterm.get(), buffer, sizeof buffer);
      if (got <= 0) return -1;
      answers.append(buffer, size_t(got));
    }
  }
};

// xterm beside them in the same run: its window resized by its own window operation (CSI 8 t),
// each step awaited until it reports the new width.
void xterm_drag(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    state.SkipWithError("no X display");
    return;
  }
  const std::string text = long_lines(drag_line_length);
  const std::string in = "/tmp/tess_resize_in_" + std::to_string(getpid());
  const std::string out = "/tmp/tess_resize_out_" + std::to_string(getpid());
  std::vector<double> steps;
  for (auto _ : state) {
    steps.clear();
    double total = 0;
    if (mkfifo(in.c_str(), 0600) == 0 && mkfifo(out.c_str(), 0600) == 0) {
      xterm_peer xterm;
      if (xterm.start(in, out) && xterm.write_all(text) && xterm.columns() == drag_columns) {
        for (int columns : drag_widths()) {
          const double start = process_cpu(xterm.pid);
          xterm.write_all("\x1b[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t");
          int reported = -1;
          while ((reported = xterm.columns()) != columns && reported >= 0) {
          }
          if (reported < 0) break;
          steps.push_back(process_cpu(xterm.pid) - start);
          total += steps.back();
        }
      }
    }
    unlink(in.c_str());
    unlink(out.c_str());
    state.SetIterationTime(total);
  }
  if (steps.size() != drag_widths().size()) {
    state.SkipWithError("xterm did not run, or did not take every width");
    return;
  }
  report_drag(state, steps);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({160, 140})->Args({140, 160})->Args({160, 159})->Args({159, 160});
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
}

void jumps(benchmark::internal::Benchmark* b) {
  for (const int columns : {10, 5, 2, 1}) b->Args({drag_columns, columns, drag_line_length});
  b->Args({drag_columns, 1, 80});
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}

}  // namespace

BENCHMARK(screen_resize)->Apply(sizes);
BENCHMARK(screen_jump)->Apply(jumps);
BENCHMARK(screen_jump_behind_alternate)->Apply(jumps);
BENCHMARK(libvterm_resize)->Apply(sizes);
BENCHMARK(screen_drag)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(libvterm_drag)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(xterm_drag)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
