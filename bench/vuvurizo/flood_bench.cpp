// Hostile floods beside plain text: 1 MiB of one whole-screen operation over and over (the
// alignment pattern, clear screen, a scroll by more than the screen, line feeds at the bottom of
// left and right margins, full reset) fed to the terminal screen in the view's 64 KiB slices,
// next to 1 MiB of plain text lines on the same screen, at three screen sizes, in bytes per second.
// The machine's other load moves the figures: compare a flood with the plain text of its size in
// one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "vuvurizo/terminal/terminal_screen.hpp"

namespace {

constexpr size_t input_size = 1u << 20;
constexpr size_t slice = 64 * 1024;

enum kind : int64_t {
  plain_text,
  alignment,
  clear_screen,
  scroll_up,
  margin_line_feeds,
  full_reset,
  kind_count
};
constexpr std::array<const char*, kind_count> kind_names = {"plain_text", "alignment",         "clear_screen",
                                                            "scroll_up",  "margin_line_feeds", "full_reset"};

struct screen_size {
  int rows;
  int columns;
};
constexpr std::array<screen_size, 3> sizes = {{{24, 80}, {60, 240}, {300, 500}}};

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
      // Left and right margins a column inside the screen's edges, the cursor on the last row.
      return {"\x1b[?69h\x1b[2;" + std::to_string(std::max(size.columns - 1, 2)) + "s\x1b[" +
                  std::to_string(size.rows) + ";2H",
              "\n"};
    case full_reset:
      return {"", "\033c"};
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
  for (auto _ : state) {
    state.PauseTiming();
    screen = std::make_unique<vuvurizo::terminal_screen>(size.rows, size.columns, nullptr);
    state.ResumeTiming();
    // As the view feeds a slice within its time budget, here never spent.
    for (size_t done = 0; done < bytes.size();)
      done +=
          screen->feed(std::span(data + done, std::min(slice, bytes.size() - done)), [] { return false; });
    benchmark::DoNotOptimize(screen->cursor());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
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
