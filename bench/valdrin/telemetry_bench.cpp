// The telemetry send's own work for 10,000 queued events: the batch text built and signed
// (HMAC-SHA1), beside the `openssl dgst -sha1 -hmac` program signing the same bytes from a file in
// the same run. The peer's time includes starting the program; the counter "bytes" is the batch size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "valdrin/telemetry/batch.hpp"

namespace {

constexpr std::string_view key = "bench-signing-key!";  // 18 characters, like the product's

std::vector<valdrin::telemetry_hit> events() {
  std::vector<valdrin::telemetry_hit> hits;
  const char* categories[] = {"sesstart", "sesstop", "scriptstart", "scriptstop"};
  for (int i = 0; i < 10000; ++i)
    hits.push_back({categories[i % 4], "", i / 4, i % 2, 17000000000000000 + std::int64_t(i) * 10000});
  return hits;
}

const std::string& batch() {
  static const std::string text =
      valdrin::telemetry_batch("{0A1B2C3D-0000-4000-8000-00000000E2E0}",
                               "{11111111-2222-4333-8444-555555555555}", -60, 17000000100000000, events());
  return text;
}

void BM_BatchBuiltAndSigned(benchmark::State& state) {
  const auto hits = events();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text =
        valdrin::telemetry_batch("{0A1B2C3D-0000-4000-8000-00000000E2E0}",
                                 "{11111111-2222-4333-8444-555555555555}", -60, 17000000100000000, hits);
    const std::string signature = valdrin::telemetry_signature(key, text);
    benchmark::DoNotOptimize(signature.data());
    bytes = text.size();
  }
  state.counters["bytes"] = double(bytes);
}

void BM_OpensslDgstSignsTheSameBytes(benchmark::State& state) {
  const auto file =
      std::filesystem::temp_directory_path() / ("telemetry-bench-" + std::to_string(::getpid()));
  std::ofstream(file, std::ios::binary) << batch();
  const std::string command =
      "openssl dgst -sha1 -hmac '" + std::string(key) + "' '" + file.string() + "' > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("openssl failed");
  std::filesystem::remove(file);
  state.counters["bytes"] = double(batch().size());
}

BENCHMARK(BM_BatchBuiltAndSigned)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpensslDgstSignsTheSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
