// A call made once a quiet time passed after the last trigger, on a thread-pool timer (so it
// follows the process clock, and a driven clock in tests).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/base/threadpool.hpp"

namespace tess::devices::detail {

class debounced_call {
 public:
  debounced_call(std::function<void()> callback, std::int64_t quiet_time_ms);
  // Cancels a pending call and waits for a running one (unless on its own thread).
  ~debounced_call();
  debounced_call(const debounced_call&) = delete;
  debounced_call& operator=(const debounced_call&) = delete;

  // (Re)starts the quiet time.
  void trigger();

 private:
  static void on_timer(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER);

  // Shared so that the callback owns what it calls while it runs.
  std::shared_ptr<const std::function<void()>> callback_;
  std::int64_t quiet_time_ms_;
  PTP_TIMER timer_ = nullptr;
};

}  // namespace tess::devices::detail
