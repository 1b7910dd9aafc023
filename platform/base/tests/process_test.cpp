/*
 * Starts real programs through spawn_process and checks what reaches them and what comes back:
 * arguments, descriptors, environment, working folder, signal state and exit code. Output travels
 * through a pipe whose write end is handed to the child. A test first runs the child to its exit
 * and then drains the pipe, so the output has to fit in the pipe's buffer. Other tests keep a
 * sleeping child to look at waiting, termination and further handles to one process, and one
 * covers environment variables in UTF-16 and UTF-8.
 */
#include "platform/base/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "platform/base/environment.hpp"
#include "platform/base/event.hpp"
#include "platform/base/tests/signals_of_a_starter.hpp"
#include "platform/base/threadpool.hpp"
#include "platform/base/unique_fd.hpp"

namespace {

// A pipe whose ends close with the test; both are close-on-exec.
struct pipe_pair {
  tess::unique_fd read_end, write_end;
  pipe_pair() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
  }
  // read reports the end only when no write end is open anywhere, so the pipe's own goes first. A
  // copy still held by the test would make this loop wait forever.
  std::string read_all() {
    write_end.reset();
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(read_end.get(), buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }
};

// Returns 0xFFFFFFFF when nothing could be started. The wait is limited to 30 seconds, so a child
// that hangs fails the test instead of stopping it.
DWORD run_to_exit(const tess::spawn_options& options) {
  tess::unique_handle process(tess::spawn_process(options));
  EXPECT_TRUE(process);
  if (!process) return 0xFFFFFFFF;
  EXPECT_EQ(WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process.get(), &code));
  return code;
}

}  // namespace

TEST(Process, ArgumentsReachTheChildVerbatimAndItsExitCodeComesBack) {
  pipe_pair out;
  tess::spawn_options options;
  // With no shell in between, the semicolon, the dollar sign and the backquotes must arrive as
  // plain text.
  options.argv = {"printf", "%s|%s", "a b; echo pwned", "$HOME `id`"};
  // Each pair is the descriptor here and the number it gets in the child, so the pipe becomes
  // standard output.
  options.inherited_fds = {{out.write_end.get(), 1}};
  EXPECT_EQ(run_to_exit(options), 0u);
  EXPECT_EQ(out.read_all(), "a b; echo pwned|$HOME `id`");

  EXPECT_EQ(run_to_exit({{"sh", "-c", "exit 7"}, std::nullopt, {}, {}}), 7u);
  // A death by signal is reported the way a shell does it, as 128 plus the signal: 137 for signal
  // 9.
  EXPECT_EQ(run_to_exit({{"sh", "-c", "kill -9 $$"}, std::nullopt, {}, {}}), 128u + 9u);
}

TEST(Process, ChildGetsOnlyTheDescriptorsHandedOver) {
  // F_DUPFD picks the lowest free number from 40 on and leaves close-on-exec off, so only
  // spawn_process can keep this copy from the child.
  pipe_pair given, other;
  // A descriptor left open without close-on-exec must not leak into the child either.
  tess::unique_fd stray(::fcntl(other.write_end.get(), F_DUPFD, 40));
  ASSERT_GE(stray.get(), 40);
  tess::spawn_options options;
  // The second echo is meant to fail on a closed descriptor. Its message is hidden, and exit 0
  // keeps the failure out of the exit code.
  options.argv = {"bash", "-c",
                  "echo handed >&3; echo leaked 2>/dev/null >&" + std::to_string(stray.get()) + "; exit 0"};
  options.inherited_fds = {{given.write_end.get(), 3}};
  EXPECT_EQ(run_to_exit(options), 0u);
  stray.reset();  // the other pipe's last write end
  EXPECT_EQ(given.read_all(), "handed\n");
  EXPECT_EQ(other.read_all(), "");

  // Swapped numbers: each source is taken before any target is overwritten.
  pipe_pair a, b;
  tess::unique_fd copy_a(::fcntl(a.write_end.get(), F_DUPFD_CLOEXEC, 20)),
      copy_b(::fcntl(b.write_end.get(), F_DUPFD_CLOEXEC, 21));
  const int fa = copy_a.get(), fb = copy_b.get();
  tess::spawn_options swapped;
  swapped.argv = {"bash", "-c", "echo to-a >&" + std::to_string(fb) + "; echo to-b >&" + std::to_string(fa)};
  // With fa 20 and fb 21, copying 20 onto 21 first would lose pipe b, and both lines would end up
  // in pipe a.
  swapped.inherited_fds = {{fa, fb}, {fb, fa}};
  EXPECT_EQ(run_to_exit(swapped), 0u);
  // These copies are write ends too, and read_all would not see the end of either pipe while they
  // are open.
  copy_a.reset();
  copy_b.reset();
  EXPECT_EQ(a.read_all(), "to-a\n");
  EXPECT_EQ(b.read_all(), "to-b\n");
}

