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
#include <string>
#include <vector>

#include "platform/base/tests/other_user_fixture.hpp"
#include "platform/registry/hive_location.hpp"
#include "platform/registry/registry.hpp"
#include "setup/app/tests/command_output_fixture.hpp"
#include "setup/app/tests/kill_points.hpp"
#include "setup/engine/uninstall_entry.hpp"

namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;

// Whether no one but root may write `folder` and the folders above it.
bool only_root_writes(const fs::path& folder) {
  struct stat st;
  for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
    if (::stat(p.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      return false;
    if (p == p.root_path()) break;
  }
  return true;
}

class ElevatedSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      // CI runs as root: there these tests must run.
      if (std::getenv("TESS_REQUIRE_MACHINE_TESTS") != nullptr) FAIL() << "the per-machine tests need root";
      GTEST_SKIP() << "needs root to give the test elevator its rights";
    }
    // The worker installs only below folders that no one but root may write: the build tree's,
    // or else /var/lib's, as a clone where others may write (below /tmp) has none.
    fs::path parent;
    for (const fs::path& candidate : {fs::path(TESS_TEST_OUTPUT_DIR), fs::path("/var/lib")})
      if (only_root_writes(candidate)) {
        parent = candidate;
        break;
      }
    ASSERT_FALSE(parent.empty()) << "no folder that only root may write";
    std::string templ = (parent / "tess-elevated-XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
    fs::permissions(root_, fs::perms(0755));
    // Socket paths must stay short: the runtime root is a folder of /tmp.
    std::string run_templ = (fs::temp_directory_path() / "tess-run-XXXXXX").string();
    run_ = ::mkdtemp(run_templ.data());
    fs::permissions(run_, fs::perms(0755));
    fs::create_directories(root_ / "home");
    fs::create_directories(run_ / "65534");
    user_runtime_ = run_ / "65534";
    fs::create_directories(root_ / "machine");
    fs::permissions(root_ / "machine", fs::perms(0755));
    // Root's own home, where its runs keep their locks and its registry.
    fs::create_directories(root_ / "root-home");
    fs::permissions(root_ / "root-home", fs::perms(0700));
    // The elevator of this test: setuid root in a folder only the test's user may enter.
    fs::create_directories(root_ / "elevator");
    for (const fs::path& d : {root_ / "home", run_ / "65534", root_ / "elevator"}) {
      ASSERT_EQ(::chown(d.c_str(), nobody, nobody), 0);
      fs::permissions(d, fs::perms(0700));
    }
    elevator_ = root_ / "elevator" / "setup_test_elevator";
    fs::copy_file(TESS_TEST_ELEVATOR, elevator_);
    ASSERT_EQ(::chmod(elevator_.c_str(), 04755), 0);
    fs::copy(fs::path(TESS_SOURCE_DIR) / "setup/host/tests/package", root_ / "pkg");
    // Children that outlive their parent (the working copy of a first instance) come to us.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
  void TearDown() override {
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
    if (!run_.empty()) fs::remove_all(run_, ec);
  }

  // Starts `argv` as `uid` with `env` in a process group of its own, whose id it returns. The
  // output goes to the log.
  pid_t start_as(uid_t uid, std::vector<std::string> argv, std::vector<std::string> env) {
    // A sanitizer build's options (its suppressions) reach the programs the test starts.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    std::vector<char*> argp, envp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string log = (root_ / "setup.log").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);  // a group of its own, which a run may signal as a terminal would
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(out, 1);
      ::dup2(out, 2);
      if (::chdir("/") != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
        ::_exit(120);
      ::execve(argp[0], argp.data(), envp.data());
      ::_exit(121);
    }
    ::setpgid(pid, pid);  // before any wait for the group
    return pid;
  }

  // Waits for the group `group` started and every process of it, those that outlived their parent
  // too: the exit code of its first process.
  static int wait_for_group(pid_t group) {
    int code = -1;
    for (;;) {
      int status = 0;
      const pid_t ended = ::waitpid(-group, &status, 0);
      if (ended < 0 && errno == EINTR) continue;
      if (ended < 0) break;
      if (ended == group) code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return code;
  }

  // Runs `argv` as `uid` with `env` and waits for it and every process it leaves behind; its
  // exit code.
  int run_as(uid_t uid, std::vector<std::string> argv, std::vector<std::string> env) {
    return wait_for_group(start_as(uid, std::move(argv), std::move(env)));
  }

  // A local user: its id, home and runtime folder.
  struct local_user {
    uid_t uid;
    fs::path home, runtime;
  };
  local_user nobody_user() const { return {nobody, root_ / "home", user_runtime_}; }
  // A second user without administrator's rights, with a home and runtime folder of its own.
  local_user second_user() const {
    const uid_t uid = tess::testing::free_uid();
    const local_user user{uid, root_ / "home-b", run_ / std::to_string(uid)};
    for (const fs::path& d : {user.home, user.runtime}) {
      fs::create_directories(d);
      if (::chown(d.c_str(), uid, uid) != 0) ADD_FAILURE() << d;
      fs::permissions(d, fs::perms(0700));
    }
    return user;
  }

  // What a session of `user` gives setup's `program` with `args` on its command line, as that user's
  // session would.
  std::vector<std::string> setup_argv(const std::string& program,
                                      const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {program, "--allow-parallel", "--yes"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  std::vector<std::string> session_environment(const local_user& user, const std::string& elevator = {},
                                               const std::string& kill_at = {}) const {
    return {
        "TESS_SETUP_KILL_AT=" + kill_at,
        "HOME=" + user.home.string(),
        "XDG_CONFIG_HOME=" + (user.home / ".config").string(),
        "XDG_DATA_HOME=" + (user.home / ".local/share").string(),
        "XDG_STATE_HOME=" + (user.home / ".local/state").string(),
        "XDG_RUNTIME_DIR=" + user.runtime.string(),
        "TESS_SETUP_RUNTIME_ROOT=" + run_.string(),
        "TESSALINE_MACHINE_ROOT=" + (root_ / "machine").string(),
        "TESS_SESSION_HOOK=record:" + (user.home / "session.txt").string(),
        "TESS_DISPLAY=headless",
        "TESS_SETUP_ELEVATOR=" + (elevator.empty() ? elevator_.string() : elevator),
        "TESS_ROOT_HOME=" + (root_ / "root-home").string(),
        "PATH=/usr/bin:/bin",
    };
  }

  // Runs setup's `program` as uid 65534 with `args`, as a user's session would: its exit code.
  int run_as_nobody(const std::string& program, const std::vector<std::string>& args,
                    const std::string& elevator = {}, const std::string& kill_at = {}) {
    return run_as(nobody, setup_argv(program, args), session_environment(nobody_user(), elevator, kill_at));
  }

  // The working copy of the build's setup installs the sample package per machine.
  int install_as_nobody(const std::string& elevator = {}, const fs::path& folder = {}) {
    return run_as_nobody(TESS_SETUP_PROGRAM,
                         {"-machine", "--source", (root_ / "pkg").string(), "--prop",
                          "INSTALLDIR=" + (folder.empty() ? root_ / "opt/Sample/" : folder).string(),
                          "--prop", "STARTMENU=" + (root_ / "menu/Sample/").string()},
                         elevator);
  }

  std::string entry_value(const std::string& name) {
    tess::registry::set_machine_root(root_ / "machine");
    for (const auto& [n, v] :
         setup::read_uninstall_entry(HKEY_LOCAL_MACHINE, u"{0C6A1E53-7D8B-4B53-A0D4-2F3A9C1E8B11}"))
      if (n == name) return v;
    return "<none>";
  }

  std::string log() const {
    std::ifstream in(root_ / "setup.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // A stand-in elevator that runs `script`.
  std::string script_elevator(const std::string& name, const std::string& script) const {
    const fs::path elevator = root_ / name;
    std::ofstream(elevator) << "#!/bin/sh\n" << script << "\n";
    fs::permissions(elevator, fs::perms(0755));
    return elevator.string();
  }

  fs::path root_, run_, elevator_;
  fs::path user_runtime_;  // the user's $XDG_RUNTIME_DIR
};

}  // namespace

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

namespace {

// Every file and folder below `folder` that `uid` does not own.
std::vector<std::string> not_owned_by(const fs::path& folder, uid_t uid) {
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && st.st_uid != uid) found.push_back(it->path().string());
  }
  return found;
}

}  // namespace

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
  fs::remove(root_ / "setup.log");
  EXPECT_EQ(run_as_nobody(TESS_SETUP_PROGRAM, {"--source", (root_ / "pkg").string()}), 4) << log();
  EXPECT_EQ(
      log(),
      "Setup Error: Another Setup is changing Sample for all users now. Try again when it has ended.\n");
  ::kill(-uninstall, SIGCONT);
  EXPECT_EQ(wait_for_group(uninstall), 0) << log();
  EXPECT_FALSE(fs::exists(root_ / "opt/Sample/sample")) << log();
}

TEST_F(ElevatedSetup, RootGivenAUsersFoldersKeepsItsOwnFilesElsewhereAndTheUsersSetupsGoOn) {
  const local_user user = nobody_user();
  // Runs that take setup's own lock, in a shared folder of this test's.
  fs::create_directories(root_ / "shm");
  fs::permissions(root_ / "shm", fs::perms(01777));
  const auto setup_as = [&](uid_t uid, const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), {program, "--yes"});
    std::vector<std::string> env = session_environment(user);
    env.push_back("TESS_GLOBAL_MUTEX_FOLDER=" + (root_ / "shm").string());
    return run_as(uid, args, env);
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
};

