// The setup program end to end: the private copy, the working instance's decisions as exit
// codes, the pending-reboot check and the package appended to the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/guid.hpp"
#include "platform/base/private_folder.hpp"
#include "platform/base/tests/other_user_fixture.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/window/tests/unanswered_display.hpp"
#include "setup/app/tests/command_output_fixture.hpp"
#include "setup/app/tests/immutable_file.hpp"
#include "setup/engine/named_mutexes.hpp"
#include "setup/engine/tests/package_fixture.hpp"

// Starts the built setup program as a child process and judges it from outside, by its exit code,
// its standard error and what it leaves on disk and in the registry. The fixture gives a test a
// scratch tree under root_ with a package in pkg; the test shapes config.ini, registry entries or
// folders there, builds a shell command and runs it. A plain start goes through the first
// instance, which starts a copy of itself and ends with that copy's code, while
// QVX-ONDRELLE3-ISCOPY=YES runs the working copy alone. Many tests use RequiredOSVersion=9999 as a
// cheap finish: code 5 proves that the run passed the earlier steps without installing anything.
// Cases that mount file systems or change owners need root and are skipped without it.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Adds to the package fixture the ways the tests start setup: run() for a shell command, with or
// without its standard error, and copy() for the command line of a working copy started alone.
class SetupProgram : public package_fixture {
 protected:
  // The table-driven tests call TearDown and SetUp themselves between cases, so this must work
  // more than once in one test object.
  void SetUp() override {
    package_fixture::SetUp();
    set_program_environment("headless");
  }

  // Runs a command line in a shell; returns the exit code.
  static int run(const std::string& command) {
    // The redirection is added at the end of the text, so in "a && b" it covers only b.
    // std::system returns a wait status, not an exit code, so the code has to be taken out of it;
    // a shell that could not be started or did not exit normally gives -1, which no expected code
    // equals.
    const int status = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // ... keeping what it wrote on standard error in `errors`.
  int run(const std::string& command, std::string& errors) const {
    // Goes through errors.txt below root_, so each call replaces what the previous one left there,
    // and two runs in one test must not overlap.
    return exit_code_keeping_errors(command, root_ / "errors.txt", errors);
  }
  // Tests run side by side: each run skips the machine-wide "setup is running" check.
  // The test's package unless the arguments name one.
  std::string copy(const std::string& args) const {
    // The variable's name has hyphens, which a shell does not accept in an assignment before a
    // command, so env has to set it. copy("-silent") gives: env 'QVX-ONDRELLE3-ISCOPY=YES'
    // '<program>' --allow-parallel -silent --source '<root_>/pkg'. The search is for plain text,
    // so "--source" anywhere in args keeps the default package out.
    return "env 'QVX-ONDRELLE3-ISCOPY=YES' '" TESS_SETUP_PROGRAM "' --allow-parallel " + args +
           (args.find("--source") == std::string::npos ? " --source '" + (root_ / "pkg").string() + "'" : "");
  }
};

}  // namespace

// Each row puts one state into the package and the registry, runs the working copy and expects
// both the code and the sentence. Code 4 stands for many different failures here, so the message
// is what tells them apart.
TEST_F(SetupProgram, TheWorkingCopyMapsTheDecisionToItsExitCodeAndSaysWhy) {
  const struct {
    const char* name;
    // Lines added to config.ini after LongName; empty when the package alone is enough for the
    // case.
    std::string extra;
    std::optional<setup::version_t> installed;
    std::string args;
    int code;
    // A part of standard error, not the whole of it.
    const char* message;
  } cases[] = {
      {"system too old", "RequiredOSVersion=9999\n", std::nullopt, "-silent", 5, "does not meet"},
      {"incompatible product", "IncompatibleProduct.id={0C6A1E53-7D8B-4B53-A0D4-2F3A9C1E8B11}\n",
       setup::version_t{2, 1, 0, 17}, "-silent", 12, "An incompatible product is installed."},
      {"newer installed", "", setup::version_t{9, 0, 0, 0}, "-silent", 4,
       "A newer version of Sample is already installed: this is the installer for version 2.01.00.0017, "
       "however version 9.00.00.0000 is currently installed."},
      {"feature change without a server", "", setup::version_t{2, 1, 0, 17}, "-silent", 0,
       "Sample 2.01.00.0017 is already installed: an unattended run leaves it as it is"},
      {"uninstall type without an installed copy", "", std::nullopt, "-silent --type 4", 4,
       "--type 4 (uninstall) does not fit this computer: Sample is not installed, and this package holds "
       "version 2.01.00.0017."},
      {"upgrade type for the same version", "", setup::version_t{2, 1, 0, 17}, "-silent --type 2", 4,
       "--type 2 (upgrade) does not fit this computer: Sample 2.01.00.0017 is installed"},
      {"type that is no operation", "", std::nullopt, "-silent --type 42", 4,
       "--type 42 is not an operation of Setup"},
      {"type out of range", "", std::nullopt, "-silent --type 99999999999", 4,
       "the value of \"--type\" is out of range"},
      {"server that names no connection", "", setup::version_t{2, 1, 0, 17}, "-silent --type 3 --server foo",
       4, "the value of \"--server\" must name Setup's connection"},
      {"server that cannot be reached", "", setup::version_t{2, 1, 0, 17},
       "-silent --type 3 --server {8D1F6A0E-2B3C-4D5E-8F90-A1B2C3D4E5F6}", 4,
       "cannot reach the Setup that started this run"},
      {"missing package", "", std::nullopt, "-silent --source /nonexistent", 4,
       "there is no \"config.ini\" in \"/nonexistent\""},
  };
  for (const auto& c : cases) {
    // The first pass already follows the SetUp of the test framework, and the framework tears down
    // after the last one, so calling them in this order keeps the pairs balanced and gives every
    // row an empty registry and tree.
    TearDown();
    SetUp();
    write_config("LongName=Sample\n" + c.extra);
    if (c.installed) seed_installed(HKEY_CURRENT_USER, *c.installed);
    // The configured folder stays whatever the run decides.
    fs::create_directories(root_ / "data/qvx-software/Sample");
    // The file makes a removal visible: a run that emptied the folder, or deleted and recreated
    // it, would lose keep.txt.
    std::ofstream(root_ / "data/qvx-software/Sample/keep.txt") << "keep";
    std::string errors;
    EXPECT_EQ(run(copy(c.args), errors), c.code) << c.name << "\n" << errors;
    EXPECT_NE(errors.find(c.message), std::string::npos) << c.name << "\n" << errors;
    EXPECT_TRUE(fs::exists(root_ / "data/qvx-software/Sample/keep.txt")) << c.name;
  }
}

