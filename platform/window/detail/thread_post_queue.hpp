// The thread messages posted to a thread (PostThreadMessageW): any thread pushes without taking
// a lock; whoever holds the owner's queue lock moves them, in the order they were pushed, into
// the queue's posted messages. The owner is woken only when it said it is about to sleep.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <deque>
#include <new>
#include <utility>

#include "platform/window/messages.hpp"

namespace tess::winsys::detail {

class thread_post_queue {
 public:
  thread_post_queue() = default;
  thread_post_queue(const thread_post_queue&) = delete;
  thread_post_queue& operator=(const thread_post_queue&) = delete;
  ~thread_post_queue() { free_chain(head_.load(std::memory_order_acquire)); }

  // Pushes a copy of `m`; false when no memory. `owner_asleep` tells whether the owner said it
  // is about to sleep (and is then expected to be woken by the caller, through its queue lock).
  bool push(const MSG& m, bool& owner_asleep) noexcept {
    auto* n = new (std::nothrow) node{m, nullptr};
    if (n == nullptr) return false;
#ifndef NDEBUG
    pushed_.fetch_add(1, std::memory_order_relaxed);
#endif
    n->next = head_.load(std::memory_order_relaxed);
    while (!head_.compare_exchange_weak(n->next, n, std::memory_order_seq_cst, std::memory_order_relaxed)) {
    }
    // Only the first pusher after the owner announced its sleep wakes it.
    owner_asleep =
        sleeping_.load(std::memory_order_seq_cst) && sleeping_.exchange(false, std::memory_order_seq_cst);
    return true;
  }

  // Appends every pushed message to `out`, oldest first. Called under the owner's queue lock.
  void take_into(std::deque<MSG>& out) {
    if (head_.load(std::memory_order_relaxed) == nullptr) return;
    node* newest = head_.exchange(nullptr, std::memory_order_acquire);
    node* oldest = nullptr;
    std::size_t count = 0;
    while (newest != nullptr) {  // reverse: the chain runs newest to oldest
      node* next = newest->next;
      newest->next = oldest;
      oldest = newest;
      newest = next;
      ++count;
    }
    check(count);
    while (oldest != nullptr) {
      node* next = oldest->next;
      try {
        out.push_back(oldest->msg);
      } catch (...) {
        free_chain(oldest);  // the deque could not grow: what is left is dropped, not leaked
        throw;
      }
      delete oldest;
      oldest = next;
    }
  }

  bool empty() const noexcept { return head_.load(std::memory_order_seq_cst) == nullptr; }

  // Closed when the owner thread ends; posts are refused from then on (checked by the poster).
  bool open() const noexcept { return open_.load(std::memory_order_acquire); }
  void close() noexcept { open_.store(false, std::memory_order_release); }

  // The owner, under its queue lock, before it waits: after this, a push wakes it. It must then
  // look at empty() once more before it waits.
  void announce_sleep() noexcept { sleeping_.store(true, std::memory_order_seq_cst); }
  void end_sleep() noexcept { sleeping_.store(false, std::memory_order_relaxed); }

 private:
  struct node {
    MSG msg;
    node* next;
  };

  static void free_chain(node* n) noexcept {
    while (n != nullptr) delete std::exchange(n, n->next);
  }

  // Debug self-check: nothing is taken that was not pushed (a node taken twice would be).
  void check([[maybe_unused]] std::size_t taken_now) noexcept {
#ifndef NDEBUG
    const auto taken = taken_.fetch_add(taken_now, std::memory_order_relaxed) + taken_now;
    assert(taken <= pushed_.load(std::memory_order_relaxed));
#endif
  }

  std::atomic<node*> head_{nullptr};  // newest first
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> open_{true};
#ifndef NDEBUG
  std::atomic<std::uint64_t> pushed_{0};
  std::atomic<std::uint64_t> taken_{0};
#endif
};

}  // namespace tess::winsys::detail