void PrintTo(const machine_kill_case& c, std::ostream* out) { *out << c.name; }

// Under a sanitizer every run is many times slower: there an install killed on either side alone, at
// every eighth point, so that the program stays within its time (the plain build takes every case).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool under_sanitizer = true;
constexpr long sanitizer_stride = 8;
#else
constexpr bool under_sanitizer = false;
constexpr long sanitizer_stride = 1;
#endif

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
          std::ifstream in(it->path(), std::ios::binary);
          const std::string bytes((std::istreambuf_iterator<char>(in)), {});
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
  each_kill_point(c.step * sanitizer_stride, [&](long point) {
    fs::remove(root_ / "setup.log");
    restore(c.run == machine_run::install ? "" : "17");
    const std::string kill_at = std::to_string(point) + whom;
    const int code = c.run == machine_run::install   ? setup("17", kill_at)
                     : c.run == machine_run::upgrade ? setup("18", kill_at)
                                                     : uninstall_from_entry(kill_at);
    if (code == 0) return false;
    // A run whose user side went away writes no log: nobody is left to read it.
    if (c.end == ended_by::user_side_killed) {
      EXPECT_FALSE(fs::exists(root_ / "machine/setup/logs"));
    }
    forget_failed_runs_log();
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
    ::testing::Values(
        machine_kill_case{"InstallWorkerKilled", machine_run::install, ended_by::worker_killed},
        machine_kill_case{"InstallUserSideKilled", machine_run::install, ended_by::user_side_killed},
        machine_kill_case{"InstallInterrupted", machine_run::install, ended_by::interrupt, 4},
        machine_kill_case{"InstallTerminated", machine_run::install, ended_by::terminate, 4},
        machine_kill_case{"UpgradeWorkerKilled", machine_run::upgrade, ended_by::worker_killed},
        machine_kill_case{"UpgradeUserSideKilled", machine_run::upgrade, ended_by::user_side_killed},
        machine_kill_case{"UninstallWorkerKilled", machine_run::uninstall, ended_by::worker_killed},
        machine_kill_case{"UninstallUserSideKilled", machine_run::uninstall, ended_by::user_side_killed},
        machine_kill_case{"UninstallWorkerKilledThenThePackage", machine_run::uninstall,
                          ended_by::worker_killed, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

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