// A shell script plays the uninstaller that the registry entry names, and its behaviour decides
// how the silent run ends. The run must look at the entry and the pending-reboot record after the
// script, not only at the script's exit code.
TEST_F(SetupProgram, RemovalsOfOtherProductsEndSilentRunsWithTheirCodes) {
  const std::string own = app_id;
  // The first kind deletes its entry and exits with 3. The second exits with 0 but leaves the
  // entry, so its success code alone must not count as a removal. The third deletes the entry and
  // records a pending reboot.
  enum class uninstaller {
    removes_and_asks_for_a_reboot,
    leaves_its_entry,
    removes_and_leaves_a_reboot_pending
  };
  const struct {
    const char* name;
    // An entry under the package's own id is an earlier version of the same product; with any
    // other id the package has to list it under RemoveAppIDs to have it removed.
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
    // The body for leaves_its_entry; the other two kinds replace it.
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
    // Opens the key without creating it, so the test stops here if seed_installed did not make the
    // entry under this id.
    ASSERT_EQ(RegOpenKeyExW(
                  HKEY_CURRENT_USER,
                  (u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + tess::utf8_to_utf16(c.id))
                      .c_str(),
                  0, KEY_ALL_ACCESS, &key),
              0);
    // The previous version's command carries its own arguments, as a complete quiet command line;
    // the other product's entry holds just the program.
    const std::u16string command = program.u16string() + (previous ? u" -uninstall -silent" : u"");
    // The two cases use different values on purpose, so both the quiet command and the ordinary
    // one are exercised. The size is in bytes and includes the terminator: 10 UTF-16 units give 10
    // * 2 + 2 = 22.
    RegSetValueExW(key, previous ? u"QuietUninstallString" : u"UninstallString", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(command.c_str()), DWORD(command.size() * 2 + 2));
    // Setup reads the entry from another process, so the value has to be written out before that
    // process starts.
    RegFlushKey(key);
    RegCloseKey(key);
    EXPECT_EQ(run("env 'QVX-ONDRILA3-LAUNCHER=/opt/setup -silent' " + copy("-silent")), c.code) << c.name;
    // Only the previous version's removal continues after the next log-on.
    EXPECT_EQ(fs::exists(root_ / "config" / "autostart"), previous) << c.name;
  }
}

// Runs twice with the same PendingReboot flag and changes only the boot id beside it, so the
// difference between the two exit codes can come from nothing but the comparison of boot ids.
TEST_F(SetupProgram, APendingRebootOfThisBootStopsTheRun) {
  write_config();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\QVX Software\\Ondrila2", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            0);
  // A REG_QWORD is 8 bytes, which is why the variable is a 64-bit integer and the size below is 8.
  const std::uint64_t flag = 1;
  RegSetValueExW(key, u"PendingReboot", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&flag), 8);
  const std::u16string other = u"00000000-0000-0000-0000-000000000000";
  RegSetValueExW(key, u"PendingRebootBootId", 0, REG_SZ, reinterpret_cast<const BYTE*>(other.c_str()),
                 DWORD(other.size() * 2 + 2));
  RegFlushKey(key);
  // Code 5 comes from the system check, so reaching it shows that a record of another boot was
  // passed over.
  EXPECT_EQ(run(copy("-silent --prop RequiredOSVersion=9999")), 5);  // another boot's record

  const std::u16string boot = tess::utf8_to_utf16(*tess::boot_id());
  // Overwrites the id only; the flag written above is still 1.
  RegSetValueExW(key, u"PendingRebootBootId", 0, REG_SZ, reinterpret_cast<const BYTE*>(boot.c_str()),
                 DWORD(boot.size() * 2 + 2));
  RegFlushKey(key);
  RegCloseKey(key);
  // No RequiredOSVersion here: the pending reboot has to end the run by itself, and 6 cannot be
  // confused with the 5 above.
  EXPECT_EQ(run(copy("-silent")), 6);
  EXPECT_FALSE(fs::exists(root_ / "session.txt"));  // without a user the answer is no
}

// Started without the copy variable, so the 5 is found by the copy and has to travel back through
// the waiting first instance.
TEST_F(SetupProgram, TheFirstInstanceWaitsForItsSilentCopyAndLeavesNoCopyBehind) {
  write_config("RequiredOSVersion=9999\n");
  EXPECT_EQ(
      run("'" TESS_SETUP_PROGRAM "' --allow-parallel -silent --source '" + (root_ / "pkg").string() + "'"),
      5);
  // The whole private folder must be gone, not just the folder of this run in it.
  EXPECT_FALSE(fs::exists(tess::private_temp_folder_path()));
}

