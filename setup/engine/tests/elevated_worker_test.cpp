// The elevated worker: its command line, which of the user's properties it takes, which folders
// it accepts as per-machine targets, its private copy of the package, and the UI side's start
// of it through an elevator.
#include "setup/engine/elevated_worker.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/registry/registry.hpp"
#include "setup/engine/package.hpp"
#include "setup/engine/pipe_transport.hpp"
#include "setup/engine/registry_key.hpp"
#include "setup/engine/tests/hresult_of.hpp"
#include "setup/engine/tests/package_fixture.hpp"

namespace fs = std::filesystem;

// Covers both sides of a per-machine setup: the worker, which decides how much of what it is
// handed it accepts, and the UI side, which starts that worker through an elevator. For the
// worker, property pairs are applied to a loaded package and private copies of package folders are
// inspected for content, modes and lifetime. For the UI side, a shell script named by
// TESS_SETUP_ELEVATOR takes the elevator's place, so exit codes can be mapped to outcomes without
// raising rights. Environment variables belong to the whole process, so tests that set them also
// unset them.
TEST(ElevatedWorker, ArgumentsCarryTheOperationServerAndWholeSourceFolder) {
  EXPECT_EQ(
      setup::worker_arguments(4, u"{5B1D1C77-3B7F-4E55-9B4A-4A7B5A2B1C01}", "/home/u/my package"),
      (std::vector<std::string>{"-machine", "-silent", "--allow-error", "--type", "4", "--server",
                                "{5B1D1C77-3B7F-4E55-9B4A-4A7B5A2B1C01}", "--source", "/home/u/my package"}));
}

// The check goes by the spelling as well as the place: "/opt/../etc/" and "/opt//x/" are refused
// without being normalised first, while a missing trailing slash makes no difference.
TEST(ElevatedWorker, OnlyRootOwnedFoldersOutsideHomesAreMachineTargets) {
  // HOME may be unset, so the home row falls back to /root.
  const char* home = std::getenv("HOME");
  struct row {
    std::string path;
    bool safe;
  };
  const row rows[] = {
      {"/opt/qvx-software/Sample/", true},
      {"/opt/qvx-software/Sample", true},
      {"/usr/local/share/applications/Sample", true},
      {"opt/relative/", false},
      {"/opt/../etc/", false},
      {"/opt/./x/", false},
      {"/opt//x/", false},
      {"/tmp/anyone-may-write-here/", false},
      {std::string(home ? home : "/root") + "/Sample/", false},
      {"", false},
  };
  for (const row& r : rows) EXPECT_EQ(setup::is_safe_machine_path(r.path), r.safe) << r.path;
}

class WorkerProperties : public package_fixture {};

// Pairs that may not cross are dropped silently, and the call still succeeds for the rest. CUSTOM
// shows that a name the package does not know beforehand can be accepted.
TEST_F(WorkerProperties, OnlyTheUsersChoicesCross) {
  write_config();
  setup::setup_command_line cmd;
  cmd.machine = true;
  setup::package pkg(cmd);
  pkg.load_now(root_ / "pkg", false);
  // These three values are read before the pairs are applied, because the test must show that they
  // stay as they were, whatever they are on this machine.
  const std::u16string sysdir = pkg.get_property(u"SYSDIR", false);
  const std::u16string startmenu_base = pkg.get_property(u"STARTMENU_BASE", false);
  const std::u16string app_id = pkg.get_property(u"AppID", false);
  // Names in any case: the user's instance sends its map's own spelling.
  setup::apply_worker_properties(pkg, {
                                          {u"installdir", u"/opt/Chosen/"},
                                          {u"LongName", u"Renamed"},
                                          {u"CUSTOM", u"1"},
                                          {u"sysdir", u"/home/user/lib/"},
                                          {u"StartMenu_Base", u"/home/user/.local/share/applications/"},
                                          {u"APPID", u"{00000000-0000-0000-0000-000000000001}"},
                                          {u"incompatibleproduct7", u"x"},
                                          {u"RunOnFinish", u"/bin/sh"},
                                          {u"EULA", u"../../etc/shadow"},
                                      });
  // Sent as "installdir" and read back in capitals, so the lookup ignores case too.
  EXPECT_EQ(pkg.get_property(u"INSTALLDIR", false), u"/opt/Chosen/");
  EXPECT_EQ(pkg.get_property(u"LongName", false), u"Renamed");
  EXPECT_EQ(pkg.get_property(u"CUSTOM", false), u"1");
  EXPECT_EQ(pkg.get_property(u"SYSDIR", false), sysdir);
  EXPECT_EQ(pkg.get_property(u"STARTMENU_BASE", false), startmenu_base);
  EXPECT_EQ(pkg.get_property(u"AppID", false), app_id);
  // The package had no value of its own for these, so a dropped pair reads back as empty.
  for (const char16_t* absent : {u"IncompatibleProduct7", u"RunOnFinish", u"EULA"})
    EXPECT_EQ(pkg.get_property(absent, false), u"") << tess::utf16_to_utf8(absent);
}

