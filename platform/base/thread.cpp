/*
 * Thread and process identity, sleeping and thread priority are mapped onto Linux calls. Priority
 * works only for the calling thread, named by a pseudo-handle, and is turned into a nice value
 * relative to the one the thread had at its first priority change. That base and the last accepted
 * priority live in thread-local state.
 */
#include "platform/base/thread.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/base/hresult.hpp"

DWORD GetCurrentThreadId() noexcept { return static_cast<DWORD>(::gettid()); }

DWORD GetCurrentProcessId() noexcept { return static_cast<DWORD>(::getpid()); }

void Sleep(DWORD milliseconds) noexcept {
  if (milliseconds == 0) {
    ::sched_yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

BOOL SwitchToThread() noexcept { return ::sched_yield() == 0 ? TRUE : FALSE; }

namespace {

const HANDLE current_thread_pseudo_handle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// base_nice is read once, when based is still false. Computing from it each time keeps changes
// from adding up: with base 0, HIGHEST gives -4 and a following LOWEST gives 4, not 0.
struct thread_priority_state {
  bool based = false;
  int base_nice = 0;
  int priority = THREAD_PRIORITY_NORMAL;
};
thread_local thread_priority_state this_thread_priority;

int nice_for(int base, int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
      return 19;
    case THREAD_PRIORITY_TIME_CRITICAL:
      return -20;
    default:
      // One priority step is two nice levels, held within the valid range: base 18 with LOWEST
      // would be 22 and becomes 19.
      return std::clamp(base - 2 * priority, -20, 19);
  }
}

}  // namespace

HANDLE GetCurrentThread() noexcept { return current_thread_pseudo_handle; }

BOOL SetThreadPriority(HANDLE thread, int priority) noexcept {
  if (thread != current_thread_pseudo_handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const bool known = priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL ||
                     (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST);
  if (!known) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& state = this_thread_priority;
  if (!state.based) {
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells an error apart.
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (current == -1 && errno != 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    state.base_nice = current;
    state.based = true;
  }
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice_for(state.base_nice, priority)) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Stored only after success, so a refused change leaves GetThreadPriority's answer as it was.
  state.priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE thread) noexcept {
  if (thread != current_thread_pseudo_handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return this_thread_priority.priority;
}
