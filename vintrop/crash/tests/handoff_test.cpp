// End to end: crash_program crashes on purpose with the stand-in reporter "brellow" beside it,
// which records what it received and answers the hand-shake (or not) as told.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vintrop/crash/signal_mapping.hpp"
#include "vintrop/crash/snapshot_description.hpp"

extern char** environ;

namespace vintrop::crash {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

struct temp_folder {
  temp_folder() {
    char name[] = "/tmp/tess-crash-XXXXXX";
    if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
    path = name;
  }
  ~temp_folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Section bytes from the stand-in's hexadecimal copy.
std::vector<unsigned char> read_section(const fs::path& path) {
  const std::string hex = read_text(path);
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

template <class T>
T field(const std::vector<unsigned char>& section, std::size_t offset) {
  T value{};
  std::memcpy(&value, section.data() + offset, sizeof value);
  return value;
}

// Whether a process may trace its named parent here (not under Yama's admin-only modes).
bool tracing_allowed() {
  const std::string scope = read_text("/proc/sys/kernel/yama/ptrace_scope");
  return scope.empty() || scope[0] < '2';
}

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0.
char process_state(pid_t pid) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto end = stat.rfind(") ");
  return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

struct run_result {
  int signal = 0;  // the signal that ended crash_program, 0 when it exited
  double seconds = 0;
  pid_t reporter = 0;
  int reporter_signal = -1;  // the signal that ended the reporter, 0 when it exited, -1 unknown
};

// Runs crash_program and, as the subreaper of its orphans, collects the reporter too.
run_result run_crash_program(const fs::path& out, const std::string& mode,
                             const std::vector<std::string>& args,
                             const fs::path& program = CRASH_PROGRAM_PATH) {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::vector<std::string> env;
  std::string sanitizer = "ASAN_OPTIONS=";
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0)
      sanitizer = std::string(*e) + ":";
    else
      env.emplace_back(*e);
  }
  // The hand-off, not the sanitizer, handles the fatal signals.
  env.push_back(sanitizer + "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0");
  env.push_back("TESS_CRASH_STUB_DIR=" + out.string());
  env.push_back("TESS_CRASH_STUB_MODE=" + mode);
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp, envp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  run_result result;
  const auto start = steady_clock::now();
  pid_t pid = 0;
  // Its standard error goes to a file, which the reporter gets as its own.
  posix_spawn_file_actions_t streams;
  posix_spawn_file_actions_init(&streams);
  posix_spawn_file_actions_addopen(&streams, 2, (out / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  const int spawned = ::posix_spawn(&pid, argp[0], &streams, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&streams);
  if (spawned != 0) {
    ADD_FAILURE() << "crash_program did not start";
    return result;
  }
  // A process killed while its tracer holds it is reported to the tracer first: seen dead here,
  // it is collected once the tracer is gone.
  int status = 0;
  bool collected = false;
  for (int i = 0; i < 600 && !collected; ++i) {
    collected = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!collected && fs::exists(out / "held") && process_state(pid) == 'Z') break;
    if (!collected) ::usleep(50000);
  }
  result.seconds = std::chrono::duration<double>(steady_clock::now() - start).count();
  if (!collected) {
    if (const std::string tracer = read_text(out / "pid"); !tracer.empty())
      ::kill(std::stoi(tracer), SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (!WIFSIGNALED(status)) ADD_FAILURE() << "crash_program exited with " << WEXITSTATUS(status);

  // The reporter, orphaned, is ours now: how did it end?
  int reporter_status = 0;
  pid_t reporter = 0;
  for (int i = 0; i < 200 && (reporter = ::waitpid(-1, &reporter_status, WNOHANG)) == 0; ++i) ::usleep(50000);
  if (reporter > 0) {
    result.reporter = reporter;
    result.reporter_signal = WIFSIGNALED(reporter_status) ? WTERMSIG(reporter_status) : 0;
  }
  return result;
}

struct crash_case {
  const char* kind;
  int signal;
  std::uint32_t code;
};

class HandoffOfEachCrash : public ::testing::TestWithParam<crash_case> {};

TEST_P(HandoffOfEachCrash, ReachesTheReporterAndDiesByTheSignal) {
  const crash_case& c = GetParam();
  temp_folder out;
  const run_result run = run_crash_program(out.path, "normal", {c.kind, "10000", "60000", "10000"});
  EXPECT_EQ(run.signal, c.signal);
  EXPECT_EQ(run.reporter_signal, 0);  // it ended by itself after "done"
  EXPECT_EQ(read_text(out.path / "data"), "set");
  if (tracing_allowed()) {
    EXPECT_EQ(read_text(out.path / "memory"), "read 1");  // it read the crashed process
  }

  const auto section = read_section(out.path / "section.hex");
  ASSERT_EQ(section.size(), std::size_t(::sysconf(_SC_PAGESIZE)));
  const auto& record_offset = exception_records_offset;
  EXPECT_EQ(field<std::uint32_t>(section, offsetof(snapshot_description_t, exception_record_count)), 1u);
  EXPECT_EQ(field<std::uint32_t>(section, record_offset), c.code);
  const auto crasher = std::stoul(read_text(out.path / "crasher"));
  EXPECT_EQ(field<std::uint32_t>(section, offsetof(snapshot_description_t, thread_id)), crasher);
  const auto rip =
      field<std::uint64_t>(section, offsetof(snapshot_description_t, context) + offsetof(CONTEXT, Rip));
  EXPECT_NE(rip, 0u);
  EXPECT_EQ(field<std::uint64_t>(section, record_offset + offsetof(EXCEPTION_RECORD, ExceptionAddress)), rip);
}

INSTANTIATE_TEST_SUITE_P(Crashes, HandoffOfEachCrash,
                         ::testing::Values(crash_case{"segv", SIGSEGV, EXCEPTION_ACCESS_VIOLATION},
                                           crash_case{"thread-segv", SIGSEGV, EXCEPTION_ACCESS_VIOLATION},
                                           crash_case{"abort", SIGABRT, STATUS_STACK_BUFFER_OVERRUN},
                                           crash_case{"fpe", SIGFPE, EXCEPTION_INT_DIVIDE_BY_ZERO},
                                           crash_case{"ill", SIGILL, EXCEPTION_ILLEGAL_INSTRUCTION},
                                           crash_case{"overflow", SIGSEGV, EXCEPTION_STACK_OVERFLOW},
                                           crash_case{"thread-overflow", SIGSEGV, EXCEPTION_STACK_OVERFLOW},
                                           crash_case{"serial-overflow", SIGSEGV, EXCEPTION_STACK_OVERFLOW}),
                         [](const auto& info) {
                           std::string name = info.param.kind;
                           std::erase(name, '-');
                           return name;
                         });

TEST(Handoff, ReporterGetsItsArgumentsTheFourDescriptorsAndTheSection) {
  temp_folder out;
  const run_result run =
      run_crash_program(out.path, "normal", {"segv", "10000", "60000", "10000", "Tessaline Test"});
  EXPECT_EQ(run.signal, SIGSEGV);

  const auto args = lines_of(read_text(out.path / "argv"));
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[3], "Tessaline Test");
  EXPECT_EQ(args[4], "Crash Reporter\\Tessaline Test");
  const int ready = std::stoi(args[0]), data = std::stoi(args[1]), section_fd = std::stoi(args[2]);

  const auto section = read_section(out.path / "section.hex");
  ASSERT_EQ(section.size(), std::size_t(::sysconf(_SC_PAGESIZE)));
  const auto process_fd = field<std::uint64_t>(section, offsetof(snapshot_description_t, process_handle));
  EXPECT_EQ(field<std::uint64_t>(section, offsetof(snapshot_description_t, snapshot_handle)), process_fd);

  // Input and output on /dev/null, the crashed program's standard error and the four
  // descriptors, nothing else.
  std::map<int, std::string> fds;
  for (const auto& line : lines_of(read_text(out.path / "fds")))
    fds[std::stoi(line)] = line.substr(line.find(' ') + 1);
  std::map<int, std::string> expected{{0, "/dev/null"},
                                      {1, "/dev/null"},
                                      {2, (out.path / "stderr.txt").string()},
                                      {ready, "anon_inode:[eventfd]"},
                                      {data, "anon_inode:[eventfd]"},
                                      {section_fd, "/memfd:snapshot_description (deleted)"},
                                      {int(process_fd), "anon_inode:[pidfd]"}};
  EXPECT_EQ(fds, expected);
  // It starts with no signal blocked, also not the fatal ones the handler was running under.
  EXPECT_EQ(read_text(out.path / "blocked"), "0000000000000000");

  EXPECT_EQ(field<std::uint32_t>(section, offsetof(snapshot_description_t, process_id)),
            std::stoul(read_text(out.path / "crasher")));
  const auto record = exception_records_offset;
  EXPECT_EQ(field<std::uint32_t>(section, record + offsetof(EXCEPTION_RECORD, NumberParameters)), 2u);
  EXPECT_EQ(field<std::uint64_t>(section, record + offsetof(EXCEPTION_RECORD, ExceptionInformation)),
            1u);  // write
  EXPECT_EQ(field<std::uint64_t>(section, record + offsetof(EXCEPTION_RECORD, ExceptionInformation) + 8),
            0x10u);
  EXPECT_EQ(field<std::uint32_t>(section,
                                 offsetof(snapshot_description_t, context) + offsetof(CONTEXT, ContextFlags)),
            CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS | CONTEXT_FLOATING_POINT);
  // What the crashed program does not fill stays zero: flags, padding, reserved, comment, and
  // everything after the one record.
  for (const auto& [offset, size] : std::vector<std::pair<std::size_t, std::size_t>>{
           {offsetof(snapshot_description_t, reserved), 8},
           {offsetof(snapshot_description_t, full_memory), 4},
           {offsetof(snapshot_description_t, comment), 520},
           {record + sizeof(EXCEPTION_RECORD), section.size() - record - sizeof(EXCEPTION_RECORD)}})
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(section[offset + i], 0) << "offset " << offset + i;
}

// Without a reporter beside the program the crash says in one line why it went unreported.
TEST(Handoff, AMissingReporterIsNamedInOneLine) {
  temp_folder out, folder;
  const fs::path program = folder.path / "crash_program";
  fs::copy_file(CRASH_PROGRAM_PATH, program);
  const run_result run =
      run_crash_program(out.path, "normal", {"segv", "10000", "60000", "10000", "Tessaline Test"}, program);
  EXPECT_EQ(run.signal, SIGSEGV);
  const std::string said = read_text(out.path / "stderr.txt");
  const std::string line =
      "Tessaline Test: the crash could not be reported: " + (folder.path / "brellow").string() +
      " is missing\n";
  // A sanitizer's runtime may warn before it, in lines of its own ("==pid==…").
  ASSERT_TRUE(said.ends_with(line)) << said;
  const std::string before = said.substr(0, said.size() - line.size());
  EXPECT_TRUE(before.empty() || before.starts_with("==")) << said;
}

TEST(Handoff, DefaultNamesUntilTheProductIsNamed) {
  temp_folder out;
  run_crash_program(out.path, "exit", {"segv", "10000", "60000", "10000"});
  const auto args = lines_of(read_text(out.path / "argv"));
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[3], "QVX Software Product");
  EXPECT_EQ(args[4], "Generic Watchdog");
}

// Reporters that do not answer: the crashed program keeps to its bounds, ends the reporter
// when it missed one, and still dies by its own signal.
struct silent_case {
  const char* mode;
  const char* ready_ms;
  const char* done_ms;
  const char* last_resort_ms;
  bool data_set;
  int signal;           // that ends the crashed program
  int reporter_signal;  // that ends the reporter (0: it exits)
};

class HandoffToSilentReporter : public ::testing::TestWithParam<silent_case> {};

TEST_P(HandoffToSilentReporter, EndsWithinTheBounds) {
  const silent_case& c = GetParam();
  if (std::string_view(c.mode) == "hold" && !tracing_allowed())
    GTEST_SKIP() << "tracing is for administrators here";
  temp_folder out;
  const run_result run =
      run_crash_program(out.path, c.mode, {"segv", c.ready_ms, c.done_ms, c.last_resort_ms});
  EXPECT_EQ(run.signal, c.signal);
  EXPECT_LT(run.seconds, 8.0);
  EXPECT_EQ(fs::exists(out.path / "data"), c.data_set);
  EXPECT_EQ(run.reporter_signal, c.reporter_signal);
  if (std::string_view(c.mode) == "hold") {
    EXPECT_EQ(read_text(out.path / "held"), "stopped");
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, HandoffToSilentReporter,
                         ::testing::Values(
                             // never ready: ended after the ready bound
                             silent_case{"silent", "1000", "60000", "10000", false, SIGSEGV, SIGKILL},
                             // ready, never done: ended after the done bound
                             silent_case{"no-done", "10000", "300", "10000", true, SIGSEGV, SIGKILL},
                             // ends before ready: no wait for the bound
                             silent_case{"exit", "60000", "60000", "10000", false, SIGSEGV, 0},
                             // ends after the data without saying done: no wait either
                             silent_case{"exit-after-data", "10000", "60000", "10000", true, SIGSEGV, 0},
                             // holds the crashed thread stopped: the kernel ends the process (the
                             // test ends the reporter)
                             silent_case{"hold", "10000", "3000", "500", true, SIGKILL, SIGKILL}),
                         [](const auto& info) {
                           std::string name = info.param.mode;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace vintrop::crash
