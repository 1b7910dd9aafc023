// Work that every thread the program starts runs before its own: the crash handler's alternate
// signal stack, without which a thread whose stack runs out dies before any handler runs.
#pragma once

#include <thread>
#include <utility>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess {

using thread_start_hook = void (*)() noexcept;

// Registers a hook for the threads started from now on; a hook registered twice runs once.
// False when the table of hooks is full.
bool add_thread_start_hook(thread_start_hook hook) noexcept;
// Runs the registered hooks on the calling thread.
void run_thread_start_hooks() noexcept;

// A std::thread that runs the start hooks before `body`.
template <class Body>
std::thread start_thread(Body&& body) {
  return std::thread([body = std::forward<Body>(body)]() mutable {
    run_thread_start_hooks();
    body();
  });
}

}  // namespace tess

TESS_API_END
