// A per-machine run started by a user without root: the interactive setup, as uid 65534,
// starts its worker through the test elevator (a copy made setuid root for the test), which
// installs and removes the product while the wizard shows its progress; the installed copy of
// setup serves that user from the product's Uninstall entry; a failed run says so.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/mutex.hpp"
#include "platform/base/security.hpp"
#include "platform/base/tests/other_user_fixture.hpp"
#include "platform/base/utf.hpp"
#include "platform/registry/hive_location.hpp"
#include "platform/registry/registry.hpp"
#include "setup/app/tests/command_output_fixture.hpp"
#include "setup/app/tests/elevated_setup_fixture.hpp"
#include "setup/app/tests/immutable_file.hpp"
#include "setup/app/tests/kill_points.hpp"
#include "setup/engine/install_journal.hpp"
#include "setup/engine/uninstall_entry.hpp"

namespace fs = std::filesystem;

using elevated_setup_tests::ElevatedSetup;
using elevated_setup_tests::nobody;
using elevated_setup_tests::not_owned_by;

TEST_F(ElevatedSetup, AUserInstallsAMachineProductAndRemovesItFromItsUninstallEntry) {
  ASSERT_EQ(install_as_nobody(), 0) << log();
  const fs::path installed = root_ / "opt/Sample";
  ASSERT_TRUE(fs::exists(installed)) << log();
  struct stat st;
  ASSERT_EQ(::stat(installed.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);  // written by root
  EXPECT_FALSE(fs::is_empty(installed));
  // Every user may run the copy of setup the entry names, and read what it needs.
  const struct {
    const char* name;
    unsigned mode;
  } setup_files[] = {{"setup", 0755},
                     {"config.ini", 0644},
                     {"icon.png", 0644},
                     {"{5B1D1C77-3B7F-4E55-9B4A-4A7B5A2B1C01}.7z", 0644}};
  for (const auto& f : setup_files) {
    const fs::path path = installed / "Setup" / f.name;
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, f.mode) << path;
    EXPECT_EQ(st.st_uid, 0u) << path;
  }
  const std::string program = (installed / "Setup/setup").string();
  EXPECT_EQ(entry_value("ModifyPath"), "\"" + program + "\"");
  ASSERT_EQ(entry_value("UninstallString"), "\"" + program + "\" -uninstall");

  // Its quiet command gets no rights without a person to give them: it says what would.
  EXPECT_EQ(entry_value("QuietUninstallString"), "\"" + program + "\" -uninstall -silent");
  EXPECT_EQ(run_as_nobody(program, {"-uninstall", "-silent"}), 4) << log();
  EXPECT_NE(log().find("Setup: a silent per-machine run needs root: run it as root, or with --yes."),
            std::string::npos)
      << log();
  EXPECT_FALSE(fs::is_empty(installed));

  // Without the program that asks for root's rights it says that they are needed and how to run it.
  fs::remove(root_ / "setup.log");
  EXPECT_EQ(run_as_nobody(program, {"-uninstall"}, (root_ / "missing/pkexec").string()), 4) << log();
  EXPECT_NE(log().find("Setup: Setup needs root's rights to change Sample for all users"), std::string::npos)
      << log();
  EXPECT_NE(log().find("sudo \"" + program + "\" -uninstall\n"), std::string::npos) << log();
  EXPECT_FALSE(fs::is_empty(installed));

  // The entry's program as the user starts it: a first instance that hands over to its copy.
  EXPECT_EQ(run_as_nobody(program, {"-uninstall"}), 0) << log();
  EXPECT_FALSE(fs::exists(installed) && !fs::is_empty(installed)) << log();
  EXPECT_EQ(entry_value("UninstallString"), "<none>");
}

TEST_F(ElevatedSetup, AFailedMachineRunEndsWithItsCodeAndMessage) {
  // The folder of the worker's connection, made beforehand by root.
  const fs::path connection = run_ / "65534" / "tessaline-setup";
  const struct {
    const char* name;
    std::string elevator;
    fs::path folder;
    bool foreign_connection_folder;
    int code;
    std::string message;
    bool no_runtime_folder_for_the_uid = false;  // the session's runtime folder is elsewhere
  } cases[] = {
      {"refused",
       script_elevator("refusing", "exit 126"),
       {},
       false,
       4,
       "Setup needs root's rights to change Sample"},
      {"killed", script_elevator("killed", "kill -KILL $$"), {}, false, 137, "exit code 137"},
      {"unsafe folder", {}, "/tmp/tess-unsafe/Sample/", false, 4, "cannot hold a per-machine installation"},
      {"another user's connection folder", {}, {}, true, 4, connection.string()},
      {"no runtime folder for the user's id",
       {},
       {},
       false,
       4,
       "Setup cannot use the folder \"" + connection.string() +
           "\" for its connection to the administrator's part: there is no folder \"" +
           (run_ / "65534").string() + "\", which the system makes for the user's login session.",
       true},
  };
  for (const auto& c : cases) {
    fs::remove(root_ / "setup.log");
    if (c.foreign_connection_folder) fs::create_directory(connection);
    if (c.no_runtime_folder_for_the_uid) {
      user_runtime_ = run_ / "session";
      fs::rename(run_ / "65534", user_runtime_);
    }
    EXPECT_EQ(install_as_nobody(c.elevator, c.folder), c.code) << c.name << "\n" << log();
    if (c.no_runtime_folder_for_the_uid) {
      fs::rename(user_runtime_, run_ / "65534");
      user_runtime_ = run_ / "65534";
    }
    fs::remove_all(connection);
    EXPECT_NE(log().find(c.message), std::string::npos) << c.name << "\n" << log();
    EXPECT_FALSE(fs::exists(root_ / "opt/Sample")) << c.name;
    EXPECT_FALSE(fs::exists("/tmp/tess-unsafe")) << c.name;
  }
}

