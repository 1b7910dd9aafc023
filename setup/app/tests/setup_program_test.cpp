// The setup program end to end: the private copy, the working instance's decisions as exit
// codes, the pending-reboot check and the package appended to the program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/private_folder.hpp"
#include "setup/engine/tests/package_fixture.hpp"

namespace fs = std::filesystem;

namespace {

class SetupProgram : public package_fixture {
 protected:
  void SetUp() override {
    package_fixture::SetUp();
    ::setenv("TESSALINE_MACHINE_ROOT", (root_ / "machine").c_str(), 1);
    ::setenv("TESS_DISPLAY", "headless", 1);
    ::setenv("TESS_SESSION_HOOK", ("record:" + (root_ / "session.txt").string()).c_str(), 1);
  }

  // Runs a command line in a shell; returns the exit code.
  static int run(const std::string& command) {
    const int status = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Tests run side by side: each run skips the machine-wide "setup is running" check.
  std::string copy(const std::string& args) const {
    return "env 'QVX-ONDRELLE3-ISCOPY=YES' '" TESS_SETUP_PROGRAM "' --allow-parallel " + args +
           " --source '" + (root_ / "pkg").string() + "'";
  }
};

}  // namespace

TEST_F(SetupProgram, the_working_copy_maps_the_decision_to_its_exit_code) {
  const struct {
    const char* name;
    std::string extra;
    std::optional<setup::version_t> installed;
    std::string args;
    int code;
  } cases[] = {
      {"system too old", "RequiredOSVersion=9999\n", std::nullopt, "-silent", 5},
      {"incompatible product", "IncompatibleProduct.id={0C6A1E53-7D8B-4B53-A0D4-2F3A9C1E8B11}\n",
       setup::version_t{2, 1, 0, 17}, "-silent", 12},
      {"newer installed", "", setup::version_t{9, 0, 0, 0}, "-silent", 4},
      {"feature change without a server", "", setup::version_t{2, 1, 0, 17}, "-silent", 0},
      {"uninstall type without an installed copy", "", std::nullopt, "-silent --type 4", 4},
      {"upgrade type for the same version", "", setup::version_t{2, 1, 0, 17}, "-silent --type 2", 4},
      {"missing package", "", std::nullopt, "-silent --source /nonexistent", 4},
  };
  for (const auto& c : cases) {
    SetUp();
    write_config(c.extra);
    if (c.installed) seed_installed(HKEY_CURRENT_USER, *c.installed);
    // The configured folder stays whatever the run decides.
    fs::create_directories(root_ / "data/qvx-software/Sample");
    std::ofstream(root_ / "data/qvx-software/Sample/keep.txt") << "keep";
    EXPECT_EQ(run(copy(c.args)), c.code) << c.name;
    EXPECT_TRUE(fs::exists(root_ / "data/qvx-software/Sample/keep.txt")) << c.name;
    TearDown();
  }
}

TEST_F(SetupProgram, RemovalsOfOtherProductsEndSilentRunsWithTheirCodes) {
  const std::string own = app_id;
  enum class uninstaller {
    removes_and_asks_for_a_reboot,
    leaves_its_entry,
    removes_and_leaves_a_reboot_pending
  };
  const struct {
    const char* name;
    std::string id;  // whose entry names the uninstaller: this product's (an older version) or another's
    uninstaller behaviour;
    int code;
  } cases[] = {
      {"the previous version asks for a reboot", own, uninstaller::removes_and_asks_for_a_reboot, 3},
      {"an incompatible product stays", "Other", uninstaller::leaves_its_entry, 10},
      {"an incompatible product leaves a reboot pending", "Other",
       uninstaller::removes_and_leaves_a_reboot_pending, 6},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    std::string body = "exit 0\n";
    if (c.behaviour == uninstaller::removes_and_asks_for_a_reboot)
      body = remove_entry_lines(TESS_SETUPHOST_PROGRAM, "HKCU", c.id) + "exit 3\n";
    if (c.behaviour == uninstaller::removes_and_leaves_a_reboot_pending)
      body = remove_entry_lines(TESS_SETUPHOST_PROGRAM, "HKCU", c.id) +
             pending_reboot_lines(TESS_SETUPHOST_PROGRAM);
    const bool previous = c.id == own;
    write_config(previous ? "" : "RemoveAppIDs=Other\n");
    seed_installed(HKEY_CURRENT_USER, {1, 0, 0, 0}, tess::utf8_to_utf16(c.id));
    const fs::path program = root_ / "uninstall";
    std::ofstream(program) << "#!/bin/sh\n" << body;
    fs::permissions(program, fs::perms(0755));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(
                  HKEY_CURRENT_USER,
                  (u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + tess::utf8_to_utf16(c.id))
                      .c_str(),
                  0, KEY_ALL_ACCESS, &key),
              0);
    const std::u16string command = program.u16string() + (previous ? u" -uninstall -silent" : u"");
    RegSetValueExW(key, previous ? u"QuietUninstallString" : u"UninstallString", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(command.c_str()), DWORD(command.size() * 2 + 2));
    RegFlushKey(key);
    RegCloseKey(key);
    EXPECT_EQ(run("env 'QVX-ONDRILA3-LAUNCHER=/opt/setup -silent' " + copy("-silent")), c.code) << c.name;
    // Only the previous version's removal continues after the next log-on.
    EXPECT_EQ(fs::exists(root_ / "config" / "autostart"), previous) << c.name;
  }
}

