// Root given a user's whole environment, as `sudo -E` or `su` without `-` leave it, for tests of
// what root's programs do with it: a child process of the test's own (root) runs a program's start
// and then the code under test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/base/root_environment.hpp"

namespace tess::testing {

// Runs `body` in a child with exactly `environment`, after `start` (a program's first call; by
// default root's start): the child's exit code, 0 when `body` returns true.
inline int run_with_environment(
    const std::vector<std::string>& environment, const std::function<bool()>& body,
    const std::function<void()>& start = [] { tess::start_root_environment(); }) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::clearenv();
    for (const auto& entry : environment) {
      const auto equals = entry.find('=');
      ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    start();
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits for every child of this process to end (those the code under test started and does not
// wait for).
inline void wait_for_children() {
  while (::wait(nullptr) > 0) {
  }
}

// A folder of root's in the temporary folder with a home of the user 65534 and root's own home,
// for tests that run as root (skipped otherwise).
class RootWithUsersEnvironment : public ::testing::Test {
 protected:
  static constexpr uid_t user = 65534;

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    std::string templ = (std::filesystem::temp_directory_path() / "tess-root-env-XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
    std::filesystem::permissions(root_, std::filesystem::perms(0755));
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(root_home());
    ASSERT_EQ(::chown(home().c_str(), user, user), 0);
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path root_home() const { return root_ / "root-home"; }

  // Makes everything below the user's home the user's.
  void give_home_to_user() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home()))
      ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
  }

  std::filesystem::path root_;
};

}  // namespace tess::testing