// The machine hive cannot be written when the product is uninstalled: the run removes the
// product, says which step it could not finish, and ends failed; the entry and the program it
// starts stay, which finishes the uninstall once the hive can be written.
TEST_F(ElevatedSetup, AMachineUninstallThatCannotRemoveItsEntryFailsAndTheEntrysProgramFinishesIt) {
  ASSERT_EQ(install_as_nobody(), 0) << log();
  const fs::path program = root_ / "opt/Sample/Setup/setup", hive = root_ / "machine/registry/machine.hive";
  ASSERT_TRUE(set_immutable(hive, true));
  fs::remove(root_ / "setup.log");
  EXPECT_NE(run_as_nobody(program.string(), {"-uninstall"}), 0) << log();
  set_immutable(hive, false);
  EXPECT_NE(log().find("Setup has made its changes but could not finish them: removing the key HKLM\\"),
            std::string::npos)
      << log();
  EXPECT_FALSE(fs::exists(root_ / "opt/Sample/sample"));
  EXPECT_TRUE(fs::exists(program));
  EXPECT_NE(entry_value("UninstallString"), "<none>");

  EXPECT_EQ(run_as_nobody(program.string(), {"-uninstall"}), 0) << log();
  EXPECT_FALSE(fs::exists(root_ / "opt/Sample")) << log();
  EXPECT_EQ(entry_value("UninstallString"), "<none>");
  EXPECT_EQ(install_as_nobody(), 0) << log();
  EXPECT_TRUE(fs::exists(root_ / "opt/Sample/sample")) << log();
}

TEST_F(ElevatedSetup, TheElevatorRunsOnlyThisBuildsSetupForTheTestsUser) {
  // The build leaves its elevator without rights: only the test's own copy has them.
  struct stat st;
  ASSERT_EQ(::stat(TESS_TEST_ELEVATOR, &st), 0);
  EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID), 0u);
  const std::string marker = (root_ / "ran-as-root").string();
  const struct {
    const char* name;
    uid_t caller;
    std::vector<std::string> program;
    int code;
  } cases[] = {
      {"another program", nobody, {"/bin/sh", "-c", "id -u > " + marker}, 126},
      {"a copy of another program",
       nobody,
       {(root_ / "home/setup").string(), "-c", "id -u > " + marker},
       126},
      {"another caller", 0, {TESS_SETUP_PROGRAM, "-silent", "--source", "/nonexistent"}, 126},
      // setup itself, as root: it finds no package
      {"setup for the test's user", nobody, {TESS_SETUP_PROGRAM, "-silent", "--source", "/nonexistent"}, 4},
  };
  fs::copy_file("/bin/sh", root_ / "home/setup");
  ASSERT_EQ(::chown((root_ / "home/setup").c_str(), nobody, nobody), 0);
  for (const auto& c : cases) {
    std::vector<std::string> argv = {elevator_.string()};
    argv.insert(argv.end(), c.program.begin(), c.program.end());
    EXPECT_EQ(run_as(c.caller, argv,
                     {"PATH=/usr/bin:/bin", "TESSALINE_MACHINE_ROOT=" + (root_ / "machine").string()}),
              c.code)
        << c.name << "\n"
        << log();
    EXPECT_FALSE(fs::exists(marker)) << c.name;
  }
}

