// Root's runs with a user's HOME and XDG_CONFIG_HOME (as `sudo -E` or the elevator passes them):
// root's registry is its own, so nothing the user keeps there (a planted link, the user's own
// copy and its uninstaller) is taken as root's, and the user's own runs go on afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "platform/base/tests/scoped_variable.hpp"
#include "setup/app/tests/elevated_setup_fixture.hpp"
#include "setup/engine/pending_reboot.hpp"

namespace fs = std::filesystem;

namespace {

using elevated_setup_tests::nobody;
using elevated_setup_tests::not_owned_by;

class RootWithUsersFolders : public elevated_setup_tests::ElevatedSetup {
 protected:
  void SetUp() override {
    ElevatedSetup::SetUp();
    if (IsSkipped()) return;
    // Version 2.0 of the sample, which 2.1 replaces by removing it first, and build 18 of 2.1,
    // which upgrades build 17 in place.
    const std::string config = read(root_ / "pkg/config.ini");
    for (const auto& [name, from, to] :
         {std::tuple{"pkg20", "MINOR=1", "MINOR=0"}, std::tuple{"pkg18", "BUILD=17", "BUILD=18"}}) {
      fs::copy(root_ / "pkg", root_ / name);
      std::string text = config;
      text.replace(text.find(from), std::string(from).size(), to);
      std::ofstream(root_ / name / "config.ini", std::ios::trunc) << text;
    }
  }

  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The user's session; without `home_variables` neither HOME nor XDG_CONFIG_HOME.
  std::vector<std::string> environment(bool home_variables = true) const {
    std::vector<std::string> env = session_environment(nobody_user());
    if (!home_variables)
      std::erase_if(env, [](const std::string& v) {
        return v.starts_with("HOME=") || v.starts_with("XDG_CONFIG_HOME=");
      });
    return env;
  }

  // Setup's `program` run as `uid` with the user's session: its exit code.
  int setup_as(uid_t uid, const std::string& program, const std::vector<std::string>& args,
               bool home_variables = true) {
    return run_as(uid, setup_argv(program, args), environment(home_variables));
  }
  int machine_install(uid_t uid, const std::string& package, bool home_variables = true) {
    return setup_as(uid, TESS_SETUP_PROGRAM,
                    {"-machine", "--source", (root_ / package).string(), "--prop",
                     "INSTALLDIR=" + machine().string() + "/", "--prop",
                     "STARTMENU=" + (root_ / "menu/Sample/").string()},
                    home_variables);
  }
  int machine_uninstall(uid_t uid) {
    return setup_as(uid, (machine() / "Setup/setup").string(), {"-uninstall"});
  }

  fs::path machine() const { return root_ / "opt/Sample"; }
  fs::path own() const { return root_ / "home/.local/share/qvx-software/Sample"; }
  fs::path user_registry() const { return root_ / "home/.config/tessaline/registry"; }

  // A file or folder the user made at `path` (the folders above it too, below the home).
  static void make_the_users(const fs::path& path) {
    for (fs::path p = path; p.filename() != "home"; p = p.parent_path())
      ASSERT_EQ(::lchown(p.c_str(), nobody, nobody), 0) << p;
  }

  // The user's home as the user left it before setup ever ran.
  void empty_home() const {
    for (const auto& entry : fs::directory_iterator(root_ / "home")) fs::remove_all(entry.path());
  }

  // A setting the user's programs keep in the user's registry: written, then read by another run.
  void user_keeps_a_setting() {
    const fs::path write = root_ / "setting.rgs", read_back = root_ / "setting-read.rgs";
    const std::string key = "HKCU { NoRemove Software { NoRemove 'QVX Software' { NoRemove Tessaline {";
    std::ofstream(write) << key << "\n val Kept = s 'yes'\n} } } }\n";
    std::ofstream(read_back) << key << "\n} } } }\n";
    fs::remove(root_ / "setup.log");
    EXPECT_EQ(run_as(nobody, {TESS_SETUPHOST_PROGRAM, "reg", write.string()}, environment()), 0) << log();
    fs::remove(root_ / "setup.log");
    EXPECT_EQ(run_as(nobody, {TESS_SETUPHOST_PROGRAM, "reg", read_back.string()}, environment()), 0) << log();
    EXPECT_NE(log().find("Kept"), std::string::npos) << log();
  }
};

}  // namespace

