// Foundation costs in ns per operation: asking a service id, a coroutine's round trip to the
// thread pool and back to the (UI) thread that started it, and when_all over ready futures.
#include <benchmark/benchmark.h>

#include <semaphore>
#include <vector>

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
  services.register_service(0x1234, [](void*, void*) { return true; }, false);  // another id
  int calls = 0;
  for (auto _ : state) services.query_service(0x4663BB51, nullptr, &calls);
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_ServiceQuery)->Arg(1)->Arg(8);

// To a pool thread, then back to this thread through its message queue.
static void BM_PoolHopAndBack(benchmark::State& state) {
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

// To a pool thread; the caller blocks until the coroutine has ended there.
static void BM_PoolHopAndWait(benchmark::State& state) {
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
  std::binary_semaphore done{0};
  for (auto _ : state) {
    TrySubmitThreadpoolCallback(
        [](PTP_CALLBACK_INSTANCE, PVOID context) { static_cast<std::binary_semaphore*>(context)->release(); }, &done,
        nullptr);
    done.acquire();
  }
}
BENCHMARK(BM_RawPoolRoundTrip);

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