TEST_F(ElevatedSetup, APerUserRunGoesOnWhileAnotherUsersMachineRunIsUnfinished) {
  const local_user b = second_user();
  const struct {
    const char* name;
    std::string kill_at;  // of the machine run, which then has its journal on disk
  } cases[] = {{"killed", "2"}, {"still running", "2:stop"}};
  const fs::path journal = root_ / "machine/setup/{0C6A1E53-7D8B-4B53-A0D4-2F3A9C1E8B11}.journal";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root_ / "setup.log");
    const pid_t machine_run =
        start_as(nobody,
                 setup_argv(TESS_SETUP_PROGRAM, {"-machine", "--source", (root_ / "pkg").string(), "--prop",
                                                 "INSTALLDIR=" + (root_ / "opt/Sample/").string(), "--prop",
                                                 "STARTMENU=" + (root_ / "menu/Sample/").string()}),
                 session_environment(nobody_user(), {}, c.kill_at));
    const bool stopped = c.kill_at.ends_with(":stop");
    if (stopped) {
      int status = 0;
      ASSERT_EQ(::waitpid(machine_run, &status, WUNTRACED), machine_run);
      ASSERT_TRUE(WIFSTOPPED(status)) << log();
    } else {
      EXPECT_NE(wait_for_group(machine_run), 0) << log();
    }
    ASSERT_TRUE(fs::exists(journal)) << log();

    // The other user, without administrator's rights, installs and removes the product for itself.
    EXPECT_EQ(run_as(b.uid, setup_argv(TESS_SETUP_PROGRAM, {"--source", (root_ / "pkg").string()}),
                     session_environment(b)),
              0)
        << log();
    const fs::path installed = b.home / ".local/share/qvx-software/Sample";
    EXPECT_TRUE(fs::exists(installed / "sample")) << log();
    EXPECT_EQ(run_as(b.uid, setup_argv((installed / "Setup/setup").string(), {"-uninstall"}),
                     session_environment(b)),
              0)
        << log();
    EXPECT_FALSE(fs::exists(installed)) << log();
    // The machine's run is left as it was: its own user's next run goes on with it.
    EXPECT_TRUE(fs::exists(journal));
    if (stopped) {
      ::kill(-machine_run, SIGCONT);
      EXPECT_EQ(wait_for_group(machine_run), 0) << log();
    } else {
      EXPECT_EQ(install_as_nobody(), 0) << log();
    }
    EXPECT_TRUE(fs::exists(root_ / "opt/Sample/sample")) << log();
    EXPECT_EQ(run_as_nobody((root_ / "opt/Sample/Setup/setup").string(), {"-uninstall"}), 0) << log();
    EXPECT_FALSE(fs::exists(journal));
  }
}

// The user's run of a package whose product is installed for all users, while the machine's
// uninstall of it goes on: told that another Setup runs, not that a run must be rolled back.
TEST_F(ElevatedSetup, ARunThatFindsAMachineRunGoingOnIsToldToTryAgainWhenItHasEnded) {
  ASSERT_EQ(install_as_nobody(), 0) << log();
  const fs::path program = root_ / "opt/Sample/Setup/setup";
  // The machine's uninstall, stopped with its journal on disk.
  const pid_t uninstall = start_as(nobody, setup_argv(program.string(), {"-uninstall"}),
                                   session_environment(nobody_user(), {}, "2:stop"));
  int status = 0;
  ASSERT_EQ(::waitpid(uninstall, &status, WUNTRACED), uninstall);
  ASSERT_TRUE(WIFSTOPPED(status)) << log();
  // The user who started it, and another user who may not ask for root's rights, in either mode.
  const local_user b = second_user();
  const std::string pkg = (root_ / "pkg").string();
  const struct {
    const char* name;
    uid_t uid;
    local_user user;
    std::vector<std::string> argv;
  } cases[] = {
      {"the same user", nobody, nobody_user(), setup_argv(TESS_SETUP_PROGRAM, {"--source", pkg})},
      {"another user", b.uid, b, setup_argv(TESS_SETUP_PROGRAM, {"--source", pkg})},
      {"another user's silent run",
       b.uid,
       b,
       {TESS_SETUP_PROGRAM, "--allow-parallel", "-silent", "--source", pkg}},
  };
  for (const auto& c : cases) {
    fs::remove(root_ / "setup.log");
    EXPECT_EQ(run_as(c.uid, c.argv, session_environment(c.user)), 4) << c.name << "\n" << log();
    EXPECT_EQ(
        log(),
        "Setup Error: Another Setup is changing Sample for all users now. Try again when it has ended.\n")
        << c.name;
  }
  ::kill(-uninstall, SIGCONT);
  EXPECT_EQ(wait_for_group(uninstall), 0) << log();
  EXPECT_FALSE(fs::exists(root_ / "opt/Sample/sample")) << log();
}

