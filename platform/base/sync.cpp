/*
 * Maps the Win32 lock, condition variable and address wait calls onto std::shared_mutex,
 * std::condition_variable_any and address_waiters. Locks and condition variables keep their state
 * in the caller's structs. The address calls store nothing in the watched value: waiter and waker
 * meet only through its address.
 */
#include "platform/base/sync.hpp"

#include <chrono>
#include <cstring>

#include "platform/base/detail/address_waiters.hpp"
#include "platform/base/hresult.hpp"

void InitializeSRWLock(PSRWLOCK) noexcept {}
// The rules of std::shared_mutex apply: a thread must not take a lock it already holds, in either
// mode, and must release it in the mode it was taken.
void AcquireSRWLockExclusive(PSRWLOCK lock) noexcept { lock->lock.lock(); }
void AcquireSRWLockShared(PSRWLOCK lock) noexcept { lock->lock.lock_shared(); }
void ReleaseSRWLockExclusive(PSRWLOCK lock) noexcept { lock->lock.unlock(); }
void ReleaseSRWLockShared(PSRWLOCK lock) noexcept { lock->lock.unlock_shared(); }
BOOLEAN TryAcquireSRWLockExclusive(PSRWLOCK lock) noexcept { return lock->lock.try_lock() ? 1 : 0; }
BOOLEAN TryAcquireSRWLockShared(PSRWLOCK lock) noexcept { return lock->lock.try_lock_shared() ? 1 : 0; }

void InitializeConditionVariable(PCONDITION_VARIABLE) noexcept {}

namespace {

// Adapts an SRW lock held in one mode to the Lockable interface the condition variable needs.
struct srw_shared_lockable {
  // Only refers to the caller's mutex, so the adapter must not outlive it; it lives for a single
  // sleep.
  std::shared_mutex& m;
  void lock() { m.lock_shared(); }
  void unlock() { m.unlock_shared(); }
};

// The wait releases `lockable` while asleep and takes it again before returning, on a timeout too.
// There is no predicate, so TRUE may be a spurious wake-up and callers must test their condition
// in a loop.
template <class Lockable>
BOOL sleep_on(std::condition_variable_any& cv, Lockable& lockable, DWORD milliseconds) {
  // Handled apart because wait_for would take INFINITE as a finite time of about 49.7 days.
  if (milliseconds == INFINITE) {
    cv.wait(lockable);
    return TRUE;
  }
  if (cv.wait_for(lockable, std::chrono::milliseconds(milliseconds)) == std::cv_status::timeout) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL SleepConditionVariableSRW(PCONDITION_VARIABLE cv, PSRWLOCK lock, DWORD milliseconds,
                               ULONG flags) noexcept {
  // The flag must match the mode the caller holds, since it selects which unlock the wait
  // performs.
  if (flags & CONDITION_VARIABLE_LOCKMODE_SHARED) {
    srw_shared_lockable shared{lock->lock};
    return sleep_on(cv->cv, shared, milliseconds);
  }
  return sleep_on(cv->cv, lock->lock, milliseconds);
}

void WakeConditionVariable(PCONDITION_VARIABLE cv) noexcept { cv->cv.notify_one(); }
void WakeAllConditionVariable(PCONDITION_VARIABLE cv) noexcept { cv->cv.notify_all(); }

namespace {

// The watched value is loaded atomically because other threads change it; the comparison value is
// read plainly, so nobody may write it during the wait. Size 8 falls to the default case, as
// WaitOnAddress has refused every other size.
bool equals_at(const volatile void* address, const void* compare, SIZE_T size) noexcept {
  switch (size) {
    case 1:
      return __atomic_load_n(static_cast<const volatile std::uint8_t*>(address), __ATOMIC_SEQ_CST) ==
             *static_cast<const std::uint8_t*>(compare);
    case 2:
      return __atomic_load_n(static_cast<const volatile std::uint16_t*>(address), __ATOMIC_SEQ_CST) ==
             *static_cast<const std::uint16_t*>(compare);
    case 4:
      return __atomic_load_n(static_cast<const volatile std::uint32_t*>(address), __ATOMIC_SEQ_CST) ==
             *static_cast<const std::uint32_t*>(compare);
    default:
      return __atomic_load_n(static_cast<const volatile std::uint64_t*>(address), __ATOMIC_SEQ_CST) ==
             *static_cast<const std::uint64_t*>(compare);
  }
}

}  // namespace

BOOL WaitOnAddress(volatile void* address, void* compare_address, SIZE_T size, DWORD milliseconds) noexcept {
  if (address == nullptr || compare_address == nullptr ||
      (size != 1 && size != 2 && size != 4 && size != 8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const void* key = const_cast<const void*>(address);
  // The comparison goes in as a callback so that the wait can read the current value itself, not
  // rely on a reading taken before the call.
  const bool woken = tess::detail::address_waiters::instance().wait(
      key, [&] { return equals_at(address, compare_address, size); }, milliseconds);
  if (!woken) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  return TRUE;
}

// Store the new value before waking, or the waiter may find the old one still there. The pointer
// must be the one given to WaitOnAddress, as it is the key.
void WakeByAddressSingle(void* address) noexcept {
  tess::detail::address_waiters::instance().wake(address, false);
}
void WakeByAddressAll(void* address) noexcept {
  tess::detail::address_waiters::instance().wake(address, true);
}
