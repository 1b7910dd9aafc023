// shared_future_impl: lets any number of coroutines await one future. Made with
// std::make_shared over a moved future; the first awaiter starts a dispatcher that waits for the
// source on the thread pool and then resumes every waiter on the pool. Waiters that come after
// completion go on at once. Each reads the same outcome (the value shared, never moved).
//
//   auto shared = std::make_shared<quarn::details::shared_future_impl<int>>(compute());
//   int v = co_await *shared;
#pragma once

#include <coroutine>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "quarn/future.hpp"
#include "quarn/thread_pool.hpp"

namespace quarn::details {

// The untyped part: waiters, state and the dispatcher.
class shared_future_base : public std::enable_shared_from_this<shared_future_base> {
 public:
  explicit shared_future_base(future_base source) noexcept : source_(std::move(source)) {}
  virtual ~shared_future_base() = default;

  // Under the lock: false when the source is done (go on at once); otherwise queues `waiter`
  // and starts the dispatcher on the first call.
  bool push_continuation(std::coroutine_handle<> waiter);
  // Rethrows a copy of the source's stored exception.
  void rethrow_if_failed() const { source_.state()->rethrow_if_failed(); }

 protected:
  future_base source_;

 private:
  friend fire_and_forget queue_dispatcher_body(std::shared_ptr<shared_future_base> self);
  std::mutex lock_;
  std::uint32_t state_ = 0;  // 0 idle, 1 dispatcher started, 2 done
  std::vector<std::coroutine_handle<>> waiters_;
};

template <class T>
class shared_future_impl : public shared_future_base {
 public:
  explicit shared_future_impl(future<T> source) noexcept : shared_future_base(std::move(source)) {}

  struct awaiter {
    shared_future_impl* self;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) { return self->push_continuation(h); }
    const T& await_resume() const {
      self->rethrow_if_failed();
      return static_cast<const future<T>&>(self->source_).peek();
    }
  };
  awaiter operator co_await() noexcept { return awaiter{this}; }
};

template <>
class shared_future_impl<void> : public shared_future_base {
 public:
  explicit shared_future_impl(future<> source) noexcept : shared_future_base(std::move(source)) {}

  struct awaiter {
    shared_future_impl* self;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) { return self->push_continuation(h); }
    void await_resume() const { self->rethrow_if_failed(); }
  };
  awaiter operator co_await() noexcept { return awaiter{this}; }
};

}  // namespace quarn::details
