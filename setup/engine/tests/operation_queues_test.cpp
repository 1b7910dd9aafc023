// The sample package run again and removed by the engine's host: the shortcut a change of
// features keeps, and the folders an uninstall leaves (the home's own, and the user's files).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "setup/engine/tests/package_fixture.hpp"

namespace fs = std::filesystem;

namespace {

class OperationRuns : public package_fixture {
 protected:
  void SetUp() override {
    package_fixture::SetUp();
    fs::copy(TESS_SAMPLE_PACKAGE, root_ / "pkg",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("TESSALINE_MACHINE_ROOT", (root_ / "machine").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TESSALINE_MACHINE_ROOT");
    package_fixture::TearDown();
  }

  // `setuphost run` on the sample package; its exit code.
  int host_run(const std::string& options = {}) const {
    const std::string command = "'" TESS_SETUPHOST "' run '" + (root_ / "pkg").string() +
                                "' --allow-parallel " + options + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

}  // namespace

TEST_F(OperationRuns, TheShortcutSurvivesRunningTheSameSetupAgain) {
  const fs::path shortcut = root_ / "data" / "applications" / "Sample" / "Sample.desktop";
  for (int run = 0; run < 3; ++run) {  // an install, then changes of features
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_EQ(host_run(), 0);
    EXPECT_TRUE(fs::is_regular_file(shortcut));
  }
  ASSERT_EQ(host_run("-uninstall"), 0);
  EXPECT_FALSE(fs::exists(shortcut.parent_path()));
}

TEST_F(OperationRuns, AnUninstallInAFreshHomeRemovesTheFoldersItsInstallMadeButKeepsTheFilesOfTheUser) {
  const fs::path home = root_ / "home";
  fs::create_directory(home);
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_STATE_HOME");
  const fs::path data = home / ".local" / "share";
  const fs::path installed = data / "qvx-software" / "Sample";
  const struct {
    const char* name;
    bool had_state;  // the home had ~/.local/state before the install
    bool user_file;  // the user left a file in the install folder
  } cases[] = {
      {"as installed", false, false},
      {"a home with its own state folder", true, false},
      {"a file of the user in the install folder", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home);
    fs::create_directory(home);
    if (c.had_state) fs::create_directories(home / ".local/state");
    ASSERT_EQ(host_run(), 0);
    ASSERT_TRUE(fs::is_regular_file(installed / "sample"));
    if (c.user_file) std::ofstream(installed / "notes.txt") << "the user's";
    ASSERT_EQ(host_run("-uninstall"), 0);
    // Made by the install: removed once empty, with setup's record of the folders it made.
    EXPECT_EQ(fs::is_directory(data), c.user_file);
    EXPECT_EQ(fs::exists(home / ".local/state/tessaline"), c.user_file);
    EXPECT_FALSE(fs::exists(installed / "sample"));
    EXPECT_FALSE(fs::exists(data / "applications" / "Sample"));
    EXPECT_FALSE(fs::exists(data / "applications"));  // made by the install, empty again
    EXPECT_EQ(fs::exists(installed / "notes.txt"), c.user_file);
    EXPECT_EQ(fs::exists(data / "qvx-software"), c.user_file);
    // The folders the home had are kept; those the install made for its records go.
    EXPECT_EQ(fs::is_directory(home / ".local/state"), c.had_state || c.user_file);
    if (!c.user_file) {
      EXPECT_EQ(fs::is_empty(home), !c.had_state);
    }
  }
}
