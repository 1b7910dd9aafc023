/*
 * Checks the Win32-style events, handles, slim locks, condition variables and address waits of the
 * platform layer, within one process. Event state is read by waiting with a timeout of 0, which
 * doesn't block but does take the signal of an auto-reset event, so the order of those checks
 * matters. Where threads take part, an atomic counter or a flag under the lock shows their
 * progress, and they are joined before the test's locals go.
 */
#include "platform/base/sync.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/base/event.hpp"
#include "platform/base/handle.hpp"

TEST(Event, ManualResetStaysSignalledForEveryWaiterUntilReset) {
  tess::unique_handle e(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(e);
  EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(e.get()));
  EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_OBJECT_0);
  // A second wait succeeds as well, because the first took nothing from a manual-reset event.
  EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(e.get()));
  EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_TIMEOUT);
}

TEST(Event, AutoResetReleasesExactlyOneWaiterHoweverOftenSet) {
  tess::unique_handle e(CreateEventW(nullptr, FALSE, TRUE, nullptr));
  ASSERT_TRUE(e);
  SetEvent(e.get());  // already signalled: still one release
  EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_TIMEOUT);

  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (WaitForSingleObject(e.get(), INFINITE) == WAIT_OBJECT_0) ++released;
    });
  // Sets the event again after the last release was counted: two sets in a row could merge into
  // one signal and leave a waiter blocked, so that join would hang. For i = 0 the inner loop spins
  // until released is 1.
  for (int i = 0; i < 4; ++i) {
    SetEvent(e.get());
    while (released.load() <= i) std::this_thread::yield();
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 4);
}

TEST(Event, WaitForMultipleReportsTheSignalledIndex) {
  tess::unique_handle a(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  tess::unique_handle b(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE both[] = {a.get(), b.get()};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
  SetEvent(b.get());
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  // With TRUE both must be signalled, and a isn't yet; manual reset keeps b signalled from one
  // wait to the next.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(a.get());
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
}

TEST(Handle, ClosedOrUnknownHandlesFailCleanly) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE copy = nullptr;
  ASSERT_TRUE(
      DuplicateHandle(GetCurrentProcess(), e, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  ASSERT_TRUE(CloseHandle(e));
  // No handle is made after the close, so the old value can't have been given to another object in
  // the meantime.
  EXPECT_FALSE(CloseHandle(e));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(e));
  // The duplicate still reaches the event.
  EXPECT_TRUE(SetEvent(copy));
  EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(copy));
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"named"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(Event, AnAdoptedDescriptorIsTheSameEvent) {
  tess::unique_handle original(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // What a child finds after the descriptor was handed over: a duplicate without close-on-exec.
  const int fd = ::dup(tess::object_from_handle(original.get())->wait_fd());
  tess::unique_handle adopted(tess::adopt_event_fd(fd, false));
  ASSERT_TRUE(adopted);
  // dup leaves close-on-exec off, so the flag found here was set by the adoption.
  EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  ASSERT_TRUE(SetEvent(adopted.get()));
  EXPECT_EQ(WaitForSingleObject(original.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(adopted.get(), 0), WAIT_TIMEOUT);  // auto-reset: taken once
  EXPECT_EQ(tess::adopt_event_fd(-1, true), nullptr);
}

TEST(ConditionVariable, SleepReleasesTheLockAndTimesOut) {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE cv = CONDITION_VARIABLE_INIT;
  bool done = false;
  AcquireSRWLockExclusive(&lock);
  EXPECT_FALSE(SleepConditionVariableSRW(&cv, &lock, 1, 0));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  // This thread holds the lock, so the setter can't change done until the sleep below lets go of
  // it. The loop checks done again after each return, which covers a spurious wake.
  std::thread setter([&] {
    AcquireSRWLockExclusive(&lock);
    done = true;
    ReleaseSRWLockExclusive(&lock);
    WakeConditionVariable(&cv);
  });
  while (!done) SleepConditionVariableSRW(&cv, &lock, INFINITE, 0);
  ReleaseSRWLockExclusive(&lock);
  setter.join();

  AcquireSRWLockShared(&lock);
  EXPECT_TRUE(TryAcquireSRWLockShared(&lock));
  EXPECT_FALSE(TryAcquireSRWLockExclusive(&lock));
  // Two shared holds are out here. The timed-out sleep takes back the one it gave up, so two
  // releases are still due before the exclusive try can succeed.
  EXPECT_FALSE(SleepConditionVariableSRW(&cv, &lock, 1, CONDITION_VARIABLE_LOCKMODE_SHARED));
  ReleaseSRWLockShared(&lock);
  ReleaseSRWLockShared(&lock);
  EXPECT_TRUE(TryAcquireSRWLockExclusive(&lock));
  ReleaseSRWLockExclusive(&lock);
}

TEST(WaitOnAddress, ReturnsAtOnceWhenTheValueDiffers) {
  std::uint8_t byte = 1;
  std::uint8_t compare = 0;
  // 1 and 0 differ, so even INFINITE returns; once both are 1 the call sleeps until its timeout. A
  // size of 3 is refused.
  EXPECT_TRUE(WaitOnAddress(&byte, &compare, 1, INFINITE));
  compare = 1;
  EXPECT_FALSE(WaitOnAddress(&byte, &compare, 1, 1));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_FALSE(WaitOnAddress(&byte, &compare, 3, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(WaitOnAddress, WakeWakesOnlyWaitersOfThatAddress) {
  std::atomic<std::uint32_t> a{0}, b{0};
  std::atomic<int> woken_a{0}, woken_b{0};
  auto sleeper = [](std::atomic<std::uint32_t>& value, std::atomic<int>& woken) {
    std::uint32_t zero = 0;
    while (value.load() == 0) WaitOnAddress(&value, &zero, 4, INFINITE);
    ++woken;
  };
  std::thread ta1(sleeper, std::ref(a), std::ref(woken_a));
  std::thread ta2(sleeper, std::ref(a), std::ref(woken_a));
  std::thread tb(sleeper, std::ref(b), std::ref(woken_b));
  // The value changes before the wake, so a sleeper that hasn't gone to sleep yet sees 1 and
  // doesn't wait for a wake already past.
  a.store(1);
  WakeByAddressAll(&a);
  ta1.join();
  ta2.join();
  EXPECT_EQ(woken_a.load(), 2);
  EXPECT_EQ(woken_b.load(), 0);
  b.store(1);
  WakeByAddressSingle(&b);
  tb.join();
  EXPECT_EQ(woken_b.load(), 1);
}