TEST(Process, EnvironmentFolderAndMissingProgram) {
  pipe_pair out;
  tess::spawn_options options;
  options.argv = {"sh", "-c", "printf '%s %s' \"$ONLY\" \"$(pwd)\""};
  options.environment = std::vector<std::string>{"ONLY=this", "PATH=/usr/bin:/bin"};
  options.working_directory = "/";
  options.inherited_fds = {{out.write_end.get(), 1}};
  EXPECT_EQ(run_to_exit(options), 0u);
  EXPECT_EQ(out.read_all(), "this /");

  // A program that cannot be started shows up as a null handle with an error code, not as a child
  // that exits with a failure.
  EXPECT_EQ(tess::spawn_process({{"/no/such/program"}, std::nullopt, {}, {}}), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(tess::spawn_process({}), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Process, RunningProcessIsStillActiveUntilTerminated) {
  tess::unique_handle process(tess::spawn_process({{"sleep", "60"}, std::nullopt, {}, {}}));
  ASSERT_TRUE(process);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process.get(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(process.get(), 0), WAIT_TIMEOUT);
  EXPECT_NE(GetProcessId(process.get()), 0u);

  // The thread pool can wait on a process like on any handle.
  struct probe {
    // The event is manual-reset, so it stays set even if the callback runs before the test begins
    // to wait.
    tess::unique_handle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    static void callback(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT, TP_WAIT_RESULT result) {
      if (result == WAIT_OBJECT_0) SetEvent(static_cast<probe*>(context)->done.get());
    }
  } ended;
  PTP_WAIT wait = CreateThreadpoolWait(&probe::callback, &ended, nullptr);
  SetThreadpoolWait(wait, process.get(), nullptr);
  ASSERT_TRUE(TerminateProcess(process.get(), 1));
  EXPECT_EQ(WaitForSingleObject(ended.done.get(), 30000), WAIT_OBJECT_0);
  // SetEvent wakes the test while the callback may still be running. It uses `ended` on this
  // stack, so it must have returned before the wait is closed and the function leaves.
  WaitForThreadpoolWaitCallbacks(wait, FALSE);
  CloseThreadpoolWait(wait);
  EXPECT_TRUE(GetExitCodeProcess(process.get(), &code));
  // The 1 given to TerminateProcess does not come back: the process dies by SIGKILL and reports
  // 137.
  EXPECT_EQ(code, 128u + 9u);
}

TEST(Environment, SetGetAndRemove) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"TESS_TEST_VARIABLE", u"wert ü"));
  WCHAR one[1];
  // "wert ü" has 6 characters. A buffer that is too small gets the size with the terminator, 7,
  // while a call that fits returns 6 without it.
  EXPECT_EQ(GetEnvironmentVariableW(u"TESS_TEST_VARIABLE", one, 1), 7u);  // size needed
  WCHAR buffer[16];
  EXPECT_EQ(GetEnvironmentVariableW(u"TESS_TEST_VARIABLE", buffer, 16), 6u);
  EXPECT_EQ(std::u16string(buffer), u"wert ü");
  EXPECT_EQ(tess::get_environment_variable("TESS_TEST_VARIABLE"), "wert \xC3\xBC");

  // A null value removes the variable, which is different from setting it to empty text.
  ASSERT_TRUE(SetEnvironmentVariableW(u"TESS_TEST_VARIABLE", nullptr));
  EXPECT_EQ(GetEnvironmentVariableW(u"TESS_TEST_VARIABLE", buffer, 16), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
  EXPECT_FALSE(SetEnvironmentVariableW(u"A=B", u"x"));
  EXPECT_FALSE(tess::set_environment_variable("", "x"));
}

