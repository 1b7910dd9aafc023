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

#include "quarn/result_slot.hpp"
#include "quarn/spin_flag.hpp"
#include "quarn/thread_pool.hpp"

namespace quarn::details {

class shared_state_base : public result_slot {
 public:
  shared_state_base() = default;
  shared_state_base(const shared_state_base&) = delete;
  shared_state_base& operator=(const shared_state_base&) = delete;

  // Completes with an exception; false when the state was completed already.
  bool fail(std::exception_ptr error);
  bool done() noexcept { return ready(); }

 protected:
  ~shared_state_base() = default;
  // Completes through `store` (run under the flag) unless completed already; resumes the waiter.
  template <class Store>
  bool complete(Store store) {
    auto guard = spin_flag_lock(spin);
    if (index != 0) return false;
    store();
    return finish(std::move(guard));
  }
  bool finish(spin_flag_guard guard) noexcept;
};

template <class T = void>
class shared_state : public shared_state_base {
 public:
  bool set_value(T value) {
    return complete([&] {
      value_.emplace(std::move(value));
      index = 2;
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
    return complete([&] { index = 2; });
  }
  void await_resume() const { rethrow_if_failed(); }
};

template <class T = void>
std::shared_ptr<shared_state<T>> make_shared_state() {
  return std::make_shared<shared_state<T>>();
}

}  // namespace quarn::details
