// Moving a coroutine to the process's default thread pool.
//
//   co_await quarn::details::resume_on_thread_pool{};   // continues on a pool thread
#pragma once

#include <coroutine>

namespace quarn::details {

struct resume_on_thread_pool {
  bool await_ready() const noexcept { return false; }
  // Submits the continuation; a refused submission throws the last error (the coroutine then
  // goes on where it was, with the exception).
  void await_suspend(std::coroutine_handle<> continuation) const;
  void await_resume() const noexcept {}
};

// Submits a coroutine handle to the default pool; false (with the last error set) when refused.
bool submit_to_thread_pool(std::coroutine_handle<> continuation) noexcept;

}  // namespace quarn::details
