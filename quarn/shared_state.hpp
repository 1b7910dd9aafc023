// A one-shot result that one party completes (with a value, without one, or with an exception)
// and one coroutine awaits; completing resumes the waiting coroutine on the thread pool.
//
//   auto done = quarn::details::make_shared_state<int>();
//   done->set_value(5);              // elsewhere
//   int v = co_await *done;
#pragma once

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "quarn/spin_flag.hpp"
#include "quarn/thread_pool.hpp"

namespace quarn::details {

class shared_state_base {
 public:
  shared_state_base() = default;
  shared_state_base(const shared_state_base&) = delete;
  shared_state_base& operator=(const shared_state_base&) = delete;

  // Completes with an exception; false when the state was completed already.
  bool fail(std::exception_ptr error);
  bool done() const noexcept;

  bool await_ready() noexcept;
  bool await_suspend(std::coroutine_handle<> waiter) noexcept;

 protected:
  ~shared_state_base() = default;
  // Completes through `store` (run under the flag) unless completed already; resumes the waiter.
  template <class Store>
  bool complete(Store store) {
    auto guard = spin_flag_lock(spin_);
    if (index_ != 0) return false;
    store();
    return finish(std::move(guard));
  }
  bool finish(spin_flag_guard guard) noexcept;
  void rethrow_if_failed() const {
    if (index_ == 1) std::rethrow_exception(error_);
  }

  std::atomic<std::uint8_t> spin_{1};
  std::uint8_t index_ = 0;  // 0 pending, 1 exception, 2 value
  std::exception_ptr error_;
  std::coroutine_handle<> waiter_;
};

template <class T = void>
class shared_state : public shared_state_base {
 public:
  bool set_value(T value) {
    return complete([&] {
      value_.emplace(std::move(value));
      index_ = 2;
    });
  }
  T await_resume() {
    rethrow_if_failed();
    return std::move(*value_);
  }

 private:
  std::optional<T> value_;
};

template <>
class shared_state<void> : public shared_state_base {
 public:
  bool set_value() {
    return complete([&] { index_ = 2; });
  }
  void await_resume() const { rethrow_if_failed(); }
};

template <class T = void>
std::shared_ptr<shared_state<T>> make_shared_state() {
  return std::make_shared<shared_state<T>>();
}

}  // namespace quarn::details
