// The table of threads sleeping in WaitOnAddress, hashed by address into buckets.
#pragma once

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/base/types.hpp"

namespace tess::detail {

class address_waiters {
 public:
  static address_waiters& instance() noexcept;

  // Sleeps while still_equal() holds (checked under the bucket lock, so a wake after the value
  // changed is never lost). Returns false on time-out.
  bool wait(const void* address, const std::function<bool()>& still_equal, DWORD milliseconds) noexcept;
  void wake(const void* address, bool all) noexcept;

 private:
  struct waiter {
    const void* address;
    std::condition_variable cv;
    bool woken = false;
    waiter* prev = nullptr;
    waiter* next = nullptr;
  };
  // Waiters in arrival order, so WakeByAddressSingle wakes the longest sleeper.
  struct bucket {
    std::mutex mutex;
    waiter* head = nullptr;
    waiter* tail = nullptr;
    void push(waiter& w) noexcept;
    void remove(waiter& w) noexcept;
    void check() const noexcept;
  };

  bucket& bucket_of(const void* address) noexcept;
  std::array<bucket, 64> buckets_;
};

}  // namespace tess::detail