TEST_F(RootWithUsersFolders, ALinkAtTheUsersHiveLockLeadsRootNowhereAndTheUsersRunsGoOn) {
  const fs::path target = root_ / "made-through-the-link";
  const struct {
    const char* name;
    uid_t caller;  // root for `sudo -E`, the user for the elevator
    bool link;
  } cases[] = {
      {"sudo -E for a user who never ran setup", 0, false},
      {"sudo -E", 0, true},
      {"the elevator", nobody, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    empty_home();
    const fs::path lock = user_registry() / "user.hive.lock";
    if (c.link) {
      fs::create_directories(user_registry());
      fs::create_symlink(target, lock);
      make_the_users(lock);
    }
    EXPECT_EQ(machine_install(c.caller, "pkg"), 0) << log();
    EXPECT_TRUE(fs::exists(machine() / "sample")) << log();
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    EXPECT_EQ(machine_uninstall(c.caller), 0) << log();
    EXPECT_FALSE(fs::exists(machine() / "sample")) << log();
    EXPECT_EQ(not_owned_by(root_ / "home", nobody), std::vector<std::string>{});

    // The user's own install, and its programs' settings.
    fs::remove(lock);
    EXPECT_EQ(setup_as(nobody, TESS_SETUP_PROGRAM, {"--source", (root_ / "pkg").string()}), 0) << log();
    EXPECT_TRUE(fs::exists(own() / "sample")) << log();
    user_keeps_a_setting();
    EXPECT_EQ(setup_as(nobody, (own() / "Setup/setup").string(), {"-uninstall"}), 0) << log();
    EXPECT_EQ(not_owned_by(root_ / "home", nobody), std::vector<std::string>{});
  }
}

TEST_F(RootWithUsersFolders, AMachineRunOfANewerPackageLeavesTheUsersCopyAndItsUninstallerAlone) {
  const fs::path ran = root_ / "home/uninstaller-ran-as";
  const struct {
    const char* name;
    const char* installed;  // by the user for itself
    const char* newer;
    const char* version;  // of the machine's entry afterwards
  } cases[] = {
      {"a newer version, which removes the previous one", "pkg20", "pkg", "2.01.00.0017"},
      {"a newer build, which upgrades in place", "pkg", "pkg18", "2.01.00.0018"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    empty_home();
    ASSERT_EQ(setup_as(nobody, TESS_SETUP_PROGRAM, {"--source", (root_ / c.installed).string()}), 0) << log();
    // The user's uninstaller says who runs it.
    const fs::path uninstaller = own() / "Setup/setup";
    fs::remove(uninstaller);
    std::ofstream(uninstaller) << "#!/bin/sh\nid -u >> '" << ran.string() << "'\n";
    fs::permissions(uninstaller, fs::perms(0755));
    make_the_users(uninstaller);
    const std::string config = read(own() / "Setup/config.ini");

    EXPECT_EQ(machine_install(0, c.newer), 0) << log();
    EXPECT_FALSE(fs::exists(ran)) << read(ran);
    EXPECT_TRUE(fs::exists(machine() / "sample")) << log();
    EXPECT_EQ(entry_value("DisplayVersion"), c.version);
    EXPECT_EQ(read(own() / "Setup/config.ini"), config);
    EXPECT_EQ(not_owned_by(root_ / "home", nobody), std::vector<std::string>{});
    EXPECT_EQ(machine_uninstall(0), 0) << log();
  }
}

TEST_F(RootWithUsersFolders, ARunWithoutHomeVariablesKeepsRootsRegistryInRootsHome) {
  const fs::path shared = "/tmp/tessaline/registry";
  const bool there_before = fs::exists(shared);
  // Root's registry in root's home records a reboot pending since this boot: a run that reads it
  // there installs nothing.
  {
    const tess::testing::scoped_variable config("XDG_CONFIG_HOME", (root_ / "root-home/.config").string());
    ASSERT_EQ(setup::write_pending_reboot(false), S_OK);
  }
  ASSERT_TRUE(fs::exists(root_ / "root-home/.config/tessaline/registry/user.hive"));
  EXPECT_EQ(machine_install(0, "pkg", false), 6) << log();
  EXPECT_FALSE(fs::exists(machine() / "sample"));
  if (!there_before) {
    EXPECT_FALSE(fs::exists(shared));
  }
}

TEST_F(RootWithUsersFolders, RootTakesNoPackageOrCopyFromHandOverVariablesOfItsCaller) {
  // The user's own packages: another version, and the installed one with one more file in its list.
  const fs::path users = root_ / "home/pkg", listing = root_ / "home/pkg-list";
  const std::string config = read(root_ / "pkg/config.ini");
  for (const auto& [folder, from, to] :
       {std::tuple{users, "MINOR=1\nREVISION=0\nBUILD=17", "MINOR=9\nREVISION=0\nBUILD=1"},
        std::tuple{listing, "f2=readme.txt*0", "f2=readme.txt*0\nf3=roots-own*0"}}) {
    fs::copy(root_ / "pkg", folder);
    std::string text = config;
    text.replace(text.find(from), std::string(from).size(), to);
    std::ofstream(folder / "config.ini", std::ios::trunc) << text;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) make_the_users(entry.path());
    make_the_users(folder);
  }
  const fs::path single = root_ / "setup-sample";
  ASSERT_EQ(
      run_as(0,
             {TESS_SETUPHOST_PROGRAM, "pack", TESS_SETUP_PROGRAM, (root_ / "pkg").string(), single.string()},
             {}),
      0)
      << log();
  const std::vector<std::string> install = {"-machine", "--prop", "INSTALLDIR=" + machine().string() + "/",
                                            "--prop", "STARTMENU=" + (root_ / "menu/Sample/").string()};
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "as the copy" : "as the first instance");
    const auto env = [&](const fs::path& package) {
      std::vector<std::string> variables = environment();
      variables.push_back("QVX-ONDRELLE3-ARCHIVE_DIR=" + package.string());
      if (copy) {
        variables.push_back("QVX-ONDRELLE3-ISCOPY=YES");
        variables.push_back("QVX-ONDRELLE3-NEED_REMOVE=YES");
      }
      return variables;
    };
    // The one-file installer installs its own package.
    EXPECT_EQ(run_as(0, setup_argv(single.string(), install), env(users)), 0) << log();
    EXPECT_EQ(entry_value("DisplayVersion"), "2.01.00.0017") << log();
    EXPECT_TRUE(fs::exists(machine() / "sample")) << log();
    EXPECT_TRUE(fs::exists(single));
    // The entry's program removes what its own list names.
    std::ofstream(machine() / "roots-own") << "root's";
    EXPECT_EQ(run_as(0, setup_argv((machine() / "Setup/setup").string(), {"-uninstall"}), env(listing)), 0)
        << log();
    EXPECT_FALSE(fs::exists(machine() / "sample")) << log();
    EXPECT_TRUE(fs::exists(machine() / "roots-own")) << log();
    fs::remove_all(machine());
    EXPECT_EQ(not_owned_by(root_ / "home", nobody), std::vector<std::string>{});
  }
}

TEST_F(RootWithUsersFolders, RootReadsAPackageOnlyFromAFolderNoOtherUserMayChange) {
  const fs::path users = root_ / "home/pkg";
  fs::copy(root_ / "pkg", users);
  make_the_users(users);
  EXPECT_EQ(
      setup_as(0, TESS_SETUP_PROGRAM,
               {"-machine", "--source", users.string(), "--prop", "INSTALLDIR=" + machine().string() + "/"}),
      4)
      << log();
  EXPECT_NE(log().find("reads a package only from a folder that no one else may change"), std::string::npos)
      << log();
  EXPECT_FALSE(fs::exists(machine())) << log();
}
