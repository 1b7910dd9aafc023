// The shipped setup obeys none of the suite's test switches, run by root or by a user: it kills
// nothing, records nothing and makes nothing where they point.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "setup/app/tests/elevated_setup_fixture.hpp"

namespace fs = std::filesystem;

namespace {

using elevated_setup_tests::nobody;

// Runs the shipped setup with the suite's test switches in its environment, first as uid 0 and
// then as nobody, and expects install and uninstall to exit with 0 regardless. switches() aims its
// path variables at names below root_/home through pointed(), and expect_nothing_made() looks for
// those same names afterwards, so a path added to one belongs in the other. Each uninstall starts
// the setup program that the install before it left in the product's folder, so the order of the
// runs matters.
class ShippedSetup : public elevated_setup_tests::ElevatedSetup {
 protected:
  // Where the switches point: below the user's home.
  fs::path pointed(const char* name) const { return root_ / "home" / name; }

  std::vector<std::string> switches() const {
    // Leaves no path to look for: a kill has to show in the exit codes and the installed files.
    return {"TESS_SETUP_KILL_AT=1:terminate",
            "TESS_GLOBAL_MUTEX_FOLDER=" + pointed("shm").string(),
            "TESS_SESSION_HOOK=record:" + pointed("session.txt").string(),
            "TESS_SETUP_RUNTIME_ROOT=" + pointed("run").string(),
            "TESS_SETUP_ELEVATOR=" + pointed("elevator").string(),
            "TESS_DISPLAY=headless"};
  }

  void expect_nothing_made() const {
    for (const char* name : {"shm", "session.txt", "run", "elevator"})
      EXPECT_FALSE(fs::exists(pointed(name))) << name;
  }
};

}  // namespace

TEST_F(ShippedSetup, ObeysNoTestSwitchAsRootOrAsAUser) {
  const fs::path installed = root_ / "opt/Sample";
  const std::vector<std::string> install = {"-machine",
                                            "--source",
                                            (root_ / "pkg").string(),
                                            "--prop",
                                            "INSTALLDIR=" + installed.string() + "/",
                                            "--prop",
                                            "STARTMENU=" + (root_ / "menu/Sample/").string()};
  // Root's folders are its own; the switches a user's.
  std::vector<std::string> roots = switches();
  // Kept apart from root_/home, where the switches point.
  roots.push_back("HOME=" + (root_ / "root-home").string());
  roots.push_back("TESSALINE_MACHINE_ROOT=" + (root_ / "machine").string());
  EXPECT_EQ(run_as(0, setup_argv(TESS_SHIPPED_SETUP_PROGRAM, install), roots), 0) << log();
  EXPECT_TRUE(fs::exists(installed / "sample")) << log();
  EXPECT_EQ(run_as(0, setup_argv((installed / "Setup/setup").string(), {"-uninstall"}), roots), 0) << log();
  EXPECT_FALSE(fs::exists(installed / "sample")) << log();
  // Covers both of root's runs, and comes before the user's so that a leftover is pinned on the
  // right account.
  expect_nothing_made();

  // A user's own run.
  std::vector<std::string> users = switches();
  users.push_back("HOME=" + (root_ / "home").string());
  // No INSTALLDIR is passed this time, so the product is expected below the HOME set above.
  const fs::path own = root_ / "home/.local/share/qvx-software/Sample";
  EXPECT_EQ(
      run_as(nobody, setup_argv(TESS_SHIPPED_SETUP_PROGRAM, {"--source", (root_ / "pkg").string()}), users),
      0)
      << log();
  EXPECT_TRUE(fs::exists(own / "sample")) << log();
  EXPECT_EQ(run_as(nobody, setup_argv((own / "Setup/setup").string(), {"-uninstall"}), users), 0) << log();
  expect_nothing_made();
}
