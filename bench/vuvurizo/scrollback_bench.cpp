// A narrow moment over a full scrollback of long lines: 10,000 lines of 230 characters (the
// scrollback's limit, and a screen of them) at 160 columns and 40 rows.
// - screen_narrow_and_back: the screen resized at once to 40, 10, 1 column and back to 160; the CPU
//   time of the thread for each resize call (counters: the narrowing's and the widening's in
//   milliseconds), and the lines of text left after it (all of them: 10,039).
// - view_draw_scrollback: a view of 160 × 40 cells (headless) holding the same text, at that width
//   and after a resize of its window to 40 and 1 column: whole screens of the scrollback drawn,
//   from the oldest line to the newest in 50 steps; the CPU time of one whole screen drawn, and of
//   the window's resize (screen and view) in milliseconds.
// Each figure with the machine's load (the one-minute average) when it ended.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "bench/vuvurizo/long_lines.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"
#include "vuvurizo/terminal/terminal_screen.hpp"
#include "vuvurizo/terminal/terminal_view.hpp"

namespace {

constexpr int rows = 40;
constexpr int columns = 160;
constexpr size_t line_length = 230;

using vuvurizo::bench::thread_seconds;

void report_load(benchmark::State& state) {
  double load[1] = {0};
  getloadavg(load, 1);
  state.counters["load"] = load[0];
}

// The scrollback's limit of lines and a screen of them.
const std::string& long_lines() {
  static const std::string text = vuvurizo::bench::long_lines(rows, line_length);
  return text;
}

// Lines of text from the oldest shown to the cursor's.
size_t text_lines(const vuvurizo::terminal_screen& screen) {
  size_t lines = 0;
  for (size_t index = 0; index < screen.line_count(); ++index)
    if (!screen.continues(index) && !screen.line_text(index).empty()) ++lines;
  return lines;
}

void screen_narrow_and_back(benchmark::State& state) {
  const int narrow = static_cast<int>(state.range(0));
  double narrowing = 0, widening = 0;
  size_t lines = 0;
  for (auto _ : state) {
    vuvurizo::terminal_screen screen(rows, columns, {});
    screen.feed(long_lines());
    double start = thread_seconds();
    screen.resize(rows, narrow);
    const double narrowed = thread_seconds() - start;
    start = thread_seconds();
    screen.resize(rows, columns);
    const double widened = thread_seconds() - start;
    state.SetIterationTime(narrowed + widened);
    narrowing = std::max(narrowing, narrowed);
    widening = std::max(widening, widened);
    lines = text_lines(screen);
  }
  state.counters["narrowing_ms"] = narrowing * 1e3;
  state.counters["widening_ms"] = widening * 1e3;
  state.counters["lines_after"] = static_cast<double>(lines);
  report_load(state);
}

// Resizes the view's window to hold `cells_across` × rows cells; false when the screen did not take it.
bool size_view(HWND hwnd, vuvurizo::terminal_view& view, int cells_across) {
  RECT window{}, client{};
  GetWindowRect(hwnd, &window);
  GetClientRect(hwnd, &client);
  SetWindowPos(
      hwnd, nullptr, 0, 0, cells_across * view.cell_size().cx + (window.right - window.left) - client.right,
      rows * view.cell_size().cy + (window.bottom - window.top) - client.bottom, SWP_NOMOVE | SWP_NOZORDER);
  tess::headless::run_until_idle();
  return view.screen().rows() == rows && view.screen().columns() == cells_across;
}

void view_draw_scrollback(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  constexpr int steps = 50;
  double drawing = 0, resizing = 0;
  int screens = 0;
  for (auto _ : state) {
    HWND hwnd = vuvurizo::terminal_view::create(nullptr, {});
    auto* view = vuvurizo::terminal_view::from_window(hwnd);
    ShowWindow(hwnd, SW_SHOW);
    if (!size_view(hwnd, *view, columns)) {
      state.SkipWithError("the view has the wrong size");
      DestroyWindow(hwnd);
      break;
    }
    const std::string& text = long_lines();
    view->inbox()->receive({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    view->drain_received();
    tess::headless::run_until_idle();
    double start = thread_seconds();
    if (width != columns && !size_view(hwnd, *view, width)) {
      state.SkipWithError("the view did not take the width");
      DestroyWindow(hwnd);
      break;
    }
    resizing = std::max(resizing, thread_seconds() - start);
    double timed = 0;
    const size_t last = view->screen().line_count() - static_cast<size_t>(rows);
    for (int step = 0; step <= steps; ++step) {
      view->go_to_line(last * static_cast<size_t>(step) / steps);
      tess::headless::run_until_idle();
      InvalidateRect(hwnd, nullptr, FALSE);
      start = thread_seconds();
      UpdateWindow(hwnd);
      timed += thread_seconds() - start;
      ++screens;
    }
    drawing += timed;
    state.SetIterationTime(timed);
    DestroyWindow(hwnd);
    tess::headless::run_until_idle();
  }
  state.counters["screen_drawn_ms"] = screens ? drawing / screens * 1e3 : 0;
  state.counters["resize_ms"] = resizing * 1e3;
  report_load(state);
}

}  // namespace

BENCHMARK(screen_narrow_and_back)
    ->Arg(40)
    ->Arg(10)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(view_draw_scrollback)
    ->Arg(columns)
    ->Arg(40)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
