// A 32-bit word one thread sleeps on until another changes it: the building block of the pool's
// hand-off and of blocking waits for a result, with no mutex between the waker and the sleeper.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess {

// Sleeps while `word` holds `expected`, at most `relative` (null: no limit). Returns early on a
// wake, a spurious wake-up or a signal: callers check the word again.
inline void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                       const timespec* relative = nullptr) noexcept {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, relative,
            nullptr, 0);
}

// Wakes one thread sleeping on `word`. The word may be gone already: the kernel then wakes
// nothing, or a sleeper that checks its own word and sleeps again.
inline void futex_wake_one(std::atomic<std::uint32_t>& word) noexcept {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// A one-shot completion on a word: 0 not done, 2 not done and the waiter sleeps, 1 done.
// The waiter looks a few times before it sleeps but never yields: on a machine with more
// runnable threads than CPUs a yield gives the CPU away for a time slice, which costs more than
// the sleep and the wake.
inline void wait_for_completion(std::atomic<std::uint32_t>& word) noexcept {
  for (int i = 0; i < 12 && word.load(std::memory_order_acquire) != 1; ++i) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  for (;;) {
    std::uint32_t w = word.load(std::memory_order_acquire);
    if (w == 1) return;
    if (w == 0 && !word.compare_exchange_strong(w, 2, std::memory_order_acquire)) continue;
    futex_wait(word, 2);
  }
}

// Marks the word done and wakes its waiter if it sleeps. The exchange is the last touch of the
// word, so the waiter may free it as soon as it sees 1; a wake that finds it gone is harmless.
inline void signal_completion(std::atomic<std::uint32_t>& word) noexcept {
  if (word.exchange(1, std::memory_order_release) == 2) futex_wake_one(word);
}

}  // namespace tess

TESS_API_END
