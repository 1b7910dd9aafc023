/*
 * Reads /proc for real processes: a forked child is followed from running through zombie to
 * reaped, and a long file and a missing one are read whole and as empty text.
 */
#include "platform/base/proc_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

pid_t start_sleeper() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::pause();
    ::_exit(0);
  }
  return pid;
}

// Waits until the child has become a zombie (or the wait gives up).
void wait_for_zombie(pid_t pid) {
  // 500 rounds of 10 ms give up after about 5 seconds.
  for (int i = 0; i < 500; ++i) {
    const std::string stat = tess::read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may hold a ')' itself, so the last one counts. In
    // "12 (a) b) Z 1" the state is two characters after it.
    const auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(ProcFile, ARunningProcessRunsAZombieAndAReapedOneDoNot) {
  const pid_t pid = start_sleeper();
  // This must stop a failed fork, as kill with pid -1 would signal every process it may.
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(tess::process_is_running(pid));
  EXPECT_FALSE(tess::read_proc_file("/proc/" + std::to_string(pid) + "/cmdline").empty());

  ::kill(pid, SIGKILL);
  wait_for_zombie(pid);
  EXPECT_FALSE(tess::process_is_running(pid)) << "zombie";

  ::waitpid(pid, nullptr, 0);
  // Only waitpid removes the zombie's /proc entry, so stat now reads as empty.
  EXPECT_FALSE(tess::process_is_running(pid)) << "reaped";
  EXPECT_EQ(tess::read_proc_file("/proc/" + std::to_string(pid) + "/stat"), "");
}

TEST(ProcFile, AFileLargerThanOneReadComesWhole) {
  // /proc/self/maps of a test program spans several pages of text.
  const std::string maps = tess::read_proc_file("/proc/self/maps");
  EXPECT_GT(maps.size(), 4096u);
  EXPECT_EQ(maps.back(), '\n');
  EXPECT_EQ(tess::read_proc_file("/proc/self/no-such-file"), "");
}

}  // namespace
