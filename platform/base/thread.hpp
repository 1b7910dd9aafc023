// Identity of the calling thread and process, plain sleeping, and the calling thread's priority.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

DWORD GetCurrentThreadId() noexcept;
DWORD GetCurrentProcessId() noexcept;
void Sleep(DWORD milliseconds) noexcept;
BOOL SwitchToThread() noexcept;

// Thread priorities of the calling thread, through the GetCurrentThread pseudo-handle (other
// handles: ERROR_INVALID_HANDLE). The value is kept per thread and read back; the thread's
// scheduling is left as it is: a raised nice value could never be lowered again without
// privileges and would pass to every program the thread starts.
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

TESS_API_END
