// The reporter program over the hand-off: the upload address it accepts, the stored choice that
// holds it off, the packing in the background, and whole runs of the crash program beside the
// real reporter.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "brellow/report/background_packing.hpp"
#include "brellow/report/stored_choice.hpp"
#include "brellow/report/upload_address.hpp"
#include "test_process.hpp"
#include "vorn/core/net/tests/test_server.hpp"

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

TEST(UploadAddress, EmptyByDefaultSoNothingIsUploaded) {
  ::unsetenv("TESS_BRELLOW_UPLOAD_URL");
  EXPECT_EQ(upload_base_address(), std::nullopt);
  ::setenv("TESS_BRELLOW_UPLOAD_URL", "http://127.0.0.1:1/up", 1);
  ::unsetenv("TESS_ALLOW_LOOPBACK_HTTP");
  EXPECT_EQ(upload_base_address(), std::nullopt);
  ::setenv("TESS_ALLOW_LOOPBACK_HTTP", "1", 1);
  EXPECT_EQ(upload_base_address(), "http://127.0.0.1:1/up/");
  ::unsetenv("TESS_BRELLOW_UPLOAD_URL");
  ::unsetenv("TESS_ALLOW_LOOPBACK_HTTP");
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

// The reporter goes on after the crashed program has ended; it is finished once its dump is
// gone.
void wait_for_reporter(const std::filesystem::path& temp) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!files_ending_in(temp, ".dmp").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

struct reporter_run {
  temp_folder temp, config, stub, state;
  int crash_signal = 0;

  void crash(const std::vector<std::string>& environment = {}) {
    run_options options;
    options.environment = {"TMPDIR=" + temp.path().string(), "XDG_CONFIG_HOME=" + config.path().string(),
                           "XDG_STATE_HOME=" + state.path().string(),
                           "TESS_CRASH_STUB_DIR=" + stub.path().string()};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    const auto crashed =
        run_program({REAL_CRASH_PROGRAM_PATH, "segv", "10000", "60000", "10000", "Run Test"}, options);
    ASSERT_TRUE(WIFSIGNALED(crashed.status)) << crashed.output;
    crash_signal = WTERMSIG(crashed.status);
    wait_for_reporter(temp.path());
  }
};

TEST(ReporterRun, StoredSendPacksTheDumpIntoACabinetAndRemovesTheDump) {
  reporter_run run;
  store_choice(run.config.path(), 1, 0);
  run.crash();
  EXPECT_EQ(run.crash_signal, SIGSEGV);
  EXPECT_TRUE(files_ending_in(run.temp.path(), ".dmp").empty());
  const auto cabinets = files_ending_in(run.temp.path(), ".cab");
  ASSERT_EQ(cabinets.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      cabinets[0].filename().string(),
      std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}\.cab)")));
  const auto tested = run_program({"/usr/bin/cabextract", "-t", cabinets[0].string()});
  EXPECT_NE(tested.output.find("All done, no errors."), std::string::npos) << tested.output;
  EXPECT_NE(tested.output.find(".dmp"), std::string::npos) << tested.output;
}

