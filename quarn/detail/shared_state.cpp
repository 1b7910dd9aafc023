/*
 * Completes a one-shot result and hands its waiter to the thread pool.
 */
#include "quarn/shared_state.hpp"

namespace quarn::details {

bool shared_state_base::fail(std::exception_ptr failure) {
  return complete([&] {
    error = std::move(failure);
    index = 1;
  });
}

bool shared_state_base::finish(spin_flag_guard guard) noexcept {
  const std::coroutine_handle<> waiter = std::exchange(continuation, nullptr);
  // Unlocked first, since a waiter resumed inline may call done(), which takes the flag again.
  guard.unlock();
  if (waiter && !submit_to_thread_pool(waiter)) waiter.resume();  // never lost
  return true;
}

}  // namespace quarn::details
