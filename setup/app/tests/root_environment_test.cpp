// Setup as root given a user's environment (sudo -E, su without -): it runs no program of the
// user's PATH, ends no session XDG_SESSION_ID names and acts for no user PKEXEC_UID names; the
// worker pkexec started acts for the user pkexec names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/tests/root_with_users_environment.hpp"
#include "platform/shell/shell_execute.hpp"
#include "setup/app/hand_over.hpp"
#include "setup/app/run_setup.hpp"
#include "setup/engine/elevated_worker.hpp"
#include "setup/engine/files_in_use.hpp"

namespace fs = std::filesystem;

namespace {

class RootGivenAUsersEnvironment : public tess::testing::RootWithUsersEnvironment {
 protected:
  void SetUp() override {
    RootWithUsersEnvironment::SetUp();
    // A skip in the base SetUp returns only from that function, so without this check the lines
    // below would still run.
    if (IsSkipped()) return;
    // The user's programs of the names setup and the shell functions start.
    fs::create_directories(home() / "bin");
    for (const char* name : {"xdg-open", "loginctl", "systemctl"}) {
      const fs::path program = home() / "bin" / name;
      // The shell expands $0 and $* when the program runs, so each start adds its path and
      // arguments as one line. The temporary stream closes at the end of the statement, before
      // anything can execute the file.
      std::ofstream(program) << "#!/bin/sh\necho \"$0 $*\" >> '" << ran().string() << "'\n";
      fs::permissions(program, fs::perms(0755));
    }
    give_home_to_user();
  }

  fs::path ran() const { return home() / "ran"; }

  std::vector<std::string> users_environment() const {
    // The user's bin folder stands first, so a lookup by bare name finds the recording programs
    // before the system's own.
    return {"HOME=" + home().string(), "TESS_ROOT_HOME=" + root_home().string(),
            "PATH=" + (home() / "bin").string() + ":/usr/bin:/bin", "XDG_SESSION_ID=c999",
            "PKEXEC_UID=" + std::to_string(user)};
  }

  // Gives an empty string when nothing ran, as the file then does not exist.
  std::string what_ran() const {
    std::ifstream in(ran());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

}  // namespace

TEST_F(RootGivenAUsersEnvironment, RootRunsNoProgramOfTheUsersPathAndEndsNoSessionOrProcessItNames) {
  // Without --server this is no worker's command line, so PKEXEC_UID must not count and
  // invoking_user() has to be 0.
  const auto root_starts = [] { setup::app::start_environment({"setup", "-machine"}); };
  const auto run = [] {
    const bool acts_for_root = setup::invoking_user() == 0;
    const bool ended = setup::app::request_session_end(false);
    ShellExecuteW(nullptr, u"open", u"https://tessaline.invalid/", nullptr, nullptr, 1);
    // A program may still be starting; without the wait, the look at ran() could come before it
    // has written its line.
    tess::testing::wait_for_children();
    return acts_for_root && !ended;
  };
  EXPECT_EQ(tess::testing::run_with_environment(users_environment(), run, root_starts), 0);
  EXPECT_FALSE(fs::exists(ran())) << what_ran();
}

TEST_F(RootGivenAUsersEnvironment, TheWorkerActsForTheUserPkexecNames) {
  // The environment is the same as in the test above; only the command line makes PKEXEC_UID
  // count.
  const auto worker_starts = [] {
    setup::app::start_environment({"setup", "--server", "{0C6A1E53-7D8B-4B53-A0D4-2F3A9C1E8B11}"});
  };
  EXPECT_EQ(tess::testing::run_with_environment(
                users_environment(), [] { return setup::invoking_user() == RootWithUsersEnvironment::user; },
                worker_starts),
            0);
}

TEST_F(RootGivenAUsersEnvironment, TheWorkerCopiesThePackageIntoATemporaryFolderOfRootsOwn) {
  fs::create_directories(home() / "tmp");
  fs::create_directories(home() / "pkg");
  std::ofstream(home() / "pkg/config.ini") << "[Configuration]\n";
  give_home_to_user();
  std::vector<std::string> environment = users_environment();
  // Points temporary files into the user's home, where a copy made by root must not land.
  environment.push_back("TMPDIR=" + (home() / "tmp").string());
  const auto worker_copies = [this] {
    const setup::private_package_copy copy(home() / "pkg");
    return fs::exists(copy.folder() / "config.ini") && !copy.folder().string().starts_with(home().string());
  };
  // Started as a worker, and reading the variable itself.
  const std::function<void()> starts[] = {
      [] {
        setup::app::start_environment({"setup", "--server", "{0C6A1E53-7D8B-4B53-A0D4-2F3A9C1E8B11}"});
      },
      [] {}};
  for (const auto& start : starts) {
    EXPECT_EQ(tess::testing::run_with_environment(environment, worker_copies, start), 0);
    // Also catches anything left in the user's folder on the way to a copy elsewhere.
    EXPECT_TRUE(fs::is_empty(home() / "tmp"));
  }
}