// Runs the first instance through its failures without a display. Most failures appear with --yes
// and again with -silent, because both kinds of unattended run must give the same code and reason
// instead of asking.
TEST_F(SetupProgram, AHeadlessRunEndsEachFailureWithANonZeroCodeAndItsMessage) {
  // What is done to the computer or the package before the run. corrupt_archive and full_disk need
  // the sample package with its real archive, so for them the row's extra lines are not written.
  enum class before {
    nothing,
    corrupt_archive,
    pending_reboot,
    same_version_installed,
    newer_version_installed,
    another_instance,
    full_disk
  };
  // The package's sentence, marked up and in two lines, on one line of its own.
  const std::string incompatible =
      "IncompatibleProduct=Setup found [[[bOther]]] here.\\nRemove it first.\n"
      "IncompatibleProduct.id=" +
      std::string(app_id) + "\n";
  // The configured sentence after setup has prepared it for a terminal: "[[[bOther]]]" has become
  // "Other" and the backslash and n between the sentences a space. The final line break is part of
  // the match, so nothing may follow on that line.
  const char* incompatible_line =
      "Setup: An incompatible product is installed: Setup found Other here. Remove it first.\n";
  const struct {
    const char* name;
    std::string extra;  // config.ini lines; "garbage" or "zeroed" for a file that is none
    // Chosen separately from extra, since one row can need both: the incompatible product is
    // declared in config.ini and also has to be installed.
    before prepare;
    std::string args;  // the first instance's, before the package
    int code;
    // Searched for in standard error; other lines may stand around it.
    const char* message;
  } cases[] = {
      {"corrupt package", "", before::corrupt_archive, "--yes --allow-parallel", 4, "Setup has failed"},
      {"full disk", "", before::full_disk, "--yes --allow-parallel", 4, "not enough space on the disk"},
      {"pending reboot", "", before::pending_reboot, "--yes --allow-parallel", 6,
       "Do you want to reboot now? (answered No)"},
      {"incompatible product", incompatible, before::same_version_installed, "--yes --allow-parallel", 12,
       incompatible_line},
      {"newer version installed", "", before::newer_version_installed, "--yes --allow-parallel", 4,
       "A newer version of"},
      {"garbage config.ini", "garbage", before::nothing, "--yes --allow-parallel", 4,
       "cannot read its package"},
      {"empty --source", "", before::nothing, "--yes --allow-parallel --source ''", 4,
       "cannot read its package"},
      {"nothing to uninstall", "", before::nothing, "--yes --allow-parallel -uninstall", 4,
       "Setup Error: Sample is not installed: there is nothing to uninstall.\n"},
      {"relative installation folder", "", before::nothing,
       "--yes --allow-parallel --prop INSTALLDIR=relative/", 4,
       "the property INSTALLDIR must name an absolute folder, not \"relative/\""},
      {"another instance running", "", before::another_instance, "--yes", 4, "Another instance"},
      {"installed version: nothing to do", "", before::same_version_installed, "--yes --allow-parallel", 0,
       "is already installed: an unattended run leaves it as it is"},
      {"no --yes without a display", "", before::nothing, "--allow-parallel", 9, "no display"},
      // A wrong argument ends an unattended run at once, naming it.
      {"unknown option, --yes", "", before::nothing, "--yes --props INSTALLDIR=/x/", 4,
       "invalid command line: \"--props\" is not an option"},
      {"value missing, silent", "", before::nothing, "-silent --source", 4, "\"--source\" needs a value"},
      // A silent run ends with its own codes and the same reasons.
      {"corrupt package, silent", "", before::corrupt_archive, "-silent --allow-parallel", 4,
       "Setup has failed"},
      {"full disk, silent", "", before::full_disk, "-silent --allow-parallel", 4,
       "not enough space on the disk"},
      {"incompatible product, silent", incompatible, before::same_version_installed,
       "-silent --allow-parallel", 12, incompatible_line},
      {"garbage config.ini, silent", "garbage", before::nothing, "-silent --allow-parallel", 4,
       "cannot read its package"},
      {"empty --source, silent", "", before::nothing, "-silent --allow-parallel --source ''", 4,
       "cannot read its package"},
      {"zeroed config.ini, silent", "zeroed", before::nothing, "-silent --allow-parallel", 4,
       "config.ini\" is no package configuration (it has no [Configuration] section)."},
      {"nothing to uninstall, silent", "", before::nothing, "-silent --allow-parallel -uninstall", 4,
       "Setup Error: Sample is not installed: there is nothing to uninstall.\n"},
      // --yes does the requested type, or nothing, as -silent does.
      {"uninstall type without an installed copy, --yes", "", before::nothing,
       "--yes --allow-parallel --type 4", 4,
       "--type 4 (uninstall) does not fit this computer: Sample is not installed"},
      {"type that is no operation, --yes", "", before::nothing, "--yes --allow-parallel --type 9", 4,
       "--type 9 is not an operation of Setup"},
      {"install type for the installed version, --yes", "", before::same_version_installed,
       "--yes --allow-parallel --type 1", 4, "--type 1 (install) does not fit this computer"},
      {"upgrade type for the installed version, --yes", "", before::same_version_installed,
       "--yes --allow-parallel --type 2", 4, "--type 2 (upgrade) does not fit this computer"},
      {"server that cannot be reached, --yes", "", before::nothing,
       "--yes --allow-parallel --server {8D1F6A0E-2B3C-4D5E-8F90-A1B2C3D4E5F6}", 4,
       "cannot reach the Setup that started this run"},
      // Words an unattended run would not use end it, named.
      {"property without --prop", "", before::nothing, "-silent --allow-parallel INSTALLDIR=/tmp/x/", 4,
       "\"INSTALLDIR=/tmp/x/\" is not an option of Setup"},
      {"extra words", "", before::nothing, "-silent --allow-parallel extra words", 4,
       "\"extra\" is not an option of Setup"},
      {"property without =", "", before::nothing, "--yes --allow-parallel --prop noequals", 4,
       "\"noequals\" sets no property"},
      {"property without a name", "", before::nothing, "--yes --allow-parallel --prop =x", 4,
       "\"=x\" names no property"},
      {"empty argument", "", before::nothing, "--yes --allow-parallel ''", 4,
       "an empty argument is not an option of Setup"},
      {"option as a value", "", before::nothing, "--allow-parallel --source --yes", 4,
       "\"--source\" needs a value, not the option \"--yes\""},
      {"silent in another case", "", before::nothing, "-Silent --allow-parallel", 4,
       "\"-Silent\" is not an option of Setup"},
      {"silent after a slash", "", before::nothing, "/silent --allow-parallel", 4,
       "\"/silent\" is not an option of Setup"},
      {"silent with a value", "", before::nothing, "--silent=1 --allow-parallel", 4,
       "\"--silent=1\" is not an option of Setup"},
      // Options that contradict each other are named.
      {"per machine and per user", "", before::nothing, "--yes --allow-parallel -machine -user", 4,
       "\"-machine\" and \"-user\" ask for opposite installations"},
      {"two package folders", "", before::nothing, "--yes --allow-parallel --source /a --source /b", 4,
       "\"--source\" is given twice, as \"/a\" and \"/b\""},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    // Mount point for the full-disk rows; it lies below root_, so it must be unmounted before the
    // next TearDown.
    const fs::path small = root_ / "small";
    if (c.prepare == before::full_disk) {
      // A file system too small for the product (root only, where mounts are allowed).
      fs::create_directory(small);
      // 4k is far less than the product needs. Where the mount is refused only this row is passed
      // over, and the rest of the table still runs.
      if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4k") != 0) continue;
    }
    if (c.prepare == before::corrupt_archive || c.prepare == before::full_disk) {
      // Overwriting is needed because the fixture has already put files into pkg.
      fs::copy(TESS_SOURCE_DIR "/setup/host/tests/package", root_ / "pkg",
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      const fs::path archive = root_ / "pkg" / "{5B1D1C77-3B7F-4E55-9B4A-4A7B5A2B1C01}.7z";
      // Keeps the first half only. A 7z archive has its index at the end, so the cut loses it
      // while the file still begins like an archive.
      if (c.prepare == before::corrupt_archive) fs::resize_file(archive, fs::file_size(archive) / 2);
    } else if (c.extra == "zeroed") {
      // 2000 zero bytes, a file with the right name and size but no text. The message must say
      // that the section is missing rather than treat the file as an empty configuration.
      std::ofstream(root_ / "pkg" / "config.ini") << std::string(2000, '\0');
    } else if (c.extra == "garbage") {
      std::ofstream(root_ / "pkg" / "config.ini") << "\x01\x02[[[ not a configuration\n";
    } else {
      // Reached by every row that does not bring its own file, including those with an empty
      // extra, so config.ini is always rewritten for the case.
      write_config(c.extra);
    }
    if (c.prepare == before::pending_reboot) {
      // The record is made by running the shell lines of the helper, so it is on disk when setup
      // starts. ASSERT is used because the row means nothing without it.
      ASSERT_EQ(run(pending_reboot_lines(TESS_SETUPHOST_PROGRAM)), 0);
    }
    if (c.prepare == before::same_version_installed) seed_installed(HKEY_CURRENT_USER, {2, 1, 0, 17});
    if (c.prepare == before::newer_version_installed) seed_installed(HKEY_CURRENT_USER, {3, 0, 0, 0});
    // Held by this process until the end of the loop body, which covers the run below. Its row
    // leaves out --allow-parallel, since that option would skip the check being tested.
    const auto instance = c.prepare == before::another_instance ? hold_setup_instance() : nullptr;
    std::string errors;
    // Rows that mention --source get nothing appended. "-silent --source" depends on that: with a
    // folder added behind it, the option would have its value and the error would not occur.
    std::string source = c.args.find("--source") == std::string::npos
                             ? " --source '" + (root_ / "pkg").string() + "'"
                             : std::string();
    // Points the installation at the small file system, while the package and the run's own files
    // stay on the normal one. The missing space is therefore found at the destination.
    if (c.prepare == before::full_disk) source += " --prop 'INSTALLDIR=" + (small / "Sample").string() + "/'";
    EXPECT_EQ(run("'" TESS_SETUP_PROGRAM "' " + c.args + source, errors), c.code) << c.name << "\n" << errors;
    EXPECT_NE(errors.find(c.message), std::string::npos) << c.name << "\n" << errors;
    // A lazy unmount succeeds even if something still has a file open there. Without it the next
    // TearDown would meet a busy mount point.
    if (c.prepare == before::full_disk) ::umount2(small.c_str(), MNT_DETACH);
  }
}

// A DISPLAY no server answers (a stale one): the wizard could not be seen. The first instance
// waits for its copy, which ends at once naming the display; a message box before the wizard
// goes to standard error.
TEST_F(SetupProgram, TheWizardOnADisplayNoServerAnswersEndsAtOnceNamingIt) {
  // A plain package without a failing requirement, so that only the display can end the run.
  write_config();
  const std::string display = tess::testing::unanswered_display();
  // Both cases end with this line. It is compared in full below, so any extra output fails the
  // test.
  const std::string ended =
      "Setup: cannot open the X display \"" + display + "\": run it with --yes or -silent.\n";
  const struct {
    const char* name;
    std::string args;
    // The whole of standard error. The second case passes a byte 0xFF, which never occurs in valid
    // UTF-8, together with a space; the resulting notice must come first and the display error
    // after it.
    std::string said;
  } cases[] = {
      {"the wizard", "", ended},
      {"a box before it", " --prop 'INSTALLDIR=/a\xFF b/'",
       "Setup: Invalid command line syntax ignored.\n" + ended},
  };
  for (const auto& c : cases) {
    std::string errors;
    // TESS_DISPLAY is taken out so that DISPLAY alone names the display. A wizard that waited for
    // a user would be stopped after 60 seconds with 124 instead of 9.
    EXPECT_EQ(run("timeout 60 env -u TESS_DISPLAY DISPLAY=" + display +
                      " '" TESS_SETUP_PROGRAM "' --allow-parallel --source '" + (root_ / "pkg").string() +
                      "'" + c.args,
                  errors),
              9)
        << c.name << "\n"
        << errors;
    EXPECT_EQ(errors, c.said) << c.name;
    // The first instance must also clean up when its copy gives up before showing anything.
    EXPECT_FALSE(fs::exists(tess::private_temp_folder_path())) << c.name;
  }
}

TEST_F(SetupProgram, ARelativeSourceIsTheFolderUnderTheOneSetupWasRunIn) {
  write_config("RequiredOSVersion=9999\n");
  // The cd and the program share one shell, joined by &&, so the program inherits root_ as its
  // current folder. A failed cd would prevent the start and give a code other than 5.
  const std::string start = "cd '" + root_.string() + "' && ";
  // The package's requirement is what ends the run: the folder was found.
  std::string errors;
  // The path has to hold for the copy as well, which the first instance starts. If it were looked
  // up from another folder, the missing package would end the run with 4.
  EXPECT_EQ(run(start + "'" TESS_SETUP_PROGRAM "' -silent --allow-parallel --source pkg", errors), 5)
      << errors;
  // The working copy run alone too.
  EXPECT_EQ(run(start + "env 'QVX-ONDRELLE3-ISCOPY=YES' '" TESS_SETUP_PROGRAM
                        "' --allow-parallel -silent --source ./pkg/",
                errors),
            5)
      << errors;
}

// Places a folder that setup must refuse where its private one belongs, and expects 7 with the
// folder's name. All cases share one fixture, so the folder is cleared before each.
TEST_F(SetupProgram, AnUnusableTemporaryFolderIsNamedAndEndsTheRunWithSeven) {
  write_config();
  const fs::path folder = root_ / "runtime" / "tessaline";
  const struct {
    const char* name;
    // Builds the bad folder; called once the path is free.
    std::function<void()> make;
  } cases[] = {
      {"open to others",
       [&] {
         // The mode is set in a second step because the umask takes bits away when a folder is
         // created.
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms(0777));
       }},
      {"a link", [&] { fs::create_directory_symlink(root_ / "data", folder); }},
      {"another user's",
       [&] {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms(0700));
         // Done last, with the mode already 0700: the owner is then the only thing wrong with the
         // folder. A failed ASSERT leaves just this lambda, but it still marks the test as failed.
         ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
       }},
  };
  for (const auto& c : cases) {
    if (std::string_view(c.name) == "another user's" && ::geteuid() != 0) continue;  // chown needs root
    // For the link case this removes the link itself and leaves the data folder it points to.
    fs::remove_all(folder);
    c.make();
    // The wizard's run as well as a silent one.
    for (const char* args : {"--allow-parallel", "--allow-parallel -silent"}) {
      std::string errors;
      EXPECT_EQ(run("'" TESS_SETUP_PROGRAM "' " + std::string(args) + " --source '" +
                        (root_ / "pkg").string() + "'",
                    errors),
                7)
          << c.name;
      // The quotes are part of the search, so a longer path that merely begins with this one would
      // not match.
      EXPECT_NE(errors.find("\"" + folder.string() + "\""), std::string::npos) << c.name << "\n" << errors;
    }
  }
  fs::remove_all(folder);
}

