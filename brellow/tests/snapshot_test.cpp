#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "brellow/dump/process_snapshot.hpp"
#include "test_process.hpp"

namespace {

using brellow::dump::memory_mapping;
using brellow::dump::parse_maps;
using brellow::dump::process_snapshot;
using brellow::testing::child_process;

std::atomic<std::uint64_t> spin_counter{0};
char marker[32];

// A child with a spinning thread and three blocked ones.
void busy_child() {
  std::strcpy(marker, "child marker");
  std::thread([] {
    for (;;) spin_counter.fetch_add(1, std::memory_order_relaxed);
  }).detach();
  for (int i = 0; i < 3; ++i) std::thread([] { ::pause(); }).detach();
  for (;;) ::pause();
}

char thread_state(pid_t pid, pid_t tid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

std::uint64_t read_counter(const process_snapshot& snapshot) {
  std::uint64_t value = 0;
  EXPECT_EQ(snapshot.read(reinterpret_cast<std::uint64_t>(&spin_counter), &value, sizeof value),
            sizeof value);
  return value;
}

TEST(ProcessSnapshot, StopsEveryThreadWhileItLivesAndLetsThemGoAtRelease) {
  child_process child(busy_child);
  child.wait_for_threads(5);
  process_snapshot snapshot(child.pid());
  ASSERT_EQ(snapshot.status(), brellow::dump::snapshot_status::complete);
  ASSERT_EQ(snapshot.threads().size(), 5u);
  EXPECT_EQ(snapshot.threads().front().tid, child.pid());
  for (const auto& thread : snapshot.threads()) {
    EXPECT_EQ(thread_state(child.pid(), thread.tid), 't') << thread.tid;
    EXPECT_NE(thread.context.Rip, 0u);
    EXPECT_NE(snapshot.mapping_at(thread.context.Rsp), nullptr);
  }

  // The spinning thread stands still while its memory is read.
  const std::uint64_t first = read_counter(snapshot);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(read_counter(snapshot), first);
  char text[sizeof marker] = {};
  EXPECT_EQ(snapshot.read(reinterpret_cast<std::uint64_t>(marker), text, sizeof text), sizeof text);
  EXPECT_STREQ(text, "child marker");

  snapshot.release();
  for (const auto& thread : snapshot.threads()) EXPECT_NE(thread_state(child.pid(), thread.tid), 't');
  EXPECT_EQ(snapshot.read(reinterpret_cast<std::uint64_t>(marker), text, sizeof text), 0u);
}

TEST(ProcessSnapshot, ReadStopsAtTheFirstPageThatCannotBeRead) {
  const long page = ::sysconf(_SC_PAGESIZE);
  auto* pages = static_cast<char*>(
      ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  std::memset(pages, 'x', page);
  ::mprotect(pages + page, page, PROT_NONE);
  child_process child([] {
    for (;;) ::pause();
  });
  process_snapshot snapshot(child.pid());
  std::vector<char> out(2 * page);
  EXPECT_EQ(snapshot.read(reinterpret_cast<std::uint64_t>(pages + 16), out.data(), out.size()),
            static_cast<std::size_t>(page - 16));
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(snapshot.read(reinterpret_cast<std::uint64_t>(pages + page), out.data(), 16), 0u);
  ::munmap(pages, 2 * page);
}

TEST(ProcessSnapshot, IsReducedWhereTracingIsRefused) {
  child_process child([] {
    for (;;) ::pause();
  });
  // A process has one tracer at most: this test's seize makes the snapshot's fail.
  ASSERT_EQ(::ptrace(PTRACE_SEIZE, child.pid(), nullptr, nullptr), 0);
  process_snapshot snapshot(child.pid());
  EXPECT_FALSE(snapshot.traced());
  EXPECT_EQ(snapshot.status(), brellow::dump::snapshot_status::reduced);
  EXPECT_TRUE(snapshot.threads().empty());
  EXPECT_FALSE(snapshot.mappings().empty());
  char byte;
  EXPECT_EQ(snapshot.read(reinterpret_cast<std::uint64_t>(marker), &byte, 1), 0u);
}

TEST(ProcessSnapshot, OfAProcessThatIsGoneIsEmpty) {
  pid_t gone;
  {
    child_process child([] { ::_exit(0); });
    gone = child.pid();
  }
  process_snapshot snapshot(gone);
  EXPECT_FALSE(snapshot.traced());
  EXPECT_TRUE(snapshot.mappings().empty());
  EXPECT_EQ(snapshot.status(), brellow::dump::snapshot_status::unavailable);
}

// Killed between the seize and the waits for the stops: the main thread is reported only after
// every other thread is reaped, so a wait that blocks on it first never returns.
TEST(ProcessSnapshot, OfAProcessKilledWhileItIsSeizedIsUnavailable) {
  constexpr std::size_t thread_count = 200;
  child_process child([] {
    for (std::size_t i = 1; i < thread_count; ++i) std::thread([] { ::pause(); }).detach();
    for (;;) ::pause();
  });
  child.wait_for_threads(thread_count);
  bool killed = false;
  process_snapshot snapshot(child.pid(), [&] { killed = ::kill(child.pid(), SIGKILL) == 0; });
  ASSERT_TRUE(killed);
  EXPECT_EQ(snapshot.status(), brellow::dump::snapshot_status::unavailable);
  EXPECT_FALSE(snapshot.traced());
  EXPECT_TRUE(snapshot.threads().empty());
}

TEST(ParseMaps, TakesWellFormedLinesAndSkipsTheRest) {
  const auto maps = parse_maps(
      "55d0c8a00000-55d0c8a02000 r--p 00000000 08:01 1234   /usr/bin/a program\n"
      "55d0c8a02000-55d0c8a05000 r-xp 00002000 08:01 1234   /usr/bin/a program\n"
      "garbage line\n"
      "7ffdf0001000-7ffdf0000000 rw-p 00000000 00:00 0 [reversed]\n"
      "7ffdf0002000-7ffdf0003000 rw-p 00000000 00:00 0\n"
      "7ffdf0002800-7ffdf0004000 rw-p 00000000 00:00 0 [overlapping]\n"
      "7ffdf0005000-7ffdf0006000 rw-s 0000000g 00:00 0 [bad offset]\n"
      "7ffdf0006000-7ffdf0007000 rw-s 00000000 00:00 0 [stack]");
  ASSERT_EQ(maps.size(), 4u);
  EXPECT_EQ(maps[0].path, "/usr/bin/a program");
  EXPECT_TRUE(maps[1].executable && maps[1].readable && !maps[1].writable);
  EXPECT_EQ(maps[1].offset, 0x2000u);
  EXPECT_EQ(maps[1].inode, 1234u);
  EXPECT_TRUE(maps[2].path.empty());
  EXPECT_TRUE(maps[3].shared);
  EXPECT_EQ(maps[3].path, "[stack]");

  // smaps: the usage and flags of each mapping.
  const auto smaps = parse_maps(
      "7ffdf0002000-7ffdf0003000 rw-p 00000000 00:00 0\n"
      "Size:                  4 kB\n"
      "Rss:                   8 kB\n"
      "Swap:                  4 kB\n"
      "VmFlags: rd wr mr mw me dd ac\n"
      "7ffdf0006000-7ffdf0007000 rw-p 00000000 00:00 0\n"
      "Rss:                   0 kB\n"
      "VmFlags: rd wr mr mw me ac sd\n");
  ASSERT_EQ(smaps.size(), 2u);
  EXPECT_EQ(smaps[0].resident_or_swapped, 12u * 1024);
  EXPECT_TRUE(smaps[0].dont_dump);
  EXPECT_EQ(smaps[1].resident_or_swapped, 0u);
  EXPECT_FALSE(smaps[1].dont_dump);
}

}  // namespace