TEST(Process, OtherHandlesToAProcessCanWaitButNotReadItsCode) {
  tess::unique_handle child(tess::spawn_process({{"sleep", "60"}, std::nullopt, {}, {}}));
  ASSERT_TRUE(child);
  tess::unique_handle opened(tess::open_process(GetProcessId(child.get())));
  // As a descriptor handed to another process would arrive: a duplicate of the pidfd.
  const int pidfd = ::fcntl(tess::object_from_handle(child.get())->wait_fd(), F_DUPFD_CLOEXEC, 3);
  tess::unique_handle adopted(tess::adopt_process_fd(pidfd));
  ASSERT_TRUE(opened && adopted);
  EXPECT_EQ(GetProcessId(adopted.get()), GetProcessId(child.get()));
  EXPECT_EQ(WaitForSingleObject(opened.get(), 0), WAIT_TIMEOUT);

  ASSERT_TRUE(TerminateProcess(child.get(), 1));
  // Both handles see the process end, but its exit code is refused to them. The handle that
  // spawn_process returned is the one that can read it.
  for (HANDLE h : {opened.get(), adopted.get()}) {
    EXPECT_EQ(WaitForSingleObject(h, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }

  HANDLE self = nullptr;
  // The duplicate is a real handle to the test's own process, so a wait on it must time out as
  // long as the test runs.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, 0, TRUE,
                              DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(WaitForSingleObject(self, 0), WAIT_TIMEOUT);
  EXPECT_EQ(GetProcessId(self), static_cast<DWORD>(::getpid()));
  CloseHandle(self);
  EXPECT_EQ(tess::adopt_process_fd(::dup(0)), nullptr);  // not a process descriptor
}

// This process ignores SIGPIPE and the starting thread blocks a signal; the started program
// begins as from a shell: SIGPIPE at its default action, no signal blocked.
TEST(Process, AChildStartsWithBrokenPipesAtTheirDefaultAndNoSignalBlocked) {
  pipe_pair out;
  tess::spawn_options options;
  // cat opens its own status file, so the masks shown are those in force after the program was
  // started.
  options.argv = {"cat", "/proc/self/status"};
  options.inherited_fds = {{out.write_end.get(), 1}};
  {
    const signals_of_a_starter starter;
    ASSERT_EQ(run_to_exit(options), 0u);
  }
  const std::string status = out.read_all();
  // The matches point into `status`, which therefore has to be a named string that outlives them.
  std::smatch ignored, blocked;
  ASSERT_TRUE(std::regex_search(status, ignored, std::regex("\nSigIgn:\\s*([0-9a-f]+)"))) << status;
  ASSERT_TRUE(std::regex_search(status, blocked, std::regex("\nSigBlk:\\s*([0-9a-f]+)"))) << status;
  // Signal n is bit n - 1 of the mask. SIGPIPE is 13, so the bit tested is 0x1000.
  EXPECT_EQ(std::stoull(ignored[1], nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << "SIGPIPE is ignored";
  EXPECT_EQ(std::stoull(blocked[1], nullptr, 16), 0u) << "signals are blocked";
}
