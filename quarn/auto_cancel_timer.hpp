// auto_cancel_timer: a one-shot thread-pool timer tied to a cancellation token. Awaiting wait()
// resumes the coroutine on the pool after the relative due time (in 100-ns units); cancelling
// the token stops the timer and resumes the waiter on the pool with timer_cancelled.
//
//   quarn::details::auto_cancel_timer timer(token);           // throws if already cancelled
//   co_await timer.wait(10'000'000);                           // one second
#pragma once

#include <coroutine>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/base/threadpool.hpp"
#include "quarn/cancellation.hpp"

namespace quarn::details {

// The wait of an auto_cancel_timer was cancelled.
class timer_cancelled : public operation_cancelled {};

class auto_cancel_timer {
 public:
  explicit auto_cancel_timer(cancellation_token& token);
  // Removes the subscription (waiting while its callback runs), then stops and closes the timer.
  ~auto_cancel_timer();
  auto_cancel_timer(const auto_cancel_timer&) = delete;
  auto_cancel_timer& operator=(const auto_cancel_timer&) = delete;

  struct awaiter {
    auto_cancel_timer* timer;
    std::int64_t due_100ns;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> waiter);
    void await_resume() const;
  };
  awaiter wait(std::int64_t relative_100ns) noexcept { return awaiter{this, relative_100ns}; }

 private:
  static void on_timer(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER) noexcept;
  void on_cancel() noexcept;
  static void resume_on_pool(std::coroutine_handle<> waiter) noexcept;

  std::mutex lock_;
  std::coroutine_handle<> waiter_;
  bool cancelled_ = false;
  bool wait_cancelled_ = false;  // the outcome of the last wait
  PTP_TIMER timer_ = nullptr;
  struct cancel_callback {
    auto_cancel_timer* self;
    void operator()() const noexcept { self->on_cancel(); }
  };
  std::optional<cancellation_subscription<cancel_callback>> subscription_;
};

}  // namespace quarn::details
