/*
 * Resumes coroutines on Windows thread pool threads, passing each handle through the callback's
 * context pointer as its address.
 */
#include "quarn/thread_pool.hpp"

#include "platform/base/threadpool.hpp"
#include "quarn/error.hpp"

namespace quarn::details {

namespace {
void resume_callback(PTP_CALLBACK_INSTANCE instance, PVOID context) {
  CallbackMayRunLong(instance);
  std::coroutine_handle<>::from_address(context).resume();
}
}  // namespace

bool submit_to_thread_pool(std::coroutine_handle<> continuation) noexcept {
  return TrySubmitThreadpoolCallback(&resume_callback, continuation.address(), nullptr) != FALSE;
}

void resume_on_thread_pool::await_suspend(std::coroutine_handle<> continuation) const {
  // Throwing here resumes the coroutine with the exception at its co_await, where
  // queue_dispatcher_body catches a refused submission.
  if (!submit_to_thread_pool(continuation)) throw_last_error();
}

}  // namespace quarn::details
