// A per-machine run started by a user without root: the interactive setup, as uid 65534,
// starts its worker through the test elevator (setuid root), which installs and removes the
// product while the wizard shows its progress; an elevator that fails installs nothing.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;

class ElevatedSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat st;
    if (::geteuid() != 0 || ::stat(TESS_TEST_ELEVATOR, &st) != 0 || st.st_uid != 0 || !(st.st_mode & S_ISUID))
      GTEST_SKIP() << "needs root and the setuid test elevator";
    // The worker installs only below folders that no one but root may write.
    for (fs::path p = fs::path(TESS_TEST_OUTPUT_DIR); !p.empty(); p = p.parent_path()) {
      if (::stat(p.c_str(), &st) == 0 && (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0))
        GTEST_SKIP() << "the build tree lies below " << p << ", which others may write";
      if (p == p.root_path()) break;
    }
    // Below the build tree: per-machine targets need folders only root may write.
    std::string templ = std::string(TESS_TEST_OUTPUT_DIR) + "/elevated-XXXXXX";
    root_ = ::mkdtemp(templ.data());
    fs::permissions(root_, fs::perms(0755));
    // Socket paths must stay short: the runtime root is a folder of /tmp.
    std::string run_templ = (fs::temp_directory_path() / "tess-run-XXXXXX").string();
    run_ = ::mkdtemp(run_templ.data());
    fs::permissions(run_, fs::perms(0755));
    fs::create_directories(root_ / "home");
    fs::create_directories(run_ / "65534");
    fs::create_directories(root_ / "machine");
    fs::permissions(root_ / "machine", fs::perms(0755));
    for (const fs::path& d : {root_ / "home", run_ / "65534"}) {
      ASSERT_EQ(::chown(d.c_str(), nobody, nobody), 0);
      fs::permissions(d, fs::perms(0700));
    }
    fs::copy(fs::path(TESS_SOURCE_DIR) / "setup/host/tests/package", root_ / "pkg");
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
    if (!run_.empty()) fs::remove_all(run_, ec);
  }

  // Runs setup as uid 65534 with `args`; returns its exit code. Its output goes to the log.
  int run_as_nobody(const std::vector<std::string>& args, const std::string& elevator = TESS_TEST_ELEVATOR) {
    const fs::path home = root_ / "home";
    std::vector<std::string> env = {
        "HOME=" + home.string(),
        "XDG_CONFIG_HOME=" + (home / ".config").string(),
        "XDG_DATA_HOME=" + (home / ".local/share").string(),
        "XDG_STATE_HOME=" + (home / ".local/state").string(),
        "XDG_RUNTIME_DIR=" + (run_ / "65534").string(),
        "TESS_SETUP_RUNTIME_ROOT=" + run_.string(),
        "TESSALINE_MACHINE_ROOT=" + (root_ / "machine").string(),
        "TESS_SESSION_HOOK=record:" + (home / "session.txt").string(),
        "TESS_DISPLAY=headless",
        "TESS_SETUP_ELEVATOR=" + elevator,
        "QVX-ONDRELLE3-ISCOPY=YES",
        "PATH=/usr/bin:/bin",
    };
    // A sanitizer build's options (its suppressions) reach the programs the test starts.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    std::vector<std::string> argv = {TESS_SETUP_PROGRAM, "--allow-parallel",
                                     "-machine",         "--yes",
                                     "--source",         (root_ / "pkg").string(),
                                     "--prop",           "INSTALLDIR=" + (root_ / "opt/Sample/").string(),
                                     "--prop",           "STARTMENU=" + (root_ / "menu/Sample/").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp, envp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string log = (root_ / "setup.log").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(out, 1);
      ::dup2(out, 2);
      if (::chdir("/") != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
        ::_exit(120);
      ::execve(argp[0], argp.data(), envp.data());
      ::_exit(121);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string log() const {
    std::ifstream in(root_ / "setup.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path root_, run_;
};

}  // namespace

TEST_F(ElevatedSetup, AUserInstallsAndRemovesAMachineProductThroughTheWorker) {
  EXPECT_EQ(run_as_nobody({}), 0) << log();
  const fs::path installed = root_ / "opt/Sample";
  ASSERT_TRUE(fs::exists(installed)) << log();
  struct stat st;
  ASSERT_EQ(::stat(installed.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);  // written by root
  EXPECT_FALSE(fs::is_empty(installed));

  EXPECT_EQ(run_as_nobody({"-uninstall"}), 0) << log();
  EXPECT_FALSE(fs::exists(installed) && !fs::is_empty(installed)) << log();
}

TEST_F(ElevatedSetup, AFailingElevatorInstallsNothing) {
  const fs::path elevator = root_ / "refusing-elevator";
  std::ofstream(elevator) << "#!/bin/sh\nexit 126\n";
  fs::permissions(elevator, fs::perms(0755));
  EXPECT_EQ(run_as_nobody({}, elevator.string()), 0) << log();
  EXPECT_FALSE(fs::exists(root_ / "opt/Sample"));
}
