// Wall time and threads of loading a folder of component packages (verify, decrypt, register),
// beside the peer: the same reads spread over one plain std::thread per processor; and the
// loading as it was before it had a pool of its own (one default-pool submission per file).
// "threads" is the most threads the process had above its count before a load, sampled while
// it runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/system_info.hpp"
#include "platform/base/threadpool.hpp"
#include "vintrop/components/component_registry.hpp"
#include "vintrop/components/tests/fixture.hpp"

namespace {

using namespace vintrop::testing;

// Removes the package folders at exit.
struct made_folders {
  std::vector<std::filesystem::path> paths;
  ~made_folders() {
    std::error_code ec;
    for (const auto& p : paths) std::filesystem::remove_all(p, ec);
  }
} made;

// A folder of `count` packages of 8 classes each, made once per count.
std::filesystem::path package_folder(int count) {
  const std::string name = std::string("bench_packages_").append(std::to_string(count));
  for (const auto& p : made.paths)
    if (p.filename().string().starts_with(name)) return p;
  const auto folder = temp_folder(name);
  made.paths.push_back(folder);
  for (int p = 0; p < count; ++p) {
    std::vector<vintrop::class_desc> classes;
    for (int c = 0; c < 8; ++c)
      classes.push_back(
          make_class({std::uint32_t(p), std::uint16_t(c), 0, {}}, 2, std::uint32_t(p * 8 + c + 1)));
    write_file(folder / (std::to_string(p) + ".cdxv2"),
               make_package(std::string("module").append(std::to_string(p)), classes));
  }
  return folder;
}

// Samples the thread count while alive; stop() gives the most seen above the start (itself excluded).
class thread_sampler {
 public:
  thread_sampler()
      : base_(thread_count()), thread_([this] {
          while (!stop_.load(std::memory_order_relaxed)) {
            peak_ = std::max(peak_, thread_count() - base_ - 1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }) {}
  int stop() {
    stop_ = true;
    thread_.join();
    return std::max(peak_, thread_count() - base_);
  }

 private:
  int base_;
  int peak_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Times load(registry, folder), which reads the packages of the folder and registers them.
template <class Load>
void measure(benchmark::State& state, Load load) {
  const auto folder = package_folder(int(state.range(0)));
  int peak = 0;
  for (auto _ : state) {
    thread_sampler sampler;
    vintrop::component_registry registry(folder);
    load(registry, folder);
    benchmark::DoNotOptimize(registry.classes().size());
    state.PauseTiming();
    peak = std::max(peak, sampler.stop());
    state.ResumeTiming();
  }
  state.counters["threads"] = peak;
}

using contents_list = std::vector<std::optional<vintrop::package_contents>>;

std::optional<vintrop::package_contents> open(const std::filesystem::path& file) {
  if (auto bytes = vintrop::read_package_file(file)) return test_crypto().open_package(*bytes);
  return std::nullopt;
}

// The packages of the folder read by read(files), then registered as the loading does.
template <class Read>
auto read_and_register(Read read) {
  return [read](vintrop::component_registry& registry, const std::filesystem::path& folder) {
    for (auto& c : read(vintrop::find_package_files(folder)))
      if (c) registry.add_package(std::move(*c));
    registry.build_graphs();
  };
}

void BM_LoadComponentPackages(benchmark::State& state) {
  measure(state, [](vintrop::component_registry& registry, const std::filesystem::path& folder) {
    vintrop::load_component_packages(registry, test_crypto(), folder);
  });
}
BENCHMARK(BM_LoadComponentPackages)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ReadsOnDefaultPool(benchmark::State& state) {
  measure(state, read_and_register([](const std::vector<std::filesystem::path>& files) {
            struct read {
              const std::filesystem::path* file;
              std::optional<vintrop::package_contents>* contents;
              std::latch* done;
            };
            contents_list contents(files.size());
            std::vector<read> reads(files.size());
            std::latch done(std::ptrdiff_t(files.size()));
            for (std::size_t i = 0; i < files.size(); ++i) {
              reads[i] = {&files[i], &contents[i], &done};
              TrySubmitThreadpoolCallback(
                  [](PTP_CALLBACK_INSTANCE, PVOID context) {
                    auto& r = *static_cast<read*>(context);
                    *r.contents = open(*r.file);
                    r.done->count_down();
                  },
                  &reads[i], nullptr);
            }
            done.wait();
            return contents;
          }));
}
BENCHMARK(BM_ReadsOnDefaultPool)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PeerThreadPerProcessor(benchmark::State& state) {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  const unsigned threads = std::max<DWORD>(1, info.dwNumberOfProcessors);
  measure(state, read_and_register([threads](const std::vector<std::filesystem::path>& files) {
            contents_list contents(files.size());
            std::atomic<std::size_t> next{0};
            std::vector<std::thread> pool;
            for (unsigned t = 0; t < threads; ++t)
              pool.emplace_back([&] {
                for (std::size_t i; (i = next.fetch_add(1)) < files.size();) contents[i] = open(files[i]);
              });
            for (auto& t : pool) t.join();
            return contents;
          }));
}
BENCHMARK(BM_PeerThreadPerProcessor)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
