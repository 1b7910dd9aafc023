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
#include <set>
#include <string>

#include "setup/app/tests/command_output_fixture.hpp"
#include "setup/app/tests/kill_points.hpp"
#include "setup/engine/tests/package_fixture.hpp"

namespace fs = std::filesystem;

namespace {

enum class killed { install, upgrade, uninstall };

// A killed run and the builds of the package that run after it: the same one, then a newer one.
// After a killed uninstall the entry's command line runs first, while the entry is there, unless
// the package comes first.
struct kill_case {
  const char* name;
  killed run;
  const char* same;
  const char* newer;
  bool entry_first = true;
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

  // The folders setup writes: installed files, records, registry hives, locks and run folders.
  static constexpr const char* written_folders[] = {"config", "data", "state", "machine", "runtime"};

  // Keeps what setup wrote under `name`, to be put back by `restore`.
  void save(const std::string& name) const {
    fs::create_directories(root_ / "saved" / name);
    for (const char* folder : written_folders)
      if (fs::exists(root_ / folder))
        fs::copy(root_ / folder, root_ / "saved" / name / folder, fs::copy_options::recursive);
  }
  // Puts back what `save` kept ("" for nothing written yet).
  void restore(const std::string& name) const {
    for (const char* folder : written_folders) {
      fs::remove_all(root_ / folder);
      if (!name.empty() && fs::exists(root_ / "saved" / name / folder))
        fs::copy(root_ / "saved" / name / folder, root_ / folder, fs::copy_options::recursive);
      else
        fs::create_directory(root_ / folder);
    }
    // The runtime folder counts only as the user's own with mode 0700; another would send the
    // run's locks to a folder that other tests share.
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }

  static int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

  // Runs a working copy of setup silently with the package of `build` (`mode`: how it runs);
  // `kill_at` ends it at that point of its run.
  int setup(const char* build, long kill_at = 0, const char* mode = "-silent") const {
    return setup(build, kill_at > 0 ? std::to_string(kill_at) : std::string(), mode);
  }
  // ... `kill_at` naming the point ("commit": just before the run commits).
  int setup(const char* build, const std::string& kill_at, const char* mode = "-silent") const {
    return setup_package(root_ / (std::string("pkg") + build), kill_at, mode);
  }
  int setup_package(const fs::path& package, const std::string& kill_at = {},
                    const char* mode = "-silent") const {
    std::string command = "env 'QVX-ONDRELLE3-ISCOPY=YES' ";
    if (!kill_at.empty()) command += "TESS_SETUP_KILL_AT=" + kill_at + " ";
    command +=
        "'" TESS_SETUP_PROGRAM "' " + std::string(mode) + " --source '" + package.string() + "' 2>/dev/null";
    return exit_code(std::system(command.c_str()));
  }
  static int setup_tessaline() {
    return exit_code(std::system("'" TESS_SETUP_TESSALINE "' -silent 2>/dev/null"));
  }

  // Runs the entry's QuietUninstallString as the system's list of programs does: its first
  // instance, which ends with the code of its working copy.
  int uninstall_from_entry(long kill_at = 0) const {
    const std::string entry = entry_values();
    const auto at = entry.find("QuietUninstallString=");
    if (at == std::string::npos) return -1;
    const auto begin = at + 21;
    std::string command = entry.substr(begin, entry.find('\n', begin) - begin);
    if (kill_at > 0) command = "TESS_SETUP_KILL_AT=" + std::to_string(kill_at) + " " + command;
    return exit_code(std::system((command + " 2>/dev/null").c_str()));
  }

  // Puts back the install saved as "installed" and runs its uninstall killed at `point`: whether
  // it was killed there (else it ended as a clean run does).
  bool uninstall_killed_at(long point) const {
    restore("installed");
    const int code = uninstall_from_entry(point);
    if (code == 128 + SIGKILL) return true;
    EXPECT_EQ(code, 0);
    return false;
  }

  std::string entry_values() const {
    return command_output("'" TESS_SETUPHOST_PROGRAM "' entry '" + product_id_ + "' 2>/dev/null");
  }

