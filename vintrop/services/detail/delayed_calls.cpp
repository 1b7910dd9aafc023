/*
 * Runs calls later on the window's thread: post stores a record under a number and sends just that
 * number, and deliver takes the record out and runs it. A waiting poster blocks on a waiter in its
 * own stack frame, which the record points to until the call has run, the work is cancelled or the
 * UI thread enters a block wait. lock_ guards the records and the block mark, and deliver runs
 * calls outside it; watch_lock_ guards the cancellation watch. Coroutine frames take a shorter
 * path, with the frame's address in the message itself.
 */
#include "vintrop/services/delayed_calls.hpp"

#include <condition_variable>
#include <utility>
#include <vector>

#include "platform/base/thread.hpp"
#include "platform/window/messages.hpp"
#include "quarn/error.hpp"
#include "vorn/core/base/window_messages.hpp"

namespace vintrop {

namespace {
std::atomic<std::uint64_t> next_handle{1};
}  // namespace

// A poster blocked until its call has run or was failed.
struct delayed_calls::waiter {
  std::condition_variable wake;
  bool finished = false;  // guarded by delayed_calls::lock_
  std::exception_ptr error;
};

// Fails the waiting posts when the window's work is cancelled.
struct delayed_calls::cancellation_watch {
  explicit cancellation_watch(delayed_calls& calls, const quarn::details::cancellation_source& source)
      : token(source), subscription(token, callback{&calls}) {}
  struct callback {
    delayed_calls* calls;
    void operator()() const {
      std::lock_guard lock(calls->lock_);
      calls->fail_waiters_locked(std::make_exception_ptr(quarn::details::operation_cancelled()));
    }
  };
  quarn::details::cancellation_token token;
  quarn::details::cancellation_subscription<callback> subscription;
};

delayed_calls::delayed_calls() = default;

delayed_calls::~delayed_calls() {
  {
    // The watch's callback takes lock_, so the watch is reset before lock_ is taken.
    std::lock_guard watch_guard(watch_lock_);
    watch_.reset();
  }
  std::lock_guard lock(lock_);
  fail_waiters_locked(std::make_exception_ptr(quarn::details::operation_cancelled()));
}

// The caller holds lock_. Failed records stay in the map, marked cancelled, because their messages
// are still queued; deliver drops them on arrival. `wait` is cleared because the waiter dies with
// its poster's frame. A record that deliver has already taken out is not reached here, so its
// poster waits for the real result.
void delayed_calls::fail_waiters_locked(const std::exception_ptr& error) {
  for (auto& [id, r] : records_) {
    if (r->wait == nullptr) continue;
    r->cancelled = true;
    r->wait->error = error;
    r->wait->finished = true;
    r->wait->wake.notify_all();
    r->wait = nullptr;
  }
}

vorn::services::delayed_handle delayed_calls::post(HWND hwnd,
                                                   vorn::windows::impl::async_context_base& context,
                                                   std::function<void()> call, bool wait, LPARAM mark) {
  // The UI thread would block itself by waiting for a message that it alone can deliver, so the
  // call runs in place and its exception goes straight to the caller.
  if (wait && GetCurrentThreadId() == context.ui_thread_id) {
    call();
    return 0;
  }
  const std::uint64_t id = next_handle.fetch_add(1, std::memory_order_relaxed);
  auto r = std::make_unique<record>();
  r->call = std::move(call);
  waiter w;
  if (wait) {
    std::lock_guard watch_guard(watch_lock_);  // throws operation_cancelled when already cancelled
    if (!watch_) watch_ = std::make_unique<cancellation_watch>(*this, context.cancellation);
  }
  std::unique_lock lock(lock_);
  if (wait) {
    // Checked again under lock_: a cancellation callback that ran before this record was in the
    // map had nothing to fail, and the poster would wait with nobody to wake it.
    if (context.cancellation.is_cancelled()) throw quarn::details::operation_cancelled();
    if (ui_blocked_) quarn::details::throw_hresult(possible_deadlock_hresult);
    r->wait = &w;
  }
  records_.emplace(id, std::move(r));
  // The record is in the map before its message is sent, and lock_ is still held, so a deliver
  // that starts at once waits and then finds it. On failure the record is erased before `w` goes
  // out of scope.
  if (!PostMessageW(hwnd, vorn::QVXTARVEXWM_DELAYEDPROCESSING, static_cast<WPARAM>(id), mark)) {
    const DWORD error = GetLastError();
    records_.erase(id);
    if (!wait) return 0;
    lock.unlock();
    quarn::details::throw_win32_error(error != 0 ? error : ERROR_INVALID_WINDOW_HANDLE);
  }
  if (!wait) return id;
  w.wake.wait(lock, [&] { return w.finished; });
  if (w.error) std::rethrow_exception(w.error);
  return 0;
}

void delayed_calls::cancel(vorn::services::delayed_handle handle) {
  std::lock_guard lock(lock_);
  auto it = records_.find(handle);
  // A waiting post cannot be cancelled by handle: deliver drops a cancelled record without waking
  // anyone, which would leave its poster blocked.
  if (it != records_.end() && it->second->wait == nullptr) it->second->cancelled = true;
}

void delayed_calls::deliver(WPARAM wParam) {
  std::unique_ptr<record> r;
  {
    std::lock_guard lock(lock_);
    auto it = records_.find(static_cast<std::uint64_t>(wParam));
    if (it == records_.end()) return;
    // Once out of the map the record belongs to this frame alone, so the call can run without
    // lock_ and may itself post or cancel.
    r = std::move(it->second);
    records_.erase(it);
  }
  if (r->cancelled) return;  // freed here, on the UI thread
  if (r->wait == nullptr) {
    r->call();
    return;
  }
  std::exception_ptr error;
  try {
    r->call();
  } catch (...) {
    error = std::current_exception();
  }
  // Held through the notify: the waiter lives in the poster's frame, and the poster cannot return
  // and destroy it until the lock is released.
  std::lock_guard lock(lock_);
  r->wait->error = std::move(error);  // the waiter holds the last reference and frees it
  r->wait->finished = true;
  r->wait->wake.notify_all();
}

bool delayed_calls::post_coroutine(HWND hwnd, std::coroutine_handle<> frame) {
  if (closed()) return false;
  return PostMessageW(hwnd, vorn::QVXTARVEXWM_CORODELAYED, reinterpret_cast<WPARAM>(frame.address()), 0) !=
         FALSE;
}

void delayed_calls::resume_coroutine(WPARAM wParam) {
  if (wParam != 0) std::coroutine_handle<>::from_address(reinterpret_cast<void*>(wParam)).resume();
}

void delayed_calls::resume_queued_coroutines(HWND hwnd) {
  MSG msg;
  while (PeekMessageW(&msg, hwnd, vorn::QVXTARVEXWM_CORODELAYED, vorn::QVXTARVEXWM_CORODELAYED, PM_REMOVE))
    resume_coroutine(msg.wParam);
}

void delayed_calls::enter_ui_block() {
  std::lock_guard lock(lock_);
  // The mark and the failing of present waiters share one lock, so no waiting post slips between
  // them: an earlier one is failed here, a later one throws in post.
  ui_blocked_ = true;
  fail_waiters_locked(quarn::details::make_hresult_exception(possible_deadlock_hresult));
}

void delayed_calls::leave_ui_block() {
  std::lock_guard lock(lock_);
  ui_blocked_ = false;
}

bool delayed_calls::ui_blocked() const {
  std::lock_guard lock(lock_);
  return ui_blocked_;
}

std::size_t delayed_calls::pending() const {
  std::lock_guard lock(lock_);
  return records_.size();
}

}  // namespace vintrop