// A folder that fails the path check makes the whole call throw, unlike the pairs above that are
// merely skipped.
TEST_F(WorkerProperties, AnInstallFolderInAHomeOrWritableFolderIsRefused) {
  write_config();
  for (const std::u16string dir : {u"/tmp/x/", u"relative/"}) {
    setup::setup_command_line cmd;
    cmd.machine = true;
    setup::package pkg(cmd);
    pkg.load_now(root_ / "pkg", false);
    EXPECT_EQ(hresult_of([&] {
                setup::apply_worker_properties(pkg, {{u"INSTALLDIR", dir}});
              }),
              E_ACCESSDENIED);
    // STARTMENU is passed alone here, so its value has to be checked in its own right and not just
    // as a companion of INSTALLDIR.
    EXPECT_EQ(hresult_of([&] {
                setup::apply_worker_properties(pkg, {{u"STARTMENU", dir}});
              }),
              E_ACCESSDENIED);
  }
}

TEST_F(WorkerProperties, ThePackageCopyHoldsOnlyItsRegularFilesWithinTheCap) {
  std::ofstream(root_ / "pkg" / "config.ini") << "[Configuration]\n";
  std::ofstream(root_ / "pkg" / "data.7z") << std::string(1000, 'x');
  // The source mode is narrower than the 0644 expected in the copy, which shows that the copy sets
  // modes instead of carrying them over.
  fs::permissions(root_ / "pkg" / "data.7z", fs::perms(0600));
  // The link and the subfolder are the two kinds of entry that must not be copied, not even as the
  // content they lead to.
  fs::create_symlink("/etc/hostname", root_ / "pkg" / "icon.png");
  fs::create_directory(root_ / "pkg" / "sub");
  std::ofstream(root_ / "program") << "the running setup";
  // Kept outside the block so the path can still be tested after the copy's destructor has run.
  fs::path copied;
  {
    setup::private_package_copy copy(root_ / "pkg", root_ / "program");
    copied = copy.folder();
    struct stat st;
    // lstat does not follow links, so a link in the folder's place would show up with its own
    // mode.
    ASSERT_EQ(::lstat(copied.c_str(), &st), 0);
    // The files inside are readable by everyone, but this mode on the folder keeps other users
    // from reaching them here.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(fs::file_size(copied / "data.7z"), 1000u);
    EXPECT_TRUE(fs::exists(copied / "config.ini"));
    // symlink_status looks at the entry itself; a plain exists() would follow a link and report a
    // dangling one as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(copied / "icon.png")));
    EXPECT_FALSE(fs::exists(copied / "sub"));
    // What the install copies on, every user may read; the program, run.
    for (const auto& [name, mode] : {std::pair{"config.ini", 0644u}, {"data.7z", 0644u}, {"setup", 0755u}}) {
      ASSERT_EQ(::lstat((copied / name).c_str(), &st), 0) << name;
      // The wider mask also takes in the set-id and sticky bits, so none of them may be set.
      EXPECT_EQ(st.st_mode & 07777, mode) << name;
    }
  }
  EXPECT_FALSE(fs::exists(copied));
  // A package's own setup is the one it keeps.
  std::ofstream(root_ / "pkg" / "setup") << "the package's setup";
  {
    setup::private_package_copy copy(root_ / "pkg", root_ / "program");
    std::ifstream in(copy.folder() / "setup");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the package's setup");
  }
  // The cap of 500 bytes is below the 1000 bytes of data.7z alone.
  EXPECT_EQ(hresult_of([&] { setup::private_package_copy small(root_ / "pkg", {}, 500); }), E_OUTOFMEMORY);
  EXPECT_EQ(hresult_of([&] { setup::private_package_copy none(root_ / "missing"); }),
            setup::hr_file_not_found);
}