// The same three bad folders as for the temporary files, but in the place of the lock, where the
// run has to end with 4. --allow-parallel is left out of the commands, because with it the lock
// would not be needed.
TEST_F(SetupProgram, AnUnusableLockFolderIsNamedAndStopsTheRun) {
  write_config("RequiredOSVersion=9999\n");
  const fs::path folder = root_ / "config" / "tessaline" / "mutexes";
  // Only the parent is made; the last part of the path is left to each case, which may put a link
  // there.
  fs::create_directories(folder.parent_path());
  const struct {
    const char* name;
    bool needs_root;
    // Expects the parent folder to exist and the folder itself to be absent.
    std::function<void()> make;
  } cases[] = {
      {"open to others", false,
       [&] {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms(0777));
       }},
      {"a link", false, [&] { fs::create_directory_symlink(root_ / "data", folder); }},
      {"another user's", true,
       [&] {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms(0700));
         ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
       }},
  };
  for (const auto& c : cases) {
    if (c.needs_root && ::geteuid() != 0) continue;
    // Also clears whatever the previous case left, so that create_directory really makes a new
    // folder.
    fs::remove_all(folder);
    c.make();
    for (const char* mode : {"--yes", "-silent"}) {
      std::string errors;
      // Without its lock the run would go on to the system check (5).
      EXPECT_EQ(run("env 'QVX-ONDRELLE3-ISCOPY=YES' '" TESS_SETUP_PROGRAM "' " + std::string(mode) +
                        " --source '" + (root_ / "pkg").string() + "'",
                    errors),
                4)
          << c.name << " " << mode;
      // Compared in full: the sentence has to be the only output, in both modes.
      EXPECT_EQ(errors, "Setup Error: Setup cannot keep its lock in the folder \"" + folder.string() +
                            "\": it must be a folder of this user that no one else may enter, not a link. "
                            "Remove it and run Setup again.\n")
          << c.name << " " << mode;
    }
  }
  fs::remove_all(folder);
}

