// Setup runs killed at each point where their state is on disk: the next run of the same package,
// of a newer one, or of the uninstall entry's command line finds the machine as a clean run
// leaves it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>

#include "setup/engine/tests/package_fixture.hpp"

namespace fs = std::filesystem;

namespace {

enum class killed { install, upgrade, uninstall };

// A killed run and what follows it: the same package, then a newer one (both "" when the entry's
// uninstall runs instead); each must leave what its clean run leaves.
struct kill_case {
  const char* name;
  killed run;
  const char* same;
  const char* newer;
};

void PrintTo(const kill_case& c, std::ostream* out) { *out << c.name; }

class KilledRun : public package_fixture, public ::testing::WithParamInterface<kill_case> {
 protected:
  void SetUp() override {
    package_fixture::SetUp();
    set_program_environment("headless");
    std::ifstream in(TESS_SOURCE_DIR "/setup/host/tests/package/config.ini");
    const std::string config((std::istreambuf_iterator<char>(in)), {});
    // The sample package as builds 17, 18 and 19 of one version.
    for (const char* build : {"17", "18", "19"}) {
      const fs::path folder = root_ / (std::string("pkg") + build);
      fs::copy(TESS_SOURCE_DIR "/setup/host/tests/package", folder, fs::copy_options::recursive);
      std::string text = config;
      text.replace(text.find("BUILD=17"), 8, std::string("BUILD=") + build);
      std::ofstream(folder / "config.ini", std::ios::trunc) << text;
    }
  }

  static int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

  // Runs the setup program (its first instance, which waits for its working copy) silently with
  // the package of `build`; `kill_at` ends the working copy at that point of its run.
  int setup(const char* build, long kill_at = 0, const char* mode = "-silent") const {
    std::string command;
    if (kill_at > 0) command = "TESS_SETUP_KILL_AT=" + std::to_string(kill_at) + " ";
    command += "'" TESS_SETUP_PROGRAM "' " + std::string(mode) + " --source '" +
               (root_ / (std::string("pkg") + build)).string() + "' 2>/dev/null";
    return exit_code(std::system(command.c_str()));
  }

  // Runs the entry's QuietUninstallString as the system's list of programs does.
  int uninstall_from_entry(long kill_at = 0) const {
    const std::string entry = entry_values();
    const auto at = entry.find("QuietUninstallString=");
    if (at == std::string::npos) return -1;
    const auto begin = at + 21;
    std::string command = entry.substr(begin, entry.find('\n', begin) - begin);
    if (kill_at > 0) command = "TESS_SETUP_KILL_AT=" + std::to_string(kill_at) + " " + command;
    return exit_code(std::system((command + " 2>/dev/null").c_str()));
  }

  std::string entry_values() const {
    FILE* pipe = ::popen(
        ("'" TESS_SETUPHOST_PROGRAM "' entry '" + std::string(app_id) + "' 2>/dev/null").c_str(), "r");
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
  }

  // Every file and folder setup keeps for the user (the installed files, the menu entry, setup's
  // records and journals) with its mode, size and a hash of its bytes, and the uninstall entry; this test's
  // own folder is written as "<root>".
  std::string machine_state() const {
    std::map<std::string, std::string> items;
    for (const char* top : {"data", "state"}) {
      for (auto it = fs::recursive_directory_iterator(root_ / top); it != fs::recursive_directory_iterator();
           ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string line = std::to_string(st.st_mode & 07777) + (S_ISDIR(st.st_mode) ? " folder" : " file ");
        if (S_ISREG(st.st_mode)) {
          std::ifstream in(it->path(), std::ios::binary);
          const std::string bytes = without_root(std::string((std::istreambuf_iterator<char>(in)), {}));
          line += std::to_string(bytes.size()) + " bytes, hash " +
                  std::to_string(std::hash<std::string>{}(bytes));
        }
        items[fs::relative(it->path(), root_).string()] = line;
      }
    }
    std::string text;
    for (const auto& [path, line] : items) text += path + ": " + line + "\n";
    return without_root(text + "entry:\n" + entry_values());
  }

  std::string without_root(std::string text) const {
    for (std::size_t at; (at = text.find(root_.string())) != std::string::npos;)
      text.replace(at, root_.string().size(), "<root>");
    return text;
  }
};

}  // namespace

TEST_F(KilledRun, AnUnattendedWizardRollsBackAnInstallKilledAfterItsEntryWasWritten) {
  ASSERT_EQ(setup("17"), 0);
  const std::string clean = machine_state();
  TearDown();
  // The first point where the killed install has written its entry.
  for (long point = 1;; ++point) {
    SetUp();
    ASSERT_EQ(setup("17", point), 128 + SIGKILL) << "the install ended before its entry was written";
    if (entry_values().find("QuietUninstallString=") != std::string::npos) break;
    TearDown();
  }
  EXPECT_EQ(setup("17", 0, "--yes"), 0);
  EXPECT_EQ(machine_state(), clean);
}

TEST_P(KilledRun, TheNextRunFindsTheMachineAsACleanRunLeavesIt) {
  // What clean runs leave: each build installed on its own, and an install uninstalled.
  std::map<std::string, std::string> clean;
  for (const char* build : {"17", "18", "19"}) {
    ASSERT_EQ(setup(build), 0) << build;
    clean[build] = machine_state();
    ASSERT_NE(clean[build].find("QVX Setup Prop: VERSION"), std::string::npos) << build;
    TearDown();
    SetUp();
  }
  ASSERT_EQ(setup("17"), 0);
  ASSERT_EQ(uninstall_from_entry(), 0);
  clean["uninstalled"] = machine_state();
  ASSERT_EQ(clean["uninstalled"].find("qvx-software"), std::string::npos) << clean["uninstalled"];
  TearDown();

  const kill_case& c = GetParam();
  for (long point = 1;; ++point) {
    SCOPED_TRACE("killed at point " + std::to_string(point));
    SetUp();
    if (c.run != killed::install) {
      ASSERT_EQ(setup("17"), 0);
    }
    const int code = c.run == killed::install   ? setup("17", point)
                     : c.run == killed::upgrade ? setup("18", point)
                                                : uninstall_from_entry(point);
    if (code != 128 + SIGKILL) {
      // The run ended before the point: every point of it was taken.
      EXPECT_EQ(code, 0);
      EXPECT_GT(point, 3);
      return;  // TearDown follows
    }
    if (*c.same) {
      EXPECT_EQ(setup(c.same), 0);
      EXPECT_EQ(machine_state(), clean[c.same]);
      EXPECT_EQ(setup(c.newer), 0);
      EXPECT_EQ(machine_state(), clean[c.newer]);
    } else {
      // The entry, while it is there, starts a program that finishes the uninstall.
      if (entry_values().find("QuietUninstallString=") != std::string::npos) {
        EXPECT_EQ(uninstall_from_entry(), 0);
        EXPECT_EQ(machine_state(), clean["uninstalled"]);
      }
      EXPECT_EQ(setup("17"), 0);
      EXPECT_EQ(machine_state(), clean["17"]);
    }
    if (HasFailure()) return;
    TearDown();
  }
}

INSTANTIATE_TEST_SUITE_P(EachStep, KilledRun,
                         ::testing::Values(kill_case{"Install", killed::install, "17", "18"},
                                           kill_case{"Upgrade", killed::upgrade, "18", "19"},
                                           kill_case{"UninstallThenThePackages", killed::uninstall, "17",
                                                     "18"},
                                           kill_case{"UninstallThenTheEntry", killed::uninstall, "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });
