/*
 * Wakes one suspended coroutine from either a thread-pool timer callback or a token's cancel
 * callback. await_suspend stores the handle and arms the timer; whichever callback takes the
 * handle first under the lock records the outcome, which await_resume turns into a return or a
 * throw. The other finds a null handle and resumes nothing.
 */
#include "quarn/auto_cancel_timer.hpp"

#include "quarn/thread_pool.hpp"

namespace quarn::details {

auto_cancel_timer::auto_cancel_timer(cancellation_token& token) {
  token.throw_if_cancelled();
  timer_ = CreateThreadpoolTimer(&on_timer, this, nullptr);
  if (timer_ == nullptr) throw_last_error();
  try {
    // Subscribed last, since on_cancel may run at once on another thread and needs timer_. A throw
    // here skips the destructor, hence the close below.
    subscription_.emplace(token, cancel_callback{this});
  } catch (...) {
    CloseThreadpoolTimer(timer_);
    throw;
  }
}

auto_cancel_timer::~auto_cancel_timer() {
  // Must come first: once it returns, on_cancel can no longer touch the timer being closed.
  subscription_.reset();
  SetThreadpoolTimer(timer_, nullptr, 0, 0);
  WaitForThreadpoolTimerCallbacks(timer_, TRUE);
  CloseThreadpoolTimer(timer_);
}

// The waiter goes to the pool rather than running inside a timer or cancel callback, so that it
// may drop the timer (and its subscription) without waiting on itself.
void auto_cancel_timer::resume_on_pool(std::coroutine_handle<> waiter) noexcept {
  if (waiter && !submit_to_thread_pool(waiter)) waiter.resume();
}

void auto_cancel_timer::on_timer(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER) noexcept {
  auto* self = static_cast<auto_cancel_timer*>(context);
  std::coroutine_handle<> waiter;
  {
    std::lock_guard lock(self->lock_);
    waiter = std::exchange(self->waiter_, nullptr);
    if (waiter) self->wait_cancelled_ = false;
  }
  resume_on_pool(waiter);
}

void auto_cancel_timer::on_cancel() noexcept {
  std::coroutine_handle<> waiter;
  {
    std::lock_guard lock(lock_);
    cancelled_ = true;
    waiter = std::exchange(waiter_, nullptr);
    if (waiter) wait_cancelled_ = true;
  }
  SetThreadpoolTimer(timer_, nullptr, 0, 0);
  // Waits outside lock_, which a running on_timer needs in order to finish.
  WaitForThreadpoolTimerCallbacks(timer_, TRUE);
  resume_on_pool(waiter);
}

bool auto_cancel_timer::awaiter::await_suspend(std::coroutine_handle<> waiter) {
  std::lock_guard lock(timer->lock_);
  if (timer->cancelled_) {
    timer->wait_cancelled_ = true;
    return false;
  }
  timer->waiter_ = waiter;
  // Negative means relative to now: 10'000'000 becomes 0xFFFFFFFFFF676980, split into low
  // 0xFF676980 and high 0xFFFFFFFF. Zero or less is due at once.
  const auto due = static_cast<std::uint64_t>(-(due_100ns > 0 ? due_100ns : 0));
  FILETIME ft{static_cast<DWORD>(due), static_cast<DWORD>(due >> 32)};
  SetThreadpoolTimer(timer->timer_, &ft, 0, 0);
  return true;
}

void auto_cancel_timer::awaiter::await_resume() const {
  std::lock_guard lock(timer->lock_);
  if (timer->wait_cancelled_) throw timer_cancelled();
}

}  // namespace quarn::details
