// Foundation costs in ns per operation: asking a service id, a coroutine's round trip to the
// thread pool and back to the (UI) thread that started it, and when_all over ready futures.
// The floor of this machine runs in the same program: two plain threads passing a turn back and
// forth through a condition variable (two wake-ups per round). After the run, the pool round
// trips and the hop-and-back are printed as ratios to that floor.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <coroutine>
#include <cstdio>
#include <map>
#include <mutex>
#include <semaphore>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/base/futex_word.hpp"
#include "platform/base/thread.hpp"
#include "platform/base/threadpool.hpp"
#include "platform/window/messages.hpp"
#include "quarn/future.hpp"
#include "quarn/thread_pool.hpp"
#include "quarn/ui_return.hpp"
#include "quarn/when_all.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/services_impl.hpp"

using namespace quarn::details;

static void BM_ServiceQuery(benchmark::State& state) {
  vorn::com::details::value_on_stack<vorn::services::ServicesImpl> services;
  const auto registrations = state.range(0);
  for (int i = 0; i < registrations; ++i)
    services.register_service(
        0x4663BB51,
        [](void*, void* out) {
          ++*static_cast<int*>(out);
          return true;
        },
        false);
  services.register_service(
      0x1234, [](void*, void*) { return true; }, false);  // another id
  int calls = 0;
  for (auto _ : state) services.query_service(0x4663BB51, nullptr, &calls);
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_ServiceQuery)->Arg(1)->Arg(8);

// The query's floor: one id looked up in a hash map under a shared lock, its callables called.
static void BM_ServiceQueryFloor(benchmark::State& state) {
  std::shared_mutex lock;
  std::unordered_map<std::uint32_t, std::vector<bool (*)(void*, void*)>> lists;
  for (int i = 0; i < state.range(0); ++i)
    lists[0x4663BB51].push_back([](void*, void* out) {
      ++*static_cast<int*>(out);
      return true;
    });
  lists[0x1234].push_back([](void*, void*) { return true; });
  int calls = 0;
  for (auto _ : state) {
    std::shared_lock guard(lock);
    auto it = lists.find(0x4663BB51);
    if (it == lists.end()) continue;
    for (auto* fn : it->second)
      if (!fn(nullptr, &calls)) break;
  }
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_ServiceQueryFloor)->Arg(1)->Arg(8);

// Counts the process's context switches over a benchmark: "sleeps" (a thread blocked) and
// "preempted" (a thread was switched out while it could run), per iteration.
class switch_counter {
 public:
  explicit switch_counter(benchmark::State& state) : state_(state) { getrusage(RUSAGE_SELF, &start_); }
  ~switch_counter() {
    rusage end{};
    getrusage(RUSAGE_SELF, &end);
    const auto per_round = benchmark::Counter::kAvgIterations;
    state_.counters["sleeps"] = benchmark::Counter(double(end.ru_nvcsw - start_.ru_nvcsw), per_round);
    state_.counters["preempted"] = benchmark::Counter(double(end.ru_nivcsw - start_.ru_nivcsw), per_round);
  }

 private:
  benchmark::State& state_;
  rusage start_{};
};

// To a pool thread, then back to this thread through its message queue.
static void BM_PoolHopAndBack(benchmark::State& state) {
  switch_counter switches(state);
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  const DWORD self = GetCurrentThreadId();
  for (auto _ : state) {
    auto f = [](DWORD home) -> future<> {
      co_await resume_on_thread_pool{};
      co_await post_ui_return{home};
    }(self);
    while (!f.ready()) pump_ui_returns();
  }
}
BENCHMARK(BM_PoolHopAndBack);

// The same hop, with this thread blocked in GetMessageW between messages as a UI thread is.
static void BM_PoolHopAndBackBlocking(benchmark::State& state) {
  switch_counter switches(state);
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  const DWORD self = GetCurrentThreadId();
  const UINT ui_return = ui_return_message();
  for (auto _ : state) {
    auto f = [](DWORD home) -> future<> {
      co_await resume_on_thread_pool{};
      co_await post_ui_return{home};
    }(self);
    while (!f.ready() && GetMessageW(&msg, nullptr, 0, 0) > 0)
      if (msg.hwnd == nullptr && msg.message == ui_return && msg.wParam != 0)
        std::coroutine_handle<>::from_address(reinterpret_cast<void*>(msg.wParam)).resume();
  }
}
BENCHMARK(BM_PoolHopAndBackBlocking);

