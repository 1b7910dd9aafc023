/*
 * Checks how a coroutine gets back to a UI thread: its handle is posted as a thread message, and
 * either a WH_GETMESSAGE hook or an explicit pump resumes it there. The tests cover both ways, the
 * sharing of the hook chain, the choice between posting and going straight on, and the messages
 * the hook must leave alone. Tests that post to their own thread first make sure that it has a
 * message queue.
 */
#include "quarn/ui_return.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <coroutine>
#include <exception>

#include "platform/base/thread.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/messages.hpp"
#include "quarn/future.hpp"
#include "quarn/thread_pool.hpp"

using namespace quarn::details;

namespace {
// The detour over the pool makes the return come from another thread; started on ui_thread, the
// unforced await would go straight on without posting.
future<> pool_then_ui(DWORD ui_thread, std::atomic<DWORD>& pool_thread, std::atomic<DWORD>& resumed_on) {
  co_await resume_on_thread_pool{};
  pool_thread = GetCurrentThreadId();
  co_await post_ui_return{ui_thread};
  resumed_on = GetCurrentThreadId();
}

// A coroutine that waits at its start until resumed, then records it and stops at its end.
struct resume_probe {
  struct promise_type {
    resume_probe get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    // Keeps the frame after the body has ended, so done() can still be asked; the test has to call
    // destroy() itself.
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
  std::coroutine_handle<promise_type> handle;
};

resume_probe mark_resumed(bool& resumed) {
  resumed = true;
  co_return;
}

// A thread gets its message queue when it first calls a message function, and posting to it fails
// before that. PM_NOREMOVE leaves a message that is already queued in place.
void ensure_queue() {
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

// Hooks of other parts of the program on the same chain: each counts the removed
// "QVXWM_UIRETURN" messages it sees and passes the call on.
HHOOK older_hook = nullptr;
HHOOK newer_hook = nullptr;
int older_seen = 0;
int newer_seen = 0;

void count_if_ui_return(int code, WPARAM removal, LPARAM lp, int& seen) {
  const auto* msg = reinterpret_cast<const MSG*>(lp);
  if (code == HC_ACTION && removal == PM_REMOVE && msg->message == ui_return_message()) ++seen;
}
LRESULT older_probe(int code, WPARAM wp, LPARAM lp) {
  count_if_ui_return(code, wp, lp, older_seen);
  return CallNextHookEx(older_hook, code, wp, lp);
}
LRESULT newer_probe(int code, WPARAM wp, LPARAM lp) {
  count_if_ui_return(code, wp, lp, newer_seen);
  return CallNextHookEx(newer_hook, code, wp, lp);
}
}  // namespace

TEST(UiReturn, HookResumesPostedContinuationsInTheMessageLoop) {
  ensure_queue();
  const DWORD ui = GetCurrentThreadId();
  HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, &ui_return_hook, nullptr, 0);
  ASSERT_NE(hook, nullptr);
  std::atomic<DWORD> pool_thread{0}, resumed_on{0};
  auto f = pool_then_ui(ui, pool_thread, resumed_on);
  // GetMessageW runs the hook as it removes a message, so the coroutine resumes inside that call
  // and the loop finds f ready on its next turn.
  MSG msg;
  while (!f.ready() && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  UnhookWindowsHookEx(hook);
  EXPECT_NE(pool_thread.load(), ui);
  EXPECT_EQ(resumed_on.load(), ui);
}

TEST(UiReturn, HooksInstalledBeforeAndAfterItStillSeeTheMessages) {
  ensure_queue();
  older_seen = newer_seen = 0;
  // The hook installed last is called first: newer_probe, then the hook under test, then
  // older_probe. The older one counts the message only if the middle one passes the call on with
  // the message number unchanged.
  older_hook = SetWindowsHookExW(WH_GETMESSAGE, &older_probe, nullptr, 0);
  HHOOK hook = install_ui_return_hook();
  newer_hook = SetWindowsHookExW(WH_GETMESSAGE, &newer_probe, nullptr, 0);
  ASSERT_NE(older_hook, nullptr);
  ASSERT_NE(hook, nullptr);
  ASSERT_NE(newer_hook, nullptr);
  bool resumed = false;
  resume_probe probe = mark_resumed(resumed);
  ASSERT_TRUE(post_ui_return_handle(GetCurrentThreadId(), probe.handle));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, ui_return_message(), ui_return_message(), PM_REMOVE));
  EXPECT_TRUE(resumed);
  EXPECT_EQ(newer_seen, 1);
  EXPECT_EQ(older_seen, 1);
  UnhookWindowsHookEx(newer_hook);
  UnhookWindowsHookEx(hook);
  UnhookWindowsHookEx(older_hook);
  probe.handle.destroy();
}

