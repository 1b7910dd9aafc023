/*
 * Checks the processor and page figures the platform layer reports and the thread priorities it
 * maps to Linux nice values. The priority test works on a thread it throws away, since raising a
 * nice value needs no privilege but lowering it again may.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "platform/base/hresult.hpp"
#include "platform/base/system_info.hpp"
#include "platform/base/thread.hpp"

namespace {

TEST(system_info, ReportsProcessorsAndPageSize) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  EXPECT_NE(info.dwActiveProcessorMask, 0u);
  EXPECT_EQ(info.dwPageSize, static_cast<DWORD>(::sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(info.dwAllocationGranularity, 65536u);
  GetSystemInfo(nullptr);  // ignored
}

TEST(thread_priority, LoweringTheCallingThreadChangesItsNiceValueOnly) {
  // On a thread of its own: the process's other threads keep their priority.
  std::thread([] {
    // Linux keeps a nice value per thread, so the thread's id is passed although the constant says
    // process.
    const int before = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
    // Two steps nicer, capped at the highest value: 0 becomes 2, 18 becomes 19.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), std::min(before + 2, 19));
    ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE));
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), 19);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_IDLE);
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetThreadPriority(reinterpret_cast<HANDLE>(0x1234), THREAD_PRIORITY_IDLE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }).join();
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

}  // namespace