// To a pool thread; the caller blocks until the coroutine has ended there.
static void BM_PoolHopAndWait(benchmark::State& state) {
  switch_counter switches(state);
  for (auto _ : state) {
    auto f = []() -> future<int> {
      co_await resume_on_thread_pool{};
      co_return 1;
    }();
    wait_for_future(f);
    benchmark::DoNotOptimize(f.get());
  }
}
BENCHMARK(BM_PoolHopAndWait);

// Baseline without coroutines: one pool callback that releases the waiting caller.
static void BM_RawPoolRoundTrip(benchmark::State& state) {
  switch_counter switches(state);
  std::atomic<std::uint32_t> done{0};
  for (auto _ : state) {
    done.store(0, std::memory_order_relaxed);
    TrySubmitThreadpoolCallback(
        [](PTP_CALLBACK_INSTANCE, PVOID context) {
          tess::signal_completion(*static_cast<std::atomic<std::uint32_t>*>(context));
        },
        &done, nullptr);
    tess::wait_for_completion(done);  // as wait_for_future waits
  }
}
BENCHMARK(BM_RawPoolRoundTrip);

// The same with std::binary_semaphore as the caller's wait. Its wait yields the CPU a few times
// before it sleeps: on an overcommitted machine each yield lets other threads run first.
static void BM_RawPoolRoundTripSemaphore(benchmark::State& state) {
  switch_counter switches(state);
  std::binary_semaphore done{0};
  for (auto _ : state) {
    TrySubmitThreadpoolCallback(
        [](PTP_CALLBACK_INSTANCE, PVOID context) { static_cast<std::binary_semaphore*>(context)->release(); },
        &done, nullptr);
    done.acquire();
  }
}
BENCHMARK(BM_RawPoolRoundTripSemaphore);

// The floor: one round between two plain threads through a mutex and a condition variable.
static void BM_CondVarPingPong(benchmark::State& state) {
  switch_counter switches(state);
  std::mutex mutex;
  std::condition_variable changed;
  bool partner_turn = false;
  bool stop = false;
  std::thread partner([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return partner_turn || stop; });
      if (stop) return;
      partner_turn = false;
      changed.notify_one();
    }
  });
  for (auto _ : state) {
    std::unique_lock lock(mutex);
    partner_turn = true;
    changed.notify_one();
    changed.wait(lock, [&] { return !partner_turn; });
  }
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  changed.notify_one();
  partner.join();
}
BENCHMARK(BM_CondVarPingPong);

static void BM_WhenAllReady(benchmark::State& state) {
  const auto n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<future<>> parts;
    parts.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) parts.push_back([]() -> future<> { co_return; }());
    state.ResumeTiming();
    auto all = when_all(std::move(parts));
    benchmark::DoNotOptimize(all.ready());
  }
}
BENCHMARK(BM_WhenAllReady)->Arg(1000);

namespace {

// Console output as usual; keeps each run's time per iteration for the ratios.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  ratio_reporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

  // With repetitions, the ratios use the medians; otherwise each case's one run.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !medians_.contains(run.run_name.str()))
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_.insert(run.run_name.str());
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratios() const {
    const auto floor = times_.find("BM_CondVarPingPong");
    if (floor == times_.end() || floor->second <= 0) return;
    std::printf("\nRatios to the condition-variable ping-pong (%.0f ns):\n", floor->second);
    const struct {
      const char* name;
      const char* what;
      double goal;
    } rows[] = {
        {"BM_RawPoolRoundTrip", "pool round trip (callback, futex word)", 1.1},
        {"BM_RawPoolRoundTripSemaphore", "pool round trip (callback, std::binary_semaphore)", 1.1},
        {"BM_PoolHopAndWait", "pool round trip (coroutine, blocking wait)", 1.1},
        {"BM_PoolHopAndBack", "hop to the pool and back through the UI queue", 2.2},
        {"BM_PoolHopAndBackBlocking", "hop and back, UI thread blocked in GetMessageW", 2.2},
    };
    for (const auto& row : rows) {
      const auto it = times_.find(row.name);
      if (it == times_.end()) continue;
      std::printf("  %-48s %5.2fx (goal <= %.1fx)\n", row.what, it->second / floor->second, row.goal);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
