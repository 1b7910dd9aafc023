// Identity of the calling thread and process, and plain sleeping.
#pragma once

#include "platform/base/types.hpp"

DWORD GetCurrentThreadId() noexcept;
DWORD GetCurrentProcessId() noexcept;
void Sleep(DWORD milliseconds) noexcept;
BOOL SwitchToThread() noexcept;
