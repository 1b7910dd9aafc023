// Identity of the calling thread and process, plain sleeping, and the calling thread's priority.
#pragma once

#include "platform/base/types.hpp"

DWORD GetCurrentThreadId() noexcept;
DWORD GetCurrentProcessId() noexcept;
void Sleep(DWORD milliseconds) noexcept;
BOOL SwitchToThread() noexcept;

// Thread priorities (the calling thread's, through the GetCurrentThread pseudo-handle; other
// handles: ERROR_INVALID_HANDLE). They map to the thread's nice value relative to the value it
// had before the first change; raising it beyond what the process may: FALSE, ERROR_ACCESS_DENIED.
constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

HANDLE GetCurrentThread() noexcept;
// ERROR_INVALID_PARAMETER for a value that is none of the above.
BOOL SetThreadPriority(HANDLE thread, int priority) noexcept;
int GetThreadPriority(HANDLE thread) noexcept;