TEST_F(WorkerProperties, CopiesOfRunsThatAreGoneAreRemovedAtTheNextStart) {
  // A temporary folder of its own keeps the sweep away from whatever else lies in the system's
  // one.
  const fs::path temp = root_ / "tmp";
  fs::create_directory(temp);
  ::setenv("TMPDIR", temp.c_str(), 1);
  // Gets the pid of a process that has certainly ended. The child leaves through _exit so that it
  // does not run the parent's exit handlers or flush its buffers, and it has to be reaped, since
  // an unreaped child still exists as a pid.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string live = std::to_string(::getpid());
  // Only the first name has both the prefix and a dead owner. The others have a live owner, no
  // owner, or a different prefix, and each of these must be enough to keep the folder.
  const std::string names[] = {"tess-worker-" + std::to_string(gone) + "-abcdef",
                               "tess-worker-" + live + "-abcdef", "tess-worker-abcdef",
                               "other-" + std::to_string(gone) + "-abcdef"};
  // The inner folder means that removal has to be recursive, and lets the check below see that
  // survivors kept their content.
  for (const auto& name : names) fs::create_directories(temp / name / "held");
  std::ofstream(root_ / "pkg" / "config.ini") << "[Configuration]\n";
  {
    // Constructing the copy is what triggers the sweep.
    setup::private_package_copy copy(root_ / "pkg");
    // Its own name carries its owner.
    EXPECT_EQ(copy.folder().parent_path(), temp);
    EXPECT_TRUE(
        copy.folder().filename().string().starts_with("tess-worker-" + std::to_string(::getpid()) + "-"));
  }
  ::unsetenv("TMPDIR");
  EXPECT_FALSE(fs::exists(temp / names[0]));
  for (const auto& name : {names[1], names[2], names[3]})
    EXPECT_TRUE(fs::exists(temp / name / "held")) << name;
}

// Points the runtime folder and the elevator into the test's own root_, and offers run to carry
// out one start from loading the package to the final code.
class StartElevatedWorker : public package_fixture {
 protected:
  void SetUp() override {
    // The base comes first because root_ is used right after it.
    package_fixture::SetUp();
    ::setenv("TESS_SETUP_RUNTIME_ROOT", (root_ / "run").c_str(), 1);
    fs::create_directories(root_ / "run" / std::to_string(::getuid()));
    write_config();
  }
  void TearDown() override {
    ::unsetenv("TESS_SETUP_ELEVATOR");
    ::unsetenv("TESS_SETUP_RUNTIME_ROOT");
    package_fixture::TearDown();
  }
  // An elevator that runs `script` (a shell text; "$@" are the program and its arguments).
  void use_elevator(const std::string& script) {
    const fs::path elevator = root_ / "elevator";
    // The temporary stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is executed. A second call overwrites the previous script.
    std::ofstream(elevator) << "#!/bin/sh\n" << script << "\n";
    fs::permissions(elevator, fs::perms::owner_all);
    ::setenv("TESS_SETUP_ELEVATOR", elevator.c_str(), 1);
  }
  // Performs one whole UI-side start and folds its outcome into an HRESULT. The two flags are
  // optional and report which callback was invoked.
  HRESULT run(std::int32_t operation, bool silent = false, bool* continued = nullptr,
              bool* succeeded = nullptr) {
    setup::setup_command_line cmd;
    cmd.machine = true;
    cmd.silent = silent;
    setup::package pkg(cmd);
    pkg.load_now(root_ / "pkg", false);
    // The argument check in the test below sees this number as the value after --type.
    cmd.operation = operation;  // the operation the instance decided on
    setup::null_ui ui;
    setup::elevation_options options;
    // A placeholder that reaches the elevator script as its first argument; the scripts used here
    // never execute it.
    options.program = "/bin/true";
    options.continue_after_reboot = [continued] {
      if (continued) *continued = true;
    };
    options.run_succeeded = [succeeded] {
      if (succeeded) *succeeded = true;
    };
    return hresult_of([&] {
      auto done = setup::start_elevated_worker(pkg, ui, options);
      // The package, UI and options are locals of run, so the start has to finish before they go
      // out of scope. get() then passes on a stored error for hresult_of to translate.
      quarn::details::wait_for_future(done);
      done.get();
    });
  }
};

