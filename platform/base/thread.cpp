#include "platform/base/thread.hpp"

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <thread>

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
