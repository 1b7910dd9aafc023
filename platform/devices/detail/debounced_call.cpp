/*
 * Folds a burst of triggers into one callback by pushing back a single one-shot timer. With a
 * quiet time of 500 ms, triggers at 0 and 300 give one call at 800.
 */
#include "platform/devices/detail/debounced_call.hpp"

#include "platform/base/time.hpp"

namespace tess::devices::detail {

debounced_call::debounced_call(std::function<void()> callback, std::int64_t quiet_time_ms)
    : callback_(std::make_shared<const std::function<void()>>(std::move(callback))),
      quiet_time_ms_(quiet_time_ms),
      timer_(CreateThreadpoolTimer(&debounced_call::on_timer, this, nullptr)) {}

debounced_call::~debounced_call() {
  if (!timer_) return;
  // Disarm first, then wait, then close: a callback still uses this object through its context
  // pointer.
  SetThreadpoolTimer(timer_, nullptr, 0, 0);
  WaitForThreadpoolTimerCallbacks(timer_, TRUE);
  CloseThreadpoolTimer(timer_);
}

void debounced_call::trigger() {
  if (!timer_) return;
  FILETIME due = relative_due_time_ms(quiet_time_ms_);
  SetThreadpoolTimer(timer_, &due, 0, 0);
}

void debounced_call::on_timer(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER) {
  const auto callback = static_cast<debounced_call*>(context)->callback_;
  if (*callback) (*callback)();
}

}  // namespace tess::devices::detail
