// The reporter program over the hand-off: the upload address it accepts, the stored choice that
// holds it off, the packing in the background, and whole runs of the crash program beside the
// real reporter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>

#include "brellow/report/background_packing.hpp"
#include "brellow/report/crash_dump.hpp"
#include "brellow/report/kept_dumps.hpp"
#include "brellow/report/stored_choice.hpp"
#include "brellow/report/upload_address.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/window/tests/unanswered_display.hpp"
#include "test_process.hpp"
#include "vorn/core/net/tests/test_server.hpp"

extern char** environ;

namespace {

using namespace brellow::report;
using brellow::testing::read_file;
using brellow::testing::run_options;
using brellow::testing::run_program;
using brellow::testing::temp_folder;

TEST(UploadAddress, OnlyHttpsOrLoopbackHttpWithTheTestSwitch) {
  struct address_case {
    const char* address;
    bool loopback_allowed;
    bool accepted;
  };
  const address_case cases[] = {
      {"https://crash.example.org/upload/", false, true},
      {"https://127.0.0.1:8443/", false, true},
      {"http://crash.example.org/upload/", false, false},
      {"http://crash.example.org/upload/", true, false},
      {"http://127.0.0.1:8080/", false, false},
      {"http://127.0.0.1:8080/", true, true},
      {"http://localhost/", true, true},
      {"http://[::1]:99/", true, true},
      {"ftp://127.0.0.1/", true, false},
      {"file:///tmp/", true, false},
      {"https://user:secret@crash.example.org/", false, false},
      {"https://crash.example.org/?x=1", false, false},
      {"", false, false},
      {"not a url", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_acceptable_upload_address(c.address, c.loopback_allowed), c.accepted)
        << c.address << " loopback " << c.loopback_allowed;
}

TEST(UploadAddress, OnlyTheBuildSetsItNotTheEnvironment) {
  ::setenv("TESS_BRELLOW_UPLOAD_URL", "https://crash.example.org/up", 1);
  ::setenv("TESS_ALLOW_LOOPBACK_HTTP", "1", 1);
  EXPECT_EQ(upload_base_address(), std::nullopt);
  ::unsetenv("TESS_BRELLOW_UPLOAD_URL");
  ::unsetenv("TESS_ALLOW_LOOPBACK_HTTP");
  EXPECT_EQ(upload_base_address("https://crash.example.org/up", false), "https://crash.example.org/up/");
  EXPECT_EQ(upload_base_address("http://127.0.0.1:1/up", false), std::nullopt);
  EXPECT_EQ(upload_base_address("http://127.0.0.1:1/up/", true), "http://127.0.0.1:1/up/");
}

TEST(StoredChoice, OnlyNeverWithinItsPeriodHoldsTheReporterOff) {
  const std::uint64_t now = 17'000'000'000'000'000;  // 100-ns units
  const std::uint64_t now_seconds = now / 10'000'000;
  EXPECT_TRUE(holds_off(2, now_seconds + 1, now));
  EXPECT_FALSE(holds_off(2, now_seconds, now));
  EXPECT_FALSE(holds_off(2, 0, now));
  EXPECT_FALSE(holds_off(0, now_seconds + 1, now));
  EXPECT_FALSE(holds_off(1, now_seconds + 1, now));
  EXPECT_TRUE(holds_off(2, UINT64_MAX, now));  // Until × 10^7 beyond 64 bits
}

std::filesystem::path write_dump_like_file(const std::filesystem::path& folder, std::size_t size) {
  const auto path = folder / "{00000000-0000-0000-0000-000000000001}.dmp";
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>((i * 7919) >> 5));
  return path;
}

TEST(BackgroundPacking, CompleteCabinetHoldsTheDumpUnderItsBareName) {
  temp_folder folder;
  const auto dump = write_dump_like_file(folder.path(), 300000);
  const auto cabinet = folder.path() / "packed.cab";
  background_packing packing(dump, cabinet);
  ASSERT_TRUE(packing.wait());
  const auto listed = run_program({"/usr/bin/cabextract", "-l", cabinet.string()});
  EXPECT_NE(listed.output.find(dump.filename().string()), std::string::npos) << listed.output;
  const auto tested = run_program({"/usr/bin/cabextract", "-t", cabinet.string()});
  EXPECT_NE(tested.output.find("All done, no errors."), std::string::npos) << tested.output;
}

TEST(BackgroundPacking, FailedOrCancelledPackingLeavesNoCabinet) {
  temp_folder folder;
  {
    const auto cabinet = folder.path() / "missing.cab";
    background_packing packing(folder.path() / "no such dump.dmp", cabinet);
    EXPECT_FALSE(packing.wait());
    EXPECT_FALSE(std::filesystem::exists(cabinet));
  }
  {
    const auto dump = write_dump_like_file(folder.path(), 8 << 20);
    const auto cabinet = folder.path() / "cancelled.cab";
    background_packing packing(dump, cabinet);
    packing.cancel();
    EXPECT_FALSE(packing.wait());
    EXPECT_FALSE(std::filesystem::exists(cabinet));
  }
  {
    const auto cabinet = folder.path() / "destroyed.cab";
    { background_packing packing(folder.path() / "{00000000-0000-0000-0000-000000000001}.dmp", cabinet); }
    EXPECT_FALSE(std::filesystem::exists(cabinet));
  }
}

// Stores the user's choice in the hive under `config`, from a child: the registry of this test
// program stays untouched. The child allocates, so call it before the test starts threads (a
// thread allocating during the fork can leave the sanitizers' allocator locked in the child).
void store_choice(const std::filesystem::path& config, std::uint32_t mode, std::uint64_t until) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    auto key = product_key::open(u"Crash Reporter\\Run Test");
    if (!key) ::_exit(1);
    key->store_upload_mode(mode);
    key->store_until_seconds(until);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::vector<std::filesystem::path> files_ending_in(const std::filesystem::path& folder,
                                                   const std::string& ending) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().string().ends_with(ending)) found.push_back(entry.path());
  return found;
}

