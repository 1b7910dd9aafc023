/*
 * Checks the Win32-style thread pool: timers, submitted work, private pools and waits on events.
 * Timer tests run on a manual clock that the fixture installs, so a due time is reached when the
 * test advances the clock and not as real time passes. Callbacks run on other threads and report
 * through probe structs, passed as context, that keep their results in atomics or set events. A
 * probe must therefore outlive its callbacks.
 */
#include "platform/base/threadpool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/base/clock.hpp"
#include "platform/base/event.hpp"
#include "platform/base/thread.hpp"
#include "platform/base/time.hpp"

namespace {

using tess::filetime_from_ticks;
constexpr auto relative_ms = tess::relative_due_time_ms;

// Counts timer callbacks and signals each one through an auto-reset event.
struct timer_probe {
  std::atomic<int> fired{0};
  tess::unique_handle event{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  static void callback(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER) {
    auto* self = static_cast<timer_probe*>(context);
    // Counts before it signals, so a test back from wait() reads a count that includes this
    // callback. Two callbacks without a wait between them leave one signal.
    ++self->fired;
    SetEvent(self->event.get());
  }
  bool wait() const { return WaitForSingleObject(event.get(), 10000) == WAIT_OBJECT_0; }
};

// A timer that proves the reactor has handled every time up to its own due time.
struct marker {
  timer_probe probe;
  // The callback gets the address of probe, which is declared first so that it is built before the
  // timer.
  PTP_TIMER timer = CreateThreadpoolTimer(&timer_probe::callback, &probe, nullptr);
  explicit marker(std::int64_t due_ms) {
    FILETIME due = relative_ms(due_ms);
    SetThreadpoolTimer(timer, &due, 0, 0);
  }
  ~marker() { CloseThreadpoolTimer(timer); }
};

class ThreadPoolTimer : public ::testing::Test {
 protected:
  // Advances the clock and returns once the pool has handled every timer due by then.
  bool advance_and_settle(std::int64_t ms) {
    // Set before the clock moves, because its due time counts from the present time: with ms = 999
    // it falls due exactly where the advance ends. Made afterwards, the marker would wait for a
    // further 999.
    marker settled(ms);
    clock.advance_ms(ms);
    return settled.probe.wait();
  }

