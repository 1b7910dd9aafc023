// The fixture of the per-machine runs' tests: a folder only root may write with a home of uid
// 65534, root's own home and a machine root, the test's copy of the elevator made setuid root,
// and setup run as a user (or root) with the environment of that user's session.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/tests/other_user_fixture.hpp"
#include "platform/registry/hive_location.hpp"
#include "platform/registry/registry.hpp"
#include "setup/engine/uninstall_entry.hpp"

namespace elevated_setup_tests {

namespace fs = std::filesystem;

inline constexpr uid_t nobody = 65534;

// Whether no one but root may write `folder` and the folders above it.
inline bool only_root_writes(const fs::path& folder) {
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
    // The machine-wide mutexes of every run, the worker's too: none of another process is seen.
    fs::create_directories(root_ / "shm");
    fs::permissions(root_ / "shm", fs::perms(01777));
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
        "TESS_GLOBAL_MUTEX_FOLDER=" + (root_ / "shm").string(),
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

// Every file and folder below `folder` that `uid` does not own.
inline std::vector<std::string> not_owned_by(const fs::path& folder, uid_t uid) {
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && st.st_uid != uid) found.push_back(it->path().string());
  }
  return found;
}

}  // namespace elevated_setup_tests
