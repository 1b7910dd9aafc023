// quarn::details::future: the result of a coroutine, and the coroutine type itself. A coroutine
// returning future<T> starts at once on the calling thread; its frame holds the shared state
// (the promise): result, one awaiting continuation, a count of futures and a spin flag. The
// frame is freed by whichever comes last: the coroutine's end or the release of the last future.
//
//   quarn::details::future<int> answer() { co_await quarn::details::resume_on_thread_pool{}; co_return 42; }
//   quarn::details::future<> caller() { int v = co_await answer(); ... }
//
// A coroutine whose cancel-requested flag is set throws operation_cancelled at its next
// co_await instead of suspending. Only one coroutine may await a state at a time.
#pragma once

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "quarn/error.hpp"
#include "quarn/result_slot.hpp"
#include "quarn/spin_flag.hpp"

namespace quarn::details {

// The untyped part of a coroutine's shared state: its result slot, the cancel-requested flag,
// the count of futures and the parked frame.
class state_base : public result_slot {
 public:
  std::atomic<std::uint8_t> cancel_requested{0};
  std::atomic<std::uint32_t> refs{1};
  // Set at the final suspension while a future still refers to the state.
  std::coroutine_handle<> self;
  std::uint8_t attached = 1;

  void add_ref() noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
  // Drops one future's reference; the last one frees a finished frame.
  void release() noexcept;
  bool cancelled() const noexcept { return cancel_requested.load(std::memory_order_relaxed) != 0; }

  // Stores an escaping exception and keeps the spin flag held for the final suspension.
  void store_exception() noexcept;

  // The final suspension of a future-returning coroutine.
  struct final_awaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> self) noexcept;
    void await_resume() noexcept {}
    state_base* state;
  };

  // Every co_await of a future-returning coroutine is a cancellation point.
  template <class Awaitable>
  auto await_transform(Awaitable&& awaitable) {
    if (cancelled()) throw operation_cancelled();
    return awaiter_of(std::forward<Awaitable>(awaitable));
  }

  // Forwards to an awaiter held by reference (an lvalue awaited in place).
  template <class A>
  struct lvalue_awaiter {
    A* awaiter;
    decltype(auto) await_ready() { return awaiter->await_ready(); }
    template <class Handle>
    decltype(auto) await_suspend(Handle h) {
      return awaiter->await_suspend(h);
    }
    decltype(auto) await_resume() { return awaiter->await_resume(); }
  };

  // The awaiter of an awaitable, as a value: the compiler would copy an awaiter returned by
  // reference from await_transform, so lvalues are wrapped and rvalues moved.
  template <class Awaitable>
  static auto awaiter_of(Awaitable&& awaitable) {
    if constexpr (requires { std::forward<Awaitable>(awaitable).operator co_await(); })
      return std::forward<Awaitable>(awaitable).operator co_await();
    else if constexpr (std::is_lvalue_reference_v<Awaitable>)
      return lvalue_awaiter<std::remove_reference_t<Awaitable>>{&awaitable};
    else
      return std::remove_cvref_t<Awaitable>(std::forward<Awaitable>(awaitable));
  }

 protected:
  state_base() = default;
  ~state_base() = default;
};

template <class T>
class promise_type_;
template <class T = void>
class future;

// Awaitable that yields the awaiting coroutine's own shared state without suspending.
struct current_state_t {};
inline constexpr current_state_t current_state{};

template <class T>
class promise_type_base : public state_base {
 public:
  future<T> get_return_object() noexcept;
  std::suspend_never initial_suspend() noexcept { return {}; }
  final_awaiter final_suspend() noexcept { return {this}; }
  void unhandled_exception() noexcept { store_exception(); }

  using state_base::await_transform;
  auto await_transform(current_state_t) noexcept {
    struct awaiter {
      state_base* state;
      bool await_ready() noexcept { return true; }
      void await_suspend(std::coroutine_handle<>) noexcept {}
      state_base* await_resume() noexcept { return state; }
    };
    return awaiter{this};
  }
};

