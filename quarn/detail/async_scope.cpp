/*
 * Collects futures under a lock, then cancels and waits for them as one batch.
 */
#include "quarn/async_scope.hpp"

#include "quarn/ui_return.hpp"
#include "quarn/when_all.hpp"

namespace quarn::details {

void async_scope::add(future<> work) {
  if (!work) return;
  std::lock_guard lock(lock_);
  work_.push_back(std::move(work));
}

void async_scope::drain() {
  std::vector<future<>> outstanding;
  {
    std::lock_guard lock(lock_);
    // Swapping lets the lock go before cancelling and blocking, so add() is not held up.
    outstanding.swap(work_);
  }
  if (outstanding.empty()) return;
  source_.cancel();
  pump_ui_returns();
  future<> all = when_all(when_all_state(outstanding));
  wait_for_future(all);
}

}  // namespace quarn::details