// The reporter, and an uploader it started, go on after the crashed program has ended; this
// program collects them as the subreaper of the orphans. The exit statuses of all of them.
std::vector<int> wait_for_orphans() {
  std::vector<int> statuses;
  int status = 0;
  for (pid_t pid; (pid = ::waitpid(-1, &status, 0)) > 0 || errno == EINTR;)
    if (pid > 0) statuses.push_back(status);
  return statuses;
}

std::vector<std::string> reporter_environment(const temp_folder& temp, const temp_folder& config,
                                              const temp_folder& stub, const temp_folder& state) {
  return {"TMPDIR=" + temp.path().string(), "XDG_CONFIG_HOME=" + config.path().string(),
          "XDG_STATE_HOME=" + state.path().string(), "TESS_CRASH_STUB_DIR=" + stub.path().string(),
          "TESS_DISPLAY=headless"};
}

// Nothing listens there: a job for it ends in errors.
const std::string unreachable_address = "TESS_BRELLOW_UPLOAD_URL=https://127.0.0.1:1/crash";

struct reporter_run {
  temp_folder temp, config, stub, state;
  int crash_signal = 0;
  std::vector<int> orphans;                       // the exit statuses of the reporter and what it started
  std::string program = REAL_CRASH_PROGRAM_PATH;  // the crash program, beside its reporter

  void crash(const std::vector<std::string>& environment = {}) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    run_options options;
    options.environment = reporter_environment(temp, config, stub, state);
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    const auto crashed = run_program({program, "segv", "10000", "60000", "10000", "Run Test"}, options);
    ASSERT_TRUE(WIFSIGNALED(crashed.status)) << crashed.output;
    crash_signal = WTERMSIG(crashed.status);
    orphans = wait_for_orphans();
  }

  std::filesystem::path kept_dumps() const { return state.path() / "tessaline" / "dumps"; }
};

const std::regex cabinet_name(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}\.cab)");