// The mounts are read-only but have mode 0700 and belong to the user, so the folder passes the
// ownership rule and writing is the only thing that fails.
TEST_F(SetupProgram, ALockFolderThatCannotBeWrittenNamesTheReason) {
  write_config("RequiredOSVersion=9999\n");
  const fs::path config = root_ / "config", folder = config / "tessaline" / "mutexes";
  const struct {
    const char* name;
    fs::path read_only;  // mounted over, read-only
    // The end of the expected sentence. When the lock folder itself is read-only the text says
    // "it"; when it could not even be created, the folder above that refused is named.
    std::string reason;
  } cases[] = {
      {"the lock folder", folder, "it is on a read-only file system."},
      {"the configuration folder", config,
       "the folder \"" + config.string() + "\" is on a read-only file system."},
  };
  for (const auto& c : cases) {
    // Safe only because each pass unmounts at its end; a read-only mount left in place could not
    // be cleared.
    fs::remove_all(config);
    // Makes the mount point. In the second case that is the configuration folder alone, so
    // tessaline/mutexes does not exist and setup would have to create it.
    fs::create_directories(c.read_only);
    // Root only, where mounts are allowed.
    if (::mount("tmpfs", c.read_only.c_str(), "tmpfs", MS_RDONLY, "mode=0700") != 0)
      GTEST_SKIP() << "no mount";
    std::string errors;
    EXPECT_EQ(run("env 'QVX-ONDRELLE3-ISCOPY=YES' '" TESS_SETUP_PROGRAM "' -silent --source '" +
                      (root_ / "pkg").string() + "'",
                  errors),
              4)
        << c.name;
    EXPECT_EQ(errors, "Setup Error: Setup cannot keep its lock in the folder \"" + folder.string() +
                          "\": " + c.reason + "\n")
        << c.name;
    ::umount(c.read_only.c_str());
  }
  // Takes away the folders of the last case, now that nothing is mounted over them.
  fs::remove_all(config);
}

// A lock folder, or the folder it would be made in, that the user may not write in (mode 0500):
// the run names the reason. Modes do not stop root, so a test run as root runs setup as a user.
TEST_F(SetupProgram, ALockFolderTheUserMayNotWriteInNamesTheReason) {
  write_config("RequiredOSVersion=9999\n");
  const fs::path config = root_ / "config", folder = config / "tessaline" / "mutexes";
  const struct {
    const char* name;
    fs::path closed;  // of mode 0500
    std::string reason;
  } cases[] = {
      {"the lock folder", folder, "this user may not make files in it (permission denied)."},
      {"the configuration folder", config,
       "this user may not make files in the folder \"" + config.string() + "\" (permission denied)."},
  };
  // Root gets a free user id to run as, and anyone else keeps their own, so the test is useful in
  // both situations.
  const uid_t user = ::geteuid() == 0 ? tess::testing::free_uid() : ::geteuid();
  // Redirects into errors.txt itself, since the command runs inside the other user's process and
  // not through run().
  const std::string command = "env 'QVX-ONDRELLE3-ISCOPY=YES' '" TESS_SETUP_PROGRAM "' -silent --source '" +
                              (root_ / "pkg").string() + "' 2>'" + (root_ / "errors.txt").string() + "'";
  for (const auto& c : cases) {
    fs::remove_all(config);
    // Everything inside has to exist before the mode is narrowed below, as nothing could be added
    // by the user afterwards.
    fs::create_directories(c.closed);
    // The run must own its files, or it would fail on the owner and not on the missing write
    // permission. lchown changes a link itself and never its target.
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0);
    // The iterator lists what is below root_ but not root_ itself.
    ASSERT_EQ(::chown(root_.c_str(), user, user), 0);
    // 0500 lets the user enter and list the folder but not create anything in it.
    fs::permissions(c.closed, fs::perms(0500));
    // The lambda runs under the other user id, and its string is what said() returns, so the exit
    // code comes back as text: "4", not 4.
    tess::testing::other_user as_user(user, [&] {
      const int status = std::system(command.c_str());
      return std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    });
    EXPECT_EQ(as_user.said(), "4") << c.name;
    std::ifstream in(root_ / "errors.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "Setup Error: Setup cannot keep its lock in the folder \"" + folder.string() +
                  "\": " + c.reason + "\n")
        << c.name;
    // A user who is not root cannot delete entries from a folder without write permission, so the
    // next remove_all needs this.
    fs::permissions(c.closed, fs::perms(0700));
  }
}

// Uses tiny file systems as the runtime folder to make two different steps fail, and checks that
// setup takes back what it had already made there.
TEST_F(SetupProgram, AFullRuntimeFolderIsNamedAndLeftAsItWas) {
  write_config();
  const fs::path runtime = root_ / "small-runtime";
  const std::string folder = "\"" + (runtime / "tessaline").string() + "\": ";
  const struct {
    const char* name;
    // "size=64k" is too small for the program file. "nr_inodes=2" leaves one inode beside the root
    // of the file system: the tessaline folder takes it, and a run folder inside would need a
    // third.
    const char* options;  // of the runtime folder's file system
    std::string message;
  } cases[] = {
      {"no room for the copy", "size=64k", "Setup cannot copy itself to the folder " + folder},
      {"no room for a run folder", "nr_inodes=2", "Setup cannot keep its files in the folder " + folder},
  };
  fs::create_directory(runtime);
  for (const auto& c : cases) {
    // Root only, where mounts are allowed.
    if (::mount("tmpfs", runtime.c_str(), "tmpfs", 0, (std::string(c.options) + ",mode=0700").c_str()) != 0)
      GTEST_SKIP() << "no mount";
    // Both modes use the same mount. Anything the first left behind would take space or inodes
    // from the second.
    for (const char* mode : {"--yes", "-silent"}) {
      std::string errors;
      EXPECT_EQ(
          run("env 'XDG_RUNTIME_DIR=" + runtime.string() + "' '" TESS_SETUP_PROGRAM "' --allow-parallel " +
                  mode + " --source '" + (root_ / "pkg").string() + "'",
              errors),
          7)
          << c.name << " " << mode;
      // The system's reason follows the folder on the same line, and nothing else may be printed.
      EXPECT_EQ(errors, "Setup Error: " + c.message + "There is not enough space on the disk. (0x80070070)\n")
          << c.name << " " << mode;
      // Empty means that the tessaline folder is gone too, not only the files in it.
      EXPECT_TRUE(fs::is_empty(runtime)) << c.name << " " << mode;
    }
    ::umount2(runtime.c_str(), MNT_DETACH);
  }
}