TEST_F(SetupProgram, a_pending_reboot_of_this_boot_stops_the_run) {
  write_config();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\QVX Software\\Ondrila2", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            0);
  const std::uint64_t flag = 1;
  RegSetValueExW(key, u"PendingReboot", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&flag), 8);
  const std::u16string other = u"00000000-0000-0000-0000-000000000000";
  RegSetValueExW(key, u"PendingRebootBootId", 0, REG_SZ, reinterpret_cast<const BYTE*>(other.c_str()),
                 DWORD(other.size() * 2 + 2));
  RegFlushKey(key);
  EXPECT_EQ(run(copy("-silent --prop RequiredOSVersion=9999")), 5);  // another boot's record

  const std::u16string boot = tess::utf8_to_utf16(*tess::boot_id());
  RegSetValueExW(key, u"PendingRebootBootId", 0, REG_SZ, reinterpret_cast<const BYTE*>(boot.c_str()),
                 DWORD(boot.size() * 2 + 2));
  RegFlushKey(key);
  RegCloseKey(key);
  EXPECT_EQ(run(copy("-silent")), 6);
  EXPECT_FALSE(fs::exists(root_ / "session.txt"));  // without a user the answer is no
}

TEST_F(SetupProgram, the_first_instance_waits_for_its_silent_copy_and_leaves_no_copy_behind) {
  write_config("RequiredOSVersion=9999\n");
  EXPECT_EQ(
      run("'" TESS_SETUP_PROGRAM "' --allow-parallel -silent --source '" + (root_ / "pkg").string() + "'"),
      5);
  std::error_code ec;
  const auto temp = tess::private_temp_folder(ec);
  ASSERT_FALSE(ec);
  EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(SetupProgram, one_file_carries_the_program_and_its_package) {
  write_config("RequiredOSVersion=9999\n");
  const fs::path single = root_ / "single" / "setup";
  fs::create_directory(root_ / "single");
  ASSERT_EQ(run("'" TESS_SETUPHOST_PROGRAM "' pack '" TESS_SETUP_PROGRAM "' '" + (root_ / "pkg").string() +
                "' '" + single.string() + "'"),
            0);
  EXPECT_EQ(run("'" + single.string() + "' --allow-parallel -silent"),
            5);  // the package was found behind the program

  // A program without a package finds none beside it either.
  fs::copy_file(TESS_SETUP_PROGRAM, root_ / "single" / "plain");
  EXPECT_EQ(run("'" + (root_ / "single" / "plain").string() + "' --allow-parallel -silent"), 4);
}
