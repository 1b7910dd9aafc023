// Slim reader/writer locks, condition variables and waits on an address, Win32-shaped over the
// standard library. Both lock types are plain members that need no clean-up.
#pragma once

#include <condition_variable>
#include <shared_mutex>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

struct SRWLOCK {
  std::shared_mutex lock;
};
using PSRWLOCK = SRWLOCK*;
#define SRWLOCK_INIT \
  {}

struct CONDITION_VARIABLE {
  std::condition_variable_any cv;
};
using PCONDITION_VARIABLE = CONDITION_VARIABLE*;
#define CONDITION_VARIABLE_INIT \
  {}
constexpr ULONG CONDITION_VARIABLE_LOCKMODE_SHARED = 0x1;

// The lock is ready once constructed; kept for code that initialises explicitly.
void InitializeSRWLock(PSRWLOCK lock) noexcept;
void AcquireSRWLockExclusive(PSRWLOCK lock) noexcept;
void AcquireSRWLockShared(PSRWLOCK lock) noexcept;
void ReleaseSRWLockExclusive(PSRWLOCK lock) noexcept;
void ReleaseSRWLockShared(PSRWLOCK lock) noexcept;
BOOLEAN TryAcquireSRWLockExclusive(PSRWLOCK lock) noexcept;
BOOLEAN TryAcquireSRWLockShared(PSRWLOCK lock) noexcept;

void InitializeConditionVariable(PCONDITION_VARIABLE cv) noexcept;
// The lock is held (exclusively, or shared with CONDITION_VARIABLE_LOCKMODE_SHARED) on entry and
// on return. Returns FALSE with ERROR_TIMEOUT when the time ran out.
BOOL SleepConditionVariableSRW(PCONDITION_VARIABLE cv, PSRWLOCK lock, DWORD milliseconds,
                               ULONG flags) noexcept;
void WakeConditionVariable(PCONDITION_VARIABLE cv) noexcept;
void WakeAllConditionVariable(PCONDITION_VARIABLE cv) noexcept;

// Sleeps while the 1, 2, 4 or 8 bytes at address equal those at compare_address. May return
// spuriously; callers check the value again. FALSE with ERROR_TIMEOUT when the time ran out.
BOOL WaitOnAddress(volatile void* address, void* compare_address, SIZE_T size, DWORD milliseconds) noexcept;
void WakeByAddressSingle(void* address) noexcept;
void WakeByAddressAll(void* address) noexcept;

TESS_API_END
