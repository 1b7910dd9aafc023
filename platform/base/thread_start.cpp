/*
 * Hooks sit in a fixed table of atomic slots, claimed without a lock and run in slot order.
 */
#include "platform/base/thread_start.hpp"

#include <array>
#include <atomic>

namespace tess {
namespace {

constexpr std::size_t max_hooks = 8;
std::array<std::atomic<thread_start_hook>, max_hooks> hooks{};

}  // namespace

bool add_thread_start_hook(thread_start_hook hook) noexcept {
  for (auto& slot : hooks) {
    thread_start_hook expected = nullptr;
    if (slot.compare_exchange_strong(expected, hook, std::memory_order_acq_rel) || expected == hook)
      return true;
  }
  return false;
}

void run_thread_start_hooks() noexcept {
  for (auto& slot : hooks) {
    const thread_start_hook hook = slot.load(std::memory_order_acquire);
    // Slots fill from the front and are never emptied, so the first null ends the list.
    if (hook == nullptr) break;
    hook();
  }
}

}  // namespace tess