template <class T>
class promise_type_ : public promise_type_base<T> {
 public:
  template <class U = T>
  requires std::is_convertible_v<U&&, T>
  void return_value(U&& v) {
    auto guard = spin_flag_lock(this->spin);
    value.emplace(std::forward<U>(v));
    this->error = nullptr;
    this->index = 2;
    guard.keep();  // released by the final suspension
  }
  std::optional<T> value;
};

template <>
class promise_type_<void> : public promise_type_base<void> {
 public:
  void return_void() noexcept {
    auto guard = spin_flag_lock(spin);
    error = nullptr;
    index = 2;
    guard.keep();
  }
};

// The untyped handle of a shared state: counting, awaiting completion, waiting.
class future_base {
 public:
  future_base() noexcept = default;
  explicit future_base(state_base* adopted) noexcept : state_(adopted) {}
  future_base(const future_base& other) noexcept : state_(other.state_) {
    if (state_) state_->add_ref();
  }
  future_base(future_base&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  future_base& operator=(future_base other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~future_base() { release(); }

  void release() noexcept {
    if (auto* s = std::exchange(state_, nullptr)) s->release();
  }
  explicit operator bool() const noexcept { return state_ != nullptr; }
  bool ready() const noexcept;
  state_base* state() const noexcept { return state_; }

  // Awaiting: takes the spin flag; ready -> continue at once, else the flag stays held until
  // await_suspend has stored the continuation, so the producer cannot finish in between.
  bool await_ready() const noexcept { return state_->await_ready(); }
  bool await_suspend(std::coroutine_handle<> awaiting) const noexcept {
    return state_->await_suspend(awaiting);
  }
  // Awaiting a future_base waits for completion only; future<T> reads the result.
  void await_resume() const noexcept {}

 protected:
  state_base* state_ = nullptr;
};

template <class T>
class [[nodiscard]] future : public future_base {
 public:
  using promise_type = promise_type_<T>;
  using future_base::future_base;

  // The value, or the stored exception rethrown. The only future of a state moves the value out.
  // Reading before completion throws std::bad_optional_access.
  T await_resume() {
    auto& p = promise();
    const bool only = p.refs.load(std::memory_order_relaxed) == 1;
    if (only)
      p.take_and_rethrow_if_failed();
    else
      p.rethrow_if_failed();
    if constexpr (std::is_copy_constructible_v<T>) {
      if (!only) return p.value.value();
    }
    return std::move(p.value.value());
  }
  // After completion (ready() or wait_for_future): like await_resume.
  T get() { return await_resume(); }
  // The value without moving it; the state must hold a value.
  const T& peek() const { return promise().value.value(); }

 private:
  promise_type& promise() const noexcept { return static_cast<promise_type&>(*state_); }
};

template <>
class [[nodiscard]] future<void> : public future_base {
 public:
  using promise_type = promise_type_<void>;
  using future_base::future_base;

  void await_resume() const {
    if (state_->refs.load(std::memory_order_relaxed) == 1)
      state_->take_and_rethrow_if_failed();
    else
      state_->rethrow_if_failed();
  }
  void get() const { await_resume(); }
};

template <class T>
future<T> promise_type_base<T>::get_return_object() noexcept {
  return future<T>(static_cast<state_base*>(this));
}

// Called when an exception escapes a fire_and_forget body (there is nobody to hand it to):
// writes what it was to standard error and terminates the process.
[[noreturn]] void fire_and_forget_escaped() noexcept;

// A coroutine that nobody awaits: it frees its frame at its end. Its body must catch what it
// throws; an escaping exception ends the process with a report.
struct fire_and_forget {
  struct promise_type {
    fire_and_forget get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { fire_and_forget_escaped(); }
  };
};

// Blocks the calling thread until the future's coroutine has finished. Does not rethrow; read
// the result with get() afterwards. Must not run on the thread that has to do the awaited work.
void wait_for_future(const future_base& f);

}  // namespace quarn::details
