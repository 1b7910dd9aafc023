// Parsing a 2 KB marked-up text, beside a bare scan for the markers as the lower bound.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vorn/ui/text/markup.hpp"
#include "vorn/ui/text/markup_escape.hpp"

namespace {

// Measures markup parsing, a bare marker search and escaping, each over about 1024 UTF-16 units.
// The parser and the search share one sample text, so their throughputs compare directly, while
// escaping has its own input of plain text with brackets and hash signs. Inputs are built before
// the timed loops.
std::u16string sample_markup() {
  const std::u16string parts[] = {
      u"[[[b{Tessaline}]]] version 3.2 is already installed. ",
      u"Continuing, you agree to the [[[hLicense Agreement]]]. ",
      u"[[[h[[[T#[0.2,0.4,0.8,1]#COM7]]]]]] is connected through [[[i#[usb]#USB [[[bSerial]]]]]]. ",
      u"d[[[r:3::16: ]]] COM12 ",
      u"[[[v#[misc.helptip]# ]]] [[[s:120:[[[f#[Fluent]#large]]]]]] plain words follow here. ",
  };
  std::u16string text;
  // The size is tested before a whole part is added, so the text ends a little past 1024 units and
  // no marker pair is cut in half.
  for (std::size_t i = 0; text.size() < 1024; ++i) text += parts[i % std::size(parts)];  // 1024 units = 2 KB
  return text;
}

void BM_parse_markup_2kb(benchmark::State& state) {
  const std::u16string text = sample_markup();
  std::u16string plain;
  std::vector<vorn::markup_run> runs;
  for (auto _ : state) {
    // Clearing keeps the vector's capacity, so later passes need not grow it again.
    plain.clear();
    runs.clear();
    // The view is made anew for each pass, so a parser that advanced it could not shorten the next
    // pass.
    std::u16string_view view = text;
    vorn::parse_markup_lenient(view, plain, runs);
    benchmark::DoNotOptimize(runs.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size() * 2));
  state.counters["runs"] = double(runs.size());
}
BENCHMARK(BM_parse_markup_2kb);

// Peer: finding every marker with std::u16string_view::find, without building anything.
void BM_scan_markers_2kb(benchmark::State& state) {
  const std::u16string text = sample_markup();
  for (auto _ : state) {
    const std::u16string_view view = text;
    std::size_t count = 0;
    for (std::size_t p = view.find(u"[[["); p != std::u16string_view::npos; p = view.find(u"[[[", p + 3))
      ++count;
    // Stepping by 3 counts closings that touch as separate markers: six brackets in a row give
    // two, where a step of 1 would give four.
    for (std::size_t p = view.find(u"]]]"); p != std::u16string_view::npos; p = view.find(u"]]]", p + 3))
      ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size() * 2));
}
BENCHMARK(BM_scan_markers_2kb);

void BM_escape_markup_2kb(benchmark::State& state) {
  std::u16string text;
  while (text.size() < 1024) text += u"COM3 [USB Serial] #2: ok ";
  for (auto _ : state) benchmark::DoNotOptimize(vorn::escape_markup(text));
  // Counts the input, not the longer or shorter result: 41 copies of 25 units are 1025 units, or
  // 2050 bytes.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size() * 2));
}
BENCHMARK(BM_escape_markup_2kb);

}  // namespace