TEST(ReporterRun, StoredSendWithAnUploadAddressPutsOneCabinetOnTheServer) {
  reporter_run run;
  store_choice(run.config.path(), 1, 0);
  vorn::net::testing::https_server server;
  std::mutex m;
  std::condition_variable received;
  std::vector<std::pair<std::string, std::string>> puts;  // path, body
  server.server().Put(R"(/crash/.*)", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(m);
    puts.emplace_back(request.path, request.body);
    received.notify_all();
    response.status = 200;
  });
  server.start();
  run.crash(
      {"TESS_BRELLOW_UPLOAD_URL=" + server.base() + "crash", "TESS_CA_FILE=" + server.ca_file().string()});

  std::unique_lock lock(m);
  ASSERT_TRUE(received.wait_for(lock, std::chrono::seconds(60), [&] { return !puts.empty(); }));
  const auto cabinets = files_ending_in(run.temp.path(), ".cab");
  ASSERT_EQ(cabinets.size(), 1u);
  EXPECT_EQ(puts[0].first, "/crash/" + cabinets[0].filename().string());
  EXPECT_EQ(puts[0].second, read_file(cabinets[0]));
  lock.unlock();

  // The job ends transferred, and brellowhost lists it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string listed;
  while (std::chrono::steady_clock::now() < deadline) {
    listed =
        run_program({BRELLOWHOST_PATH, "jobs"}, {{"XDG_STATE_HOME=" + run.state.path().string()}}).output;
    if (listed.find(" 6 ") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(std::regex_search(
      listed,
      std::regex(R"(^\{[0-9A-F-]{36}\} 6 https://127\.0\.0\.1:[0-9]+/crash/\{[0-9A-F-]{36}\}\.cab )")))
      << listed;
  EXPECT_TRUE(listed.ends_with(".cab " + cabinets[0].string() + " 1\n")) << listed;
  EXPECT_EQ(puts.size(), 1u);
}

TEST(ReporterRun, NeverWithinItsPeriodWritesNothing) {
  reporter_run run;
  store_choice(run.config.path(), 2, now_100ns() / 10'000'000 + 3600);
  run.crash();
  EXPECT_EQ(run.crash_signal, SIGSEGV);
  EXPECT_TRUE(std::filesystem::is_empty(run.temp.path()));
}

TEST(ReporterRun, FailedQuestionStopsThePackingAndLeavesNothing) {
  reporter_run run;
  store_choice(run.config.path(), 0, 0);
  run.crash();
  EXPECT_EQ(run.crash_signal, SIGSEGV);
  EXPECT_TRUE(std::filesystem::is_empty(run.temp.path()));
}

// Every crash kind through the hand-off with the real reporter: the crashed program dies by its
// signal and the reporter, collected here as the subreaper of the orphans, ends by itself with the
// exit code of its run.
TEST(ReporterRun, EachCrashEndsTheReporterByItselfWithTheRunsExitCode) {
  struct run_case {
    const char* kind;
    int signal;
    std::uint32_t mode;
    bool hold_off;
    int reporter_exit;
    std::size_t cabinets;
  };
  const run_case cases[] = {
      {"segv", SIGSEGV, 1, false, 0, 1},  {"thread-segv", SIGSEGV, 1, false, 0, 1},
      {"abort", SIGABRT, 1, false, 0, 1}, {"fpe", SIGFPE, 1, false, 0, 1},
      {"ill", SIGILL, 1, false, 0, 1},    {"overflow", SIGSEGV, 1, false, 0, 1},
      {"segv", SIGSEGV, 0, false, 3, 0},  // the question, without a display
      {"segv", SIGSEGV, 2, true, 0, 0},   // "don't ask" within its period
  };
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const auto& c : cases) {
    const std::string name = std::string(c.kind) + " mode " + std::to_string(c.mode);
    temp_folder temp, config, stub, state;
    store_choice(config.path(), c.mode, c.hold_off ? now_100ns() / 10'000'000 + 3600 : 0);
    run_options options;
    options.environment = {"TMPDIR=" + temp.path().string(), "XDG_CONFIG_HOME=" + config.path().string(),
                           "XDG_STATE_HOME=" + state.path().string(),
                           "TESS_CRASH_STUB_DIR=" + stub.path().string(), "TESS_DISPLAY=headless"};
    options.stack_limit = 512 * 1024;
    const auto crashed =
        run_program({REAL_CRASH_PROGRAM_PATH, c.kind, "10000", "60000", "10000", "Run Test"}, options);
    ASSERT_TRUE(WIFSIGNALED(crashed.status)) << name << crashed.output;
    EXPECT_EQ(WTERMSIG(crashed.status), c.signal) << name;
    int status = 0;
    pid_t reporter = 0;
    for (int i = 0; i < 1200 && (reporter = ::waitpid(-1, &status, WNOHANG)) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GT(reporter, 0) << name << ": the reporter did not end";
    ASSERT_TRUE(WIFEXITED(status)) << name << ": the reporter was killed by " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.reporter_exit) << name;
    EXPECT_TRUE(files_ending_in(temp.path(), ".dmp").empty()) << name;
    EXPECT_EQ(files_ending_in(temp.path(), ".cab").size(), c.cabinets) << name;
  }
}

}  // namespace
