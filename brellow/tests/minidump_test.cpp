/*
 * Writes minidumps of live child processes and checks them field by field through dump_reader, at
 * the byte offsets of the minidump format. Children are forked from the test, so an address in
 * this program names the same place in the child; that is how the tests find known memory in a
 * dump. The usual path is child, process_snapshot, dump_request, write_minidump and then the
 * reader. Later tests kill the child from the progress callback or while a pipe is being drained,
 * to see how the writer, write_crash_dump and the host program end. The last test checks the
 * mapping from exception codes to signals.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "brellow/dump/elf_build_id.hpp"
#include "brellow/dump/exception_signal.hpp"
#include "brellow/dump/minidump_writer.hpp"
#include "brellow/report/crash_dump.hpp"
#include "dump_reader.hpp"
#include "platform/base/unique_fd.hpp"
#include "test_process.hpp"
#include "vintrop/crash/signal_mapping.hpp"

namespace {

using namespace brellow::dump;
using brellow::testing::child_process;
using brellow::testing::dump_reader;
using brellow::testing::temp_folder;

constexpr std::uint32_t thread_list = 3, module_list = 4, memory_list = 5, exception = 6, system_info = 7,
                        memory64_list = 9, comment = 11, handle_data = 12, misc_info = 15,
                        linux_status = 0x47670004, linux_environ = 0x47670007, linux_maps = 0x47670009,
                        original_records = 0x54530001;

// Filled in the child alone; the parent's copy stays empty and serves for its address.
char child_marker[64];
// Touched and marked as not to be dumped: a full dump leaves it out.
char* not_dumped = [] {
  // Runs during static initialisation, before a test forks, so children inherit the mapping and
  // its advice at the same address. Writing to the pages makes them real memory that a dump could
  // otherwise pick up.
  auto* p = static_cast<char*>(
      ::mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  std::memset(p, 1, 1 << 20);
  ::madvise(p, 1 << 20, MADV_DONTDUMP);
  return p;
}();

void child_with_threads() {
  // Written before the threads start, so once the test has seen three threads the marker is in
  // place.
  std::strcpy(child_marker, "memory of the child");
  for (int i = 0; i < 2; ++i) std::thread([] { ::pause(); }).detach();
  for (;;) ::pause();
}

dump_reader dump_to_file(const process_snapshot& snapshot, const dump_request& request) {
  temp_folder folder;
  const auto path = folder.path() / "out.dmp";
  {
    // The inner block closes the file before it is read back. The reader holds the bytes itself
    // and does not need the folder afterwards.
    const tess::unique_fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
    EXPECT_TRUE(write_minidump(snapshot, request, fd.get()));
  }
  return dump_reader(brellow::testing::read_file(path));
}

// Builds a crash in the given thread of the snapshot. With records = 3 the codes are the access
// violation, 0xE0000001 and 0xE0000002, so the first record can be told from the ones that follow
// it.
crash_exception fault_in(const process_snapshot& snapshot, std::size_t thread, std::size_t records) {
  crash_exception e;
  e.thread_id = static_cast<std::uint32_t>(snapshot.threads().at(thread).tid);
  e.context = snapshot.threads().at(thread).context;
  e.context.Rip = 0x1234;  // the section's context wins over the registers read
  for (std::size_t i = 0; i < records; ++i) {
    EXCEPTION_RECORD r{};
    r.ExceptionCode = i == 0 ? vintrop::crash::EXCEPTION_ACCESS_VIOLATION : 0xE0000000 + i;
    r.ExceptionAddress = 0x1234;
    r.NumberParameters = 2;
    r.ExceptionInformation[0] = 1;
    r.ExceptionInformation[1] = 0x10;
    e.records.push_back(r);
  }
  return e;
}

// A child holding `size` bytes of memory of its own, filled before the fork.
child_process child_holding(std::size_t size) {
  // The parent's mapping goes when this function returns, after the fork; the child keeps its own
  // copy. Filling it with ones makes the pages present, so there is real memory to read.
  const std::unique_ptr<void, std::function<void(void*)>> memory(
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0),
      [size](void* p) { ::munmap(p, size); });
  std::memset(memory.get(), 1, size);
  return child_process([] {
    for (;;) ::pause();
  });
}

// Kills `pid` and returns once it has ended: its memory is gone.
void kill_and_wait_for_end(pid_t pid) {
  // A pidfd becomes readable when its process ends. Polling it does not reap the child, so the pid
  // cannot pass to another process in the meantime.
  const tess::unique_fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  ASSERT_TRUE(pidfd);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  pollfd ended{pidfd.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&ended, 1, -1), 1);
}

// Whether a MemoryList descriptor covers `address`.
bool memory_list_covers(const dump_reader& dump, std::uint64_t address) {
  const std::uint32_t list = dump.stream(memory_list);
  for (std::uint32_t i = 0; i < dump.u32(list); ++i) {
    // After the 32-bit count come 16-byte descriptors: start address at 0, size at 8. The end is
    // exclusive, so an address equal to start + size is not covered.
    const std::uint32_t d = list + 4 + i * 16;
    if (address >= dump.u64(d) && address < dump.u64(d) + dump.u32(d + 8)) return true;
  }
  return false;
}

TEST(Minidump, NormalDumpHasTheLinuxStreamsThreadsModulesAndTheCrash) {
  child_process child(child_with_threads);
  // The main thread and the two it starts; a snapshot taken sooner could miss some.
  child.wait_for_threads(3);
  process_snapshot snapshot(child.pid());
  ASSERT_EQ(snapshot.threads().size(), 3u);
  dump_request request;
  request.exception = fault_in(snapshot, 1, 3);
  request.comment = u"a comment";
  const dump_reader dump = dump_to_file(snapshot, request);

  EXPECT_EQ(dump.flags(), dump_type_normal);
  for (std::uint32_t type : {thread_list, module_list, memory_list, exception, system_info, comment,
                             handle_data, misc_info, linux_status, linux_maps, original_records})
    EXPECT_TRUE(dump.has(type)) << std::hex << type;
  EXPECT_FALSE(dump.has(linux_environ));
  EXPECT_FALSE(dump.has(memory64_list));

  const std::uint32_t info = dump.stream(system_info);
  EXPECT_EQ(dump.get<std::uint16_t>(info), 9);  // AMD64
  EXPECT_EQ(dump.u32(info + 20), 0x8201u);
  EXPECT_EQ(dump.u32(dump.stream(misc_info) + 8), static_cast<std::uint32_t>(child.pid()));
  // Nine UTF-16 units of two bytes, with no terminating NUL counted.
  EXPECT_EQ(dump.stream_size(comment), 18u);
  EXPECT_EQ(dump.bytes(dump.stream(comment), 18),
            std::string_view(reinterpret_cast<const char*>(u"a comment"), 18));
  EXPECT_NE(dump.bytes(dump.stream(linux_status), dump.stream_size(linux_status))
                .find("Pid:\t" + std::to_string(child.pid())),
            std::string_view::npos);
  EXPECT_EQ(dump.stream_size(original_records), 3 * sizeof(EXCEPTION_RECORD));

  // The exception: the signal number, the faulting thread and its context from the request.
  const std::uint32_t ex = dump.stream(exception);
  EXPECT_EQ(dump.u32(ex), request.exception->thread_id);
  // The stream carries the signal in place of the first record's code, while the records as they
  // were passed in have a stream of their own, checked above.
  EXPECT_EQ(dump.u32(ex + 8), static_cast<std::uint32_t>(SIGSEGV));
  // The record begins at 8 in the stream, so its address is at 24, its parameter count at 32 and
  // its second parameter at 48. The context's rva stands at 164, after the room for fifteen
  // parameters.
  EXPECT_EQ(dump.u64(ex + 24), 0x1234u);
  EXPECT_EQ(dump.u32(ex + 32), 2u);
  EXPECT_EQ(dump.u64(ex + 48), 0x10u);
  EXPECT_EQ(dump.get<CONTEXT>(dump.u32(ex + 164)).Rip, 0x1234u);

  // Every thread with its context and stack; the stack lies in the memory list.
  const std::uint32_t threads = dump.stream(thread_list);
  ASSERT_EQ(dump.u32(threads), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    // Entries are 48 bytes long: thread id at 0, stack start at 24, stack size at 32 and the
    // context's rva at 44.
    const std::uint32_t t = threads + 4 + i * 48;
    EXPECT_EQ(dump.u32(t), static_cast<std::uint32_t>(snapshot.threads()[i].tid));
    const auto context = dump.get<CONTEXT>(dump.u32(t + 44));
    // Holds for the faulting thread too, because fault_in changed nothing but Rip in its copy of
    // the context.
    EXPECT_EQ(context.Rsp, snapshot.threads()[i].context.Rsp);
    EXPECT_GE(context.Rsp, dump.u64(t + 24));
    EXPECT_GT(dump.u32(t + 32), 128u);
    EXPECT_TRUE(memory_list_covers(dump, context.Rsp));
  }

  // This program is a module of its child, with the build id of its file.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const tess::unique_fd fd(::open(self.c_str(), O_RDONLY));
  const auto id = build_id_from_file([&](std::uint64_t at, void* out, std::size_t n) {
    // A failed pread returns -1, which would become a huge size as an unsigned number; it is
    // passed on as zero bytes read.
    return static_cast<std::size_t>(std::max<ssize_t>(0, ::pread(fd.get(), out, n, static_cast<off_t>(at))));
  });
  ASSERT_FALSE(id.empty());
  const std::uint32_t modules = dump.stream(module_list);
  bool found = false;
  for (std::uint32_t i = 0; i < dump.u32(modules); ++i) {
    // Entries are 108 bytes long: the name's rva at 20, and the size and rva of the build id
    // record at 76 and 80.
    const std::uint32_t m = modules + 4 + i * 108;
    // Widens the path byte by byte, which matches the dump's UTF-16 name as long as the path is
    // plain ASCII.
    if (dump.string_at(dump.u32(m + 20)) != std::u16string(self.begin(), self.end())) continue;
    found = true;
    const std::uint32_t cv_size = dump.u32(m + 76), cv = dump.u32(m + 80);
    // A four-byte signature and then the bare id, so an id of 20 bytes makes a record of 24.
    ASSERT_EQ(cv_size, 4 + id.size());
    EXPECT_EQ(dump.u32(cv), 0x4270454Cu);
    EXPECT_EQ(dump.bytes(cv + 4, id.size()),
              std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
  }
  EXPECT_TRUE(found);
}

TEST(Minidump, FullMemoryDumpKeepsTheWritableMemoryInTheMemory64List) {
  child_process child(child_with_threads);
  child.wait_for_threads(3);
  process_snapshot snapshot(child.pid());
  dump_request request;
  request.full_memory = true;
  const dump_reader dump = dump_to_file(snapshot, request);
  EXPECT_EQ(dump.flags(), dump_type_full_memory);
  EXPECT_FALSE(dump.has(memory_list));
  EXPECT_FALSE(dump.has(exception));
  const std::uint32_t list = dump.stream(memory64_list);
  const std::uint64_t count = dump.u64(list);
  // The list has a single rva for the start of all the memory; its 16-byte entries give just
  // address and size. The place of a range is therefore the sum of the sizes before it, and the
  // loop has to add each size even for ranges it does not look into.
  std::uint64_t rva = dump.u64(list + 8);
  bool marker_found = false;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t start = dump.u64(list + 16 + i * 16), size = dump.u64(list + 24 + i * 16);
    const auto marker = reinterpret_cast<std::uint64_t>(child_marker);
    if (marker >= start && marker < start + size)
      marker_found = dump.bytes(rva + (marker - start), 19) == "memory of the child";
    const auto skipped = reinterpret_cast<std::uint64_t>(not_dumped);
    EXPECT_FALSE(skipped >= start && skipped < start + size);
    rva += size;
  }
  EXPECT_TRUE(marker_found);
  // The ranges end exactly where the file ends: the memory comes last, and none of it is missing.
  EXPECT_EQ(rva, dump.size());
}

TEST(Minidump, FullMemoryDumpOfALargeProcessGoesThroughABoundedBuffer) {
  // Filled before the fork, so the child holds it from its start.
  constexpr std::size_t size = 64u << 20;
  auto* words = static_cast<std::uint64_t*>(
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(words, MAP_FAILED);
  // The multiplier is odd, so no two words are equal, and a block written twice, left out or put
  // in the wrong place would show in the comparison.
  for (std::size_t i = 0; i < size / 8; ++i) words[i] = (i + 1) * 0x9E3779B97F4A7C15u;
  // Copied because the mapping is removed from the parent after the fork; from then on words
  // serves as an address and must not be read through.
  const std::string expected(reinterpret_cast<const char*>(words), size);
  child_process child([] {
    for (;;) ::pause();
  });
  ::munmap(words, size);

  process_snapshot snapshot(child.pid());
  dump_request request;
  request.full_memory = true;
  temp_folder folder;
  const auto path = folder.path() / "out.dmp";
  dump_write_stats stats;
  {
    const tess::unique_fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
    EXPECT_TRUE(write_minidump(snapshot, request, fd.get(), &stats));
  }
  EXPECT_GT(stats.peak_buffered, 0u);
  // A quarter of the 64 MiB held by the child, so the writer cannot have gathered the memory
  // before writing it.
  EXPECT_LE(stats.peak_buffered, 16u << 20);

  const dump_reader dump(brellow::testing::read_file(path));
  const std::uint32_t list = dump.stream(memory64_list);
  std::uint64_t rva = dump.u64(list + 8);
  bool found = false;
  for (std::uint64_t i = 0; i < dump.u64(list); ++i) {
    const std::uint64_t start = dump.u64(list + 16 + i * 16), length = dump.u64(list + 24 + i * 16);
    const auto at = reinterpret_cast<std::uint64_t>(words);
    // Tests for containment and not for equal bounds, since the kernel may join the mapping with a
    // neighbour into one range.
    if (at >= start && at + size <= start + length) {
      found = true;
      // A plain comparison inside EXPECT_TRUE, so a failure does not print two strings of 64 MiB.
      EXPECT_TRUE(dump.bytes(rva + (at - start), size) == expected);
    }
    rva += length;
  }
  EXPECT_TRUE(found);
}

TEST(Minidump, ReducedDumpNamesTheFaultingThreadWithoutMemory) {
  child_process child([] {
    for (;;) ::pause();
  });
  // A process can have one tracer at a time. Seizing the child first keeps the snapshot from
  // attaching to it, which the check of traced() below confirms.
  ASSERT_EQ(::ptrace(PTRACE_SEIZE, child.pid(), nullptr, nullptr), 0);
  process_snapshot snapshot(child.pid());
  ASSERT_FALSE(snapshot.traced());
  dump_request request;
  crash_exception e;
  e.thread_id = static_cast<std::uint32_t>(child.pid());
  e.context.Rip = 0x4321;
  e.context.Rsp = 0x7000;
  request.exception = e;
  const dump_reader dump = dump_to_file(snapshot, request);
  ASSERT_EQ(dump.u32(dump.stream(thread_list)), 1u);
  // The one thread comes from the request, and its entry starts right after the four-byte count.
  EXPECT_EQ(dump.u32(dump.stream(thread_list) + 4), static_cast<std::uint32_t>(child.pid()));
  EXPECT_EQ(dump.u32(dump.stream(memory_list)), 0u);
  EXPECT_GT(dump.u32(dump.stream(module_list)), 0u);
  EXPECT_EQ(dump.u32(dump.stream(exception) + 8), 0u);  // no record: no signal
}

TEST(Minidump, ProcessKilledWhileItsMemoryIsReadFailsTheDumpThere) {
  constexpr std::size_t held = 32u << 20;
  // Goes through both kinds of dump, as their memory ends up in different lists.
  for (const bool full : {false, true}) {
    child_process child = child_holding(held);
    process_snapshot snapshot(child.pid());
    ASSERT_TRUE(snapshot.traced());
    dump_request request;
    request.full_memory = full;
    bool killed = false;
    request.memory_progress = [&](std::uint64_t) {
      // The callback may come again after the kill; exchange makes sure that the child is killed
      // and waited for once.
      if (!std::exchange(killed, true)) kill_and_wait_for_end(child.pid());
    };
    temp_folder folder;
    const auto path = folder.path() / "out.dmp";
    const tess::unique_fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
    EXPECT_FALSE(write_minidump(snapshot, request, fd.get())) << "full " << full;
    EXPECT_TRUE(killed);
    // Tells this failure apart from one of the output file, such as a full disk.
    EXPECT_TRUE(snapshot.ended_while_read());
    // It stops there rather than putting zeros in place of the rest.
    EXPECT_LT(std::filesystem::file_size(path), held) << "full " << full;
  }
}

TEST(CrashDump, OfAProcessKilledWhileItsMemoryIsReadKeepsTheDumpWithoutMemory) {
  child_process child = child_holding(32u << 20);
  brellow::report::crash_description crash;
  crash.process_id = crash.thread_id = static_cast<std::uint32_t>(child.pid());
  crash.context.Rip = 0x1234;
  // A full dump is asked for, but the checks below expect a normal one: with the memory gone, the
  // result still names the thread, the signal and the modules, and its memory list is empty.
  crash.full_memory = true;
  crash.records.resize(1);
  crash.records[0].ExceptionCode = vintrop::crash::EXCEPTION_ACCESS_VIOLATION;
  temp_folder folder;
  bool killed = false;
  const auto path = brellow::report::write_crash_dump(crash, folder.path(), [&](std::uint64_t) {
    if (!std::exchange(killed, true)) kill_and_wait_for_end(child.pid());
  });
  ASSERT_TRUE(killed);
  ASSERT_FALSE(path.empty());

  const dump_reader dump(brellow::testing::read_file(path));
  EXPECT_EQ(dump.flags(), dump_type_normal);
  EXPECT_FALSE(dump.has(memory64_list));
  EXPECT_EQ(dump.u32(dump.stream(memory_list)), 0u);
  ASSERT_EQ(dump.u32(dump.stream(thread_list)), 1u);
  EXPECT_EQ(dump.u32(dump.stream(thread_list) + 4), crash.thread_id);
  EXPECT_EQ(dump.u32(dump.stream(exception)), crash.thread_id);
  EXPECT_EQ(dump.u32(dump.stream(exception) + 8), static_cast<std::uint32_t>(SIGSEGV));
  EXPECT_GT(dump.u32(dump.stream(module_list)), 0u);
  const auto lldb = brellow::testing::run_program(
      {"/usr/bin/lldb", "--batch", "--no-lldbinit", "-c", path.string(), "-o", "process status"});
  EXPECT_NE(lldb.output.find("Process " + std::to_string(child.pid()) + " stopped"), std::string::npos)
      << lldb.output;
}

TEST(BrellowhostDump, FullDumpOfAProcessKilledMidwayFailsAndLeavesNoFile) {
  child_process child = child_holding(32u << 20);
  const std::string pid = std::to_string(child.pid());
  temp_folder folder;
  // Through a pipe the dump cannot run ahead of its reader.
  const auto out = folder.path() / "killed.dmp";
  ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
  brellow::testing::program_result result;
  // Opening a pipe for reading waits until the other end is opened for writing, so the host has to
  // run beside this thread. It sets result there, which may be read only after the join.
  std::thread host([&] {
    result =
        brellow::testing::run_program({BRELLOWHOST_PATH, "dump", "--pid", pid, "--tid", pid, "--full", out});
  });
  {
    const tess::unique_fd in(::open(out.c_str(), O_RDONLY | O_CLOEXEC));
    // The first piece of the file comes once the memory is planned.
    char piece[65536];
    EXPECT_EQ(::read(in.get(), piece, 1), 1);
    kill_and_wait_for_end(child.pid());
    // Empties the pipe so that the host cannot stay blocked on a full one; the read returns 0 once
    // the host has closed its end.
    while (::read(in.get(), piece, sizeof piece) > 0) {
    }
  }
  host.join();
  EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 1) << result.output;
  EXPECT_NE(result.output.find("process " + pid + " ended during the dump"), std::string::npos)
      << result.output;
  // Asks about the name itself: the pipe made by the test has to be gone as well, although the
  // host did not create it.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(out)));
}

TEST(BrellowhostDump, OfAProcessThatIsGoneFailsAndLeavesNoFile) {
  pid_t gone;
  {
    // Just the number leaves this block; the child object is destroyed before the host is asked to
    // dump that pid.
    child_process child([] { ::_exit(0); });
    gone = child.pid();
  }
  temp_folder folder;
  const auto out = folder.path() / "gone.dmp";
  const auto result = brellow::testing::run_program(
      {BRELLOWHOST_PATH, "dump", "--pid", std::to_string(gone), "--tid", std::to_string(gone), out.string()});
  EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 1) << result.output;
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(ExceptionSignal, MapsTheCodesOfACrashToTheirSignals) {
  using namespace vintrop::crash;
  // Besides the named codes, a code that is itself a signal number stands for that signal, and 0
  // gives SIGABRT. That differs from a dump without records, whose exception stream holds 0 in the
  // reduced dump test.
  const std::pair<std::uint32_t, int> cases[] = {
      {EXCEPTION_ACCESS_VIOLATION, SIGSEGV},
      {EXCEPTION_STACK_OVERFLOW, SIGSEGV},
      {EXCEPTION_IN_PAGE_ERROR, SIGBUS},
      {EXCEPTION_DATATYPE_MISALIGNMENT, SIGBUS},
      {EXCEPTION_ILLEGAL_INSTRUCTION, SIGILL},
      {EXCEPTION_PRIV_INSTRUCTION, SIGILL},
      {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, SIGFPE},
      {EXCEPTION_FLT_DIVIDE_BY_ZERO, SIGFPE},
      {EXCEPTION_INT_DIVIDE_BY_ZERO, SIGFPE},
      {EXCEPTION_INT_OVERFLOW, SIGFPE},
      {EXCEPTION_BREAKPOINT, SIGTRAP},
      {EXCEPTION_SINGLE_STEP, SIGTRAP},
      {STATUS_STACK_BUFFER_OVERRUN, SIGABRT},
      {0xE06D7363, SIGABRT},
      {static_cast<std::uint32_t>(SIGUSR1), SIGUSR1},
      {0, SIGABRT},
  };
  for (const auto& [code, signal] : cases)
    EXPECT_EQ(signal_from_exception_code(code), signal) << std::hex << code;
}

}  // namespace