TEST_F(ElevatedSetup, RootGivenAUsersFoldersKeepsItsOwnFilesElsewhereAndTheUsersSetupsGoOn) {
  const local_user user = nobody_user();
  // Runs that take setup's own lock.
  const auto setup_as = [&](uid_t uid, const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), {program, "--yes"});
    return run_as(uid, args, session_environment(user));
  };
  const std::string pkg = (root_ / "pkg").string();
  const fs::path own = user.home / ".local/share/qvx-software/Sample";
  const fs::path machine = root_ / "opt/Sample";
  // The user has run setup before: an install and uninstall of its own.
  ASSERT_EQ(setup_as(nobody, TESS_SETUP_PROGRAM, {"--source", pkg}), 0) << log();
  ASSERT_EQ(setup_as(nobody, (own / "Setup/setup").string(), {"-uninstall"}), 0) << log();
  // Root with the user's environment, as `sudo -E` gives it.
  EXPECT_EQ(setup_as(0, TESS_SETUP_PROGRAM,
                     {"-machine", "--source", pkg, "--prop", "INSTALLDIR=" + machine.string() + "/", "--prop",
                      "STARTMENU=" + (root_ / "menu/Sample/").string()}),
            0)
      << log();
  EXPECT_TRUE(fs::exists(machine / "sample")) << log();
  EXPECT_EQ(not_owned_by(user.home, nobody), std::vector<std::string>{});
  // The user's own runs: the machine's uninstall through the elevator, then an install for itself.
  EXPECT_EQ(setup_as(nobody, (machine / "Setup/setup").string(), {"-uninstall"}), 0) << log();
  EXPECT_FALSE(fs::exists(machine / "sample")) << log();
  EXPECT_EQ(setup_as(nobody, TESS_SETUP_PROGRAM, {"--source", pkg}), 0) << log();
  EXPECT_TRUE(fs::exists(own / "sample")) << log();
  EXPECT_EQ(setup_as(nobody, (own / "Setup/setup").string(), {"-uninstall"}), 0) << log();
  EXPECT_EQ(not_owned_by(user.home, nobody), std::vector<std::string>{});
}

// Root with a user's environment whose machine root is a folder of the user's, holding a journal
// the user wrote that would remove a file of root's: root's run neither replays it nor makes
// anything in the user's folder.
TEST_F(ElevatedSetup, RootGivenAUsersMachineRootNeitherReplaysItsJournalNorWritesThere) {
  const local_user user = nobody_user();
  const fs::path planted = user.home / "machine", roots_file = root_ / "root-home/kept";
  std::ofstream(roots_file) << "root's own";
  const std::string app_id = "{0C6A1E53-7D8B-4B53-A0D4-2F3A9C1E8B11}";
  const pid_t child = ::fork();
  if (child == 0) {
    std::string log;
    std::unique_ptr<setup::install_journal> journal;
    const bool left = setup::install_journal::begin(planted / "setup", app_id, log, journal) == S_OK &&
                      journal->record(setup::undo_kind::remove_file, roots_file.string()) == S_OK;
    ::_exit(left ? 0 : 1);  // a run that ended there
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const auto& item : fs::recursive_directory_iterator(planted))
    ASSERT_EQ(::lchown(item.path().c_str(), nobody, nobody), 0);
  ASSERT_EQ(::chown(planted.c_str(), nobody, nobody), 0);

  std::vector<std::string> environment = session_environment(user);
  for (std::string& variable : environment)
    if (variable.starts_with("TESSALINE_MACHINE_ROOT="))
      variable = "TESSALINE_MACHINE_ROOT=" + planted.string();
  run_as(0,
         setup_argv(TESS_SETUP_PROGRAM,
                    {"-machine", "-uninstall", "-silent", "--source", (root_ / "pkg").string()}),
         environment);
  EXPECT_TRUE(fs::exists(roots_file)) << log();
  EXPECT_TRUE(fs::exists(planted / "setup" / (app_id + ".journal")));
  EXPECT_EQ(not_owned_by(user.home, nobody), std::vector<std::string>{});
}

// A registry script run through setup: one that names the machine's keys is refused for a user,
// by name, with nothing written; root's run of it writes them.
TEST_F(ElevatedSetup, AUsersRegistryScriptForTheMachinesKeysIsRefusedByName) {
  const fs::path script = root_ / "machine-address.rgs";
  std::ofstream(script) << "HKLM { NoRemove Software { NoRemove 'QVX Software' { NoRemove Tessaline {\n"
                           " val UpdateAddress = s 'https://updates.example/manifest.json'\n"
                           "} } } }\n";
  const auto written = [&] {
    tess::registry::set_machine_root(root_ / "machine");
    HKEY key = nullptr;
    const bool found =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\QVX Software\\Tessaline", 0, KEY_READ, &key) == 0;
    if (found) RegCloseKey(key);
    return found;
  };
  const std::vector<std::string> argv = {TESS_SETUP_PROGRAM, "--register-script", script.string()};
  EXPECT_EQ(run_as(nobody, argv, session_environment(nobody_user())), 4) << log();
  EXPECT_EQ(log(), "Setup: the registry script \"" + script.string() +
                       "\" changes keys of HKLM, which only root may change: run it as root.\n");
  EXPECT_FALSE(written());
  fs::remove(root_ / "setup.log");
  EXPECT_EQ(run_as(0, argv, session_environment(nobody_user())), 0) << log();
  EXPECT_TRUE(written());
}

