// result_slot: the result of a one-shot operation (pending, exception or value) with the one
// coroutine that awaits it, guarded by a spin flag. Awaiting holds the flag from await_ready to
// await_suspend, so the producer cannot complete between the test and storing the continuation.
#pragma once

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <utility>

#include "quarn/spin_flag.hpp"

namespace quarn::details {

class result_slot {
 public:
  std::atomic<std::uint8_t> spin{1};
  // 0 = not ready, 1 = exception, 2 = value. Written under the spin flag.
  std::uint8_t index = 0;
  std::coroutine_handle<> continuation;
  std::exception_ptr error;

  // Ready: true with the flag released. Not ready: false with the flag still held.
  bool await_ready() noexcept;
  // Entered with the flag held: stores the continuation unless the result came meanwhile.
  bool await_suspend(std::coroutine_handle<> awaiting) noexcept;
  void rethrow_if_failed() const {
    if (index == 1) std::rethrow_exception(error ? error : taken_error());
  }
  // For the only reader: moves the exception out, so that its last reference goes with the
  // handler on the reader's thread rather than with the state on the producer's thread.
  void take_and_rethrow_if_failed() {
    if (index == 1) std::rethrow_exception(error ? std::exchange(error, nullptr) : taken_error());
  }
  bool ready() noexcept;

 protected:
  result_slot() = default;
  ~result_slot() = default;

 private:
  // What a second read of a failed result throws once the exception was taken.
  static std::exception_ptr taken_error();
};

}  // namespace quarn::details
