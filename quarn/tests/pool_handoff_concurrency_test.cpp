// Races between submitters, parked pool workers and blocking waits: every task runs once, on
// whichever worker is handed it, and a waiter wakes however the completion and its sleep
// interleave. Run under ThreadSanitizer by CI (label "sanitize").
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <semaphore>
#include <thread>
#include <vector>

#include "platform/base/threadpool.hpp"
#include "quarn/future.hpp"
#include "quarn/tests/test_support.hpp"
#include "quarn/thread_pool.hpp"

using namespace quarn::details;

namespace {
future<int> hop_and_return(int v) {
  co_await resume_on_thread_pool{};
  co_return v;
}

long threads_of_this_process() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
}

struct counted_task {
  std::atomic<int>* runs;
  std::binary_semaphore done{0};
};
}  // namespace

TEST(PoolHandoffConcurrency, EverySubmissionFromManyThreadsRunsOnceAndEachWaiterWakes) {
  constexpr int submitters = 6, rounds = 400;
  std::atomic<int> runs{0};
  std::atomic<long> sum{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < submitters; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) {
          counted_task task{&runs};
          ASSERT_TRUE(TrySubmitThreadpoolCallback(
              [](PTP_CALLBACK_INSTANCE, PVOID p) {
                auto* c = static_cast<counted_task*>(p);
                c->runs->fetch_add(1);
                c->done.release();
              },
              &task, nullptr));
          task.done.acquire();
        } else {
          auto f = hop_and_return(t * rounds + i);
          wait_for_future(f);
          sum += f.get();
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), submitters * rounds / 2);
  long expected = 0;
  for (int t = 0; t < submitters; ++t)
    for (int i = 1; i < rounds; i += 2) expected += t * rounds + i;
  EXPECT_EQ(sum.load(), expected);
}

// A callback that waits for work it submitted itself: the pool must start or hand over another
// worker while the first is busy, never hold the task back for it.
TEST(PoolHandoffConcurrency, ACallbackWaitingForItsOwnSubmissionIsNotLeftWaiting) {
  for (int round = 0; round < 200; ++round) {
    std::binary_semaphore outer_done{0};
    ASSERT_TRUE(TrySubmitThreadpoolCallback(
        [](PTP_CALLBACK_INSTANCE, PVOID p) {
          std::binary_semaphore inner_done{0};
          TrySubmitThreadpoolCallback(
              [](PTP_CALLBACK_INSTANCE, PVOID q) { static_cast<std::binary_semaphore*>(q)->release(); },
              &inner_done, nullptr);
          inner_done.acquire();
          static_cast<std::binary_semaphore*>(p)->release();
        },
        &outer_done, nullptr));
    outer_done.acquire();
  }
}

// Closing a private pool whose workers are parked ends them; work queued up to then runs.
TEST(PoolHandoffConcurrency, ClosingAPoolWithParkedWorkersEndsThem) {
  const long threads_before = threads_of_this_process();
  for (int round = 0; round < 50; ++round) {
    PTP_POOL pool = CreateThreadpool(nullptr);
    ASSERT_NE(pool, nullptr);
    SetThreadpoolThreadMaximum(pool, 2);
    TP_CALLBACK_ENVIRON env;
    InitializeThreadpoolEnvironment(&env);
    SetThreadpoolCallbackPool(&env, pool);
    std::atomic<int> runs{0};
    std::counting_semaphore<8> done{0};
    struct ctx {
      std::atomic<int>* runs;
      std::counting_semaphore<8>* done;
    } c{&runs, &done};
    for (int i = 0; i < 4; ++i)
      ASSERT_TRUE(TrySubmitThreadpoolCallback(
          [](PTP_CALLBACK_INSTANCE, PVOID p) {
            auto* x = static_cast<ctx*>(p);
            x->runs->fetch_add(1);
            x->done->release();
          },
          &c, &env));
    for (int i = 0; i < 4; ++i) done.acquire();
    std::this_thread::yield();  // let the workers park
    CloseThreadpool(pool);
    EXPECT_EQ(runs.load(), 4);
  }
  // 100 workers were started; the closed pools keep none (a hang here is the fault).
  quarn_test::wait_until([&] { return threads_of_this_process() <= threads_before + 2; });
}