TEST_F(ElevatedSetup, AMachineUpgradeThroughTheElevatorRemovesThePreviousVersionFirst) {
  // Version 2.0 of the sample, which 2.1 replaces by removing it first.
  fs::copy(root_ / "pkg", root_ / "pkg20");
  {
    std::ifstream in(root_ / "pkg/config.ini");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    text.replace(text.find("MINOR=1"), 7, "MINOR=0");
    std::ofstream(root_ / "pkg20/config.ini", std::ios::trunc) << text;
  }
  const auto install = [&](const char* package) {
    return run_as_nobody(TESS_SETUP_PROGRAM, {"-machine", "--source", (root_ / package).string(), "--prop",
                                              "INSTALLDIR=" + (root_ / "opt/Sample/").string(), "--prop",
                                              "STARTMENU=" + (root_ / "menu/Sample/").string()});
  };
  ASSERT_EQ(install("pkg20"), 0) << log();
  ASSERT_EQ(entry_value("DisplayVersion"), "2.00.00.0017");
  EXPECT_EQ(install("pkg"), 0) << log();
  EXPECT_EQ(entry_value("DisplayVersion"), "2.01.00.0017");
  EXPECT_EQ(not_owned_by(root_ / "home", nobody), std::vector<std::string>{});
}

namespace {

// A per-machine run of the user and the process that a kill at each of its points ends.
enum class machine_run { install, upgrade, uninstall };
enum class ended_by { worker_killed, user_side_killed, interrupt, terminate };

struct machine_kill_case {
  const char* name;
  machine_run run;
  ended_by end;
  long step = 1;            // of the points taken
  bool entry_first = true;  // after an uninstall: the entry's command runs before the packages
  // The points are taken in `parts` interleaved parts, a test each, so that each stays well
  // within the time limit of a test on a loaded machine; this is part `part` (from 0).
  long parts = 1, part = 0;
};

std::string case_name(const machine_kill_case& c) {
  return c.name + (c.parts > 1 ? "Part" + std::to_string(c.part + 1) : std::string());
}

void PrintTo(const machine_kill_case& c, std::ostream* out) { *out << case_name(c); }

// Each case, split into its parts.
std::vector<machine_kill_case> in_parts(std::initializer_list<machine_kill_case> whole) {
  std::vector<machine_kill_case> cases;
  for (machine_kill_case c : whole)
    for (c.part = 0; c.part < c.parts; ++c.part) cases.push_back(c);
  return cases;
}

// Under a sanitizer an install killed on either side alone (the plain build takes every case).
constexpr bool under_sanitizer = sanitizer_stride > 1;

class MachineKilledRun : public ElevatedSetup, public ::testing::WithParamInterface<machine_kill_case> {
 protected:
  void SetUp() override {
    ElevatedSetup::SetUp();
    if (IsSkipped()) return;
    std::ifstream in(root_ / "pkg/config.ini");
    const std::string config((std::istreambuf_iterator<char>(in)), {});
    // The sample package as builds 17, 18 and 19 of one version.
    for (const char* build : {"17", "18", "19"}) {
      const fs::path folder = root_ / (std::string("pkg") + build);
      fs::copy(root_ / "pkg", folder);
      std::string text = config;
      text.replace(text.find("BUILD=17"), 8, std::string("BUILD=") + build);
      std::ofstream(folder / "config.ini", std::ios::trunc) << text;
    }
  }

  // The user runs the working copy of setup with the package of `build`; `kill_at` as the
  // test hook takes it.
  int setup(const std::string& build, const std::string& kill_at = {}) {
    return run_as_nobody(TESS_SETUP_PROGRAM,
                         {"-machine", "--source", (root_ / ("pkg" + build)).string(), "--prop",
                          "INSTALLDIR=" + (root_ / "opt/Sample/").string(), "--prop",
                          "STARTMENU=" + (root_ / "menu/Sample/").string()},
                         {}, kill_at);
  }
  // The user starts the entry's uninstall command.
  int uninstall_from_entry(const std::string& kill_at = {}) {
    return run_as_nobody((root_ / "opt" / product_ / "Setup/setup").string(), {"-uninstall"}, {}, kill_at);
  }

  std::string entry_values() const {
    const std::string command = "TESSALINE_MACHINE_ROOT='" + (root_ / "machine").string() + "' '" +
                                TESS_SETUPHOST_PROGRAM + "' entry '" + product_id_ +
                                "' --machine 2>/dev/null";
    return command_output(command);
  }

  // The user installs Tessaline with `program`, given `args` too, below opt/ and menu/.
  int install_tessaline(const std::string& program, std::vector<std::string> args = {}) {
    args.insert(args.end(), {"-machine", "--prop", "INSTALLDIR=" + (root_ / "opt/Tessaline/").string(),
                             "--prop", "STARTMENU=" + (root_ / "menu/Tessaline/").string()});
    return run_as_nobody(program, args);
  }

