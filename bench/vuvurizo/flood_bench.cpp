// Hostile floods beside plain text: 1 MiB of one whole-screen operation over and over (the
// alignment pattern, clear screen, a scroll by more than the screen, line feeds at the bottom of
// left and right margins, full reset), alone or with a character between them, and the alignment
// pattern scrolled off, fed to the terminal screen at five screen sizes as the view feeds it:
// 64 KiB slices, each call stopping once half a frame (8 ms) is spent. Figures: bytes per second,
// and `longest_ms`, the longest call from a new screen, which is how long the window waits for
// its input and paint at worst. Calls are timed in the CPU time of the feeding thread, which the
// machine's other load does not stretch. A flood whose every operation passes over the whole
// screen is fed for at most two seconds an iteration. The machine's other load moves the rates:
// compare a flood with the plain text of its size in one run.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "vuvurizo/terminal/terminal_screen.hpp"

namespace {

// The CPU time of the calling thread.
struct clock_type {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<clock_type>;
  static time_point now() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
  }
};

constexpr size_t input_size = 1u << 20;
constexpr size_t slice = 64 * 1024;
constexpr auto call_budget = std::chrono::milliseconds(8);
constexpr auto iteration_limit = std::chrono::seconds(2);

enum kind : int64_t {
  plain_text,
  alignment,
  clear_screen,
  scroll_up,
  margin_line_feeds,
  full_reset,
  home_and_erase,
  scroll_up_text,
  scroll_down_text,
  clear_screen_text,
  full_reset_text,
  margin_text_line_feeds,
  margin_reverse_index_text,
  alignment_scroll_up,
  kind_count
};
constexpr std::array<const char*, kind_count> kind_names = {"plain_text",
                                                            "alignment",
                                                            "clear_screen",
                                                            "scroll_up",
                                                            "margin_line_feeds",
                                                            "full_reset",
                                                            "home_and_erase",
                                                            "scroll_up_text",
                                                            "scroll_down_text",
                                                            "clear_screen_text",
                                                            "full_reset_text",
                                                            "margin_text_line_feeds",
                                                            "margin_reverse_index_text",
                                                            "alignment_scroll_up"};

struct screen_size {
  int rows;
  int columns;
};
constexpr std::array<screen_size, 5> sizes = {{{24, 80}, {60, 240}, {300, 500}, {500, 500}, {1, 1000}}};

// Left and right margins a column inside the screen's edges, the cursor on `row`.
std::string margins_with_cursor_on(int row, screen_size size) {
  return "\x1b[?69h\x1b[2;" + std::to_string(std::max(size.columns - 1, 2)) + "s\x1b[" + std::to_string(row) +
         ";2H";
}

// What comes before the flood, and the operation it repeats.
std::pair<std::string, std::string> flood_of(int64_t which, screen_size size) {
  switch (which) {
    case alignment:
      return {"", "\x1b#8"};
    case clear_screen:
      return {"", "\x1b[2J"};
    case scroll_up:
      return {"", "\x1b[65535S"};
    case margin_line_feeds:
      return {margins_with_cursor_on(size.rows, size), "\n"};
    case full_reset:
      return {"", "\033c"};
    case home_and_erase:
      return {"", "\x1b[H\x1b[J"};
    case scroll_up_text:
      return {"", "\x1b[65535Sx"};
    case scroll_down_text:
      return {"", "\x1b[65535Tx"};
    case clear_screen_text:
      return {"", "\x1b[2Jx"};
    case full_reset_text:
      return {"", "\033cx"};
    case margin_text_line_feeds:
      return {margins_with_cursor_on(size.rows, size), "x\n"};
    case margin_reverse_index_text:
      return {margins_with_cursor_on(1, size), "\x1bMx\b"};
    case alignment_scroll_up:
      return {"", "\x1b#8\x1b[65535S"};
    default:
      return {"", "the quick brown fox jumps over the lazy dog 0123456789\r\n"};
  }
}

std::string input_of(int64_t which, screen_size size) {
  auto [prefix, unit] = flood_of(which, size);
  std::string out = prefix;
  while (out.size() + unit.size() <= input_size) out += unit;
  return out;
}

void flood(benchmark::State& state) {
  const screen_size size = sizes[static_cast<size_t>(state.range(1))];
  const std::string bytes = input_of(state.range(0), size);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  std::unique_ptr<vuvurizo::terminal_screen> screen;
  int64_t fed = 0;
  clock_type::duration longest{};
  for (auto _ : state) {
    state.PauseTiming();
    screen = std::make_unique<vuvurizo::terminal_screen>(size.rows, size.columns, nullptr);
    state.ResumeTiming();
    const clock_type::time_point begin = clock_type::now();
    size_t done = 0;
    while (done < bytes.size() && clock_type::now() - begin < iteration_limit) {
      const clock_type::time_point start = clock_type::now();
      done += screen->feed(std::span(data + done, std::min(slice, bytes.size() - done)),
                           [start] { return clock_type::now() - start >= call_budget; });
      longest = std::max(longest, clock_type::now() - start);
    }
    fed += int64_t(done);
    benchmark::DoNotOptimize(screen->cursor());
  }
  state.SetBytesProcessed(fed);
  state.counters["longest_ms"] = std::chrono::duration<double, std::milli>(longest).count();
  state.SetLabel(std::string(kind_names[static_cast<size_t>(state.range(0))]) + " " +
                 std::to_string(size.rows) + "x" + std::to_string(size.columns));
}

void kinds_and_sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "size"});
  for (int64_t size = 0; size < int64_t(sizes.size()); ++size)
    for (int64_t which = 0; which < kind_count; ++which) b->Args({which, size});
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(flood)->Apply(kinds_and_sizes);

}  // namespace