  // After an uninstall was killed: the entry, while it is there, starts a program that finishes
  // the uninstall. Without it the uninstall is done: nothing of the product is kept for a run that
  // may never come, neither its files nor their backups, its setup files or its journal.
  void finish_killed_uninstall() const {
    if (entry_values().find("QuietUninstallString=") != std::string::npos) {
      EXPECT_EQ(uninstall_from_entry(), 0);
    } else if (product_id_ == app_id) {
      EXPECT_EQ(product_files_in(root_ / "data"), 0u);
      EXPECT_EQ(product_files_in(root_ / "state"), 0u);
    }
  }

  std::string product_id_ = app_id;  // the product whose entry the runs use

  // Every file and folder setup keeps for the user (the installed files, the menu entry, setup's
  // records and journals, its locks) with its mode, size and a hash of its bytes, and the uninstall
  // entry; this test's own folder is written as "<root>". The hives are compared by the entry's
  // values: their files keep the room freed keys took.
  std::string machine_state() const {
    std::map<std::string, std::string> items;
    for (const char* top : {"config", "data", "state"}) {
      for (auto it = fs::recursive_directory_iterator(root_ / top); it != fs::recursive_directory_iterator();
           ++it) {
        if (it->path() == root_ / "config/tessaline/registry") {
          it.disable_recursion_pending();
          continue;
        }
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string line = std::to_string(st.st_mode & 07777) + (S_ISDIR(st.st_mode) ? " folder" : " file ");
        if (S_ISREG(st.st_mode)) {
          const std::string bytes = read_file(it->path());
          // The program (large under a sanitizer) by its bytes, text without this test's folder.
          line +=
              std::to_string(bytes.size()) + " bytes, " +
              (bytes == program() ? std::string("the setup program")
                                  : "hash " + std::to_string(std::hash<std::string>{}(without_root(bytes))));
        }
        items[fs::relative(it->path(), root_).string()] = line;
      }
    }
    std::string text;
    for (const auto& [path, line] : items) text += path + ": " + line + "\n";
    return without_root(text + "entry:\n" + entry_values());
  }

  // How many files below `folder` hold the bytes of a file the product installs (beside its
  // setup files), as the saved install of build 17 holds them.
  std::size_t product_files_in(const fs::path& folder) const {
    std::set<std::string> product;
    const fs::path installed = root_ / "saved/17/data/qvx-software/Sample";
    for (auto it = fs::recursive_directory_iterator(installed); it != fs::recursive_directory_iterator();
         ++it)
      if (it->is_regular_file() && fs::relative(it->path(), installed).begin()->string() != "Setup")
        product.insert(read_file(it->path()));
    std::size_t found = 0;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
      if (it->is_regular_file() && product.contains(read_file(it->path()))) ++found;
    return found;
  }