  // The product the runs install below opt/ and menu/, and its AppID.
  std::string product_ = "Sample", product_id_ = "{0C6A1E53-7D8B-4B53-A0D4-2F3A9C1E8B11}";

  // The installed files, the menu entries, the machine's records and journals (each with its
  // mode, size and a hash of its bytes; not the logs of failed runs) and the entry's values.
  std::string machine_state() const {
    std::map<std::string, std::string> items;
    for (const char* top : {"opt", "menu", "machine"}) {
      if (!fs::exists(root_ / top)) continue;
      for (auto it = fs::recursive_directory_iterator(root_ / top); it != fs::recursive_directory_iterator();
           ++it) {
        // The hive is compared by the entry's values: its file keeps the room freed keys took.
        if (it->path().filename() == "logs" || it->path().filename() == "registry") {
          it.disable_recursion_pending();
          continue;
        }
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string line = std::to_string(st.st_mode & 07777) + (S_ISDIR(st.st_mode) ? " folder" : " file ");
        if (S_ISREG(st.st_mode)) {
          // Read whole at once: a character at a time takes minutes for a sanitizer build's programs.
          std::ifstream in(it->path(), std::ios::binary);
          std::ostringstream read;
          read << in.rdbuf();
          const std::string bytes = std::move(read).str();
          line += std::to_string(bytes.size()) + " bytes, hash " +
                  std::to_string(std::hash<std::string>{}(bytes));
        }
        items[fs::relative(it->path(), root_).string()] = line;
      }
    }
    std::string text;
    for (const auto& [path, line] : items) text += path + ": " + line + "\n";
    return text + "entry:\n" + entry_values();
  }

  // The log of a failed run says what happened; clean runs write none (nor the folder that held
  // only it).
  void forget_failed_runs_log() const {
    fs::remove_all(root_ / "machine/setup/logs");
    ::rmdir((root_ / "machine/setup").c_str());
  }

  // After an uninstall was killed: the entry, while it is there, starts a program that finishes
  // the uninstall; without it the uninstall is done. Either way the folder the killed worker
  // unpacked into goes: it is found in root's private folder, which other tests' runs use too.
  void finish_killed_uninstall() {
    finish_killed_run([&] {
      if (entry_values().find("UninstallString=") != std::string::npos) {
        EXPECT_EQ(uninstall_from_entry(), 0) << log();
      }
    });
  }
  // Calls `next_run` after a worker was killed: the folder it unpacked into goes.
  static void finish_killed_run(const std::function<void()>& next_run) {
    const auto left = abandoned_run_folders("/var/lib/tessaline/tmp");
    next_run();
    for (const auto& folder : left) EXPECT_TRUE(gone_within(folder, std::chrono::seconds(60))) << folder;
  }