TEST(ReporterRun, WithoutAnUploadAddressTheDumpIsKeptInTheStateFolderAndNoCabinetIsMade) {
  reporter_run run;
  store_choice(run.config.path(), 1, 0);
  run.crash();
  EXPECT_EQ(run.crash_signal, SIGSEGV);
  EXPECT_TRUE(std::filesystem::is_empty(run.temp.path()));
  ASSERT_TRUE(std::filesystem::is_directory(run.kept_dumps()));
  EXPECT_EQ(std::filesystem::status(run.kept_dumps()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  const auto kept = files_ending_in(run.kept_dumps(), ".dmp");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(read_file(kept[0]).starts_with("MDMP"));
  // The user could not be told where the dump is: no display.
  ASSERT_EQ(run.orphans.size(), 1u);
  EXPECT_TRUE(WIFEXITED(run.orphans[0]) && WEXITSTATUS(run.orphans[0]) == 3);
}

TEST(ReporterRun, KeptDumpsOfEarlierRunsMakeRoomForTheNewOne) {
  reporter_run run;
  store_choice(run.config.path(), 1, 0);
  std::filesystem::create_directories(run.kept_dumps());
  std::vector<std::filesystem::path> earlier;  // newest first, an hour apart
  for (std::size_t i = 0; i < kept_dump_count; ++i) {
    earlier.push_back(run.kept_dumps() / (new_guid_text() + ".dmp"));
    std::ofstream(earlier.back()) << "MDMP";
    std::filesystem::last_write_time(
        earlier.back(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(i + 1));
  }
  run.crash();
  EXPECT_EQ(files_ending_in(run.kept_dumps(), ".dmp").size(), kept_dump_count);
  for (std::size_t i = 0; i < earlier.size(); ++i)
    EXPECT_EQ(std::filesystem::exists(earlier[i]), i + 1 < earlier.size()) << i;
}

TEST(ReporterRun, StoredSendWithAnUploadAddressPutsOneCabinetOnTheServerAndRemovesItAfter) {
  reporter_run run;
  store_choice(run.config.path(), 1, 0);
  vorn::net::testing::https_server server;
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> puts;  // path, body
  server.server().Put(R"(/crash/.*)", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(m);
    puts.emplace_back(request.path, request.body);
    response.status = 200;
  });
  server.start();
  run.crash(
      {"TESS_BRELLOW_UPLOAD_URL=" + server.base() + "crash", "TESS_CA_FILE=" + server.ca_file().string()});

  // The reporter and its uploader have ended: one PUT of a complete cabinet holding the dump.
  EXPECT_EQ(run.orphans.size(), 2u);
  std::lock_guard lock(m);
  ASSERT_EQ(puts.size(), 1u);
  ASSERT_TRUE(puts[0].first.starts_with("/crash/"));
  const std::string name = puts[0].first.substr(7);
  EXPECT_TRUE(std::regex_match(name, cabinet_name)) << name;
  const temp_folder received;
  std::ofstream(received.path() / name, std::ios::binary) << puts[0].second;
  const auto tested = run_program({"/usr/bin/cabextract", "-t", (received.path() / name).string()});
  EXPECT_NE(tested.output.find("All done, no errors."), std::string::npos) << tested.output;
  EXPECT_NE(tested.output.find(".dmp"), std::string::npos) << tested.output;

  // The job ended transferred, brellowhost lists it, and neither the dump nor the cabinet stays.
  const std::string listed =
      run_program({BRELLOWHOST_PATH, "jobs"}, {{"XDG_STATE_HOME=" + run.state.path().string()}}).output;
  EXPECT_TRUE(std::regex_search(
      listed,
      std::regex(R"(^\{[0-9A-F-]{36}\} 6 https://127\.0\.0\.1:[0-9]+/crash/\{[0-9A-F-]{36}\}\.cab )")))
      << listed;
  EXPECT_TRUE(listed.ends_with(".cab " + (run.temp.path() / name).string() + " 1\n")) << listed;
  EXPECT_TRUE(std::filesystem::is_empty(run.temp.path()));
}

// Root's shipped reporter takes no upload address or certificate from its caller: it keeps the
// dump that its build for the tests sends to the address of the switch.
TEST(ReporterRun, AsRootTheShippedReporterTakesNoTestSwitchAndItsBuildForTheTestsDoes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  for (const bool shipped : {true, false}) {
    SCOPED_TRACE(shipped ? "shipped" : "build for the tests");
    reporter_run run;
    store_choice(run.config.path(), 1, 0);
    const temp_folder folder;
    if (shipped) {
      std::filesystem::copy_file(REAL_CRASH_PROGRAM_PATH, folder.path() / "crash_program");
      std::filesystem::copy_file(SHIPPED_BRELLOW_PATH, folder.path() / "brellow");
      run.program = (folder.path() / "crash_program").string();
    }
    vorn::net::testing::https_server server;
    std::mutex m;
    int puts = 0;
    server.server().Put(R"(/crash/.*)", [&](const httplib::Request&, httplib::Response& response) {
      std::lock_guard lock(m);
      ++puts;
      response.status = 200;
    });
    server.start();
    run.crash(
        {"TESS_BRELLOW_UPLOAD_URL=" + server.base() + "crash", "TESS_CA_FILE=" + server.ca_file().string()});
    EXPECT_EQ(run.crash_signal, SIGSEGV);
    std::lock_guard lock(m);
    EXPECT_EQ(puts, shipped ? 0 : 1);
    EXPECT_EQ(
        std::filesystem::exists(run.kept_dumps()) ? files_ending_in(run.kept_dumps(), ".dmp").size() : 0u,
        shipped ? 1u : 0u);
  }
}

TEST(ReporterRun, NeverWithinItsPeriodWritesNothing) {
  reporter_run run;
  store_choice(run.config.path(), 2, now_100ns() / 10'000'000 + 3600);
  run.crash();
  EXPECT_EQ(run.crash_signal, SIGSEGV);
  EXPECT_TRUE(std::filesystem::is_empty(run.temp.path()));
  EXPECT_FALSE(std::filesystem::exists(run.kept_dumps()));
}

TEST(ReporterRun, FailedQuestionStopsThePackingAndLeavesNothing) {
  reporter_run run;
  store_choice(run.config.path(), 0, 0);
  run.crash({unreachable_address});
  EXPECT_EQ(run.crash_signal, SIGSEGV);
  EXPECT_TRUE(std::filesystem::is_empty(run.temp.path()));
  EXPECT_FALSE(std::filesystem::exists(run.kept_dumps()));
  ASSERT_EQ(run.orphans.size(), 1u);
  EXPECT_TRUE(WIFEXITED(run.orphans[0]) && WEXITSTATUS(run.orphans[0]) == 3);
}

// Every crash kind through the hand-off with the reporter: the crashed program dies by its signal
// and the reporter ends by itself with the exit code of its run. Without an upload address each
// dump is kept; nobody can be told where (no display), which ends the run with 3.
TEST(ReporterRun, EachCrashEndsTheReporterByItselfWithTheRunsExitCode) {
  struct run_case {
    const char* kind;
    int signal;
    std::uint32_t mode;
    bool hold_off;
    bool address;
    int reporter_exit;
    std::size_t kept_dumps;
  };
  const run_case cases[] = {
      {"segv", SIGSEGV, 1, false, false, 3, 1},  {"thread-segv", SIGSEGV, 1, false, false, 3, 1},
      {"abort", SIGABRT, 1, false, false, 3, 1}, {"fpe", SIGFPE, 1, false, false, 3, 1},
      {"ill", SIGILL, 1, false, false, 3, 1},    {"overflow", SIGSEGV, 1, false, false, 3, 1},
      {"segv", SIGSEGV, 0, false, false, 3, 1},  // always ask: nothing to ask
      {"segv", SIGSEGV, 0, false, true, 3, 0},   // the question, without a display
      {"segv", SIGSEGV, 2, true, false, 0, 0},   // "don't ask" within its period
  };
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const auto& c : cases) {
    const std::string name = std::string(c.kind) + " mode " + std::to_string(c.mode);
    temp_folder temp, config, stub, state;
    store_choice(config.path(), c.mode, c.hold_off ? now_100ns() / 10'000'000 + 3600 : 0);
    run_options options;
    options.environment = reporter_environment(temp, config, stub, state);
    if (c.address) options.environment.push_back(unreachable_address);
    options.stack_limit = 512 * 1024;
    const auto crashed =
        run_program({REAL_CRASH_PROGRAM_PATH, c.kind, "10000", "60000", "10000", "Run Test"}, options);
    ASSERT_TRUE(WIFSIGNALED(crashed.status)) << name << crashed.output;
    EXPECT_EQ(WTERMSIG(crashed.status), c.signal) << name;
    const auto orphans = wait_for_orphans();
    ASSERT_EQ(orphans.size(), 1u) << name;
    ASSERT_TRUE(WIFEXITED(orphans[0])) << name << ": the reporter was killed by " << WTERMSIG(orphans[0]);
    EXPECT_EQ(WEXITSTATUS(orphans[0]), c.reporter_exit) << name;
    EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << name;
    const auto kept = state.path() / "tessaline" / "dumps";
    EXPECT_EQ(std::filesystem::exists(kept) ? files_ending_in(kept, ".dmp").size() : 0u, c.kept_dumps)
        << name;
  }
}

// A crash with no display, or with a DISPLAY no server answers, and standard error in a file:
// the one line naming the kept dump is all the reporter says there.
TEST(ReporterRun, ACrashWithoutADisplayNamesTheKeptDumpWhereTheProgramsStandardErrorGoes) {
  const std::string unanswered = tess::testing::unanswered_display();
  for (const std::string& display : {std::string("TESS_DISPLAY=headless"), "DISPLAY=" + unanswered}) {
    temp_folder temp, config, stub, state;
    store_choice(config.path(), 1, 0);
    const auto errors = temp.path() / "errors.txt";
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    run_options options;
    options.environment = reporter_environment(temp, config, stub, state);
    const auto crashed =
        run_program({"/bin/sh", "-c",
                     "unset TESS_DISPLAY DISPLAY; export " + display + "; exec '" + REAL_CRASH_PROGRAM_PATH +
                         "' segv 10000 60000 10000 'Run Test' 2>'" + errors.string() + "'"},
                    options);
    ASSERT_TRUE(WIFSIGNALED(crashed.status)) << display << crashed.output;
    const auto orphans = wait_for_orphans();
    ASSERT_EQ(orphans.size(), 1u) << display;
    EXPECT_TRUE(WIFEXITED(orphans[0]) && WEXITSTATUS(orphans[0]) == 3) << display;
    const auto kept = files_ending_in(state.path() / "tessaline" / "dumps", ".dmp");
    ASSERT_EQ(kept.size(), 1u) << display;
    EXPECT_EQ(read_file(errors),
              "Run Test crashed: its crash report was kept in \"" + kept[0].string() + "\".\n")
        << display;
  }
}

// A crash in a terminal with no display: the reporter keeps the dump and names it on the
// terminal the crashed program ran in, its standard error.
TEST(ReporterRun, ACrashInATerminalWithoutADisplayNamesTheKeptDumpThere) {
  temp_folder temp, config, stub, state;
  store_choice(config.path(), 1, 0);
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  for (auto& e : reporter_environment(temp, config, stub, state)) env_strings.push_back(e);
  std::vector<std::string> arguments{REAL_CRASH_PROGRAM_PATH, "segv", "10000", "60000", "10000", "Run Test"};
  std::vector<char*> envp, argv;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  const tess::unique_fd terminal(master);
  ASSERT_TRUE(::grantpt(master) == 0 && ::unlockpt(master) == 0);
  const std::string slave = ::ptsname(master);
  // The terminal's controlling process (a shell, say) stays while the reporter may write.
  const pid_t leader = ::fork();
  ASSERT_GE(leader, 0);
  if (leader == 0) {
    const int tty = ::setsid() < 0 ? -1 : ::open(slave.c_str(), O_RDWR);
    if (tty < 0) ::_exit(2);
    for (int stream = 0; stream < 3; ++stream) ::dup2(tty, stream);
    if (::fork() == 0) {
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    for (;;) ::pause();
  }
  std::string said;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang guard
  while (said.find("\".\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, std::size_t(n));
  }
  ::kill(leader, SIGKILL);
  wait_for_orphans();
  const auto kept = files_ending_in(state.path() / "tessaline" / "dumps", ".dmp");
  ASSERT_EQ(kept.size(), 1u) << said;
  EXPECT_NE(said.find("Run Test crashed: its crash report was kept in \"" + kept[0].string() + "\".\r\n"),
            std::string::npos)
      << said;
}

}  // namespace
