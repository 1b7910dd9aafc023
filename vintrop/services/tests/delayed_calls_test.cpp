/*
 * Checks the deferred calls of the fake window: calls posted to its UI thread, blocking posts from
 * worker threads, and coroutine frames queued for later resumption. Each test gets a new window,
 * and queued calls are delivered when the test's own thread pumps messages, so the test decides
 * when that happens. A test that starts a blocking worker must either pump until the worker is
 * done or release it through a block scope or cancellation before joining it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "quarn/error.hpp"
#include "vintrop/services/tests/fake_owner.hpp"

namespace {

using services_test::owner;

// Runs the UI thread's messages until `done` holds (another thread is working meanwhile).
template <class Pred>
void pump_until(Pred done) {
  // The time limit turns a call that never arrives into a failed assertion instead of an endless
  // loop.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < limit) {
    tess::headless::run_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Asks once more after the loop, so a condition that came true just as the time ran out still
  // passes.
  ASSERT_TRUE(done());
}

class delayed_calls : public ::testing::Test {
 protected:
  owner window;
  vorn::services::IDelayedSite& site = window;
};

TEST_F(delayed_calls, PostedCallsRunInOrderAndACancelledOneIsFreedWithoutRunning) {
  std::vector<std::string> ran;
  auto token = std::make_shared<int>(0);
  // Once the local token is reset, the queued callable holds the last strong reference, so expiry
  // of this weak pointer shows that the callable itself was destroyed.
  std::weak_ptr<int> cancelled_capture = token;
  const auto a = site.post([&] { ran.push_back("a"); }, false);
  const auto b = site.post([&, token] { ran.push_back("b"); }, false);
  const auto c = site.post_again([&] { ran.push_back("c"); }, false);
  token.reset();
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, a);
  EXPECT_NE(c, b);
  site.cancel(b);
  // Still three: cancelling does not take the call out of the count, which drops to zero when the
  // messages are delivered.
  EXPECT_EQ(window.calls().pending(), 3u);
  EXPECT_TRUE(ran.empty());  // nothing runs before the messages are delivered
  tess::headless::run_until_idle();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(cancelled_capture.expired());
  EXPECT_EQ(window.calls().pending(), 0u);
}

TEST_F(delayed_calls, ACancelledHandleNeverMatchesALaterCall) {
  int runs = 0;
  std::set<vorn::services::delayed_handle> handles;
  // Two posts in each of 50 rounds give 100 runs and 100 handles. A number used twice would leave
  // fewer than 100 entries in the set.
  for (int round = 0; round < 50; ++round) {
    const auto old = site.post([&] { ++runs; }, false);
    tess::headless::run_until_idle();
    site.cancel(old);  // stale: already delivered and freed
    const auto next = site.post([&] { ++runs; }, false);
    tess::headless::run_until_idle();
    handles.insert(old);
    handles.insert(next);
  }
  EXPECT_EQ(runs, 100);
  EXPECT_EQ(handles.size(), 100u);
  // A forged or unknown number in the message does nothing.
  PostMessageW(window.hwnd(), vorn::QVXTARVEXWM_DELAYEDPROCESSING, 0, 0);
  PostMessageW(window.hwnd(), vorn::QVXTARVEXWM_DELAYEDPROCESSING, 0xDEADBEEF, 0);
  tess::headless::run_until_idle();
  EXPECT_EQ(runs, 100);
}

TEST_F(delayed_calls, WaitingPostRunsOnTheUiThreadAndHandsBackItsException) {
  const DWORD ui = GetCurrentThreadId();
  int direct = 0;
  // A waiting post returns 0, since nothing is left to cancel. It runs the call directly here
  // because the UI thread would otherwise wait for a message that only it can deliver.
  EXPECT_EQ(site.post([&] { ++direct; }, true), 0u);
  EXPECT_EQ(direct, 1);  // on the UI thread: at once

  std::atomic<DWORD> ran_on{0};
  std::atomic<int> finished{0};
  std::string error;
  // Both posts block the worker until this thread delivers their messages, so the test has to pump
  // before it joins.
  std::thread worker([&] {
    site.post([&] { ran_on = GetCurrentThreadId(); }, true);
    try {
      // The exception is thrown on the UI thread and must come out of post() on the worker.
      site.post([] { throw std::runtime_error("call failed"); }, true);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    finished = 1;
  });
  pump_until([&] { return finished.load() == 1; });
  worker.join();
  EXPECT_EQ(ran_on.load(), ui);
  EXPECT_EQ(error, "call failed");
}

// Turns the outcome of a waiting post into a value a worker can hand back: S_OK when post()
// returned, otherwise the code of the error. `ran` is separate, so a test can also tell that a
// failed post did not run its call.
HRESULT waiting_post_result(vorn::services::IDelayedSite& site, bool& ran) {
  try {
    site.post([&] { ran = true; }, true);
    return S_OK;
  } catch (const quarn::details::hresult_error& e) {
    return e.hresult();
  }
}

TEST_F(delayed_calls, WaitingPostDuringTheUiBlockWaitFailsInsteadOfDeadlocking) {
  // A worker already waiting when the block starts is released with the error...
  bool ran_early = false;
  HRESULT early = S_OK;
  std::thread waiting([&] { early = waiting_post_result(site, ran_early); });
  while (window.calls().pending() == 0) std::this_thread::yield();
  {
    // Nothing pumps messages between here and the join, so the worker can only finish if opening
    // the block releases it.
    vintrop::ui_block_scope block(window.calls());
    waiting.join();
    // ...and one posting during the block fails at once.
    bool ran_during = false;
    HRESULT during = S_OK;
    // Joined on the spot without pumping: a post that waited for delivery would hang here.
    std::thread([&] { during = waiting_post_result(site, ran_during); }).join();
    EXPECT_EQ(during, vintrop::possible_deadlock_hresult);
    EXPECT_FALSE(ran_during);
  }
  EXPECT_EQ(early, vintrop::possible_deadlock_hresult);
  tess::headless::run_until_idle();
  EXPECT_FALSE(ran_early);  // its message arrives after the block and is dropped
  EXPECT_EQ(window.calls().pending(), 0u);

  // After the block, waiting posts work again.
  bool ran_after = false;
  std::atomic<bool> done{false};
  // The result is ignored because `ran_after` already shows that the call was delivered.
  std::thread after([&] {
    waiting_post_result(site, ran_after);
    done = true;
  });
  pump_until([&] { return done.load(); });
  after.join();
  EXPECT_TRUE(ran_after);
}

TEST_F(delayed_calls, CancellingTheWindowsWorkReleasesWaitingPosts) {
  bool ran = false;
  HRESULT waiting = S_OK;
  std::thread worker([&] { waiting = waiting_post_result(site, ran); });
  while (window.calls().pending() == 0) std::this_thread::yield();
  // The join follows without any pumping, so the cancellation itself has to wake the worker; its
  // message is still undelivered at that point.
  window.async_context().cancellation.cancel();
  worker.join();
  EXPECT_EQ(waiting, quarn::details::cancelled_hresult);
  HRESULT later = S_OK;
  // A post made after the cancellation gets the same error instead of starting to wait.
  std::thread([&] { later = waiting_post_result(site, ran); }).join();
  EXPECT_EQ(later, quarn::details::cancelled_hresult);
  // Delivers what the first post left behind, to show that its call is not run late.
  tess::headless::run_until_idle();
  EXPECT_FALSE(ran);
}

TEST_F(delayed_calls, PostToAWindowThatIsGoneGivesNoHandle) {
  // The fake window's destructor checks for a live handle, so a test may destroy the window early.
  DestroyWindow(window.hwnd());
  EXPECT_EQ(site.post([] {}, false), 0u);
  EXPECT_EQ(window.calls().pending(), 0u);
}

// Suspends, hands its own frame to the site, and logs when it is resumed.
quarn::details::fire_and_forget post_self(vorn::services::IDelayedSite& site, std::vector<int>& order, int id,
                                          bool& posted) {
  struct post_frame {
    vorn::services::IDelayedSite& site;
    bool& posted;
    bool await_ready() const noexcept { return false; }
    // Returning true leaves the coroutine suspended; returning false resumes it at once. A refused
    // post therefore continues inside the call to post_self instead of stranding its frame.
    bool await_suspend(std::coroutine_handle<> h) const { return (posted = site.post_coroutine(h)); }
    void await_resume() const noexcept {}
  };
  co_await post_frame{site, posted};
  order.push_back(id);
}

TEST_F(delayed_calls, QueuedCoroutinesAreResumedAtCloseAndLaterOnesAreRefused) {
  std::vector<int> order;
  bool posted1 = false, posted2 = false, posted3 = false;
  post_self(site, order, 1, posted1);
  post_self(site, order, 2, posted2);
  EXPECT_TRUE(posted1 && posted2);
  EXPECT_TRUE(order.empty());
  // Closing comes first so that no new frame can join the queue while the waiting ones are
  // resumed.
  window.calls().close_coroutine_posts();
  vintrop::delayed_calls::resume_queued_coroutines(window.hwnd());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  post_self(site, order, 3, posted3);  // refused: goes on at once without the window
  EXPECT_FALSE(posted3);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  // A frame already resumed above must not be resumed again by a leftover message, so the count
  // stays at three.
  tess::headless::run_until_idle();
  EXPECT_EQ(order.size(), 3u);
}

}  // namespace
