#include "quarn/async_queue.hpp"

#include <cstdio>
#include <cstdlib>

#include "quarn/thread_pool.hpp"

namespace quarn::details {

std::size_t async_queue::push(item value) {
  pop_awaiter* ready = nullptr;
  std::size_t count = 0;
  {
    std::lock_guard lock(lock_);
    if (!failure_) items_.push_back(std::move(value));
    ready = dispatch_locked();
    count = items_.size();
  }
  resume_consumer(ready);
  return count;
}

void async_queue::fail(std::exception_ptr failure) {
  pop_awaiter* ready = nullptr;
  {
    std::lock_guard lock(lock_);
    if (!failure_) failure_ = std::move(failure);
    ready = dispatch_locked();
  }
  resume_consumer(ready);
}

std::size_t async_queue::size() const {
  std::lock_guard lock(lock_);
  return items_.size();
}

async_queue::pop_awaiter* async_queue::dispatch_locked() noexcept {
#ifndef NDEBUG
  // A consumer waits only while nothing is there for it; push and fail hand it over at once.
  if (waiter_ != nullptr && waiter_->result.index() != 0) {
    std::fprintf(stderr, "quarn: async_queue waiter already has a result\n");
    std::abort();
  }
#endif
  if (waiter_ == nullptr) return nullptr;
  if (failure_) {
    waiter_->result.emplace<1>(failure_);
  } else if (!items_.empty()) {
    waiter_->result.emplace<2>(std::move(items_.front()));
    items_.pop_front();
  } else {
    return nullptr;
  }
  return std::exchange(waiter_, nullptr);
}

// The consumer was taken from the queue together with its result, so it must run: on the pool,
// or here when the pool refuses the submission (never lost).
void async_queue::resume_consumer(pop_awaiter* waiter) noexcept {
  if (waiter == nullptr) return;
  const std::coroutine_handle<> consumer = waiter->consumer;
  if (!submit_to_thread_pool(consumer)) consumer.resume();
}

bool async_queue::pop_awaiter::await_suspend(std::coroutine_handle<> h) {
  std::lock_guard lock(queue->lock_);
  if (queue->failure_) {
    result.emplace<1>(queue->failure_);
    return false;
  }
  if (!queue->items_.empty()) {
    result.emplace<2>(std::move(queue->items_.front()));
    queue->items_.pop_front();
    return false;
  }
  if (queue->waiter_ != nullptr) {
    std::fprintf(stderr, "quarn: async_queue has a second consumer\n");
    std::abort();
  }
  consumer = h;
  queue->waiter_ = this;
  return true;
}

async_queue::item async_queue::pop_awaiter::await_resume() {
  if (result.index() == 1) std::rethrow_exception(std::get<1>(result));
  return std::move(std::get<2>(result));
}

}  // namespace quarn::details