  tess::manual_clock clock;
  // Declared after clock, so it is built after it and gone before it.
  tess::scoped_clock installed{clock};
};

}  // namespace

TEST_F(ThreadPoolTimer, OneShotFiresOnlyOnceTheDrivenClockReachesItsDueTime) {
  timer_probe probe;
  PTP_TIMER timer = CreateThreadpoolTimer(&timer_probe::callback, &probe, nullptr);
  ASSERT_NE(timer, nullptr);
  FILETIME due = relative_ms(1000);
  SetThreadpoolTimer(timer, &due, 0, 0);
  EXPECT_TRUE(IsThreadpoolTimerSet(timer));

  // 999 of 1000 ms: the marker's callback has come and the timer's must not have; the single ms
  // below completes the time.
  ASSERT_TRUE(advance_and_settle(999));
  EXPECT_EQ(probe.fired.load(), 0);

  clock.advance_ms(1);
  ASSERT_TRUE(probe.wait());
  // The event is set inside the callback, which may still be running when wait() returns.
  WaitForThreadpoolTimerCallbacks(timer, FALSE);
  EXPECT_FALSE(IsThreadpoolTimerSet(timer));
  ASSERT_TRUE(advance_and_settle(5000));
  EXPECT_EQ(probe.fired.load(), 1);
  CloseThreadpoolTimer(timer);
}

TEST_F(ThreadPoolTimer, AbsoluteDueTimeFollowsTheSystemTime) {
  timer_probe probe;
  PTP_TIMER timer = CreateThreadpoolTimer(&timer_probe::callback, &probe, nullptr);
  // FILETIME ticks are 100 ns, so 5 * 10000000 ticks are 5 s, the 5000 ms advanced below.
  FILETIME due = filetime_from_ticks(clock.system_time() + 5 * 10000000ll);
  SetThreadpoolTimer(timer, &due, 0, 0);
  clock.advance_ms(5000);
  ASSERT_TRUE(probe.wait());

  FILETIME past = filetime_from_ticks(0);
  SetThreadpoolTimer(timer, &past, 0, 0);  // a due time in the past fires at once
  ASSERT_TRUE(probe.wait());
  CloseThreadpoolTimer(timer);
}

TEST_F(ThreadPoolTimer, PeriodicFiresOncePerPeriodUntilCancelled) {
  timer_probe probe;
  PTP_TIMER timer = CreateThreadpoolTimer(&timer_probe::callback, &probe, nullptr);
  FILETIME due = relative_ms(100);
  SetThreadpoolTimer(timer, &due, 100, 0);
  // Moves one period at a time and waits after each, as the auto-reset event would merge the
  // signals of several.
  for (int i = 1; i <= 3; ++i) {
    clock.advance_ms(100);
    ASSERT_TRUE(probe.wait());
    EXPECT_EQ(probe.fired.load(), i);
  }
  // A null due time cancels the timer. The 1000 ms after it would have held ten more periods.
  SetThreadpoolTimer(timer, nullptr, 0, 0);
  WaitForThreadpoolTimerCallbacks(timer, TRUE);
  ASSERT_TRUE(advance_and_settle(1000));
  EXPECT_EQ(probe.fired.load(), 3);
  CloseThreadpoolTimer(timer);
}

TEST_F(ThreadPoolTimer, CancelBeforeFireRunsNoCallback) {
  timer_probe probe;
  PTP_TIMER timer = CreateThreadpoolTimer(&timer_probe::callback, &probe, nullptr);
  FILETIME due = relative_ms(10);
  SetThreadpoolTimer(timer, &due, 0, 0);
  SetThreadpoolTimer(timer, nullptr, 0, 0);
  WaitForThreadpoolTimerCallbacks(timer, TRUE);
  EXPECT_FALSE(IsThreadpoolTimerSet(timer));
  CloseThreadpoolTimer(timer);

  // Goes well past the 10 ms at which the timer would have fired.
  ASSERT_TRUE(advance_and_settle(100));
  EXPECT_EQ(probe.fired.load(), 0);
}

namespace {
// A callback that holds on until released, to cancel while it runs.
struct blocking_probe {
  tess::unique_handle entered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  tess::unique_handle release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<bool> finished{false};
  std::atomic<int> calls{0};
  static void callback(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER) {
    auto* self = static_cast<blocking_probe*>(context);
    ++self->calls;
    SetEvent(self->entered.get());
    WaitForSingleObject(self->release.get(), INFINITE);
    // Set after the release, so finding it true shows that the cancelling thread waited the
    // callback out.
    self->finished = true;
  }
};
}  // namespace

TEST_F(ThreadPoolTimer, CancelWhileFiringWaitsForTheRunningCallback) {
  blocking_probe probe;
  PTP_TIMER timer = CreateThreadpoolTimer(&blocking_probe::callback, &probe, nullptr);
  FILETIME due = relative_ms(10);
  SetThreadpoolTimer(timer, &due, 10, 0);
  clock.advance_ms(10);
  ASSERT_EQ(WaitForSingleObject(probe.entered.get(), 10000), WAIT_OBJECT_0);

  std::atomic<bool> finished_when_cancel_returned{false};
  // Cancels on a thread of its own, as its wait lasts until the callback is released, which the
  // test's thread does meanwhile.
  std::thread canceller([&] {
    SetThreadpoolTimer(timer, nullptr, 0, 0);
    WaitForThreadpoolTimerCallbacks(timer, TRUE);
    finished_when_cancel_returned = probe.finished.load();
  });
  SetEvent(probe.release.get());
  canceller.join();
  EXPECT_TRUE(finished_when_cancel_returned.load());
  CloseThreadpoolTimer(timer);

  ASSERT_TRUE(advance_and_settle(100));
  EXPECT_EQ(probe.calls.load(), 1);
}

namespace {
struct self_cancel {
  PTP_TIMER timer = nullptr;
  tess::unique_handle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  static void callback(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER timer) {
    auto* self = static_cast<self_cancel*>(context);
    SetThreadpoolTimer(timer, nullptr, 0, 0);
    WaitForThreadpoolTimerCallbacks(timer, TRUE);  // must not wait for itself
    SetEvent(self->done.get());
  }
};
}  // namespace

TEST_F(ThreadPoolTimer, CallbackMayCancelItsOwnTimer) {
  self_cancel probe;
  probe.timer = CreateThreadpoolTimer(&self_cancel::callback, &probe, nullptr);
  FILETIME due = relative_ms(1);
  SetThreadpoolTimer(probe.timer, &due, 1, 0);
  clock.advance_ms(1);
  ASSERT_EQ(WaitForSingleObject(probe.done.get(), 10000), WAIT_OBJECT_0);
  // done is set while the callback still runs; this wait lets it return before the timer is closed
  // and probe goes.
  WaitForThreadpoolTimerCallbacks(probe.timer, TRUE);
  CloseThreadpoolTimer(probe.timer);
}

namespace {
struct work_probe {
  std::atomic<int> runs{0};
  std::atomic<int> running{0};
  std::atomic<int> most_at_once{0};
  std::atomic<DWORD> thread{0};
  static void work(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK) {
    auto* self = static_cast<work_probe*>(context);
    const int now = ++self->running;
    int seen = self->most_at_once.load();
    // Raises the maximum to now unless another thread stored as much already. A failed exchange
    // reloads seen: with now = 2 and seen = 1, another thread's 3 ends the loop and stays.
    while (now > seen && !self->most_at_once.compare_exchange_weak(seen, now)) {
    }
    // Stretches the run so that callbacks on several threads can overlap and running can pass 1.
    Sleep(1);
    --self->running;
    self->thread = GetCurrentThreadId();
    ++self->runs;
  }
};
}  // namespace

TEST(ThreadPool, SubmittedWorkRunsOnPoolThreadsAndIsWaitedFor) {
  work_probe probe;
  PTP_WORK work = CreateThreadpoolWork(&work_probe::work, &probe, nullptr);
  ASSERT_NE(work, nullptr);
  for (int i = 0; i < 5; ++i) SubmitThreadpoolWork(work);
  // FALSE lets queued callbacks run, so the five submissions of one work object give five runs.
  WaitForThreadpoolWorkCallbacks(work, FALSE);
  EXPECT_EQ(probe.runs.load(), 5);
  EXPECT_NE(probe.thread.load(), GetCurrentThreadId());
  CloseThreadpoolWork(work);

  struct simple {
    static void run(PTP_CALLBACK_INSTANCE instance, PVOID context) {
      EXPECT_TRUE(CallbackMayRunLong(instance));
      SetEvent(static_cast<HANDLE>(context));
    }
  };
  tess::unique_handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(TrySubmitThreadpoolCallback(&simple::run, done.get(), nullptr));
  EXPECT_EQ(WaitForSingleObject(done.get(), 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(TrySubmitThreadpoolCallback(nullptr, nullptr, nullptr));
}

TEST(ThreadPool, PrivatePoolKeepsToItsThreadLimitAndCancelsQueuedWork) {
  PTP_POOL pool = CreateThreadpool(nullptr);
  ASSERT_NE(pool, nullptr);
  SetThreadpoolThreadMaximum(pool, 2);
  ASSERT_TRUE(SetThreadpoolThreadMinimum(pool, 1));
  TP_CALLBACK_ENVIRON env;
  InitializeThreadpoolEnvironment(&env);
  // Work made with this environment goes to the private pool; a null environment, as in the test
  // above, means the default one.
  SetThreadpoolCallbackPool(&env, pool);

  work_probe probe;
  PTP_WORK work = CreateThreadpoolWork(&work_probe::work, &probe, &env);
  for (int i = 0; i < 12; ++i) SubmitThreadpoolWork(work);
  WaitForThreadpoolWorkCallbacks(work, FALSE);
  EXPECT_EQ(probe.runs.load(), 12);
  EXPECT_LE(probe.most_at_once.load(), 2);

  // Both threads held by blockers: further work stays queued and is cancelled.
  struct blocker {
    static void run(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK) {
      WaitForSingleObject(static_cast<HANDLE>(context), INFINITE);
    }
  };
  // Manual reset, so one SetEvent lets both blockers go.
  tess::unique_handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  PTP_WORK blockers = CreateThreadpoolWork(&blocker::run, release.get(), &env);
  SubmitThreadpoolWork(blockers);
  SubmitThreadpoolWork(blockers);
  work_probe cancelled;
  PTP_WORK queued = CreateThreadpoolWork(&work_probe::work, &cancelled, &env);
  for (int i = 0; i < 3; ++i) SubmitThreadpoolWork(queued);
  // TRUE drops the three queued callbacks. It must come before the release: with a thread free
  // again, they could run and be counted.
  WaitForThreadpoolWorkCallbacks(queued, TRUE);
  SetEvent(release.get());
  WaitForThreadpoolWorkCallbacks(blockers, FALSE);
  EXPECT_EQ(cancelled.runs.load(), 0);

  CloseThreadpoolWork(queued);
  CloseThreadpoolWork(blockers);
  CloseThreadpoolWork(work);
  DestroyThreadpoolEnvironment(&env);
  CloseThreadpool(pool);
}

namespace {
struct wait_probe {
  // Neither WAIT_OBJECT_0 nor WAIT_TIMEOUT, so a result that was not stored can't pass for one.
  std::atomic<DWORD> result{0xFFFF};
  tess::unique_handle done{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  static void callback(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT, TP_WAIT_RESULT result) {
    auto* self = static_cast<wait_probe*>(context);
    self->result = result;
    SetEvent(self->done.get());
  }
};
}  // namespace

TEST_F(ThreadPoolTimer, WaitCallbackTakesTheSignalOrTimesOutByTheClock) {
  wait_probe probe;
  PTP_WAIT wait = CreateThreadpoolWait(&wait_probe::callback, &probe, nullptr);
  tess::unique_handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  SetThreadpoolWait(wait, event.get(), nullptr);
  SetEvent(event.get());
  ASSERT_EQ(WaitForSingleObject(probe.done.get(), 10000), WAIT_OBJECT_0);
  EXPECT_EQ(probe.result.load(), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);  // the auto-reset event was taken

  FILETIME timeout = relative_ms(500);
  // A wait calls back once for each time it is set, so it is set again here, now with a timeout
  // that the manual clock drives.
  SetThreadpoolWait(wait, event.get(), &timeout);
  clock.advance_ms(500);
  ASSERT_EQ(WaitForSingleObject(probe.done.get(), 10000), WAIT_OBJECT_0);
  EXPECT_EQ(probe.result.load(), WAIT_TIMEOUT);

  SetThreadpoolWait(wait, event.get(), nullptr);
  SetThreadpoolWait(wait, nullptr, nullptr);  // cancelled: the signal stays with the event
  WaitForThreadpoolWaitCallbacks(wait, TRUE);
  // With no wait registered any more, the signal has no taker until the test's own wait in the
  // last line.
  SetEvent(event.get());
  CloseThreadpoolWait(wait);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
}
