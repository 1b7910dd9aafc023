// Settings saves against real crashes and real concurrency: child processes (this program,
// running its hidden child test) save records of known generations and are killed with SIGKILL
// at random moments, or save side by side; every record left behind must load whole.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/environment.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/registry/tests/registry_fixture.hpp"
#include "vorn/core/settings/settings_store.hpp"
#include "vorn/core/settings/tests/save_generations.hpp"

extern char** environ;

using namespace settings_test;
using vorn::settings::settings_store;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Each child start costs far more under the sanitizers.
constexpr int kill_rounds = 20;
constexpr long concurrent_saves = 40;
#else
constexpr int kill_rounds = 200;
constexpr long concurrent_saves = 100;
#endif
constexpr int ready_fd = 3;

std::unique_ptr<settings_store> make_store(const std::filesystem::path& program) {
  auto s = std::make_unique<settings_store>();
  s->configure(u"Tess", {3, 7, 0, 0}, program);
  s->run_in_background = [](std::function<void()> work) { work(); };
  return s;
}

// A child saving generations first, first + 1, … (count of them, or without end when count
// is 0); it writes a byte to `ready_fd` once its first save is stored.
struct child {
  pid_t pid = -1;
  tess::unique_fd ready;

  child(const std::filesystem::path& program, long first, long count) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    ready.reset(fds[0]);
    const tess::unique_fd write_end(::fcntl(fds[1], F_DUPFD_CLOEXEC, 10));
    tess::close_fd(fds[1]);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.push_back("TESS_SAVE_CHILD=" + std::to_string(first) + " " + std::to_string(count) + " " +
                       program.string());
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=save_child.DISABLED_saves_generations",
                disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), ready_fd);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int err = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) throw std::runtime_error("posix_spawn");
  }
  ~child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  bool wait_ready() {
    pollfd p{ready.get(), POLLIN, 0};
    char c;
    return ::poll(&p, 1, 30000) == 1 && ::read(ready.get(), &c, 1) == 1;
  }
  void kill_now() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  // True once the child has ended; its exit code is then in `code`.
  bool ended(bool wait = false) {
    if (pid < 0) return true;
    int status = 0;
    if (::waitpid(pid, &status, wait ? 0 : WNOHANG) != pid) return false;
    pid = -1;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  int exit_code() {
    ended(true);
    return code;
  }
  int code = -1;
};

class save_crash_test : public registry_test {
 protected:
  void SetUp() override {
    registry_test::SetUp();
    program_ = folder_ / "program";
    std::filesystem::create_directories(program_);
  }

  // Loads what is stored now; the generation of the record, or -1 when it is not whole.
  long stored_generation() {
    auto store = make_store(program_);
    if (!store->load_app_settings(false)) return -1;
    return complete_generation(store->root()).value_or(-1);
  }

  // Starts children that are killed at a random moment of their saves; each time the stored
  // record must load whole.
  void kill_during_saves(int rounds) {
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> delay_us(0, 15000);
    for (int round = 0; round < rounds; ++round) {
      child c(program_, 1000 * (round + 1), 0);
      ASSERT_TRUE(c.wait_ready()) << "round " << round;
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
      c.kill_now();
      ASSERT_GE(stored_generation(), 1000 * (round + 1)) << "round " << round;
    }
  }

  std::filesystem::path program_;
};

}  // namespace

TEST(save_child, DISABLED_saves_generations) {
  const auto child_args = tess::get_environment_variable("TESS_SAVE_CHILD");
  ASSERT_TRUE(child_args);
  long first = 0, count = 0;
  char program[4096] = {};
  ASSERT_EQ(std::sscanf(child_args->c_str(), "%ld %ld %4095s", &first, &count, program), 3);
  auto store = make_store(program);
  store->load_app_settings(false);
  int failures = 0;
  for (long i = 0; count == 0 || i < count; ++i) {
    fill_generation(store->root(), first + i);
    try {
      store->save_app_settings();
    } catch (const std::system_error& e) {
      // Only a lock wait that ran out may fail a save, and it must say so.
      ++failures;
      if (e.code().value() != int(ERROR_TIMEOUT)) ADD_FAILURE() << e.what();
    }
    if (i == 0) {
      const char c = 1;
      if (::write(ready_fd, &c, 1) != 1) ADD_FAILURE() << "ready";
    }
  }
  std::fprintf(stderr, "%d saves waited too long for the lock\n", failures);
}

TEST_F(save_crash_test, registry_saves_killed_at_random_moments_leave_a_whole_record) {
  auto first = make_store(program_);
  fill_generation(first->root(), 1);
  first->save_app_settings();
  kill_during_saves(kill_rounds);
}

TEST_F(save_crash_test, file_saves_killed_at_random_moments_leave_a_whole_file_and_no_temporary_files) {
  auto store = make_store(program_);
  store->root().locationType = vorn::settings::location_portable;
  fill_generation(store->root(), 1);
  store->save_app_settings();
  kill_during_saves(kill_rounds / 2);
  // A clean save clears what the killed writers left (none of them is alive).
  store = make_store(program_);
  store->set_stale_temp_age(std::chrono::seconds(0));
  ASSERT_TRUE(store->load_app_settings(false));
  store->save_app_settings();
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(program_))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // The file and the portable run's save lock beside it; no temporary file.
  EXPECT_EQ(names, (std::vector<std::string>{"portable.qvxset", "portable.qvxset.lock"}));
}

TEST_F(save_crash_test,
       two_processes_saving_at_once_leave_a_whole_record_of_one_of_them_and_loads_see_whole_ones) {
  auto first = make_store(program_);
  fill_generation(first->root(), 1);
  first->save_app_settings();
  constexpr long saves = concurrent_saves;
  child a(program_, 1000000, saves), b(program_, 2000000, saves);
  // Loads while they save see one whole record each time.
  int loads = 0;
  while (!a.ended() || !b.ended()) {
    ASSERT_GE(stored_generation(), 1) << "load " << loads;
    ++loads;
  }
  EXPECT_GT(loads, 0);
  EXPECT_EQ(a.exit_code(), 0);
  EXPECT_EQ(b.exit_code(), 0);
  const long g = stored_generation();
  EXPECT_TRUE(g == 1000000 + saves - 1 || g == 2000000 + saves - 1) << g;
}
