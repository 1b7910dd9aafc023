#include "quarn/shared_future.hpp"

namespace quarn::details {

fire_and_forget queue_dispatcher_body(std::shared_ptr<shared_future_base> self) {
  try {
    co_await resume_on_thread_pool{};
  } catch (...) {
    // The pool refused: wait here instead.
  }
  co_await self->source_;  // completion only; every waiter reads the outcome itself
  std::vector<std::coroutine_handle<>> waiters;
  {
    std::lock_guard lock(self->lock_);
    self->state_ = 2;
    waiters.swap(self->waiters_);
  }
  // A refused submission resumes the waiter here, so that none is lost.
  for (auto h : waiters)
    if (!submit_to_thread_pool(h)) h.resume();
}

bool shared_future_base::push_continuation(std::coroutine_handle<> waiter) {
  std::unique_lock lock(lock_);
  if (state_ == 2) return false;
  waiters_.push_back(waiter);
  if (state_ != 0) return true;
  state_ = 1;
  lock.unlock();
  queue_dispatcher_body(shared_from_this());
  return true;
}

}  // namespace quarn::details