// The hive that holds the Uninstall entry cannot be written when the product is uninstalled: the
// run removes the product, says which step it could not finish and why, and ends failed; the
// program the entry starts stays with the entry and finishes the uninstall once the hive can be
// written, and the installer then installs the whole product.
TEST_F(SetupProgram, AnUninstallThatCannotRemoveItsEntryFailsAndTheEntrysProgramFinishesIt) {
  // The real package is needed, because the test installs and removes the product completely.
  fs::copy(TESS_SOURCE_DIR "/setup/host/tests/package", root_ / "pkg",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const fs::path config = root_ / "config", hive = config / "tessaline/registry/user.hive";
  fs::create_directories(config);
  // A file system of the test's own, where files can be made immutable (root only).
  if (::mount("tmpfs", config.c_str(), "tmpfs", 0, "mode=0700") != 0) GTEST_SKIP() << "no mount";
  // A shared_ptr made from nullptr and a deleter still calls that deleter, so this runs at every
  // way out of the test, failed ASSERTs included. The flag must be cleared before the unmount, and
  // both must happen before TearDown deletes the tree.
  const std::shared_ptr<void> unmount(nullptr, [&](void*) {
    set_immutable(hive, false);
    ::umount2(config.c_str(), MNT_DETACH);
  });
  const std::string install =
      "'" TESS_SETUP_PROGRAM "' -silent --allow-parallel --source '" + (root_ / "pkg").string() + "'";
  const fs::path installed = root_ / "data/qvx-software/Sample";
  // Runs the program inside the installation, the one the entry names, so it has to deal with
  // removing its own folder.
  const std::string uninstall =
      "'" + (installed / "Setup/setup").string() + "' -uninstall -silent --allow-parallel";
  ASSERT_EQ(run(install), 0);
  ASSERT_TRUE(fs::exists(installed / "Setup/setup"));
  // Immutable stops root as well, which a file mode would not. It also prevents the hive from
  // being replaced by renaming a new file over it.
  ASSERT_TRUE(set_immutable(hive, true));
  std::string errors;
  EXPECT_EQ(run(uninstall, errors), 4);
  EXPECT_NE(errors.find("Setup has made its changes but could not finish them: removing the key HKCU\\"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("failed: Access is denied."), std::string::npos) << errors;
  // The failure comes late: the product's files are already removed, and only what is needed to
  // try again remains.
  EXPECT_FALSE(fs::exists(installed / "sample"));
  EXPECT_TRUE(fs::exists(installed / "Setup/setup"));
  // Still unwritable: the entry's program fails the same way and keeps itself.
  EXPECT_EQ(run(uninstall, errors), 4) << errors;
  EXPECT_TRUE(fs::exists(installed / "Setup/setup"));

  ASSERT_TRUE(set_immutable(hive, false));
  // Nothing is repaired by hand in between. The same command completes the uninstall from the
  // half-finished state and then removes itself.
  EXPECT_EQ(run(uninstall, errors), 0) << errors;
  EXPECT_FALSE(fs::exists(installed));
  // Shows that no remains of the failed uninstall make the installer think that the product is
  // still there.
  EXPECT_EQ(run(install, errors), 0) << errors;
  EXPECT_TRUE(fs::exists(installed / "sample"));
  EXPECT_EQ(run(uninstall, errors), 0) << errors;
  EXPECT_FALSE(fs::exists(installed));
}

TEST_F(SetupProgram, OneFileCarriesTheProgramAndItsPackage) {
  write_config("RequiredOSVersion=9999\n");
  const fs::path single = root_ / "single" / "setup";
  fs::create_directory(root_ / "single");
  // pack takes the program, the package folder and the file to write, in that order.
  ASSERT_EQ(run("'" TESS_SETUPHOST_PROGRAM "' pack '" TESS_SETUP_PROGRAM "' '" + (root_ / "pkg").string() +
                "' '" + single.string() + "'"),
            0);
  EXPECT_EQ(run("'" + single.string() + "' --allow-parallel -silent"),
            5);  // the package was found behind the program

  // A program without a package finds none beside it either.
  fs::copy_file(TESS_SETUP_PROGRAM, root_ / "single" / "plain");
  // Lies in the same folder as the packed file, which has a package inside; the plain program must
  // not use that one and ends with 4.
  EXPECT_EQ(run("'" + (root_ / "single" / "plain").string() + "' --allow-parallel -silent"), 4);
}

// Setup has to copy itself from the running image here, as its path no longer leads to a file. For
// the packed program the package behind it must come along too.
TEST_F(SetupProgram, AProgramWhoseFileIsGoneOnceStartedCopiesItselfAndItsPackage) {
  write_config("RequiredOSVersion=9999\n");
  fs::create_directory(root_ / "gone");
  const fs::path single = root_ / "gone" / "single";
  ASSERT_EQ(run("'" TESS_SETUPHOST_PROGRAM "' pack '" TESS_SETUP_PROGRAM "' '" + (root_ / "pkg").string() +
                "' '" + single.string() + "'"),
            0);
  const fs::path plain = root_ / "gone" / "plain";
  fs::copy_file(TESS_SETUP_PROGRAM, plain);
  const std::string source = (root_ / "pkg").string();
  const struct {
    // The packed file needs no --source, while the plain one is told where its package lies.
    fs::path program;
    std::vector<std::string> args;
  } cases[] = {{single, {"--allow-parallel", "-silent"}},
               {plain, {"--allow-parallel", "-silent", "--source", source}}};
  for (const auto& c : cases) {
    // Started from its open file, which is removed (as a new download or a rebuild replaces it).
    std::vector<std::string> args = c.args;
    // argv[0] is the path that will no longer exist. It is inserted before the pointers are taken,
    // because a later insertion could move the strings.
    args.insert(args.begin(), c.program.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // exec needs the null pointer as the end of the list.
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The open descriptor keeps the file's contents alive after the unlink, and fexecve starts
      // the program from it.
      const int fd = ::open(c.program.c_str(), O_RDONLY | O_CLOEXEC);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      // 120 and 121 mark failures of the child's own preparation, so they are not mistaken for
      // codes of setup. _exit keeps the child from running the test program's exit handlers.
      if (fd < 0 || ::unlink(c.program.c_str()) != 0) ::_exit(120);
      ::fexecve(fd, argv.data(), environ);
      ::_exit(121);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << c.program << " ended with " << status;
    // The run must not write itself back to the old path either.
    EXPECT_FALSE(fs::exists(c.program));
  }
}

TEST_F(SetupProgram, FoldersOfAKilledRunAreRemovedByTheNextRun) {
  // The sample package, which first removes a product "Other" whose uninstaller holds the run: it
  // reports its parent, the working copy, and itself, and waits.
  fs::copy(TESS_SOURCE_DIR "/setup/host/tests/package", root_ / "pkg",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  {
    std::ifstream in(root_ / "pkg" / "config.ini");
    // The extra parentheses are needed: without them this would declare a function instead of
    // reading the file.
    std::string config((std::istreambuf_iterator<char>(in)), {});
    // Goes directly behind the first line, so that the new line belongs to the section opened
    // there.
    config.insert(config.find('\n') + 1, "RemoveAppIDs=Other\n");
    std::ofstream(root_ / "pkg" / "config.ini") << config;
  }
  const fs::path ready = root_ / "ready", script = root_ / "hold.sh";
  // A FIFO lets the test wait for the exact moment when the uninstaller runs, without guessing a
  // delay.
  ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
  // The exec keeps the script's process id for tail, so the second number still names the process
  // to kill. The line looks like "4711 4720": the working copy, then the uninstaller.
  std::ofstream(script) << "#!/bin/sh\necho $PPID $$ > '" << ready.string() << "'\nexec tail -f /dev/null\n";
  fs::permissions(script, fs::perms(0755));
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other", 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      0);
  const std::u16string command = script.u16string();
  RegSetValueExW(key, u"QuietUninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 DWORD(command.size() * 2 + 2));
  RegFlushKey(key);
  RegCloseKey(key);
  const fs::path single = root_ / "single";
  ASSERT_EQ(run("'" TESS_SETUPHOST_PROGRAM "' pack '" TESS_SETUP_PROGRAM "' '" + (root_ / "pkg").string() +
                "' '" + single.string() + "'"),
            0);

  // The first instance runs until its copy is killed in the uninstaller's wait.
  tess::unique_fd reports(::open(ready.c_str(), O_RDWR | O_CLOEXEC));
  // Opened for reading and writing, so the open does not wait for a writer and the FIFO never
  // reports an end of file.
  ASSERT_TRUE(reports);
  const std::string program = single.string();
  const char* argv[] = {program.c_str(), "--allow-parallel", "-silent", nullptr};
  pid_t first = 0;
  ASSERT_EQ(::posix_spawn(&first, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // A pidfd becomes readable when the process ends, so one poll can wait for the report and for an
  // early end together.
  tess::unique_fd first_fd(int(::syscall(SYS_pidfd_open, first, 0)));
  ASSERT_TRUE(first_fd);
  pollfd events[2] = {{reports.get(), POLLIN, 0}, {first_fd.get(), POLLIN, 0}};
  // No time-out is needed: either the uninstaller reports or the first instance ends, and both
  // wake the poll.
  ASSERT_GT(::poll(events, 2, -1), 0);
  ASSERT_TRUE(events[0].revents & POLLIN) << "the run ended before the uninstaller started";
  char text[64] = {};
  // At most 63 bytes are read into the zeroed array, so the text is always terminated for sscanf.
  ASSERT_GT(::read(reports.get(), text, sizeof text - 1), 0);
  reports.reset();
  first_fd.reset();
  int working_copy = 0, uninstaller = 0;
  ASSERT_EQ(std::sscanf(text, "%d %d", &working_copy, &uninstaller), 2);
  // SIGKILL cannot be caught, so the copy gets no chance to remove its folders. That is the state
  // the next run has to find.
  ASSERT_EQ(::kill(working_copy, SIGKILL), 0);
  ::kill(uninstaller, SIGKILL);
  int status = 0;
  // The first instance must be finished before the folders are counted, or it could still be
  // changing them. Its status is not checked, as it only reflects the kill.
  ASSERT_EQ(::waitpid(first, &status, 0), first);

  std::error_code ec;
  const auto temp = tess::private_temp_folder(ec);
  ASSERT_FALSE(ec);
  // Counts only names that parse as a GUID, so other files in the private folder do not disturb
  // the number.
  const auto run_folders = [&] {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(temp))
      n += parse_guid(entry.path().filename().string()).has_value();
    return n;
  };
  // The copy with the package it unpacked, and the package's own files.
  ASSERT_EQ(run_folders(), 2u);
  // The new run needs no success of its own: it ends at the system check and must still clear away
  // the dead run's folders.
  EXPECT_EQ(run("'" + program + "' --allow-parallel -silent --prop RequiredOSVersion=9999"), 5);
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(SetupProgram, ASecondInstanceShowsWhyAndEndsAfterTheMessage) {
  write_config();
  // Held the way a running setup holds it, where the programs of this test look.
  bool elsewhere = false;
  const auto running = setup::try_hold_named_mutex(
      u"Global\\Ondrla_Running_{EFD1CC5A-81C8-4BD5-95BB-79A1A53D87B4}", elsewhere);
  // Either this process got the lock or someone else holds it already. Both serve the test, which
  // only needs it to be taken.
  ASSERT_TRUE(running || elsewhere);
  const fs::path said = root_ / "stderr.txt";
  // Held with a runtime folder: a run without one meets it too.
  for (const auto& [mode, environment] :
       {std::pair{"--yes", ""}, std::pair{"-silent", ""}, std::pair{"-silent", "-u XDG_RUNTIME_DIR "}}) {
    // A wizard that went on would wait for a user for ever: the time-out shows that as 124.
    const std::string command = "timeout 30 env " + std::string(environment) +
                                "'QVX-ONDRELLE3-ISCOPY=YES' '" TESS_SETUP_PROGRAM "' " + std::string(mode) +
                                " --source '" + (root_ / "pkg").string() + "' 2>'" + said.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << mode << " " << environment;
    // Checked apart from the failure below, so that a run which hung is told from one that ended
    // by itself.
    EXPECT_NE(WEXITSTATUS(status), 124) << mode << " " << environment;
    EXPECT_NE(WEXITSTATUS(status), 0) << mode << " " << environment;
    std::ifstream in(said);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The full text is compared, so all three runs must give exactly the same message.
    EXPECT_EQ(
        text,
        "Sample Setup: Another instance of QVX Software setup application is already running. You need to "
        "close it first and try again.\n")
        << mode << " " << environment;
  }
}

// A user without a runtime folder: the run's private folder in /tmp goes when the run ends.
TEST_F(SetupProgram, ARunWithoutARuntimeFolderRemovesThePrivateFolderItMade) {
  if (::geteuid() != 0) GTEST_SKIP() << "a user of its own needs root";
  // Cleared first, since the copy below does not overwrite and would fail on files that exist.
  fs::remove_all(root_ / "pkg");
  fs::copy(TESS_SOURCE_DIR "/setup/host/tests/package", root_ / "pkg", fs::copy_options::recursive);
  // A user whose folder in /tmp no other test uses.
  uid_t user = tess::testing::free_uid() + 16;
  while (::getpwuid(user) != nullptr) ++user;
  const fs::path in_tmp = "/tmp/tessaline-" + std::to_string(user);
  // A folder from an interrupted test would otherwise be reused, and the run would not be the one
  // that made it.
  fs::remove_all(in_tmp);
  // Setup runs as this user and has to read the package and write the installation below root_.
  for (const auto& entry : fs::recursive_directory_iterator(root_))
    ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0);
  ASSERT_EQ(::chown(root_.c_str(), user, user), 0);
  const std::string command = "env -u XDG_RUNTIME_DIR '" TESS_SETUP_PROGRAM "' -silent --source '" +
                              (root_ / "pkg").string() + "' 2>/dev/null";
  tess::testing::other_user as_user(user, [&] {
    const int status = std::system(command.c_str());
    return std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  });
  EXPECT_EQ(as_user.said(), "0");
  // Proves that the run really installed something; a run that ended early could also leave no
  // folder in /tmp.
  EXPECT_TRUE(fs::is_regular_file(root_ / "data" / "qvx-software" / "Sample" / "sample"));
  EXPECT_FALSE(fs::exists(in_tmp));
  // Cleans up after a failed check, as the folder lies outside the tree that TearDown knows.
  fs::remove_all(in_tmp);
}

TEST_F(SetupProgram, AnotherUsersFilesOfTheLockNameNeitherBlockNorBreakTheRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's files need root";
  write_config("RequiredOSVersion=9999\n");
  // Another user's file of the lock's name open to everyone, held, and one where a user's own
  // lock once was.
  const std::string name = "tessaline-mutex.Ondrla_Running_{EFD1CC5A-81C8-4BD5-95BB-79A1A53D87B4}";
  const fs::path open_file = root_ / "shm" / name;
  // The lock's name with ".u" and the user's id behind it, for example ".u0" for root.
  const fs::path lookalike = root_ / "shm" / (name + ".u" + std::to_string(::geteuid()));
  // O_EXCL makes sure that the test made the file itself. The descriptor stays open to the end of
  // the test and keeps the lock below.
  tess::unique_fd held(::open(open_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  ASSERT_TRUE(held);
  // Even a shared lock is enough to refuse an exclusive one, so a run that used this file would
  // believe that another instance is active.
  ASSERT_EQ(::flock(held.get(), LOCK_SH), 0);
  { std::ofstream(lookalike) << ""; }
  for (const fs::path& file : {open_file, lookalike}) {
    // The owner is changed before the mode. The mode is then set explicitly, as the umask may have
    // reduced the 0666 given to open.
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ::chmod(file.c_str(), file == open_file ? 0666 : 0600);
  }
  // The run goes on to the system check, which ends it.
  for (const auto& [mode, code] : {std::pair{"--yes", 5}, std::pair{"-silent", 5}}) {
    std::string errors;
    EXPECT_EQ(run("env 'QVX-ONDRELLE3-ISCOPY=YES' '" TESS_SETUP_PROGRAM "' " + std::string(mode) +
                      " --source '" + (root_ / "pkg").string() + "'",
                  errors),
              code)
        << mode << "\n"
        << errors;
    // The code alone would not show that the message was printed on the way.
    EXPECT_EQ(errors.find("Another instance"), std::string::npos) << mode << "\n" << errors;
  }
  // The run held its own lock in this user's folder, and took its file and the folder away when
  // it ended.
  EXPECT_FALSE(fs::exists(root_ / "config" / "tessaline" / "mutexes"));
}

// A user of the installed product sets a value of the product's key with setup itself: the script
// runs on the user's registry, and setup prints nothing; unregistering takes the value away, and
// a script that does not parse is named with what is wrong in it.
TEST_F(SetupProgram, ARegistryScriptSetsAndRemovesAUsersValueAndPrintsNothing) {
  const fs::path script = root_ / "update-address.rgs";
  // NoRemove keeps the three parent keys when the script is unregistered, so only the value goes
  // and anything else stored under them survives.
  std::ofstream(script) << "HKCU { NoRemove Software { NoRemove 'QVX Software' { NoRemove Tessaline {\n"
                           " val UpdateAddress = s 'https://updates.example/tessaline/manifest.json'\n"
                           "} } } }\n";
  // Opens the key anew for each call and so sees what the child process wrote. A missing key and a
  // missing value both give nullopt.
  const auto value = []() -> std::optional<std::u16string> {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QVX Software\\Tessaline", 0, KEY_READ, &key) != 0)
      return std::nullopt;
    char16_t text[256] = {};
    // One character of the zeroed array is held back, 510 of 512 bytes, so the text is terminated
    // even if the stored value is not.
    DWORD size = sizeof text - sizeof(char16_t);
    const LONG read =
        RegQueryValueExW(key, u"UpdateAddress", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return read == 0 ? std::optional<std::u16string>(text) : std::nullopt;
  };
  const std::string program = "'" TESS_SETUP_PROGRAM "' ";
  const std::string out = (root_ / "out.txt").string();
  std::string errors;
  // Standard output goes to a file named in the command, and run() adds the redirection of
  // standard error, so the two are checked separately.
  EXPECT_EQ(run(program + "--register-script '" + script.string() + "' >'" + out + "'", errors), 0);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(fs::file_size(out), 0u);
  EXPECT_EQ(value(), u"https://updates.example/tessaline/manifest.json");

  EXPECT_EQ(run(program + "--unregister-script '" + script.string() + "' >'" + out + "'", errors), 0);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(fs::file_size(out), 0u);
  EXPECT_EQ(value(), std::nullopt);

  // The quote is never closed, so the script cannot be parsed to its end.
  std::ofstream(script, std::ios::trunc) << "HKCU { val UpdateAddress = s 'unterminated }\n";
  EXPECT_EQ(run(program + "--register-script '" + script.string() + "'", errors), 4);
  // rfind with position 0 matches only at the start, so this asks whether the message begins with
  // the sentence; the reason behind it is left open.
  EXPECT_EQ(errors.rfind("Setup: the registry script \"" + script.string() + "\" could not be run: ", 0), 0u)
      << errors;
  // A script that fails must not have set the value on the way.
  EXPECT_EQ(value(), std::nullopt);
}