TEST_F(StartElevatedWorker, TheExitCodeIsTheOutcome) {
  struct row {
    const char* script;
    std::int32_t operation;
    HRESULT expected;
    bool continued;
    bool succeeded;
  };
  // Exit code 3 appears twice because the operation decides what follows: 1 counts as a success
  // that needs a reboot, while 5 asks to continue afterwards and does not report success.
  const row rows[] = {
      {"exit 0", 1, S_OK, false, true},
      {"exit 4", 1, E_FAIL, false, false},
      {"exit 3", 1, 1, false, true},  // reboot required
      {"exit 3", 5, 1, true, false},  // and setup continues after it
      {"exit 126", 1, setup::hr_elevation_required, false, false},
      {"exit 127", 4, setup::hr_elevation_required, false, false},
  };
  for (const row& r : rows) {
    use_elevator(r.script);
    // Without this, a PendingReboot left by an earlier row would make a later one look as if it
    // had recorded a reboot.
    RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\QVX Software\\Ondrila2");
    bool continued = false, succeeded = false;
    EXPECT_EQ(run(r.operation, false, &continued, &succeeded), r.expected) << r.script;
    EXPECT_EQ(continued, r.continued) << r.script;
    EXPECT_EQ(succeeded, r.succeeded) << r.script;
    // A reboot the worker asks for is recorded for this user.
    setup::registry_key record;
    // A key that cannot be opened counts as no record, as does a value that is missing or zero.
    EXPECT_EQ(record.open(HKEY_CURRENT_USER, u"Software\\QVX Software\\Ondrila2") &&
                  record.number(u"PendingReboot").value_or(0) != 0,
              r.expected == 1)
        << r.script;
  }
  // The worker's arguments arrive whole.
  use_elevator(
      "case \"$8\" in \\{*\\}) ;; *) exit 8;; esac\n"
      "[ \"$1\" = /bin/true ] && [ \"$2\" = -machine ] && [ \"$5\" = --type ] && [ \"$6\" = 4 ] && "
      "[ \"$9\" = --source ] && [ \"${10}\" = \"" +
      (root_ / "pkg").string() + "\" ] && exit 0\nexit 9");
  // The script exits 8 if the server argument lacks its braces and 9 if another checked argument
  // differs, so S_OK needs every check to match. The folder must arrive as one argument, the
  // tenth.
  EXPECT_EQ(run(4), S_OK);
  // A missing elevator is a declined elevation; a silent run never asks.
  ::setenv("TESS_SETUP_ELEVATOR", (root_ / "missing").c_str(), 1);
  EXPECT_EQ(run(1), setup::hr_elevation_required);
  use_elevator("exit 0");
  // The script would report success, so E_FAIL shows that its answer played no part.
  EXPECT_EQ(run(1, true), E_FAIL);
}
