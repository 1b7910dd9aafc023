#include "quarn/spin_flag.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/base/sync.hpp"

namespace quarn::details {

spin_flag_guard spin_flag_lock(std::atomic<std::uint8_t>& flag) noexcept {
  for (;;) {
    const std::uint8_t old = flag.exchange(0, std::memory_order_acquire);
    if (old == 1) return spin_flag_guard(flag);
    if (old != 0) {
      std::fprintf(stderr, "quarn: corrupt spin flag (%u)\n", unsigned(old));
      std::abort();
    }
    std::uint8_t held = 0;
    WaitOnAddress(&flag, &held, sizeof held, INFINITE);
  }
}

// WakeByAddressSingle only uses the address as a key, so waking after the memory was freed by
// the next owner is harmless.
void spin_flag_unlock(std::atomic<std::uint8_t>& flag) noexcept {
  flag.store(1, std::memory_order_release);
  WakeByAddressSingle(&flag);
}

void spin_flag_guard::unlock() noexcept {
  if (auto* flag = std::exchange(flag_, nullptr)) spin_flag_unlock(*flag);
}

}  // namespace quarn::details