  // Keeps what the runs wrote as `name`, or puts it back ("": nothing written yet).
  void save(const std::string& name) const {
    fs::create_directories(root_ / "saved" / name);
    for (const char* top : {"opt", "menu", "machine"})
      if (fs::exists(root_ / top))
        fs::copy(root_ / top, root_ / "saved" / name / top,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  void restore(const std::string& name) const {
    for (const char* top : {"opt", "menu", "machine"}) {
      fs::remove_all(root_ / top);
      if (!name.empty() && fs::exists(root_ / "saved" / name / top))
        fs::copy(root_ / "saved" / name / top, root_ / top,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    fs::create_directories(root_ / "machine");
  }
};

}  // namespace

TEST_P(MachineKilledRun, TheNextRunsFindTheMachineAsACleanRunLeavesIt) {
  if (under_sanitizer && (GetParam().run != machine_run::install || GetParam().step != 1))
    GTEST_SKIP() << "taken by the plain build";
  // Under a sanitizer the first part takes the few points taken there.
  if (under_sanitizer && GetParam().part > 0) GTEST_SKIP() << "taken by the first part";
  // What clean runs leave: each build installed on its own, and an install uninstalled.
  std::map<std::string, std::string> clean;
  for (const char* build : {"19", "18", "17"}) {
    restore("");
    ASSERT_EQ(setup(build), 0) << build << "\n" << log();
    clean[build] = machine_state();
    ASSERT_NE(clean[build].find("QVX Setup Prop: VERSION"), std::string::npos) << build;
  }
  save("17");
  ASSERT_EQ(uninstall_from_entry(), 0) << log();
  clean["uninstalled"] = machine_state();

  const machine_kill_case& c = GetParam();
  const char* const whom = c.end == ended_by::worker_killed      ? ""
                           : c.end == ended_by::user_side_killed ? ":user"
                           : c.end == ended_by::interrupt        ? ":interrupt"
                                                                 : ":terminate";
  const char* const same = c.run == machine_run::upgrade ? "18" : "17";
  const char* const newer = c.run == machine_run::upgrade ? "19" : "18";
  const long step = c.step * sanitizer_stride, parts = under_sanitizer ? 1 : c.parts;
  each_kill_point(1 + c.part * step, step * parts, [&](long point) {
    fs::remove(root_ / "setup.log");
    restore(c.run == machine_run::install ? "" : "17");
    const std::string kill_at = std::to_string(point) + whom;
    const int code = c.run == machine_run::install   ? setup("17", kill_at)
                     : c.run == machine_run::upgrade ? setup("18", kill_at)
                                                     : uninstall_from_entry(kill_at);
    if (code == 0) return false;
    // A run whose user side went away writes no log: nobody is left to read it, and an uninstall
    // it finished leaves no folder of setup's behind.
    if (c.end == ended_by::user_side_killed) {
      EXPECT_FALSE(fs::exists(root_ / "machine/setup/logs"));
    } else {
      forget_failed_runs_log();
    }
    // A worker whose user side went away, or that was told to stop, has rolled back at once.
    if (c.end != ended_by::worker_killed) {
      EXPECT_FALSE(fs::exists(root_ / "machine/setup/{0C6A1E53-7D8B-4B53-A0D4-2F3A9C1E8B11}.journal"));
      EXPECT_FALSE(fs::exists(root_ / "machine/setup/{0C6A1E53-7D8B-4B53-A0D4-2F3A9C1E8B11}.backup"));
    }
    if (c.run == machine_run::uninstall && c.entry_first) {
      finish_killed_uninstall();
      EXPECT_EQ(machine_state(), clean["uninstalled"]);
    }
    if (c.run == machine_run::uninstall && !c.entry_first)
      finish_killed_run([&] { EXPECT_EQ(setup(same), 0) << log(); });
    else
      EXPECT_EQ(setup(same), 0) << log();
    EXPECT_EQ(machine_state(), clean[same]);
    EXPECT_EQ(setup(newer), 0) << log();
    EXPECT_EQ(machine_state(), clean[newer]);
    return true;
  });
}

INSTANTIATE_TEST_SUITE_P(
    EachPoint, MachineKilledRun,
    ::testing::ValuesIn(in_parts({
        {"InstallWorkerKilled", machine_run::install, ended_by::worker_killed, 1, true, 4},
        {"InstallUserSideKilled", machine_run::install, ended_by::user_side_killed, 1, true, 4},
        {"InstallInterrupted", machine_run::install, ended_by::interrupt, 4},
        {"InstallTerminated", machine_run::install, ended_by::terminate, 4},
        {"UpgradeWorkerKilled", machine_run::upgrade, ended_by::worker_killed, 1, true, 4},
        {"UpgradeUserSideKilled", machine_run::upgrade, ended_by::user_side_killed, 1, true, 4},
        {"UninstallWorkerKilled", machine_run::uninstall, ended_by::worker_killed, 1, true, 2},
        {"UninstallUserSideKilled", machine_run::uninstall, ended_by::user_side_killed, 1, true, 2},
        {"UninstallWorkerKilledThenThePackage", machine_run::uninstall, ended_by::worker_killed, 1, false, 2},
    })),
    [](const auto& info) { return case_name(info.param); });

// setup-tessaline installed for all users; its uninstall, started by the user from the entry and
// its worker killed at each point, is finished by what the user then has, and leaves the machine
// as a clean uninstall does, the runtime folders too.
TEST_F(MachineKilledRun, ATessalineUninstallKilledAtAnyPointIsFinishedAsACleanOneEnds) {
  product_ = "Tessaline";
  product_id_ = tessaline_app_id();
  ASSERT_FALSE(product_id_.empty());
  ASSERT_EQ(install_tessaline(TESS_SETUP_TESSALINE), 0) << log();
  ASSERT_TRUE(fs::exists(root_ / "opt/Tessaline/zentrad")) << log();
  save("installed");
  ASSERT_EQ(uninstall_from_entry(), 0) << log();
  const std::string clean = machine_state(), clean_runtime = listing(run_);
  ASSERT_EQ(clean.find("Tessaline"), std::string::npos) << clean;

  each_kill_point(sanitizer_stride, [&](long point) {
    fs::remove(root_ / "setup.log");
    restore("installed");
    if (uninstall_from_entry(std::to_string(point)) == 0) return false;
    forget_failed_runs_log();
    finish_killed_uninstall();
    EXPECT_EQ(machine_state(), clean);
    EXPECT_EQ(listing(run_), clean_runtime);
    return true;
  });
}

namespace {

// What a copy of the product that root runs from `folder` holds while it runs: the running mutex,
// and that name for its folder, both open to every user (the folder is root's).
class running_copy {
 public:
  explicit running_copy(const fs::path& folder) {
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES everyone{sizeof everyone, &descriptor, FALSE};
    const std::u16string name = u"Global\\QVXSoftware_VUVURIZO_Running_Mutex";
    for (const std::u16string& n : {name, tess::folder_mutex_name(name, folder)})
      held_.push_back(CreateMutexExW(&everyone, n.c_str(), 0, SYNCHRONIZE));
  }
  ~running_copy() {
    for (HANDLE h : held_)
      if (h) CloseHandle(h);
  }
  running_copy(const running_copy&) = delete;
  running_copy& operator=(const running_copy&) = delete;
  bool running() const { return held_.size() == 2 && held_[0] && held_[1]; }

 private:
  std::vector<HANDLE> held_;
};

}  // namespace

// setup-tessaline installed for all users while root runs a copy of Tessaline from another folder,
// and uninstalled while a copy runs from the installation: only the second run waits for its copy.
// The runs see no copy that holds its mutexes outside the test's folder.
TEST_F(MachineKilledRun, ATessalineMachineRunWaitsOnlyForACopyRunningFromTheInstallationItChanges) {
  product_ = "Tessaline";
  product_id_ = tessaline_app_id();
  ASSERT_FALSE(product_id_.empty());
  // Root's copies hold their mutexes where this test's runs look for them.
  tess::set_mutex_folders_for_testing((root_ / "shm").c_str(), (root_ / "root-mutexes").c_str());
  const fs::path installation = root_ / "opt/Tessaline", elsewhere = root_ / "scratch";
  fs::create_directories(elsewhere);
  const auto install = [&] {
    return run_as_nobody(TESS_SETUP_TESSALINE,
                         {"-machine", "--prop", "INSTALLDIR=" + installation.string() + "/", "--prop",
                          "STARTMENU=" + (root_ / "menu/Tessaline/").string()});
  };
  {
    const running_copy other(elsewhere);
    ASSERT_TRUE(other.running());
    EXPECT_EQ(install(), 0) << log();
    EXPECT_TRUE(fs::exists(installation / "zentrad")) << log();
    EXPECT_EQ(uninstall_from_entry(), 0) << log();
    EXPECT_FALSE(fs::exists(installation / "zentrad")) << log();
  }
  ASSERT_EQ(install(), 0) << log();
  {
    const running_copy installed(installation);
    ASSERT_TRUE(installed.running());
    fs::remove(root_ / "setup.log");
    EXPECT_EQ(uninstall_from_entry(), 4) << log();
    EXPECT_NE(log().find("The application Tessaline is currently running."), std::string::npos) << log();
    EXPECT_TRUE(fs::exists(installation / "zentrad"));
  }
  // A copy whose mutexes are in the machine's own folder, where none of the test's runs looks,
  // the worker's neither.
  tess::set_mutex_folders_for_testing(nullptr, (root_ / "root-mutexes").c_str());
  const std::string machine_file =
      "/dev/shm/tessaline-mutex." +
      tess::utf16_to_utf8(tess::folder_mutex_name(u"QVXSoftware_VUVURIZO_Running_Mutex", installation));
  {
    const running_copy outside(installation);
    ASSERT_TRUE(outside.running());
    EXPECT_EQ(uninstall_from_entry(), 0) << log();
  }
  ::unlink(machine_file.c_str());  // files of that folder stay; this name is the test's alone
  EXPECT_FALSE(fs::exists(installation / "zentrad")) << log();
  tess::set_mutex_folders_for_testing(nullptr, nullptr);
}

// The same uninstall killed at each point, followed by setup-tessaline and then by a newer build
// of its package: each installs whole, as on a machine where the product was never installed.
TEST_F(MachineKilledRun, ATessalineUninstallKilledAtAnyPointGivesWayToTheSameAndANewerPackage) {
  product_ = "Tessaline";
  product_id_ = tessaline_app_id();
  ASSERT_FALSE(product_id_.empty());
  const fs::path newer = root_ / "tessaline-newer";
  newer_build_of(fs::path(TESS_PRODUCT_CONFIG).parent_path(), newer);
  const auto install_newer = [&] {
    return install_tessaline(TESS_SETUP_PROGRAM, {"--source", newer.string()});
  };
  ASSERT_EQ(install_newer(), 0) << log();
  const std::string clean_newer = machine_state();
  restore("");
  ASSERT_EQ(install_tessaline(TESS_SETUP_TESSALINE), 0) << log();
  const std::string clean = machine_state();
  save("installed");

  each_kill_point(sanitizer_stride, [&](long point) {
    fs::remove(root_ / "setup.log");
    restore("installed");
    if (uninstall_from_entry(std::to_string(point)) == 0) return false;
    forget_failed_runs_log();
    finish_killed_run([&] { EXPECT_EQ(install_tessaline(TESS_SETUP_TESSALINE), 0) << log(); });
    EXPECT_EQ(machine_state(), clean);
    EXPECT_EQ(install_newer(), 0) << log();
    EXPECT_EQ(machine_state(), clean_newer);
    return true;
  });
}
