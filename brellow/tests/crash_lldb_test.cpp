// The crash program crashes in each way it knows; the reporter beside it dumps it through the
// hand-off, and lldb reads the dump back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <regex>

#include "test_process.hpp"

namespace {

using brellow::testing::read_file;
using brellow::testing::run_options;
using brellow::testing::run_program;
using brellow::testing::temp_folder;

struct crash_case {
  const char* kind;
  int signal;
  const char* signal_name;
  const char* top_frame;  // in frame #0, optimised or not
};

const crash_case crash_cases[] = {
    {"segv", SIGSEGV, "SIGSEGV", "write_to_low_address"},
    {"thread-segv", SIGSEGV, "SIGSEGV", "write_to_low_address"},
    {"abort", SIGABRT, "SIGABRT", "libc.so.6`"},
    {"fpe", SIGFPE, "SIGFPE", "crash_program`"},
    {"ill", SIGILL, "SIGILL", "crash_program`"},
    {"overflow", SIGSEGV, "SIGSEGV", "recurse"},
};

class CrashDumpReadByLldb : public ::testing::TestWithParam<crash_case> {};

TEST_P(CrashDumpReadByLldb, ShowsTheSignalThreadProcessPcAndABacktraceThroughMain) {
  const crash_case& c = GetParam();
  temp_folder folder;
  run_options options;
  options.environment = {"TMPDIR=" + folder.path().string(), "TESS_CRASH_STUB_DIR=" + folder.path().string()};
  // A small stack keeps the whole overflow within the dump's stack limit.
  options.stack_limit = 512 * 1024;
  const auto crashed = run_program({CRASH_PROGRAM_PATH, c.kind, "10000", "60000", "10000"}, options);
  ASSERT_TRUE(WIFSIGNALED(crashed.status)) << crashed.output;
  EXPECT_EQ(WTERMSIG(crashed.status), c.signal);

  const std::string dump = read_file(folder.path() / "dump-path");
  ASSERT_FALSE(dump.empty()) << "the reporter wrote no dump";
  const std::string tid = std::to_string(std::stol(read_file(folder.path() / "crasher")));
  const auto lldb =
      run_program({"/usr/bin/lldb", "--batch", "--no-lldbinit", "-c", dump, "-o", "process status", "-o",
                   "thread list", "-o", "register read rip", "-o", "bt all"});
  const std::string& out = lldb.output;
  ASSERT_EQ(WEXITSTATUS(lldb.status), 0) << out;

  // The process that crashed, stopped by the signal in the thread that crashed.
  const std::regex process("Process ([0-9]+) stopped");
  std::smatch pid;
  ASSERT_TRUE(std::regex_search(out, pid, process)) << out;
  EXPECT_EQ(std::stol(pid[1]), crashed.pid) << out;
  const std::regex faulting("\\* thread #[0-9]+: tid = " + tid +
                            ", 0x([0-9a-f]+) ([^\n]*)stop reason = signal " + c.signal_name);
  std::smatch thread;
  ASSERT_TRUE(std::regex_search(out, thread, faulting)) << out;
  EXPECT_NE(thread[2].str().find(c.top_frame), std::string::npos) << out;
  // The pc is the faulting thread's, and frame #0 stands there.
  EXPECT_NE(out.find("rip = 0x" + std::string(16 - thread[1].length(), '0') + thread[1].str()),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("frame #0: 0x" + std::string(16 - thread[1].length(), '0') + thread[1].str()),
            std::string::npos)
      << out;
  // main itself, or its cold part in an optimised build.
  EXPECT_TRUE(std::regex_search(out, std::regex("frame #[0-9]+: 0x[0-9a-f]+ crash_program`main[ (.]")))
      << out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, CrashDumpReadByLldb, ::testing::ValuesIn(crash_cases), [](const auto& info) {
  std::string name = info.param.kind;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

}  // namespace
