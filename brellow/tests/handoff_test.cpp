/*
 * Tests the reporter's side of the hand-off and the files that write_crash_dump leaves. The
 * hand-off tests play the crashed program in the same process: they make two eventfds and a memfd,
 * pass their numbers as text to adopt, and then signal, wait and read through the object it
 * returns. The section's parser is also run on plain memory, where counts and lengths can be set
 * to lie. The dump tests use paused child processes as targets and look at the resulting path,
 * permissions and folder.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "brellow/report/crash_dump.hpp"
#include "brellow/report/reporter_handoff.hpp"
#include "platform/base/guid.hpp"
#include "platform/base/unique_fd.hpp"
#include "test_process.hpp"

namespace {

using namespace brellow::report;
using brellow::testing::child_process;
using brellow::testing::temp_folder;
using vintrop::crash::snapshot_description_t;

// The three descriptors a crashed program hands over, with a page-sized section.
struct handoff_fds {
  // Non-blocking, so that ready_count can find that nothing was signalled instead of hanging on
  // the read.
  tess::unique_fd ready{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  tess::unique_fd data{::eventfd(0, EFD_CLOEXEC)};
  tess::unique_fd section{static_cast<int>(::memfd_create("snapshot_description", MFD_CLOEXEC))};
  explicit handoff_fds(off_t size = 4096) { EXPECT_EQ(::ftruncate(section.get(), size), 0); }
  // Reading an eventfd returns its count and sets it back to zero, so a second call reports just
  // the signals since the first. With nothing signalled the read fails and the result is 0.
  std::uint64_t ready_count() const {
    std::uint64_t n = 0;
    return ::read(ready.get(), &n, sizeof n) == sizeof n ? n : 0;
  }
  void write_section(const void* bytes, std::size_t size, off_t at = 0) const {
    ASSERT_EQ(::pwrite(section.get(), bytes, size, at), static_cast<ssize_t>(size));
  }
};

std::string n(int fd) { return std::to_string(fd); }

TEST(ReporterHandoff, DescriptorNumbersAreDigitsOnly) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"7", 7},
      {"123", 123},
      {"0", 0},
      {"", std::nullopt},
      {"-3", std::nullopt},
      {"+3", std::nullopt},
      {"07", std::nullopt},
      {"3a", std::nullopt},
      {" 3", std::nullopt},
      {"99999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_descriptor_number(text), expected) << text;
}

TEST(ReporterHandoff, AdoptsOnlyTwoEventfdsAndASectionMemfdAndSignalsNothingOtherwise) {
  handoff_fds fds;
  // 1000 bytes is less than the 1792 that come before the exception records.
  handoff_fds small(1000);
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  const tess::unique_fd pipe_read(pipe_fds[0]), pipe_write(pipe_fds[1]);
  const std::vector<std::array<std::string, 3>> refused = {
      {n(fds.ready.get()), n(fds.data.get()),
       n(small.section.get())},  // a section too small for its fixed part
      {n(fds.section.get()), n(fds.data.get()), n(fds.ready.get())},   // swapped
      {n(pipe_read.get()), n(fds.data.get()), n(fds.section.get())},   // not an eventfd
      {n(fds.ready.get()), n(fds.ready.get()), n(fds.section.get())},  // the same descriptor twice
      {n(fds.ready.get()), n(fds.data.get()), "999"},                  // not open
      {n(fds.ready.get()) + "x", n(fds.data.get()), n(fds.section.get())},
  };
  for (const auto& args : refused)
    EXPECT_FALSE(reporter_handoff::adopt(args[0], args[1], args[2])) << args[0];
  // One check after the loop covers all the refusals, since the count would add up any signals
  // they had sent.
  EXPECT_EQ(fds.ready_count(), 0u);

  const auto handoff = reporter_handoff::adopt(n(fds.ready.get()), n(fds.data.get()), n(fds.section.get()));
  ASSERT_TRUE(handoff);
  handoff->signal();
  EXPECT_EQ(fds.ready_count(), 1u);
  // Nothing has been written to the data eventfd yet, so the wait has to run out; the write below
  // turns the same call into data.
  EXPECT_EQ(handoff->wait_for_data(std::chrono::milliseconds(10)), reporter_handoff::wait_result::timeout);
  const std::uint64_t one = 1;
  ASSERT_EQ(::write(fds.data.get(), &one, sizeof one), 8);
  EXPECT_EQ(handoff->wait_for_data(std::chrono::milliseconds(1000)), reporter_handoff::wait_result::data);
}

TEST(ReporterHandoff, SectionReadsAreBoundedByTheSection) {
  std::vector<std::uint8_t> page(4096, 0);
  auto* s = reinterpret_cast<snapshot_description_t*>(page.data());
  s->process_id = 42;
  // The count and the comment come from a process that has crashed, so neither may be believed:
  // here the count claims far more records than the page holds, and the comment has no end within
  // its array.
  s->exception_record_count = 0xFFFFFFFF;
  std::fill(std::begin(s->comment), std::end(s->comment), u'c');  // no NUL
  s->exception_records[0].ExceptionCode = 0xC0000005;

  auto d = read_crash_description(page);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->records.size(), 15u);  // (4096 - 1792) / 152
  EXPECT_EQ(d->records[0].ExceptionCode, 0xC0000005u);
  EXPECT_EQ(d->comment, std::u16string(260, u'c'));

  // Now that both values fit, they decide the result: three records out of the fifteen possible,
  // and a comment that ends at its NUL after two characters.
  s->exception_record_count = 3;
  s->comment[2] = u'\0';
  d = read_crash_description(page);
  EXPECT_EQ(d->records.size(), 3u);
  EXPECT_EQ(d->comment, u"cc");

  // One byte short of a whole record yields no record but still a description; one byte short of
  // the fixed part yields no description at all.
  EXPECT_EQ(read_crash_description(std::span(page).first(1792 + 151))->records.size(), 0u);
  EXPECT_FALSE(read_crash_description(std::span(page).first(1791)));
}

TEST(ReporterHandoff, SectionMustNameTheProcessItsPidfdStandsFor) {
  handoff_fds fds;
  child_process child([] {
    for (;;) ::pause();
  });
  // The handoff is adopted in this same process, so the descriptor number written into the section
  // means the same pidfd to the reader.
  const tess::unique_fd pidfd_owner(static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0)));
  ASSERT_TRUE(pidfd_owner);
  const int pidfd = pidfd_owner.get();
  const auto handoff = reporter_handoff::adopt(n(fds.ready.get()), n(fds.data.get()), n(fds.section.get()));
  ASSERT_TRUE(handoff);

  const auto describe = [&](std::uint64_t handle, std::uint32_t pid) {
    snapshot_description_t s{};
    s.process_handle = handle;
    s.process_id = pid;
    // Stops short of the records, whose count is zero here. Each call overwrites the whole fixed
    // part, so nothing is left over from the case before.
    fds.write_section(&s, offsetof(snapshot_description_t, exception_records));
    return handoff->read_description();
  };
  EXPECT_TRUE(describe(static_cast<std::uint64_t>(pidfd), static_cast<std::uint32_t>(child.pid())));
  // A real pidfd, but the process id is this test's and not the child's.
  EXPECT_FALSE(describe(static_cast<std::uint64_t>(pidfd), static_cast<std::uint32_t>(::getpid())));
  // The right process id, but the handle is an open eventfd and not a pidfd.
  EXPECT_FALSE(
      describe(static_cast<std::uint64_t>(fds.ready.get()), static_cast<std::uint32_t>(child.pid())));
  // The low 32 bits equal the valid pidfd, so a reader that cut the handle down to an int before
  // checking it would accept this one.
  EXPECT_FALSE(
      describe(0x100000000ull + static_cast<std::uint64_t>(pidfd), static_cast<std::uint32_t>(child.pid())));
}

TEST(CrashDump, DumpThatCannotBeWrittenCompletelyIsRemoved) {
  temp_folder folder;
  // In a child whose files may not grow beyond 4 KiB, a dump of its own child fails part way.
  child_process writer([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    child_process target([] {
      for (;;) ::pause();
    });
    // A write that would grow a file past the limit raises SIGXFSZ, which by default ends the
    // process. As the signal is ignored above, the write fails with an error instead, and the
    // writer lives on to look at the folder.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    crash_description crash;
    crash.process_id = static_cast<std::uint32_t>(target.pid());
    crash.thread_id = crash.process_id;
    // A failed expectation in a forked child would not reach the test's result, so the exit status
    // carries the outcome: 0 if the path came back empty and the folder is empty too.
    const bool failed = write_crash_dump(crash, folder.path()).empty();
    ::_exit(failed && std::filesystem::is_empty(folder.path()) ? 0 : 1);
  });
  int status = 0;
  ASSERT_EQ(::waitpid(writer.pid(), &status, 0), writer.pid());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Here the folder itself does not exist, and the failure is again an empty path.
  EXPECT_TRUE(write_crash_dump(crash_description{}, folder.path() / "missing").empty());
}

TEST(CrashDump, IsNamedByANewGuidAndReadableByItsOwnerOnly) {
  temp_folder folder;
  child_process target([] {
    for (;;) ::pause();
  });
  crash_description crash;
  crash.process_id = static_cast<std::uint32_t>(target.pid());
  crash.thread_id = crash.process_id;
  const auto path = write_crash_dump(crash, folder.path());
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.parent_path(), folder.path());
  // The stem is the name without ".dmp", so the whole rest of the name has to parse as a GUID.
  EXPECT_TRUE(parse_guid(path.stem().string()));
  EXPECT_EQ(path.extension(), ".dmp");
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_NE(new_guid_text(), new_guid_text());
}

}  // namespace
