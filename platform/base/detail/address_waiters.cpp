/*
 * Puts threads to sleep on an address and wakes them, using a fixed table of buckets, each a mutex
 * with a linked list. A waiter queues a node that lives on its own stack; wake unlinks matching
 * nodes and sets their flag under the same mutex, so a node is never both linked and woken once
 * that mutex is free.
 */
#include "platform/base/detail/address_waiters.hpp"

#include <cassert>
#include <chrono>
#include <cstdint>

namespace tess::detail {

address_waiters& address_waiters::instance() noexcept {
  static auto* table = new address_waiters;  // used until the last thread ends
  return *table;
}

address_waiters::bucket& address_waiters::bucket_of(const void* address) noexcept {
  auto v = reinterpret_cast<std::uintptr_t>(address);
  v ^= v >> 17;
  v *= 0x9E3779B97F4A7C15ull;
  // Different addresses can share a bucket, which is why wake compares the address of each node.
  return buckets_[(v >> 32) % buckets_.size()];
}

void address_waiters::bucket::push(waiter& w) noexcept {
  w.prev = tail;
  w.next = nullptr;
  (tail ? tail->next : head) = &w;
  tail = &w;
  check();
}

void address_waiters::bucket::remove(waiter& w) noexcept {
  (w.prev ? w.prev->next : head) = w.next;
  (w.next ? w.next->prev : tail) = w.prev;
  w.prev = w.next = nullptr;
  check();
}

// Debug self-check: the list links agree in both directions and end at head and tail.
void address_waiters::bucket::check() const noexcept {
#ifndef NDEBUG
  const waiter* prev = nullptr;
  for (const waiter* w = head; w != nullptr; w = w->next) {
    assert(w->prev == prev);
    prev = w;
  }
  assert(prev == tail);
#endif
}

bool address_waiters::wait(const void* address, const std::function<bool()>& still_equal,
                           DWORD milliseconds) noexcept {
  auto& b = bucket_of(address);
  std::unique_lock lock(b.mutex);
  if (!still_equal()) return true;
  waiter self{address, {}};
  b.push(self);
  if (milliseconds == INFINITE) {
    self.cv.wait(lock, [&] { return self.woken; });
  } else {
    self.cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return self.woken; });
  }
  // A woken node was already unlinked by wake, while a timed-out one must leave the list before
  // its stack frame ends.
  if (!self.woken) {
    b.remove(self);
    return false;
  }
  return true;
}

void address_waiters::wake(const void* address, bool all) noexcept {
  auto& b = bucket_of(address);
  std::lock_guard lock(b.mutex);
  for (waiter* w = b.head; w != nullptr;) {
    // Read first, because remove clears the links.
    waiter* next = w->next;
    if (w->address == address) {
      b.remove(*w);
      w->woken = true;
      w->cv.notify_one();
      if (!all) break;
    }
    w = next;
  }
}

}  // namespace tess::detail
