#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/window/hooks.hpp"
#include "quarn/thread_pool.hpp"
#include "quarn/ui_return.hpp"
#include "vintrop/services/tests/fake_owner.hpp"

namespace {

using services_test::owner;

// The message loop's UI-return hook, installed for the test's thread.
class with_ui_return_hook : public ::testing::Test {
 protected:
  void SetUp() override {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, which the hook needs
    hook_ = SetWindowsHookExW(WH_GETMESSAGE, &quarn::details::ui_return_hook, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook_, nullptr);
  }
  void TearDown() override { UnhookWindowsHookEx(hook_); }
  HHOOK hook_ = nullptr;
};

TEST(async_site, ThePrivatePoolIsMadeOnceAndHandedOutAgain) {
  owner window;
  IAsyncSite& site = window;
  PTP_POOL* first = site.private_thread_pool();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(*first, nullptr);
  PTP_POOL* second = site.private_thread_pool();
  EXPECT_EQ(first, second);
  EXPECT_EQ(*first, *second);
}

// Goes to the pool, comes back to the UI thread once (counting), then fails when cancelled.
quarn::details::future<> returns_to_ui(DWORD ui, const quarn::details::cancellation_source& source,
                                       std::atomic<int>& returns, std::atomic<bool>& on_pool,
                                       std::atomic<bool>& failing) {
  auto* self = co_await quarn::details::current_state;
  quarn::details::cancellation_token token(source, self);
  co_await quarn::details::resume_on_thread_pool{};
  on_pool = true;
  while (!token.is_cancelled()) std::this_thread::yield();
  failing = true;
  co_await quarn::details::post_ui_return{ui, true};  // cancelled: does not suspend, throws
  ++returns;
}

// Comes back to the UI thread once the other work is failing, then fails itself.
quarn::details::future<> comes_back_once(DWORD ui, std::atomic<int>& returns,
                                         const std::atomic<bool>& other_failing) {
  co_await quarn::details::resume_on_thread_pool{};
  while (!other_failing) std::this_thread::yield();
  struct plain_return {
    DWORD ui;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const { quarn::details::post_ui_return_handle(ui, h); }
    void await_resume() const noexcept {}
  };
  co_await plain_return{ui};
  ++returns;
  throw std::runtime_error("second failure");
}

TEST_F(with_ui_return_hook, DrainCancelsWaitsForEveryPieceOfWorkAndRunsEachReturnOnce) {
  owner window;
  IAsyncSite& site = window;
  const DWORD ui = GetCurrentThreadId();
  std::atomic<int> returns{0};
  std::atomic<bool> on_pool{false}, failing{false};
  site.track(returns_to_ui(ui, site.async_scope()->source(), returns, on_pool, failing));
  site.track(comes_back_once(ui, returns, failing));
  while (!on_pool) std::this_thread::yield();
  std::exception_ptr failure = vorn::drain_async_site(*site.async_scope(), ui);
  EXPECT_TRUE(site.async_scope()->source().is_cancelled());
  EXPECT_EQ(returns.load(), 1);  // the continuation that came back ran exactly once
  ASSERT_TRUE(failure);          // one of the two failures, the one recorded first
  EXPECT_THROW(std::rethrow_exception(failure), std::exception);
  EXPECT_EQ(site.async_scope()->pending(), 0u);
}

TEST_F(with_ui_return_hook, DrainWithNothingPendingEndsWithoutCancellingAndKeepsWmQuit) {
  owner window;
  IAsyncSite& site = window;
  PostQuitMessage(3);
  EXPECT_EQ(vorn::drain_async_site(*site.async_scope(), GetCurrentThreadId()), nullptr);
  EXPECT_FALSE(site.async_scope()->source().is_cancelled());
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // put back for the outer loop
  EXPECT_EQ(msg.wParam, 3u);
}

}  // namespace
