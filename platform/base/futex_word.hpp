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

}  // namespace tess

TESS_API_END
