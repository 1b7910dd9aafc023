// async_queue: passes items (owned byte vectors) from producers to one consumer coroutine. A
// push hands the item to a waiting consumer, resumed on the thread pool (never inside push), or
// queues it (first in, first out). A stored failure makes every later pop rethrow it and every
// push a no-op. By convention a producer ends its stream with an empty item.
//
//   queue.push(std::move(bytes));
//   std::vector<std::uint8_t> item = co_await queue.pop();
#pragma once

#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

namespace quarn::details {

class async_queue {
 public:
  using item = std::vector<std::uint8_t>;

  // Appends the item unless the queue failed; returns the number of queued items.
  std::size_t push(item value);
  // Stores a failure (the first one stays) and wakes a waiting consumer with it.
  void fail(std::exception_ptr failure);

  struct pop_awaiter {
    async_queue* queue;
    std::variant<std::monostate, std::exception_ptr, item> result;
    std::coroutine_handle<> consumer;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h);
    item await_resume();
  };
  // The next item; a stored failure is rethrown. One consumer at a time.
  pop_awaiter pop() noexcept { return pop_awaiter{this, {}, {}}; }

  std::size_t size() const;

 private:
  // With the lock held: hands a waiting consumer its result; returns it for resumption.
  pop_awaiter* dispatch_locked() noexcept;
  static void resume_consumer(pop_awaiter* waiter) noexcept;

  mutable std::mutex lock_;
  std::deque<item> items_;
  pop_awaiter* waiter_ = nullptr;
  std::exception_ptr failure_;
};

}  // namespace quarn::details
