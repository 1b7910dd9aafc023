#include "quarn/shared_state.hpp"

namespace quarn::details {

bool shared_state_base::fail(std::exception_ptr error) {
  return complete([&] {
    error_ = std::move(error);
    index_ = 1;
  });
}

bool shared_state_base::done() const noexcept {
  auto guard = spin_flag_lock(const_cast<std::atomic<std::uint8_t>&>(spin_));
  return index_ != 0;
}

bool shared_state_base::finish(spin_flag_guard guard) noexcept {
  const std::coroutine_handle<> waiter = std::exchange(waiter_, nullptr);
  guard.unlock();
  if (waiter && !submit_to_thread_pool(waiter)) waiter.resume();  // never lost
  return true;
}

bool shared_state_base::await_ready() noexcept {
  auto guard = spin_flag_lock(spin_);
  if (index_ != 0) return true;
  guard.keep();
  return false;
}

bool shared_state_base::await_suspend(std::coroutine_handle<> waiter) noexcept {
  const bool suspend = index_ == 0;  // the flag is held since await_ready
  if (suspend) waiter_ = waiter;
  spin_flag_unlock(spin_);
  return suspend;
}

}  // namespace quarn::details
