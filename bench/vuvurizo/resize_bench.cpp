// One step of a window drag over a full scrollback: 10,000 lines of 150 characters on a screen of
// 40 rows, resized from 160 to 140 columns or back (every line wraps anew each way), and from 160
// to 159 or back (one column, as a slow drag goes). Beside it, libvterm's own screen with
// the same text and a scrollback of its own through its callbacks, resized the same way (it wraps
// nothing anew). Figures: the CPU time of the resizing thread for one step.
#include <benchmark/benchmark.h>
#include <time.h>
#include <vterm.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "vuvurizo/terminal/terminal_screen.hpp"

namespace {

constexpr int rows = 40;
constexpr size_t line_length = 150;

double thread_seconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The full scrollback's lines and a screen of them, each of its own letters and numbers.
std::string long_lines() {
  std::string text;
  for (size_t line = 0; line < vuvurizo::terminal_screen::scrollback_limit + rows; ++line) {
    std::string number = std::to_string(line) + " ";
    text += number;
    for (size_t at = number.size(); at < line_length; ++at) text += static_cast<char>('a' + (line + at) % 26);
    text += "\r\n";
  }
  return text;
}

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
    vterm_input_write(vt, text.data(), text.size());
  }
  ~libvterm_screen() { vterm_free(vt); }
  libvterm_screen(const libvterm_screen&) = delete;
  libvterm_screen& operator=(const libvterm_screen&) = delete;
};

void libvterm_resize(benchmark::State& state) {
  resize_steps<libvterm_screen>(state,
                                [](libvterm_screen& s, int columns) { vterm_set_size(s.vt, rows, columns); });
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({160, 140})->Args({140, 160})->Args({160, 159})->Args({159, 160});
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
}

}  // namespace

BENCHMARK(screen_resize)->Apply(sizes);
BENCHMARK(libvterm_resize)->Apply(sizes);
