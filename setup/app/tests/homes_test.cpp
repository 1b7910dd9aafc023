// Setup in the homes users have: folders on file systems mounted "noexec", the user's own links
// where folders are expected, journals setup may not take.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/tests/stick_mount.hpp"
#include "setup/app/tests/command_output_fixture.hpp"
#include "setup/app/tests/kill_points.hpp"
#include "setup/engine/tests/package_fixture.hpp"

namespace fs = std::filesystem;

namespace {

class Homes : public package_fixture {
 protected:
  void SetUp() override {
    package_fixture::SetUp();
    set_program_environment("headless");
    fs::copy(TESS_SOURCE_DIR "/setup/host/tests/package", root_ / "pkg",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  // Mounts need root: CI runs as root, where these tests must run.
  static bool mounts_allowed() {
    if (::geteuid() == 0) return true;
    if (std::getenv("TESS_REQUIRE_MACHINE_TESTS") != nullptr) ADD_FAILURE() << "mount namespaces need root";
    return false;
  }

  // Runs a shell command, keeping what it wrote on standard error in `errors`; the exit code.
  int run(const std::string& command, std::string& errors) const {
    return exit_code_keeping_errors(command, root_ / "errors.txt", errors);
  }
  // ... in a mount namespace of its own where `folder` is mounted "noexec" (bound onto itself, so
  // that what a run writes stays).
  int run_with_noexec(const fs::path& folder, const std::string& command, std::string& errors) const {
    const std::string f = "'" + folder.string() + "'";
    return run("unshare -m --propagation private sh -c \"mount --bind " + f + " " + f +
                   " && mount -o remount,bind,noexec " + f + " " + f + " && " + command + "\"",
               errors);
  }

  std::string setup(const std::string& args) const {
    return "'" TESS_SETUP_PROGRAM "' --allow-parallel " + args + " --source '" + (root_ / "pkg").string() +
           "'";
  }
  // The package as another build of its version.
  void set_build(const char* build) {
    std::ifstream in(root_ / "pkg" / "config.ini");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    text.replace(text.find("BUILD="), 8, std::string("BUILD=") + build);
    std::ofstream(root_ / "pkg" / "config.ini", std::ios::trunc) << text;
  }
  std::string installed_version() const {
    std::ifstream in(root_ / "data/qvx-software/Sample/Setup/config.ini");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto at = text.find("BUILD=");
    return at == std::string::npos ? "" : text.substr(at, 8);
  }
};

}  // namespace

// Programs could not start from the installation folder: an install and an upgrade end failed
// before they change anything, naming the folder and the mount.
TEST_F(Homes, AnInstallationFolderOnANoexecMountIsRefusedBeforeAnythingChanges) {
  if (!mounts_allowed()) GTEST_SKIP() << "needs root for a mount namespace";
  const fs::path data = root_ / "data";
  const std::string message =
      "Setup Error: Setup cannot install into the folder \"" + (data / "qvx-software/Sample/").string() +
      "\": the folder \"" + data.string() +
      "\" is on a file system mounted \"noexec\", which starts no programs. Install into a folder where "
      "programs can run (--prop INSTALLDIR=<folder>/), or have the file system mounted without \"noexec\".\n";
  for (const char* mode : {"--yes", "-silent"}) {
    std::string errors;
    EXPECT_EQ(run_with_noexec(data, setup(mode), errors), 4) << mode << "\n" << errors;
    // An unattended wizard adds its exit code's line.
    EXPECT_EQ(errors.find(message), 0u) << mode << "\n" << errors;
    EXPECT_TRUE(fs::is_empty(data)) << mode;
  }
  // The installed build stays as it was when the upgrade is refused.
  std::string errors;
  ASSERT_EQ(run(setup("-silent"), errors), 0) << errors;
  set_build("18");
  for (const char* mode : {"--yes", "-silent"}) {
    EXPECT_EQ(run_with_noexec(data, setup(mode), errors), 4) << mode << "\n" << errors;
    EXPECT_NE(errors.find("Setup cannot install into the folder"), std::string::npos) << mode << "\n"
                                                                                      << errors;
    EXPECT_EQ(installed_version(), "BUILD=17") << mode;
  }
  EXPECT_EQ(run(setup("-silent"), errors), 0) << errors;
  EXPECT_EQ(installed_version(), "BUILD=18");
}

// Setup starts its copy from the first of its temporary folders where programs can run: TMPDIR's,
// then the runtime folder's, then root's own; only when none can does the run end, before
// anything is made, naming every folder and the mount.
TEST_F(Homes, TheCopyStartsFromTheFirstTemporaryFolderWhereProgramsCanRun) {
  if (!mounts_allowed()) GTEST_SKIP() << "needs root for a mount namespace";
  const fs::path runtime = root_ / "runtime", temp = root_ / "tmp";
  fs::create_directory(temp);
  const struct {
    const char* what;
    bool temp_set, temp_noexec, runtime_noexec, roots_noexec;  // roots: /var/lib, a tmpfs here
    int code;
  } rows[] = {
      {"TMPDIR before a noexec runtime folder", true, false, true, true, 0},
      {"a noexec TMPDIR, then the runtime folder", true, true, false, true, 0},
      {"a noexec runtime folder, then root's", false, false, true, false, 0},
      {"no folder where programs can run", true, true, true, true, 7},
  };
  for (const auto& r : rows) {
    std::string mounts = std::string("mount -t tmpfs -o mode=0755") + (r.roots_noexec ? ",noexec" : "") +
                         " tmpfs /var/lib && ";
    for (const auto& [folder, noexec] : {std::pair{temp, r.temp_noexec}, {runtime, r.runtime_noexec}})
      if (noexec)
        mounts += "mount --bind '" + folder.string() + "' '" + folder.string() +
                  "' && mount -o remount,bind,noexec '" + folder.string() + "' '" + folder.string() + "' && ";
    const std::string environment = r.temp_set ? "TMPDIR='" + temp.string() + "' " : "env -u TMPDIR ";
    std::string errors;
    EXPECT_EQ(
        run("unshare -m --propagation private sh -c \"" + mounts + environment + setup("-silent") + "\"",
            errors),
        r.code)
        << r.what << "\n"
        << errors;
    if (r.code == 0) {
      EXPECT_TRUE(fs::exists(root_ / "data/qvx-software/Sample/Setup/config.ini")) << r.what;
      EXPECT_EQ(run(setup("-silent -uninstall"), errors), 0) << r.what << "\n" << errors;
    } else {
      EXPECT_EQ(errors,
                "Setup Error: Setup cannot start its copy: every folder it may start it from is on a file "
                "system mounted \"noexec\", which starts no programs: \"" +
                    (temp / "tessaline-0").string() + "\", \"" + (runtime / "tessaline").string() +
                    "\", \"/var/lib/tessaline/tmp\". Set TMPDIR to a folder of yours where programs can "
                    "run, or have one of these mounted without \"noexec\", and run Setup again.\n")
          << r.what;
      EXPECT_TRUE(fs::is_empty(root_ / "data")) << r.what;
    }
    // The runs' folders go with them; at most the empty private folder that held them stays.
    for (const fs::path& folder : {temp, runtime})
      for (const auto& entry : fs::recursive_directory_iterator(folder))
        EXPECT_TRUE(entry.is_directory() && fs::is_empty(entry.path())) << r.what << ": " << entry.path();
  }
}

// A disk too full for the run is too full for its log too: the message says that the log could not
// be written, and why, instead of naming no file.
TEST_F(Homes, ALogThatCannotBeWrittenIsSaidWithItsReason) {
  if (!mounts_allowed()) GTEST_SKIP() << "needs root for a mount namespace";
  const fs::path state = root_ / "state";
  std::string errors;
  EXPECT_EQ(run("unshare -m --propagation private sh -c \"mount -t tmpfs -o size=64k,mode=0700 tmpfs '" +
                    state.string() + "' && (cat /dev/zero > '" + state.string() +
                    "/fill' 2>/dev/null; true) && " + setup("--yes") + "\"",
                errors),
            4)
      << errors;
  EXPECT_NE(
      errors.find("Setup Error: Setup has encountered an error and rolled back performed actions. Setup "
                  "could not write its log file into \"" +
                  (state / "tessaline/setup/logs").string() +
                  "\": There is not enough space on the disk. (0x80070070)"),
      std::string::npos)
      << errors;
  EXPECT_EQ(errors.find("has been written to"), std::string::npos) << errors;
}

// ~/.local/share is the user's own link to another of the user's folders: the user's install goes
// where it leads, and the uninstall takes it away from there and leaves the link.
TEST_F(Homes, AUsersOwnLinkToADataFolderIsFollowedInTheUsersRuns) {
  const fs::path home = root_ / "home", share = home / "elsewhere/share";
  fs::create_directories(share);
  fs::create_directories(home / ".local");
  fs::create_directory_symlink(share, home / ".local/share");
  fs::create_directories(home / "runtime");
  // An ordinary user's run (root's refuses links): nobody's, when the tests run as root.
  std::string as_user = "env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_STATE_HOME 'HOME=" + home.string() +
                        "' 'XDG_RUNTIME_DIR=" + (home / "runtime").string() + "' ";
  if (::geteuid() == 0) {
    ::chmod(root_.c_str(), 0755);
    ASSERT_EQ(std::system(("chown -R -h 65534:65534 '" + home.string() + "'").c_str()), 0);
    as_user += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  ::chmod((home / "runtime").c_str(), 0700);
  std::string errors;
  ASSERT_EQ(run(as_user + setup("-silent"), errors), 0) << errors;
  const fs::path installed = share / "qvx-software/Sample";
  EXPECT_TRUE(fs::exists(installed / "sample"));
  EXPECT_EQ(
      run(as_user + "'" + (installed / "Setup/setup").string() + "' -uninstall -silent --allow-parallel",
          errors),
      0)
      << errors;
  EXPECT_FALSE(fs::exists(installed));
  EXPECT_TRUE(fs::is_symlink(home / ".local/share"));
  EXPECT_TRUE(fs::is_directory(share));
}

// A home whose name is no UTF-8 text (a Latin-1 name under LANG=C): the run ends before it installs
// anything, naming the folder with the bytes of its name.
TEST_F(Homes, AHomeWhoseNameIsNotUtf8EndsTheRunBeforeItInstallsAnything) {
  const fs::path home = root_ / "J\xfcrgen";
  fs::create_directory(home);
  const std::string env =
      "env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_STATE_HOME LANG=C 'HOME=" + home.string() + "' ";
  for (const char* mode : {"--yes", "-silent"}) {
    std::string errors;
    EXPECT_EQ(run(env + setup(mode), errors), 4) << mode << "\n" << errors;
    EXPECT_EQ(errors,
              "Setup Error: Setup cannot use the folder \"" + root_.string() +
                  "/J\\xFCrgen/.local/share\": its name is not UTF-8 text, which Setup needs to record it. "
                  "Rename it, or run Setup with HOME (or the XDG base folder variable) naming a folder "
                  "whose name is.\n")
        << mode;
    // Nothing is made, neither in the home nor beside it.
    EXPECT_TRUE(fs::is_empty(home)) << mode << ": " << listing(home);
    EXPECT_FALSE(fs::exists(root_ / "J\xef\xbf\xbdrgen")) << mode;
  }
}

// An uninstall was killed midway and its journal is then one setup does not take: the entry's
// uninstall and the installer name it, what is wrong with it and the fix; after the fix the
// uninstall finishes.
TEST_F(Homes, ARefusedJournalIsNamedWithItsFaultAndItsFixFinishesTheUninstall) {
  const fs::path folder = root_ / "state/tessaline/setup";
  const fs::path journal = folder / (std::string(app_id) + ".journal");
  const fs::path installed = root_ / "data/qvx-software/Sample";
  const std::string uninstall =
      "'" + (installed / "Setup/setup").string() + "' -uninstall -silent --allow-parallel";
  const struct {
    const char* name;
    std::string fault;        // as the message says it
    std::string refuse, fix;  // shell commands
  } cases[] = {
      {"a journal others may write",
       "its journal \"" + journal.string() +
           "\" may be written by other users (its mode is 0666), so Setup does not trust it. If nobody else "
           "has changed it, make it yours alone (chmod go-w \"" +
           journal.string() + "\") and run Setup again.",
       "chmod 666 '" + journal.string() + "'", "chmod go-w '" + journal.string() + "'"},
      {"a folder others may write",
       "the folder of its journal \"" + folder.string() +
           "\" may be written by other users (its mode is 0777), so Setup does not trust it. If nobody else "
           "has changed it, make it yours alone (chmod go-w \"" +
           folder.string() + "\") and run Setup again.",
       "chmod 777 '" + folder.string() + "'", "chmod go-w '" + folder.string() + "'"},
      {"another user's journal",
       "its journal \"" + journal.string() +
           "\" belongs to another user (user id 65534), so Setup does not trust it. If you trust it, have it "
           "given to you (as root: chown " +
           std::to_string(::geteuid()) + " \"" + journal.string() + "\") and run Setup again.",
       "chown 65534 '" + journal.string() + "'",
       "chown " + std::to_string(::geteuid()) + " '" + journal.string() + "'"},
  };
  for (const auto& c : cases) {
    if (c.refuse.starts_with("chown") && ::geteuid() != 0) {
      if (std::getenv("TESS_REQUIRE_MACHINE_TESTS") != nullptr)
        ADD_FAILURE() << "another user's file needs root";
      continue;
    }
    SCOPED_TRACE(c.name);
    std::string errors;
    ASSERT_EQ(run(setup("-silent"), errors), 0) << errors;
    ASSERT_EQ(run("TESS_SETUP_KILL_AT=8 " + uninstall, errors), 128 + 9) << errors;
    ASSERT_TRUE(fs::exists(journal));
    ASSERT_EQ(std::system(c.refuse.c_str()), 0);
    const std::string message = "Setup Error: Setup cannot finish an interrupted run: " + c.fault + "\n";
    for (const std::string& command : {uninstall, setup("-silent")}) {
      EXPECT_EQ(run(command, errors), 4) << command;
      EXPECT_EQ(errors, message) << command;
    }
    ASSERT_EQ(std::system(c.fix.c_str()), 0);
    EXPECT_EQ(run(uninstall, errors), 0) << errors;
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_FALSE(fs::exists(journal));
  }
}

namespace {

// A stick with room for an install, which copies the setup program (a sanitizer build's is over
// 100 MB).
class stick_mount : public tess::testing::stick_mount {
 public:
  stick_mount(const fs::path& image, const fs::path& folder, bool exfat)
      : tess::testing::stick_mount(image, folder, exfat,
                                   (64u << 20) + 2 * fs::file_size(TESS_SETUP_PROGRAM)) {}
};

}  // namespace

// The configuration folder (registry and locks) or the data folder (the program) on a stick's file
// system, which takes no backslash in a name (FAT, exFAT) and may keep no modes (FAT): the install
// succeeds, and so does the uninstall.
TEST_F(Homes, AConfigurationOrDataFolderOnAFATStickHoldsTheInstall) {
  if (!mounts_allowed()) GTEST_SKIP() << "needs root for a mount";
  const struct {
    const char* variable;
    bool exfat;
  } cases[] = {{"XDG_CONFIG_HOME", true},
               {"XDG_CONFIG_HOME", false},
               {"XDG_DATA_HOME", true},
               {"XDG_DATA_HOME", false}};
  for (const auto& c : cases) {
    const std::string name = std::string(c.variable) + (c.exfat ? " on exFAT" : " on FAT");
    SCOPED_TRACE(name);
    const fs::path stick = root_ / (std::string("stick-") + c.variable + (c.exfat ? "-exfat" : "-fat"));
    const stick_mount mount(stick.string() + ".img", stick, c.exfat);
    ASSERT_TRUE(mount) << "no " << name << ": mkfs.vfat and mkfs.exfat (dosfstools, exfatprogs) and a driver "
                       << "(the kernel's, or fusefat and exfat-fuse) are needed";
    const bool data_on_stick = std::string(c.variable) == "XDG_DATA_HOME";
    // There only the install's files are tried: the hive and the uninstall need the kernel's driver.
    if (mount.through_fusefat() && !data_on_stick) continue;
    const std::string env = "env '" + std::string(c.variable) + "=" + stick.string() + "' ";
    const fs::path data = data_on_stick ? stick : root_ / "data";
    const fs::path installed = data / "qvx-software/Sample";
    // Runs that hold the lock that keeps a second setup from running, in the configuration folder.
    std::string errors;
    EXPECT_EQ(
        run(env + "'" TESS_SETUP_PROGRAM "' -silent --source '" + (root_ / "pkg").string() + "'", errors), 0)
        << errors;
    EXPECT_TRUE(fs::exists(installed / "sample"));
    if (mount.through_fusefat()) continue;
    EXPECT_EQ(run(env + "'" + (installed / "Setup/setup").string() + "' -uninstall -silent", errors), 0)
        << errors;
    EXPECT_FALSE(fs::exists(installed / "sample"));
  }
}

// A portable copy made on a stick from a folder named without its closing separator: its setup
// files are inside it, and it leaves no launcher and no record, on the stick or in the home of
// the computer it was made on.
TEST_F(Homes, APortableCopyOnAStickKeepsItsSetupFilesAndLeavesNoLauncherOrRecord) {
  if (!mounts_allowed()) GTEST_SKIP() << "needs root for a mount";
  for (const bool exfat : {true, false}) {
    SCOPED_TRACE(exfat ? "exFAT" : "FAT");
    const fs::path stick = root_ / (exfat ? "stick-exfat" : "stick-fat");
    const stick_mount mount(stick.string() + ".img", stick, exfat);
    ASSERT_TRUE(mount) << "no " << (exfat ? "exFAT" : "FAT") << " stick: see the FAT test";
    std::string errors;
    ASSERT_EQ(run(setup("-silent -portable --prop 'INSTALLDIR=" + (stick / "Tess").string() + "'"), errors),
              0)
        << errors;
    EXPECT_TRUE(fs::exists(stick / "Tess/sample"));
    EXPECT_TRUE(fs::exists(stick / "Tess/Setup/setup"));
    EXPECT_FALSE(fs::exists(stick / "TessSetup"));
    for (const auto& item : fs::recursive_directory_iterator(stick))
      EXPECT_NE(item.path().extension(), ".desktop") << item.path();
    for (const char* folder : {"data", "state"})
      EXPECT_TRUE(fs::is_empty(root_ / folder)) << folder << ": " << listing(root_ / folder);
  }
}