TEST(UiReturn, PumpRunsQueuedContinuationsAndDropsNullOnes) {
  ensure_queue();
  const DWORD ui = GetCurrentThreadId();
  std::atomic<DWORD> pool_thread{0}, resumed_on{0};
  PostThreadMessageW(ui, ui_return_message(), 0, 0);  // a null continuation
  // Its message is posted after the null one, so the pump has to get past that before f can
  // finish.
  auto f = pool_then_ui(ui, pool_thread, resumed_on);
  while (pool_thread.load() == 0 || !f.ready()) pump_ui_returns();
  EXPECT_EQ(resumed_on.load(), ui);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, ui_return_message(), ui_return_message(), PM_REMOVE));
}

TEST(UiReturn, OnTheUiThreadAlreadyGoesOnUnlessForced) {
  ensure_queue();
  const DWORD ui = GetCurrentThreadId();
  EXPECT_TRUE(post_ui_return{ui}.await_ready());
  EXPECT_FALSE((post_ui_return{ui, true}.await_ready()));
  cancellation_source source;
  cancellation_token token(source);
  EXPECT_FALSE((post_ui_return{ui, false, &token}.await_ready()));  // a token always posts
  source.cancel();
  // The token is looked at again on resumption, so a cancel that arrives after the post still ends
  // the coroutine.
  EXPECT_THROW((post_ui_return{ui, false, &token}.await_resume()), operation_cancelled);
  // A thread without a message queue cannot take the continuation: the coroutine gets the error.
  auto f = []() -> future<> { co_await post_ui_return{0x7FFFFFF0u, true}; }();
  // The post fails during the await, so the coroutine ends within the call above and its future
  // holds the error.
  ASSERT_TRUE(f.ready());
  EXPECT_THROW(f.get(), hresult_error);
}

// Calls the hook directly with hand-made messages. Each row after the first differs from it in one
// condition, so a failing row names the check that went wrong.
TEST(UiReturn, HookRunsOnlyRemovedThreadMessages) {
  const struct {
    const char* what;
    int code;
    WPARAM removal;
    HWND window;
    UINT message_offset;
    bool resumed;
  } cases[] = {
      {"removed thread message", HC_ACTION, PM_REMOVE, nullptr, 0, true},
      {"only peeked", HC_ACTION, PM_NOREMOVE, nullptr, 0, false},
      {"posted to a window", HC_ACTION, PM_REMOVE, reinterpret_cast<HWND>(1), 0, false},
      {"another message", HC_ACTION, PM_REMOVE, nullptr, 1, false},
      {"not an action", -1, PM_REMOVE, nullptr, 0, false},
  };
  for (const auto& c : cases) {
    bool resumed = false;
    resume_probe probe = mark_resumed(resumed);
    const MSG msg{c.window,
                  ui_return_message() + c.message_offset,
                  reinterpret_cast<WPARAM>(probe.handle.address()),
                  0,
                  0,
                  {}};
    ui_return_hook(c.code, c.removal, reinterpret_cast<LPARAM>(&msg));
    EXPECT_EQ(resumed, c.resumed) << c.what;
    EXPECT_EQ(probe.handle.done(), c.resumed) << c.what;
    probe.handle.destroy();
  }
}
