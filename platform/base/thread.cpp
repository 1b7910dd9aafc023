#include "platform/base/thread.hpp"

#include <sched.h>
#include <unistd.h>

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

thread_local int this_thread_priority = THREAD_PRIORITY_NORMAL;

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
  this_thread_priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE thread) noexcept {
  if (thread != current_thread_pseudo_handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return this_thread_priority;
}
