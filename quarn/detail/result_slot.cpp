/*
 * Tests, suspends on and reports a one-shot result under its spin flag, which passes from
 * await_ready to await_suspend while still held.
 */
#include "quarn/result_slot.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace quarn::details {

std::exception_ptr result_slot::taken_error() {
  return std::make_exception_ptr(std::logic_error("quarn: the failure was taken by an earlier read"));
}

bool result_slot::await_ready() noexcept {
  auto guard = spin_flag_lock(spin);
  if (index != 0) return true;
  guard.keep();
  return false;
}

bool result_slot::await_suspend(std::coroutine_handle<> awaiting) noexcept {
  const bool suspend = index == 0;
  if (suspend) {
    if (continuation) {
      std::fprintf(stderr, "quarn: a result is awaited by two coroutines at once\n");
      std::abort();
    }
    continuation = awaiting;
  }
  // Once the flag is free, the producer may resume the coroutine and the slot may be gone, so only
  // the local is read afterwards.
  spin_flag_unlock(spin);
  return suspend;
}

bool result_slot::ready() noexcept {
  auto guard = spin_flag_lock(spin);
  return index != 0;
}

}  // namespace quarn::details
