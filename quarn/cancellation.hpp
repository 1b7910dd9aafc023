// Cooperative cancellation. A `cancellation_source` shares one `cancellation_source_body`;
// cancelling it (once) marks every `cancellation_token` linked to it, sets the cancel-requested
// flag of each token's coroutine, runs the callbacks subscribed to the tokens, and cancels the
// child bodies that still exist. Nothing is interrupted: coroutines see the flag at their next
// co_await (future.hpp) or test it with throw_if_cancelled.
//
//   auto* self = co_await quarn::details::current_state;
//   quarn::details::cancellation_token token(source, self);           // throws if cancelled
//   quarn::details::cancellation_subscription sub(token, [&] { abort_io(); });
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "quarn/error.hpp"
#include "quarn/future.hpp"

namespace quarn::details {

class cancellation_token;
class cancellation_subscription_base;

// Intrusive list links with a sentinel.
struct cancellation_link {
  explicit cancellation_link(void* owner = nullptr) noexcept : owner(owner) {}
  cancellation_link* next = this;
  cancellation_link* prev = this;
  void* owner;  // the token or subscription that holds this link
  bool linked() const noexcept { return next != this; }
  void link_before(cancellation_link* at) noexcept {
    prev = at->prev;
    next = at;
    at->prev->next = this;
    at->prev = this;
  }
  void unlink() noexcept {
    prev->next = next;
    next->prev = prev;
    next = prev = this;
  }
};

class cancellation_source_body {
 public:
  cancellation_source_body() = default;
  ~cancellation_source_body();
  cancellation_source_body(const cancellation_source_body&) = delete;
  cancellation_source_body& operator=(const cancellation_source_body&) = delete;

  // Cancels this body, its tokens and its children. Idempotent. Callbacks run on this thread.
  void cancel();
  bool is_cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire) != 0; }
  // Cancelling this body also cancels `child` (at once when this body is already cancelled).
  void add_child(const std::shared_ptr<cancellation_source_body>& child);

  // Debug check of the token list's links; aborts on a broken invariant.
  void self_check() const;

 private:
  friend class cancellation_token;
  mutable std::shared_mutex lock_;
  cancellation_link tokens_;
  std::vector<std::weak_ptr<cancellation_source_body>> children_;
  std::atomic<std::uint8_t> cancelled_{0};
};

std::shared_ptr<cancellation_source_body> make_cancellation_source_body();

// Shared owner of a body; copies cancel the same body.
class cancellation_source {
 public:
  cancellation_source() : body_(make_cancellation_source_body()) {}
  explicit cancellation_source(std::shared_ptr<cancellation_source_body> body) noexcept
      : body_(std::move(body)) {}

  void cancel() const { body_->cancel(); }
  bool is_cancelled() const noexcept { return body_->is_cancelled(); }
  const std::shared_ptr<cancellation_source_body>& body() const noexcept { return body_; }

 private:
  std::shared_ptr<cancellation_source_body> body_;
};

// The link between one coroutine (or operation) and a source. Lives in the coroutine's frame.
class cancellation_token {
 public:
  // Links to the source's body; throws operation_cancelled (linking nothing) when it is
  // already cancelled. `target`, when given, gets its cancel-requested flag set on cancellation.
  cancellation_token(const cancellation_source& source, state_base* target = nullptr);
  cancellation_token(std::shared_ptr<cancellation_source_body> body, state_base* target = nullptr);
  ~cancellation_token();
  cancellation_token(const cancellation_token&) = delete;
  cancellation_token& operator=(const cancellation_token&) = delete;

  bool is_cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire) != 0; }
  void throw_if_cancelled() const {
    if (is_cancelled()) throw operation_cancelled();
  }

 private:
  friend class cancellation_source_body;
  friend class cancellation_subscription_base;
  void cancel_locked();  // with the body's lock held

  cancellation_link link_{this};  // in the body's token list
  std::shared_ptr<cancellation_source_body> body_;
  state_base* target_;
  std::mutex lock_;
  cancellation_link subscriptions_;
  std::atomic<std::uint8_t> cancelled_{0};
};

// A callback attached to a token while the subscription exists.
class cancellation_subscription_base {
 public:
  cancellation_subscription_base(const cancellation_subscription_base&) = delete;
  cancellation_subscription_base& operator=(const cancellation_subscription_base&) = delete;

 protected:
  cancellation_subscription_base() noexcept = default;
  ~cancellation_subscription_base() { detach(); }
  // Links to the token; throws operation_cancelled when the token is already cancelled.
  void attach(cancellation_token& token);
  // Unlinks under the token's lock, so a callback that has started has finished on return.
  void detach() noexcept;
  virtual void run() noexcept = 0;

 private:
  friend class cancellation_token;
  cancellation_link link_{this};
  cancellation_token* token_ = nullptr;
};

template <class Callback>
class cancellation_subscription final : public cancellation_subscription_base {
 public:
  cancellation_subscription(cancellation_token& token, Callback callback) : callback_(std::move(callback)) {
    attach(token);
  }
  ~cancellation_subscription() { detach(); }

 private:
  void run() noexcept override { callback_(); }
  Callback callback_;
};

// Throws operation_cancelled when the byte flag is set, else passes the value on.
template <class V>
V&& throw_if_cancelled(const std::atomic<std::uint8_t>& flag, V&& value) {
  if (flag.load(std::memory_order_relaxed) != 0) throw operation_cancelled();
  return std::forward<V>(value);
}

}  // namespace quarn::details