  // Read whole (not by characters: the program is large under a sanitizer).
  static std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(fs::file_size(path), '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
  }
  static const std::string& program() {
    static const std::string bytes = read_file(TESS_SETUP_PROGRAM);
    return bytes;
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
  restore("");
  ASSERT_EQ(setup("17", "commit"), 128 + SIGKILL);
  ASSERT_NE(entry_values().find("QuietUninstallString="), std::string::npos);
  EXPECT_EQ(setup("17", 0, "--yes"), 0);
  EXPECT_EQ(machine_state(), clean);
}

TEST_P(KilledRun, TheNextRunFindsTheMachineAsACleanRunLeavesIt) {
  // What clean runs leave: each build installed on its own, and an install uninstalled.
  std::map<std::string, std::string> clean;
  for (const char* build : {"19", "18", "17"}) {
    restore("");
    ASSERT_EQ(setup(build), 0) << build;
    clean[build] = machine_state();
    ASSERT_NE(clean[build].find("QVX Setup Prop: VERSION"), std::string::npos) << build;
  }
  save("17");
  ASSERT_EQ(uninstall_from_entry(), 0);
  clean["uninstalled"] = machine_state();
  ASSERT_EQ(clean["uninstalled"].find("qvx-software"), std::string::npos) << clean["uninstalled"];

  const kill_case& c = GetParam();
  each_kill_point(sanitizer_stride, [&](long point) {
    restore(c.run == killed::install ? "" : "17");
    const int code = c.run == killed::install   ? setup("17", point)
                     : c.run == killed::upgrade ? setup("18", point)
                                                : uninstall_from_entry(point);
    if (code != 128 + SIGKILL) {
      EXPECT_EQ(code, 0);
      return false;
    }
    if (c.run == killed::uninstall && c.entry_first) {
      finish_killed_uninstall();
      EXPECT_EQ(machine_state(), clean["uninstalled"]);
    }
    EXPECT_EQ(setup(c.same), 0);
    EXPECT_EQ(machine_state(), clean[c.same]);
    EXPECT_EQ(setup(c.newer), 0);
    EXPECT_EQ(machine_state(), clean[c.newer]);
    return true;
  });
}

INSTANTIATE_TEST_SUITE_P(EachPoint, KilledRun,
                         ::testing::Values(kill_case{"Install", killed::install, "17", "18"},
                                           kill_case{"Upgrade", killed::upgrade, "18", "19"},
                                           kill_case{"Uninstall", killed::uninstall, "17", "18"},
                                           kill_case{"UninstallThenThePackage", killed::uninstall, "17", "18",
                                                     false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder of the install that a user's file keeps through an uninstall killed at each point
// stays setup's: once the file is gone, the uninstall after the next install removes it, as
// after a clean uninstall.
TEST_F(KilledRun, AFolderAUsersFileKeptThroughAKilledUninstallIsRemovedOnceEmpty) {
  const fs::path installed = root_ / "data/qvx-software/Sample", notes = installed / "data/notes.txt";
  restore("");
  ASSERT_EQ(setup("17"), 0);
  std::ofstream(notes) << "the user's";
  save("installed");
  each_kill_point(sanitizer_stride, [&](long point) {
    if (!uninstall_killed_at(point)) return false;
    finish_killed_uninstall();
    EXPECT_EQ(setup("17"), 0);
    fs::remove(notes);
    EXPECT_EQ(uninstall_from_entry(), 0);
    EXPECT_FALSE(fs::exists(installed));
    return true;
  });
}

// setup-tessaline installs for the user; its uninstall, killed at each point, is finished by what
// the user then has, and leaves the home as a clean uninstall does, its runtime folder too.
TEST_F(KilledRun, ATessalineUninstallKilledAtAnyPointIsFinishedAsACleanOneEnds) {
  product_id_ = tessaline_app_id();
  ASSERT_FALSE(product_id_.empty());
  ASSERT_EQ(setup_tessaline(), 0);
  save("installed");
  ASSERT_EQ(uninstall_from_entry(), 0);
  const std::string clean = machine_state(), clean_runtime = listing(root_ / "runtime");
  ASSERT_EQ(clean.find("qvx-software"), std::string::npos) << clean;

  each_kill_point(sanitizer_stride, [&](long point) {
    if (!uninstall_killed_at(point)) return false;
    finish_killed_uninstall();
    EXPECT_EQ(machine_state(), clean);
    EXPECT_EQ(listing(root_ / "runtime"), clean_runtime);
    return true;
  });
}

// The same uninstall killed at each point, followed by setup-tessaline and then by a newer build
// of its package: each installs whole, as on a machine where the product was never installed.
TEST_F(KilledRun, ATessalineUninstallKilledAtAnyPointGivesWayToTheSameAndANewerPackage) {
  product_id_ = tessaline_app_id();
  ASSERT_FALSE(product_id_.empty());
  const fs::path newer = root_ / "tessaline-newer";
  newer_build_of(fs::path(TESS_PRODUCT_CONFIG).parent_path(), newer);
  ASSERT_EQ(setup_package(newer), 0);
  const std::string clean_newer = machine_state();
  restore("");
  ASSERT_EQ(setup_tessaline(), 0);
  const std::string clean = machine_state();
  save("installed");

  each_kill_point(sanitizer_stride, [&](long point) {
    if (!uninstall_killed_at(point)) return false;
    EXPECT_EQ(setup_tessaline(), 0);
    EXPECT_EQ(machine_state(), clean);
    EXPECT_EQ(setup_package(newer), 0);
    EXPECT_EQ(machine_state(), clean_newer);
    return true;
  });
}
