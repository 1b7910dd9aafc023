// ts_printf::format against {fmt} and snprintf on the same outputs: an integer, a padded hex
// number, a float with precision, a string with width and alignment, and a mixed message.
// Each appends into a reused buffer ({fmt}: its memory_buffer, its fastest output); formats are
// compiled ahead of use where the library can. {fmt} runs twice: its usual form (format string
// checked at compile time, parsed at run time) and fmt_compiled_* with FMT_COMPILE, which turns
// the format into code. ts_* with a literal (`_tsf`) format take the path unfolded at compile
// time when its items allow it; ts_*_general run the same format through the general formatter.
// The *_any_size cases take their values from a table of mixed magnitudes and signs, so that
// the compiler cannot know the number of digits ahead.
#include <benchmark/benchmark.h>
#include <fmt/compile.h>
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "vorn/core/text/format.hpp"

using namespace ts_printf::literals;

namespace {

const std::u16string wide_name = u"hello";
const std::u16string wide_folder = u"/tmp/Tessaline 1.02";
const std::u16string wide_error = u"Permission denied";
const std::string name = "hello";
const std::string folder = "/tmp/Tessaline 1.02";
const std::string error_text = "Permission denied";

// 256 values of 1 to 10 decimal digits, about a quarter of them negative.
const std::array<int, 256> mixed_values = [] {
  std::array<int, 256> v{};
  std::uint32_t x = 2463534242u;
  for (int& value : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const auto magnitude = int((x >> 1) >> (x % 31));
    value = (x & 0x30) == 0 ? -magnitude : magnitude;
  }
  return v;
}();

template <class F>
void run(benchmark::State& state, F&& f) {
  for (auto _ : state) f();
}

// Integer.
void ts_int(benchmark::State& s) {
  int n = 0;
  std::u16string out;
  run(s, [&] {
    out.clear();
    ts_printf::format(out, u"{}"_tsf, 123456789 + (++n & 0xFF));
    benchmark::DoNotOptimize(out.data());
  });
}
void fmt_int(benchmark::State& s) {
  int n = 0;
  fmt::memory_buffer out;
  run(s, [&] {
    out.clear();
    fmt::format_to(std::back_inserter(out), "{}", 123456789 + (++n & 0xFF));
    benchmark::DoNotOptimize(out.data());
  });
}
void printf_int(benchmark::State& s) {
  int n = 0;
  char out[64];
  run(s, [&] {
    std::snprintf(out, sizeof out, "%d", 123456789 + (++n & 0xFF));
    benchmark::DoNotOptimize(out);
  });
}

// The same integer through the general formatter (what a literal format took before its inline
// path, and what catalog texts take).
void ts_int_general(benchmark::State& s) {
  int n = 0;
  std::u16string out;
  const ts_printf::basic_format_view<char16_t> f = u"{}"_tsf;
  run(s, [&] {
    out.clear();
    ts_printf::format(out, f, 123456789 + (++n & 0xFF));
    benchmark::DoNotOptimize(out.data());
  });
}

void ts_int_any_size(benchmark::State& s) {
  unsigned n = 0;
  std::u16string out;
  run(s, [&] {
    out.clear();
    ts_printf::format(out, u"{}"_tsf, mixed_values[++n & 0xFF]);
    benchmark::DoNotOptimize(out.data());
  });
}
void fmt_compiled_int_any_size(benchmark::State& s) {
  unsigned n = 0;
  fmt::memory_buffer out;
  run(s, [&] {
    out.clear();
    fmt::format_to(std::back_inserter(out), FMT_COMPILE("{}"), mixed_values[++n & 0xFF]);
    benchmark::DoNotOptimize(out.data());
  });
}

// Padded hexadecimal (the value changes, so that no library can format it ahead of time).
void ts_hex(benchmark::State& s) {
  unsigned n = 0;
  std::u16string out;
  run(s, [&] {
    out.clear();
    ts_printf::format(out, u"{b16xw8arf0}"_tsf, 0xBEEFu + (++n & 0xFF));
    benchmark::DoNotOptimize(out.data());
  });
}
void ts_hex_general(benchmark::State& s) {
  unsigned n = 0;
  std::u16string out;
  const ts_printf::basic_format_view<char16_t> f = u"{b16xw8arf0}"_tsf;
  run(s, [&] {
    out.clear();
    ts_printf::format(out, f, 0xBEEFu + (++n & 0xFF));
    benchmark::DoNotOptimize(out.data());
  });
}
void fmt_hex(benchmark::State& s) {
  unsigned n = 0;
  fmt::memory_buffer out;
  run(s, [&] {
    out.clear();
    fmt::format_to(std::back_inserter(out), "{:08x}", 0xBEEFu + (++n & 0xFF));
    benchmark::DoNotOptimize(out.data());
  });
}
void ts_hex_any_size(benchmark::State& s) {
  unsigned n = 0;
  std::u16string out;
  run(s, [&] {
    out.clear();
    ts_printf::format(out, u"{b16xw8arf0}"_tsf, unsigned(mixed_values[++n & 0xFF]));
    benchmark::DoNotOptimize(out.data());
  });
}
void fmt_compiled_hex_any_size(benchmark::State& s) {
  unsigned n = 0;
  fmt::memory_buffer out;
  run(s, [&] {
    out.clear();
    fmt::format_to(std::back_inserter(out), FMT_COMPILE("{:08x}"), unsigned(mixed_values[++n & 0xFF]));
    benchmark::DoNotOptimize(out.data());
  });
}
void printf_hex(benchmark::State& s) {
  unsigned n = 0;
  char out[64];
  run(s, [&] {
    std::snprintf(out, sizeof out, "%08x", 0xBEEFu + (++n & 0xFF));
    benchmark::DoNotOptimize(out);
  });
}

// Floating point with precision.
void ts_float(benchmark::State& s) {
  std::u16string out;
  run(s, [&] {
    out.clear();
    ts_printf::format(out, u"{np2}"_tsf, 3.14159f);
    benchmark::DoNotOptimize(out.data());
  });
}
void fmt_float(benchmark::State& s) {
  fmt::memory_buffer out;
  run(s, [&] {
    out.clear();
    fmt::format_to(std::back_inserter(out), "{:.2f}", 3.14159f);
    benchmark::DoNotOptimize(out.data());
  });
}
void printf_float(benchmark::State& s) {
  char out[64];
  run(s, [&] {
    std::snprintf(out, sizeof out, "%.2f", double(3.14159f));
    benchmark::DoNotOptimize(out);
  });
}

// String with width and alignment.
void ts_string(benchmark::State& s) {
  std::u16string out;
  run(s, [&] {
    out.clear();
    ts_printf::format(out, u"{w20ar}"_tsf, wide_name);
    benchmark::DoNotOptimize(out.data());
  });
}
void fmt_string(benchmark::State& s) {
  fmt::memory_buffer out;
  run(s, [&] {
    out.clear();
    fmt::format_to(std::back_inserter(out), "{:>20}", name);
    benchmark::DoNotOptimize(out.data());
  });
}
void printf_string(benchmark::State& s) {
  char out[64];
  run(s, [&] {
    std::snprintf(out, sizeof out, "%20s", name.c_str());
    benchmark::DoNotOptimize(out);
  });
}

// A mixed message.
void ts_mixed(benchmark::State& s) {
  std::u16string out;
  run(s, [&] {
    out.clear();
    ts_printf::format(out, u"Error {0b016x} ({2}) accessing temporary folder \"{1}\", {3} tries, {4np1}%"_tsf,
                      5, wide_folder, wide_error, 3u, 12.5f);
    benchmark::DoNotOptimize(out.data());
  });
}
void fmt_mixed(benchmark::State& s) {
  fmt::memory_buffer out;
  run(s, [&] {
    out.clear();
    fmt::format_to(std::back_inserter(out),
                   "Error {0:#x} ({2}) accessing temporary folder \"{1}\", {3} tries, {4:.1f}%", 5, folder,
                   error_text, 3u, 12.5f);
    benchmark::DoNotOptimize(out.data());
  });
}
void printf_mixed(benchmark::State& s) {
  char out[256];
  run(s, [&] {
    std::snprintf(out, sizeof out, "Error %#x (%s) accessing temporary folder \"%s\", %u tries, %.1f%%", 5,
                  error_text.c_str(), folder.c_str(), 3u, 12.5);
    benchmark::DoNotOptimize(out);
  });
}

// A file name of a string and a number.
void ts_file_name(benchmark::State& s) {
  unsigned n = 0;
  std::u16string out;
  run(s, [&] {
    out.clear();
    ts_printf::format(out, u"{}.{}.lpack"_tsf, wide_name, 3u + (++n & 0xFF));
    benchmark::DoNotOptimize(out.data());
  });
}
void fmt_compiled_file_name(benchmark::State& s) {
  unsigned n = 0;
  fmt::memory_buffer out;
  run(s, [&] {
    out.clear();
    fmt::format_to(std::back_inserter(out), FMT_COMPILE("{}.{}.lpack"), name, 3u + (++n & 0xFF));
    benchmark::DoNotOptimize(out.data());
  });
}

// The same outputs with {fmt}'s formats compiled into code.
void fmt_compiled_int(benchmark::State& s) {
  int n = 0;
  fmt::memory_buffer out;
  run(s, [&] {
    out.clear();
    fmt::format_to(std::back_inserter(out), FMT_COMPILE("{}"), 123456789 + (++n & 0xFF));
    benchmark::DoNotOptimize(out.data());
  });
}
void fmt_compiled_hex(benchmark::State& s) {
  unsigned n = 0;
  fmt::memory_buffer out;
  run(s, [&] {
    out.clear();
    fmt::format_to(std::back_inserter(out), FMT_COMPILE("{:08x}"), 0xBEEFu + (++n & 0xFF));
    benchmark::DoNotOptimize(out.data());
  });
}
void fmt_compiled_float(benchmark::State& s) {
  fmt::memory_buffer out;
  run(s, [&] {
    out.clear();
    fmt::format_to(std::back_inserter(out), FMT_COMPILE("{:.2f}"), 3.14159f);
    benchmark::DoNotOptimize(out.data());
  });
}
void fmt_compiled_string(benchmark::State& s) {
  fmt::memory_buffer out;
  run(s, [&] {
    out.clear();
    fmt::format_to(std::back_inserter(out), FMT_COMPILE("{:>20}"), name);
    benchmark::DoNotOptimize(out.data());
  });
}
void fmt_compiled_mixed(benchmark::State& s) {
  fmt::memory_buffer out;
  run(s, [&] {
    out.clear();
    fmt::format_to(std::back_inserter(out),
                   FMT_COMPILE("Error {0:#x} ({2}) accessing temporary folder \"{1}\", {3} tries, {4:.1f}%"),
                   5, folder, error_text, 3u, 12.5f);
    benchmark::DoNotOptimize(out.data());
  });
}

// A catalog text: compiled at run time, then formatted.
void ts_runtime_mixed(benchmark::State& s) {
  const std::u16string text = u"Error {0b016x} ({2}) accessing temporary folder \"{1}\", {3} tries, {4np1}%";
  std::u16string out;
  run(s, [&] {
    out.clear();
    ts_printf::format(out, ts_printf::compiled_format{text}, 5, wide_folder, wide_error, 3u, 12.5f);
    benchmark::DoNotOptimize(out.data());
  });
}
void fmt_runtime_mixed(benchmark::State& s) {
  const std::string text = "Error {0:#x} ({2}) accessing temporary folder \"{1}\", {3} tries, {4:.1f}%";
  fmt::memory_buffer out;
  run(s, [&] {
    out.clear();
    fmt::format_to(std::back_inserter(out), fmt::runtime(text), 5, folder, error_text, 3u, 12.5f);
    benchmark::DoNotOptimize(out.data());
  });
}

}  // namespace

BENCHMARK(ts_int);
BENCHMARK(ts_int_general);
BENCHMARK(fmt_int);
BENCHMARK(fmt_compiled_int);
BENCHMARK(printf_int);
BENCHMARK(ts_int_any_size);
BENCHMARK(fmt_compiled_int_any_size);
BENCHMARK(ts_hex);
BENCHMARK(ts_hex_general);
BENCHMARK(fmt_hex);
BENCHMARK(fmt_compiled_hex);
BENCHMARK(printf_hex);
BENCHMARK(ts_hex_any_size);
BENCHMARK(fmt_compiled_hex_any_size);
BENCHMARK(ts_float);
BENCHMARK(fmt_float);
BENCHMARK(fmt_compiled_float);
BENCHMARK(printf_float);
BENCHMARK(ts_string);
BENCHMARK(fmt_string);
BENCHMARK(fmt_compiled_string);
BENCHMARK(printf_string);
BENCHMARK(ts_mixed);
BENCHMARK(fmt_mixed);
BENCHMARK(fmt_compiled_mixed);
BENCHMARK(printf_mixed);
BENCHMARK(ts_file_name);
BENCHMARK(fmt_compiled_file_name);
BENCHMARK(ts_runtime_mixed);
BENCHMARK(fmt_runtime_mixed);
