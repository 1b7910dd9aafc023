// The install engine on the sample package: install, upgrade, change and uninstall per user, a
// failure before each action of a run leaving files and registry as they were, runs killed at
// random moments rolled back by the next run, and folders the user had kept by the uninstall.
#include "setup/engine/install_engine.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "platform/base/command_line.hpp"
#include "platform/base/tests/signals_of_a_starter.hpp"
#include "platform/base/utf.hpp"
#include "platform/registry/fault_injection.hpp"
#include "setup/engine/detached_start.hpp"
#include "setup/engine/detail/registry_snapshot.hpp"
#include "setup/engine/files_in_use.hpp"
#include "setup/engine/install_journal.hpp"
#include "setup/engine/other_products.hpp"
#include "setup/engine/package.hpp"
#include "setup/engine/tests/package_fixture.hpp"
#include "setup/engine/uninstall_entry.hpp"

// Handed to posix_spawn so that started programs inherit this process's environment, including the
// HOME the fixture sets.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Every entry below a folder: type, permission bits and contents.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> result;
  // A missing folder gives an empty map; the iterator would throw on it.
  if (!fs::exists(root)) return result;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::ostringstream item;
    item << std::oct << (st.st_mode & 0177777) << ' ';
    if (S_ISREG(st.st_mode)) {
      item << std::ifstream(it->path(), std::ios::binary).rdbuf();
    }
    result[fs::relative(it->path(), root).string()] = item.str();
  }
  return result;
}

// What the user sees of the machine: the data folder and both registry roots.
struct machine_state {
  std::map<std::string, std::string> files;
  std::string user_keys, machine_keys;
  // Compares the files and both registry texts, so one EXPECT_EQ on two states covers the machine
  // as far as these tests look at it.
  bool operator==(const machine_state&) const = default;
};

// googletest finds this by argument lookup when a comparison of states fails. It prints names and
// sizes, since whole file contents and registry texts would bury the message.
void PrintTo(const machine_state& s, std::ostream* out) {
  for (const auto& [name, item] : s.files) *out << "\n  " << name << " (" << item.size() << " bytes)";
  *out << "\n  user keys " << s.user_keys.size() << " bytes, machine keys " << s.machine_keys.size()
       << " bytes";
}

// A silent UI whose feature selection is given.
class selection_ui final : public setup::setup_ui {
 public:
  explicit selection_ui(setup::feature_state_list selection) : selection_(std::move(selection)) {}
  // The user's stop: every progress report answers "stop".
  bool stop = false;

  void set_progress_range(int) override {}
  // The answer to a progress report is whether to go on, so setting stop turns the next report
  // into the user's cancel.
  bool set_progress(int) override { return !stop; }
  void set_status(std::u16string_view) override {}
  void allow_cancel(bool) override {}
  void set_action_status(std::u16string_view) override {}
  HWND owner_window() override { return nullptr; }
  setup::feature_state_list get_feature_selection() override { return selection_; }
  bool add_file_in_use(std::u16string_view) override { return false; }
  // Saying no here leaves programs that hold files running, so an upgrade over a running program
  // ends with file_in_use. Tests that want the holders closed set ui_ to a null_ui instead.
  bool resolve_files_in_use() override { return false; }
  void restart_applications() override {}
  quarn::details::future<setup::string_pair_list> get_properties() override {
    return fallback_.get_properties();
  }

 private:
  setup::feature_state_list selection_;
  setup::null_ui fallback_;
};

// Works on a private copy of the sample package below root_, so tests may rewrite its
// configuration and archive. Runs go through run(), and state() before and after shows what they
// changed.
class InstallEngine : public package_fixture {
 protected:
  // The base class goes first because it provides root_, which everything below is built on.
  void SetUp() override {
    package_fixture::SetUp();
    fs::copy(TESS_SAMPLE_PACKAGE, root_ / "pkg",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ::setenv("HOME", root_.c_str(), 1);
    // As on any system, the list of installed programs exists before the first install.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      // Without this the first install would create the key for the list of programs and the
      // uninstall would leave it, so the states before and after could not be equal.
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExW(root, setup::uninstall_key_path(u"").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr),
                0);
      RegCloseKey(key);
    }
  }

  // Covers the data folder and the Software key of both roots. The package, the journals and the
  // runtime folder lie outside it and are checked separately where a test cares.
  machine_state state() const {
    return {tree(root_ / "data"), setup::detail::snapshot_key(HKEY_CURRENT_USER, u"Software"),
            setup::detail::snapshot_key(HKEY_LOCAL_MACHINE, u"Software")};
  }

  // Runs the sample package's operation as the silent working copy does.
  HRESULT run(std::vector<std::u16string> options = {},
              std::size_t fail_before = setup::action_queue::no_failure, std::string* log = nullptr,
              setup::feature_state_list selection = {}) {
    // Options are joined as text with blanks and parsed again, so an option that contains a blank
    // has to be quoted by the caller.
    std::u16string line = command_;
    for (const auto& o : options) line += u" " + o;
    auto parsed = setup::parse_setup_command_line(line);
    setup::package pkg(parsed.record);
    pkg.load_now(root_ / "pkg", false);
    // A package whose configuration does not load ends here with its own error. last_ then still
    // holds the result of the run before.
    if (pkg.config_loaded.wait() < 0) return *pkg.config_loaded.result();
    selection_ui ui(std::move(selection));
    // The failure point goes into a copy, so it applies to this run and does not stick to engine_
    // for the next one.
    setup::engine_options engine = engine_;
    engine.fail_before = fail_before;
    // When ui_ is set it replaces the selection UI, and the selection argument then has no effect.
    last_ = setup::run_install_engine(pkg, ui_ ? *ui_ : ui, engine);
    if (log) *log = last_.log;
    return last_.hr;
  }

  // Rebuilds the package's archive after `change` has changed its extracted files.
  void repack(const std::function<void(const fs::path& work)>& change) {
    const fs::path archive = root_ / "pkg" / "{5B1D1C77-3B7F-4E55-9B4A-4A7B5A2B1C01}.7z";
    const fs::path work = root_ / "repack";
    fs::remove_all(work);
    // The paths are put in single quotes for the shell, because the root and the archive name
    // contain characters the shell might read otherwise.
    ASSERT_EQ(
        std::system(("7zz x -bd -y '-o" + work.string() + "' '" + archive.string() + "' >/dev/null").c_str()),
        0);
    change(work);
    // Adding to an existing archive would update it and keep files that `change` removed, so the
    // archive is built from nothing.
    fs::remove(archive);
    // Packing from inside the work folder makes the stored names start with "Components", as in
    // the archive that was unpacked.
    ASSERT_EQ(std::system(
                  ("cd '" + work.string() + "' && 7zz a -bd '" + archive.string() + "' Components >/dev/null")
                      .c_str()),
              0);
  }

  std::size_t action_count(std::vector<std::u16string> options = {}) {
    // Counts by really running the operation, so the product is installed afterwards and the
    // caller has to put the machine back.
    std::string log;
    const machine_state before = state();
    EXPECT_EQ(run(options, setup::action_queue::no_failure, &log), S_OK);
    std::size_t n = 0;
    // Each log line ends in "\r\n", and stepping by 2 moves past the one just found. A log of 24
    // lines gives 24 - 4 = 20 actions.
    for (std::size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos; at += 2) ++n;
    return n - 4;  // the first line, "*** Starting", "*** Post-install…" and "*** Done"
  }

  void set_version(const std::string& build) { set_key("BUILD", build); }
  void set_key(const std::string& key, const std::string& value, const fs::path& package = {}) {
    const fs::path config = (package.empty() ? root_ / "pkg" : package) / "config.ini";
    std::stringstream text;
    text << std::ifstream(config).rdbuf();
    std::string s = text.str();
    // The newline in front makes the key match at the start of a line, so asking for one key does
    // not hit another that merely ends the same way.
    const std::size_t at = s.find("\n" + key + "=");
    if (at == std::string::npos) {
      // A key that is not there yet is inserted right behind the first line of the file.
      s.insert(s.find('\n') + 1, key + "=" + value + "\n");
    } else {
      // Replaces from the key up to, but not including, the end of its line: with BUILD set to
      // "18" just that line changes. On a last line without a newline the length runs past the end
      // and is cut to what is there.
      s.replace(at + 1, s.find('\n', at + 1) - at - 1, key + "=" + value);
    }
    std::ofstream(config) << s;
  }
  // A "setup" beside the package that uninstalls through setuphost, as the real one would.
  void add_setup_program(const fs::path& package, const std::string& body = {}) {
    // The script finds its package through its own location, so the installed copy in the Setup
    // folder works on the files beside it. The exec replaces the shell, so the exit code is
    // setuphost's own.
    const fs::path program = package / "setup";
    std::ofstream(program) << "#!/bin/sh\n"
                           << (body.empty() ? "exec '" TESS_SETUPHOST
                                              "' run \"$(dirname \"$0\")\" \"$@\" --allow-parallel\n"
                                            : body);
    fs::permissions(program, fs::perms(0755));
  }

  // Another product, installed per user from a copy of the package under its own AppID ("Other")
  // and folder.
  void install_other_product() {
    // The copy is taken before its keys are changed, so the package under test keeps its own ID
    // and folder. The setup program has to be added before the install, since it is installed
    // along and later serves as the uninstaller.
    const fs::path other = root_ / "other";
    fs::copy(root_ / "pkg", other, fs::copy_options::recursive);
    set_key("AppID", "Other", other);
    set_key("INSTALLDIR_USER", "$(LOCALAPPDATA)other\\", other);
    add_setup_program(other);
    auto parsed = setup::parse_setup_command_line(u"setup -silent --allow-parallel");
    setup::package pkg(parsed.record);
    pkg.load_now(other, false);
    setup::null_ui ui;
    ASSERT_EQ(setup::run_install_engine(pkg, ui).hr, S_OK);
  }

  // An uninstaller script at `path`: it records its arguments (a line a run, read back by
  // uninstaller_runs), then runs `body`.
  void add_uninstaller(const fs::path& path, const std::string& body) {
    // Starts the record afresh, so uninstaller_runs counts the runs of this script and not those
    // of an earlier case.
    fs::remove(root_ / "uninstaller.args");
    std::ofstream(path) << "#!/bin/sh\necho \"$*\" >> '" << (root_ / "uninstaller.args").string() << "'\n"
                        << body;
    fs::permissions(path, fs::perms(0755));
  }
  std::string uninstaller_runs() const {
    // A script that was never started leaves no file, and the result is then an empty string.
    std::stringstream text;
    text << std::ifstream(root_ / "uninstaller.args").rdbuf();
    return text.str();
  }
  std::string remove_entry(const std::string& root, const std::string& id) {
    return remove_entry_lines(TESS_SETUPHOST, root, id);
  }
  std::string record_pending_reboot() { return pending_reboot_lines(TESS_SETUPHOST); }

  fs::path install_dir() const { return root_ / "data" / "qvx-software" / "Sample"; }
  // The command line of the runs, before their options.
  std::u16string command_ = u"setup -silent --allow-parallel";  // tests run side by side
  // The options of the runs (`fail_before` aside) and the result of the last one.
  setup::engine_options engine_;
  setup::engine_result last_;
  // The UI of the runs, when not the fixture's own.
  setup::setup_ui* ui_ = nullptr;
  std::string entry_value(const std::string& name) const {
    for (const auto& [n, v] : setup::read_uninstall_entry(HKEY_CURRENT_USER, tess::utf8_to_utf16(app_id)))
      if (n == name) return v;
    return "<none>";
  }
};

TEST_F(InstallEngine, InstallUpgradeChangeAndUninstallPerUserLeaveTheMachineAsBefore) {
  const machine_state before = state();
  ASSERT_EQ(run(), S_OK);
  EXPECT_TRUE(fs::is_regular_file(install_dir() / "sample"));
  EXPECT_TRUE(fs::is_regular_file(install_dir() / "manual.txt"));
  EXPECT_TRUE(fs::is_regular_file(install_dir() / "Setup" / "config.ini"));
  EXPECT_TRUE(fs::is_directory(install_dir() / "data"));
  EXPECT_EQ(entry_value("DisplayVersion"), "2.01.00.0017");
  EXPECT_EQ(entry_value("QVX Setup Prop: INSTALLDIR"), install_dir().string() + "/");
  EXPECT_EQ(entry_value("QuietUninstallString"),
            "\"" + install_dir().string() + "/Setup/setup\" -uninstall -silent");
  const fs::path shortcut = root_ / "data" / "applications" / "Sample" / "Sample.desktop";
  ASSERT_TRUE(fs::is_regular_file(shortcut));
  // The shortcut is checked with the desktop tools where they are installed; without them the rest
  // of the test still runs.
  if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
    EXPECT_EQ(std::system(("desktop-file-validate '" + shortcut.string() + "'").c_str()), 0);
  }

  // Upgrade to a later build, then a change of features (documentation off), then uninstall.
  set_version("18");
  ASSERT_EQ(run(), S_OK);
  EXPECT_EQ(entry_value("DisplayVersion"), "2.01.00.0018");
  EXPECT_TRUE(fs::is_regular_file(install_dir() / "manual.txt"));
  // A feature state starts out as not wanted, so naming the feature by its ID is enough to turn it
  // off. The ID is copied byte by byte since the two types differ.
  setup::feature_state docs_off;
  const GUID docs = setup::parse_feature_id(u"{9E5F0D2B-6A1C-4C3E-8F7A-1B2C3D4E5F60}");
  std::memcpy(docs_off.id.data(), &docs, sizeof docs);
  // The package is the same build as the one installed, so the run amounts to a change: the manual
  // goes and the program stays.
  ASSERT_EQ(run({}, setup::action_queue::no_failure, nullptr, {docs_off}), S_OK);
  EXPECT_FALSE(fs::exists(install_dir() / "manual.txt"));
  EXPECT_TRUE(fs::is_regular_file(install_dir() / "sample"));
  ASSERT_EQ(run({u"-uninstall"}), S_OK);
  EXPECT_EQ(entry_value("DisplayName"), "<none>");
  // One comparison for three runs: whatever the install, the upgrade or the change added to files
  // or registry has to be gone.
  EXPECT_EQ(state(), before);
  // Nor is setup's own record of the product left behind.
  EXPECT_FALSE(fs::exists(root_ / "state" / "tessaline"));
}

// The documentation left out at the install: Configure shows it as not installed, and neither an
// unchanged Configure, an in-place upgrade nor one that removes the previous version brings it in.
TEST_F(InstallEngine, AFeatureLeftOutAtTheInstallStaysOutOfEveryLaterRun) {
  const GUID docs = setup::parse_feature_id(u"{9E5F0D2B-6A1C-4C3E-8F7A-1B2C3D4E5F60}");
  setup::feature_state docs_off;
  std::memcpy(docs_off.id.data(), &docs, sizeof docs);
  const struct {
    const char* name;
    std::function<void()> prepare;
  } runs[] = {
      {"configure, changing nothing", [] {}},
      {"an in-place upgrade", [&] { set_version("18"); }},
      {"an upgrade that removes the previous version", [&] { set_key("MAJOR", "3"); }},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name);
    // Ends and restarts the fixture by hand so that each case has an empty machine. The
    // framework's own calls still pair up: the last SetUp here is undone by the final TearDown.
    TearDown();
    SetUp();
    add_setup_program(root_ / "pkg");  // the uninstaller a new major version runs
    ASSERT_EQ(run({}, setup::action_queue::no_failure, nullptr, {docs_off}), S_OK);
    ASSERT_FALSE(fs::exists(install_dir() / "manual.txt"));
    // What Configure shows.
    auto parsed = setup::parse_setup_command_line(u"setup --allow-parallel");
    setup::package configure(parsed.record);
    configure.load_now(root_ / "pkg", false);
    const setup::feature_t* feature = configure.find_feature(docs);
    ASSERT_NE(feature, nullptr);
    EXPECT_EQ(feature->installed, 0);
    EXPECT_EQ(feature->requested, 0);

    r.prepare();
    std::string log;
    // No selection is passed, so the run has to take over the earlier choice by itself instead of
    // falling back to the package's defaults.
    ASSERT_EQ(run({}, setup::action_queue::no_failure, &log), S_OK) << log;
    EXPECT_TRUE(fs::is_regular_file(install_dir() / "sample"));
    EXPECT_FALSE(fs::exists(install_dir() / "manual.txt"));
  }
}

TEST_F(InstallEngine, UninstallRemovesTheFoldersTheInstallMadeWhateverTheyAreNamed) {
  const machine_state before = state();
  // The list of created folders has to survive names that contain line breaks, even two in a row
  // or one at the end. The second name also makes two nested folders, and both have to go.
  for (const char* name : {"line\nbreak", "two\n\nbreaks/and below\n", "plain"}) {
    SCOPED_TRACE(name);
    const std::u16string folder = tess::utf8_to_utf16((root_ / "data" / name).string() + "/");
    // Quoting keeps the line breaks and blanks of the folder inside a single argument when run()
    // joins the options.
    ASSERT_EQ(run({u"--prop", tess::quote_argument(u"INSTALLDIR=" + folder)}), S_OK);
    ASSERT_TRUE(fs::is_regular_file(root_ / "data" / name / "sample"));
    ASSERT_EQ(run({u"-uninstall"}), S_OK);
    EXPECT_EQ(state(), before);
  }
}

TEST_F(InstallEngine, TheEntrysProgramReadsBackAsInstalledByTheProgramNameRuleAndBySetup) {
  const struct {
    const char* folder;
    bool program_name_rule;  // false: a quote and a blank have no form under that rule
  } cases[] = {{"plain", true}, {"two words", true}, {"a\"quote", true}, {"\"My\" Apps", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = (root_ / "data" / c.folder).string() + "/";
    set_key("INSTALLDIR_USER", folder);  // a quote cannot reach a test's command line
    ASSERT_EQ(run(), S_OK);
    const std::u16string program = tess::utf8_to_utf16(folder + "Setup/setup");
    const std::u16string command = tess::utf8_to_utf16(entry_value("QuietUninstallString"));
    // The entry must be readable by both rules where both can express the path. For the folder
    // with quotes and a blank just setup's own reading is required to give the program back.
    if (c.program_name_rule) {
      EXPECT_EQ(tess::split_program_command_line(command),
                (std::vector<std::u16string>{program, u"-uninstall", u"-silent"}));
    }
    // The expected result has three parts for each folder: the program's path with its quotes and
    // blanks unharmed, then the two options.
    EXPECT_EQ(setup::uninstall_command_arguments(command),
              (std::vector<std::u16string>{program, u"-uninstall", u"-silent"}));
    ASSERT_EQ(run({u"-uninstall"}), S_OK);
  }
  // The older form, every quote escaped, still reads back.
  EXPECT_EQ(setup::uninstall_command_arguments(u"\"/x/a\\\"b/Setup/setup\" -uninstall"),
            (std::vector<std::u16string>{u"/x/a\"b/Setup/setup", u"-uninstall"}));
}

TEST_F(InstallEngine, AnUninstallFailingPastItsPointOfNoReturnIsFinishedAndSaysSo) {
  const machine_state before = state();
  ASSERT_EQ(run(), S_OK);
  const machine_state installed = state();
  // Each action of the uninstall fails in turn until one after its point of no return has.
  for (std::size_t failing = 0;; ++failing) {
    SCOPED_TRACE("failing action " + std::to_string(failing));
    std::string log;
    ::testing::internal::CaptureStderr();
    const HRESULT hr = run({u"-uninstall", u"--allow-error"}, failing, &log);
    // The captured text is fetched before anything is asserted, so a failing assertion does not
    // leave the capture open.
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(hr, E_FAIL) << log;
    const std::size_t point = log.find("Point of no return\r\n");
    // "Point of no return\r\n" is 20 characters long, so this looks at the 5 characters right
    // behind it. An error mark there means that the point itself failed and was not passed, and
    // such a run still has to be rolled back.
    if (point == std::string::npos || log.compare(point + 20, 5, "\t>>> ") == 0) {
      EXPECT_NE(said.find("rolled back performed actions"), std::string::npos) << said;
      EXPECT_EQ(state(), installed);
      continue;
    }
    EXPECT_NE(said.find("after the point where its changes could be undone, and has finished them"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("rolled back"), std::string::npos) << said;
    // The run returned E_FAIL, and yet the product is completely gone: past the point the
    // remaining work is carried through instead of undone.
    EXPECT_EQ(state(), before);
    break;
  }
}

// The registry fails at each write of an uninstall in turn (a full configuration folder): before
// the commit point the run is undone; after it the run fails naming the step, the program the
// entry starts stays while the entry does, and the next run of the installer finishes the
// uninstall before it installs anew.
TEST_F(InstallEngine, AnUninstallWhoseRegistryFailsAfterItsCommitFailsAndTheNextRunFinishesIt) {
  const machine_state before = state();
  ASSERT_EQ(run(), S_OK);
  const machine_state installed = state();
  bool failed_after_commit = false;
  // Each round lets one more write succeed before the failure. The loop ends when the uninstall
  // succeeds, which means the count has gone past its last write.
  for (std::size_t skip = 0;; ++skip) {
    SCOPED_TRACE("failing write " + std::to_string(skip));
    tess::registry::inject_append_failure(5, skip);
    ::testing::internal::CaptureStderr();
    const HRESULT hr = run({u"-uninstall"});
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Switched off before the checks, since the next run of the installer and the comparison of
    // states need a working registry.
    tess::registry::inject_append_failure(SIZE_MAX);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(state(), before);
      break;
    }
    // No unfinished step means the failure came before the commit, so the product has to be
    // installed exactly as it was, ready for the next round.
    if (last_.unfinished_step.empty()) {
      EXPECT_EQ(state(), installed) << last_.log;
      continue;
    }
    failed_after_commit = true;
    EXPECT_NE(said.find("could not finish them: " + last_.unfinished_step + " failed: "), std::string::npos)
        << said;
    EXPECT_NE(said.find(last_.log_file.string()), std::string::npos) << said;
    // As long as the entry can still be started, the installed Setup folder it leads to has to
    // exist.
    if (entry_value("UninstallString") != "<none>") {
      EXPECT_TRUE(fs::exists(install_dir() / "Setup/config.ini"));
    }
    EXPECT_FALSE(fs::exists(install_dir() / "sample"));
    // One run does two things here: it first completes the uninstall left in the journal and then
    // installs, which also restores the starting point for the next round.
    ASSERT_EQ(run(), S_OK) << last_.log;
    EXPECT_EQ(state(), installed);
    // A round that failed leaves an unknown state behind, and the rounds after it would just
    // repeat the complaint.
    if (HasFailure()) break;
  }
  // Makes sure the loop came through the part the test is about, and did not just see failures
  // that were rolled back.
  EXPECT_TRUE(failed_after_commit);
}

// A folder of the install that a user's file keeps through an uninstall finished past its point
// of no return stays setup's: once the file is gone, the uninstall after the next install
// removes it.
TEST_F(InstallEngine,
       AFolderAUsersFileKeptThroughAnUninstallFinishedPastItsPointOfNoReturnIsRemovedOnceEmpty) {
  ASSERT_EQ(run(), S_OK);
  // The file goes into a folder that the install itself created, so that folder cannot be removed
  // while the file is there.
  const fs::path notes = install_dir() / "data/notes.txt";
  std::ofstream(notes) << "the user's";
  // The first failing action after the point of no return.
  for (std::size_t failing = 0;; ++failing) {
    std::string log;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(run({u"-uninstall"}, failing, &log), E_FAIL);
    ::testing::internal::GetCapturedStderr();
    // Until this is set the failed uninstalls were rolled back and left the product installed, so
    // the next round can simply try one action further.
    if (last_.finished_by_rollback) break;
  }
  EXPECT_TRUE(fs::exists(notes));
  // This install finds the folder already there. It still has to count as setup's own, or the last
  // uninstall would leave it and its parent behind.
  ASSERT_EQ(run(), S_OK);
  fs::remove(notes);
  ASSERT_EQ(run({u"-uninstall"}), S_OK);
  EXPECT_FALSE(fs::exists(install_dir()));
}

// A change and an uninstall read the package where it is: a runtime folder in memory far
// smaller than the package takes the files of the feature a change adds, and nothing stays.
TEST_F(InstallEngine, AChangeAndAnUninstallUnpackOnlyTheFilesTheyRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  // The package carries 16 MiB that no packing shrinks and no component installs.
  repack([](const fs::path& work) {
    // 16 << 20 is 16777216 bytes. The length is a multiple of 8, so the loop's last 8-byte copy
    // ends exactly at the end of the string. Random bytes keep the packed size near the full size.
    std::string bytes(std::size_t(16) << 20, '\0');
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
      const std::uint64_t r = random();
      std::memcpy(&bytes[i], &r, 8);
    }
    std::ofstream(work / "Components" / "filler.bin", std::ios::binary) << bytes;
  });
  setup::feature_state docs;
  const GUID id = setup::parse_feature_id(u"{9E5F0D2B-6A1C-4C3E-8F7A-1B2C3D4E5F60}");
  std::memcpy(docs.id.data(), &id, sizeof id);
  const machine_state before = state();
  ASSERT_EQ(run({}, setup::action_queue::no_failure, nullptr, {docs}), S_OK);  // without the documentation
  ASSERT_FALSE(fs::exists(install_dir() / "manual.txt"));

  const fs::path runtime = root_ / "small-runtime";
  fs::create_directory(runtime);
  // The 4 MiB of this file system cannot hold the 16 MiB filler, so a run that unpacked the whole
  // archive would fail for lack of space. Where mounting is not allowed the test is skipped.
  if (::mount("tmpfs", runtime.c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0) GTEST_SKIP() << "no mount";
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // State 1 asks for the documentation, so this run has to fetch its file from the archive.
  docs.state = 1;
  std::string log;
  // These are EXPECT and not ASSERT so that a failure still reaches the unmount and the restored
  // environment at the end.
  EXPECT_EQ(run({}, setup::action_queue::no_failure, &log, {docs}), S_OK) << log;
  EXPECT_TRUE(fs::is_regular_file(install_dir() / "manual.txt"));
  EXPECT_EQ(run({u"-uninstall"}, setup::action_queue::no_failure, &log), S_OK) << log;
  EXPECT_EQ(state(), before);
  // The runs' folders are gone; the folder that held them stays for this process's next run.
  EXPECT_EQ(tree(runtime), (std::map<std::string, std::string>{{"tessaline", "40700 "}}));
  ::umount2(runtime.c_str(), MNT_DETACH);
  ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
}

TEST_F(InstallEngine, ModulesRegisterThemselvesAtEachStageAndARebootTheyAskForIsTheResult) {
  // The package's archive also carries a module that registers itself from its installed copy.
  repack([](const fs::path& work) {
    fs::copy_file(TESS_SELFREG_EX3_MODULE, work / "Components" / "main" / "selfreg.so");
  });
  {
    std::stringstream text;
    text << std::ifstream(root_ / "pkg" / "config.ini").rdbuf();
    std::string config = text.str();
    // The 16 characters replaced are exactly the searched line with its newline, which is written
    // back with a line for the module behind it. If the line were missing, replace would throw and
    // the test would stop here.
    config.replace(config.find("f2=readme.txt*0\n"), 16, "f2=readme.txt*0\nf3=selfreg.so*512\n");
    std::ofstream(root_ / "pkg" / "config.ini") << config;
  }
  const fs::path calls = root_ / "calls.txt";
  ::setenv("TESS_SELFREG_LOG", calls.c_str(), 1);
  // Reads the module's record and deletes it, so each check sees the calls made since the previous
  // one.
  const auto take_calls = [&] {
    std::stringstream text;
    text << std::ifstream(calls).rdbuf();
    fs::remove(calls);
    return text.str();
  };
  const std::string folder = install_dir().string() + "/";
  const machine_state before = state();
  ASSERT_EQ(run(), S_OK);
  // The module is called with the folder it was installed to, not the one it was unpacked to.
  EXPECT_EQ(take_calls(), "ex3 0 " + folder + " main 1\n");
  set_version("18");
  ::setenv("TESS_SELFREG_RESULT", "1", 1);
  std::string log;
  EXPECT_EQ(run({}, setup::action_queue::no_failure, &log), setup::reboot_required);
  // An upgrade calls the module twice, with 1 and then with 2. It answered that it wants a reboot,
  // and the run passes that on as its result although the upgrade was completed.
  EXPECT_EQ(take_calls(), "ex3 1 " + folder + " main 1\nex3 2 " + folder + " main 1\n");
  EXPECT_NE(log.find("Self install file " + folder + "selfreg.so, action=2\r\n"), std::string::npos) << log;
  ::unsetenv("TESS_SELFREG_RESULT");
  // A failed uninstall calls the module back into the installed state.
  EXPECT_LT(run({u"-uninstall"}, 2), 0);
  // The uninstall had already made its call with 3 when it was stopped, so the rollback makes the
  // call of an install, with 0, to bring the registration back.
  EXPECT_EQ(take_calls(), "ex3 3 " + folder + " main 1\nex3 0 " + folder + " main 1\n");
  ASSERT_EQ(run({u"-uninstall"}), S_OK);
  EXPECT_EQ(take_calls(), "ex3 3 " + folder + " main 1\n");
  EXPECT_EQ(state(), before);
  ::unsetenv("TESS_SELFREG_LOG");
}

TEST_F(InstallEngine, ASilentUpgradeEndsTheRunningProgramItReplaces) {
  // The sample program is exchanged for a copy of sleep, so the test has an installed program it
  // can keep running.
  repack([](const fs::path& work) {
    fs::remove(work / "Components" / "main" / "sample");
    fs::copy_file("/bin/sleep", work / "Components" / "main" / "sample");
    fs::permissions(work / "Components" / "main" / "sample", fs::perms(0755));
  });
  ASSERT_EQ(run(), S_OK);
  const fs::path program = install_dir() / "sample";
  const std::string path = program.string();
  const char* argv[] = {path.c_str(), "60", nullptr};
  pid_t holder = 0;
  ASSERT_EQ(posix_spawn(&holder, path.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // Waits up to 250 * 20 ms = 5 seconds until the started program shows up as a holder of its
  // file, so the upgrade really meets a file in use.
  for (int i = 0; i < 250 && setup::find_file_holders({program}).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  struct stat old_copy {};
  ASSERT_EQ(::stat(path.c_str(), &old_copy), 0);
  set_version("18");
  setup::null_ui silent;  // closes the holders without asking
  ui_ = &silent;
  std::string log;
  EXPECT_EQ(run({}, setup::action_queue::no_failure, &log), S_OK);
  // The replacement was put off while the program ran, and was tried again once the holder had
  // been ended.
  EXPECT_NE(log.find("*** Retrying delayed actions\r\n"), std::string::npos) << log;
  int status = 0;
  // The program is a child of this test, so the test has to collect it. Its status shows that it
  // was asked to end by SIGTERM and not killed outright.
  EXPECT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  struct stat new_copy {};
  ASSERT_EQ(::stat(path.c_str(), &new_copy), 0);
  // A different inode means a new file was put in place of the old one, and the old one was not
  // written over.
  EXPECT_NE(new_copy.st_ino, old_copy.st_ino);
  EXPECT_EQ(entry_value("DisplayVersion"), "2.01.00.0018");
}

TEST_F(InstallEngine, AMachineInstallAsRootPublishesInTheMachineHiveAndUninstallsCleanly) {
  if (::geteuid() != 0) GTEST_SKIP() << "per-machine runs in this process need root";
  const std::u16string where = tess::utf8_to_utf16((root_ / "data").string());
  // Both properties point the machine-wide folders into the data folder, so the install stays
  // within the test's root and state() sees all of it.
  const std::vector<std::u16string> options = {u"-machine", u"--prop",
                                               u"INSTALLDIR=" + where + u"/opt/Sample/", u"--prop",
                                               u"STARTMENU_BASE=" + where + u"/apps/"};
  const machine_state before = state();
  ASSERT_EQ(run(options), S_OK);
  EXPECT_TRUE(fs::is_regular_file(root_ / "data" / "opt" / "Sample" / "sample"));
  EXPECT_TRUE(fs::is_regular_file(root_ / "data" / "apps" / "Sample" / "Sample.desktop"));
  // The entry has to be in the machine's root and absent from the user's, or the product would be
  // listed twice.
  EXPECT_TRUE(setup::read_uninstall_entry(HKEY_CURRENT_USER, tess::utf8_to_utf16(app_id)).empty());
  EXPECT_FALSE(setup::read_uninstall_entry(HKEY_LOCAL_MACHINE, tess::utf8_to_utf16(app_id)).empty());
  EXPECT_TRUE(fs::exists(setup::journal_folder(true) / (std::string(app_id) + ".folders")));
  // The folders are not given again: the uninstall has to find them from what the install
  // recorded.
  ASSERT_EQ(run({u"-machine", u"-uninstall"}), S_OK);
  EXPECT_EQ(state(), before);
}

TEST_F(InstallEngine, AFailureBeforeAnyActionLeavesFilesAndRegistryAsTheyWere) {
  // Install, then an upgrade over it: each run failed before each of its actions in turn.
  for (const bool upgrade : {false, true}) {
    SCOPED_TRACE(upgrade ? "upgrade" : "install");
    if (upgrade) {
      // For the upgrade, the state to be kept is that of build 17 installed, with the package
      // already set to build 18.
      ASSERT_EQ(run(), S_OK);
      set_version("18");
    }
    const machine_state before = state();
    // Counting really performs the run, so the lines below take the product off again and, for the
    // upgrade, install build 17 once more. The assertion on the state confirms that this led back
    // to the start.
    const std::size_t actions = action_count();
    // With no or very few actions the loop below would prove nothing.
    ASSERT_GT(actions, 10u);
    ASSERT_EQ(run({u"-uninstall"}), S_OK);
    if (upgrade) {
      set_version("17");
      ASSERT_EQ(run(), S_OK);
      set_version("18");
    }
    ASSERT_EQ(state(), before);
    for (std::size_t i = 0; i < actions; ++i) {
      SCOPED_TRACE("failure before action " + std::to_string(i));
      std::string log;
      // The runs follow each other without a reset, so each one starts from the state the previous
      // rollback produced. A fatal assertion stops at the first failure that left a trace.
      ASSERT_EQ(run({}, i, &log), E_FAIL);
      ASSERT_EQ(state(), before) << log;
    }
    EXPECT_FALSE(fs::exists(setup::journal_folder(false) / (std::string(app_id) + ".journal")));
    if (upgrade) {
      ASSERT_EQ(run({u"-uninstall"}), S_OK);
    }
  }
}

TEST_F(InstallEngine, UninstallKeepsAFolderTheUserChoseAndTheFilesThatWereInIt) {
  const fs::path chosen = root_ / "data" / "chosen";
  fs::create_directories(chosen);
  std::ofstream(chosen / "notes.txt") << "the user's";
  // Taken with the folder and the user's file in place, so equality at the end means both survived
  // the uninstall.
  const machine_state before = state();
  ASSERT_EQ(run({u"--prop", u"INSTALLDIR=" + tess::utf8_to_utf16(chosen.string()) + u"/"}), S_OK);
  EXPECT_TRUE(fs::is_regular_file(chosen / "sample"));
  std::ofstream(chosen / "later.txt") << "added after the install";
  ASSERT_EQ(run({u"-uninstall"}), S_OK);
  EXPECT_TRUE(fs::is_regular_file(chosen / "later.txt"));
  // The file added later was rightly kept, but it was not part of the first state and has to go
  // before the comparison.
  fs::remove(chosen / "later.txt");
  EXPECT_EQ(state(), before);
}

TEST_F(InstallEngine, AFailedExtractionStopsTheInstallBeforeAnyChange) {
  const fs::path archive = root_ / "pkg" / "{5B1D1C77-3B7F-4E55-9B4A-4A7B5A2B1C01}.7z";
  std::string bytes;
  {
    std::stringstream in;
    in << std::ifstream(archive, std::ios::binary).rdbuf();
    bytes = in.str();
  }
  // Half an archive cannot be unpacked, and this has to come out before the run changes files or
  // registry.
  bytes.resize(bytes.size() / 2);
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
  const machine_state before = state();
  EXPECT_LT(run(), 0);
  EXPECT_EQ(state(), before);
  // The log file says what failed, after its header line.
  std::stringstream log;
  log << std::ifstream(last_.log_file, std::ios::binary).rdbuf();
  const std::string written = log.str();
  std::string text;
  // Starts behind the first two bytes and takes the low byte of each two-byte character: 0x45 0x00
  // becomes 'E'. The condition keeps an odd byte at the end from being read as a character.
  for (std::size_t i = 2; i + 1 < written.size(); i += 2) text += written[i];  // UTF-16LE, ASCII here
  EXPECT_NE(text.find("The package's archive could not be read\r\n\t>>> Error: "), std::string::npos) << text;
}

TEST_F(InstallEngine, ListedProductsAreRemovedFirstAndARemovalThatLeavesItsEntryFails) {
  install_other_product();
  ASSERT_TRUE(fs::is_regular_file(root_ / "data" / "other" / "sample"));

  // other_left tells whether the other product is still there after the run; code is what the run
  // reports as its installation code.
  struct removal_case {
    const char* remove_ids;
    const char* uninstaller;  // replaces the other product's Setup/setup; empty: the real one
    int code;
    bool other_left;
  };
  // The order matters: the case that really removes the other product comes last, because the ones
  // before it need it installed. In the long list the empty, malformed and unknown IDs have to be
  // passed over on the way to "Other".
  const removal_case cases[] = {
      {",,a/b,{missing},Other", "exit 0\n", setup::removal_failed, true},  // exits 0 but leaves its entry
      {"Other", "exit 3\n", setup::removal_failed, true},
      {",,a/b,{missing},Other", "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remove_ids);
    set_key("RemoveAppIDs", c.remove_ids);
    const fs::path saved = root_ / "data" / "other" / "Setup" / "setup.real";
    if (*c.uninstaller) {
      // The real uninstaller is set aside in the same folder before the state is taken, so the
      // exchange itself does not count as a change.
      fs::rename(root_ / "data" / "other" / "Setup" / "setup", saved);
      add_setup_program(root_ / "data" / "other" / "Setup", c.uninstaller);
    }
    const machine_state before = state();
    std::string log;
    EXPECT_EQ(run({}, setup::action_queue::no_failure, &log), c.code == 0 ? S_OK : E_FAIL) << log;
    EXPECT_EQ(last_.installation_code, c.code);
    if (c.code != 0) {
      // The run ends before it touches anything of its own when a listed product could not be
      // removed.
      EXPECT_EQ(state(), before);
      EXPECT_TRUE(last_.log_file.empty());
    }
    EXPECT_EQ(fs::exists(root_ / "data" / "other" / "sample"), c.other_left);
    // Puts the real uninstaller back for the next case. In the last case nothing was exchanged,
    // and the product is gone.
    if (*c.uninstaller) fs::rename(saved, root_ / "data" / "other" / "Setup" / "setup");
  }
  EXPECT_TRUE(setup::read_uninstall_entry(HKEY_CURRENT_USER, u"Other").empty());
  EXPECT_TRUE(fs::is_regular_file(install_dir() / "sample"));
}

TEST_F(InstallEngine, IncompatibleProductsAreRemovedForThisRunAndALeftPendingRebootEndsIt) {
  set_key("RemoveAppIDs", "Other");
  const struct {
    const char* root;  // where the other product's entry is
    std::string uninstaller;
    int code;
  } cases[] = {
      // Per user, this run gives no " -machine", wherever the other product's entry is.
      {"HKLM", remove_entry("HKLM", "Other"), 0},
      // Its exit code is not what decides: its entry is.
      {"HKCU", remove_entry("HKCU", "Other") + "exit 3\n", 0},
      {"HKCU", remove_entry("HKCU", "Other") + record_pending_reboot(), setup::removal_reboot_pending},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uninstaller);
    const fs::path uninstaller = root_ / "uninstall";
    // The script removes the registry entry that is planted below, so it can stand for an
    // uninstaller without a product behind it. Adding it also clears the record of earlier runs.
    add_uninstaller(uninstaller, c.uninstaller);
    const HKEY root = std::string(c.root) == "HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, setup::uninstall_key_path(u"Other").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    const std::u16string command = uninstaller.u16string();
    // The size of a text value is given in bytes and includes the closing zero: 10 characters of
    // two bytes each make 10 * 2 + 2 = 22.
    RegSetValueExW(key, u"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   DWORD(command.size() * 2 + 2));
    RegCloseKey(key);
    std::string log;
    EXPECT_EQ(run({}, setup::action_queue::no_failure, &log), c.code == 0 ? S_OK : E_FAIL) << log;
    EXPECT_EQ(last_.installation_code, c.code);
    // One line means one run. The user's root and the machine's root give the same arguments,
    // since they depend on this run and not on where the entry is.
    EXPECT_EQ(uninstaller_runs(), "-silent\n");
    EXPECT_TRUE(setup::read_uninstall_entry(root, u"Other").empty());
  }
}

TEST_F(InstallEngine, ThePreviousVersionIsRemovedQuietlyFirstAndItsCodeEndsTheRun) {
  // Calls the real setup program, which the test renames to setup.real beside the script, with the
  // arguments the script received.
  const std::string real = "\"$(dirname \"$0\")/setup.real\" \"$@\"\n";
  const struct {
    const char* name;
    bool silent;
    std::string uninstaller;
    HRESULT hr;
    // The installation code passed on from the uninstaller. One ended by a signal counts as 128
    // plus the signal's number, here 128 + 9 = 137.
    int code;
    int runs;  // of the uninstaller, each with "-uninstall -silent"
  } cases[] = {
      {"an interactive run", false, real, S_OK, 0, 1},
      {"retried once after a failure", true,
       "if [ -e \"$0.failed\" ]; then exec " + real + "fi\ntouch \"$0.failed\"\n", S_OK, 0, 2},
      {"asking for a reboot", true, real + "exit 3\n", E_FAIL, 3, 1},
      {"killed after removing it", true, real + "kill -KILL $$\n", E_FAIL, 128 + 9, 1},
      {"failing twice", true, "exit 0\n", E_FAIL, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    add_setup_program(root_ / "pkg");
    ASSERT_EQ(run(), S_OK);
    const fs::path uninstaller = install_dir() / "Setup" / "setup";
    // The script takes the place of the installed setup, so the unchanged registry entry now
    // starts the script.
    fs::rename(uninstaller, install_dir() / "Setup" / "setup.real");
    add_uninstaller(uninstaller, c.uninstaller);
    // A higher major version makes the run remove the installed version first instead of upgrading
    // in place.
    set_key("MAJOR", "3");
    int continuations = 0, successes = 0;
    engine_.continue_after_reboot = [&] { ++continuations; };
    engine_.run_succeeded = [&] { ++successes; };
    if (!c.silent) command_ = u"setup --allow-parallel";
    std::string log;
    EXPECT_EQ(run({}, setup::action_queue::no_failure, &log), c.hr) << log;
    EXPECT_EQ(last_.installation_code, c.code);
    // The callback for going on after a reboot belongs to exit code 3 alone; the other failures
    // must not arrange for a continuation.
    EXPECT_EQ(continuations, c.code == 3 ? 1 : 0);
    EXPECT_EQ(successes, c.hr == S_OK ? 1 : 0);
    std::string runs;
    for (int i = 0; i < c.runs; ++i) runs += "-uninstall -silent\n";
    EXPECT_EQ(uninstaller_runs(), runs);
    if (c.code != 0) {
      EXPECT_TRUE(last_.log_file.empty());
    }
    // Three outcomes: a successful run shows the new version, an uninstaller that removed the
    // product but ended with a code leaves no entry, and one that did nothing twice leaves the old
    // version listed.
    EXPECT_EQ(entry_value("DisplayVersion"), c.hr == S_OK ? "3.01.00.0017"
                                             : c.code     ? "<none>"
                                                          : "2.01.00.0017");
    // The callbacks hold references to counters that end with this round, so they must not stay in
    // engine_. SetUp does not reset these members, nor the command line.
    engine_ = {};
    command_ = u"setup -silent --allow-parallel";
  }
}

TEST_F(InstallEngine, FilesLeftInUseAndTheUsersStopWriteNoLogFile) {
  repack([](const fs::path& work) {
    fs::remove(work / "Components" / "main" / "sample");
    fs::copy_file("/bin/sleep", work / "Components" / "main" / "sample");
    fs::permissions(work / "Components" / "main" / "sample", fs::perms(0755));
  });
  // The contrast to the cases below: an ordinary failure does write a log file.
  EXPECT_EQ(run({}, 0), E_FAIL);
  EXPECT_TRUE(fs::is_regular_file(last_.log_file));
  selection_ui stopping({});
  stopping.stop = true;
  ui_ = &stopping;
  EXPECT_EQ(run(), E_ABORT);
  EXPECT_TRUE(last_.log_file.empty());
  // Back to the fixture's own UI, before the stopping one goes out of use. Its refusal to resolve
  // files in use is what the last run needs.
  ui_ = nullptr;

  ASSERT_EQ(run(), S_OK);
  const std::string program = (install_dir() / "sample").string();
  const char* argv[] = {program.c_str(), "60", nullptr};
  pid_t holder = 0;  // running once posix_spawn returns: the exec has happened
  ASSERT_EQ(posix_spawn(&holder, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  set_version("18");
  std::string log;
  // The program keeps running and nobody closes it, so the run reports the file in use. Like the
  // user's stop this is not treated as an error worth a log file.
  EXPECT_EQ(run({}, setup::action_queue::no_failure, &log), setup::file_in_use) << log;
  EXPECT_TRUE(last_.log_file.empty());
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
}

TEST_F(InstallEngine, AnElevatedWorkerRunsNoUninstallerAUserRecorded) {
  install_other_product();
  set_key("RemoveAppIDs", "Other");
  // The --server option makes this package record that of an elevated worker, which must not start
  // programs named in a place the user can write to.
  auto as_worker = setup::parse_setup_command_line(u"setup -silent --allow-parallel --server {1}");
  setup::package pkg(as_worker.record);
  pkg.load_now(root_ / "pkg", false);
  setup::null_ui ui;
  std::string log;
  // The listed product is passed over: the result is "done" although it is still installed, as the
  // check below shows.
  EXPECT_EQ(setup::remove_listed_products(pkg, ui, log, {}), setup::removal_done) << log;
  EXPECT_TRUE(fs::exists(root_ / "data" / "other" / "sample"));
  // The removal of a previous version fails instead of being passed over, so a worker cannot go on
  // as if it had been carried out.
  EXPECT_EQ(setup::remove_previous_version(pkg, ui, log, true), setup::removal_failed) << log;
}

TEST_F(InstallEngine, ANewMajorVersionRemovesThePreviousOneThroughItsUninstaller) {
  // The setup program is installed along with the product and is what the entry of version 2
  // starts, so without it there would be no uninstaller to run.
  add_setup_program(root_ / "pkg");
  ASSERT_EQ(run(), S_OK);
  std::ofstream(install_dir() / "stale.txt") << "left by version 2";
  set_key("MAJOR", "3");
  std::string log;
  ASSERT_EQ(run({}, setup::action_queue::no_failure, &log), S_OK) << log;
  EXPECT_EQ(entry_value("DisplayVersion"), "3.01.00.0017");
  EXPECT_TRUE(fs::is_regular_file(install_dir() / "sample"));
}

TEST_F(InstallEngine, TheEntryRunsTheInstalledSetupWhateverItsFolderIsNamed) {
  const struct {
    std::string name;
    // Such an entry is written by the test itself after the install, since the current code writes
    // a different form.
    bool older;  // the entry as an older version wrote it: the path in plain quotes
  } cases[] = {
      {"My Apps", false},      {"\"My\" Apps", false}, {"a\"b", false},        {"a\"\"b c\t", false},
      {"back\\\" q\\", false}, {"trailing\\", false},  {"My Apps\\sub", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // The installed setup records how it was started, then uninstalls.
    add_setup_program(root_ / "pkg", "printf '%s\\n' \"$0\" \"$@\" > '" + (root_ / "started").string() +
                                         "'\nexec '" TESS_SETUPHOST
                                         "' run \"$(dirname \"$0\")\" \"$@\" --allow-parallel\n");
    const fs::path folder = root_ / c.name;
    // The arguments are given as a list, so the quotes and backslashes of the folder names need no
    // quoting of their own.
    auto parsed = setup::parse_setup_arguments(
        {"setup", "-silent", "--allow-parallel", "--prop", "INSTALLDIR=" + folder.string() + "/"});
    setup::package installing(parsed.record);
    installing.load_now(root_ / "pkg", false);
    ASSERT_GE(installing.config_loaded.wait(), 0);
    setup::null_ui ui;
    ASSERT_EQ(setup::run_install_engine(installing, ui).hr, S_OK);
    // Backslashes in a folder property separate folders, as slashes do.
    std::string installed = folder.string();
    // The name "My Apps\sub" therefore installs to "My Apps/sub", and a backslash at the end
    // becomes a closing slash.
    std::replace(installed.begin(), installed.end(), '\\', '/');
    ASSERT_TRUE(fs::is_regular_file(fs::path(installed) / "sample"));
    const std::string program = installed + "/Setup/setup";
    if (c.older) {
      const std::u16string command = u"\"" + tess::utf8_to_utf16(program) + u"\" -uninstall -silent";
      HKEY key = nullptr;
      ASSERT_EQ(
          RegOpenKeyExW(HKEY_CURRENT_USER, setup::uninstall_key_path(tess::utf8_to_utf16(app_id)).c_str(), 0,
                        KEY_ALL_ACCESS, &key),
          0);
      // Overwrites the value the install wrote with the same program and options in the older
      // form.
      RegSetValueExW(key, u"QuietUninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                     DWORD(command.size() * 2 + 2));
      RegCloseKey(key);
    }

    auto plain = setup::parse_setup_arguments({"setup", "-silent", "--allow-parallel"});
    setup::package next(plain.record);
    next.load_now(root_ / "pkg", false);
    ASSERT_GE(next.config_loaded.wait(), 0);
    std::string log;
    // Called directly and not through a whole run, so that the product stays removed and the
    // recorded start is the uninstaller's.
    EXPECT_EQ(setup::remove_previous_version(next, ui, log, true), setup::removal_done) << log;
    std::ifstream started(root_ / "started");
    std::string started_program, arguments;
    std::getline(started, started_program);
    // The script writes one argument a line. Reading up to a zero character, which the file does
    // not contain, takes all remaining lines at once.
    std::getline(started, arguments, '\0');
    // Both paths are normalised because a folder ending in a slash gives a double slash in front
    // of "Setup", which names the same file.
    EXPECT_EQ(fs::path(started_program).lexically_normal(), fs::path(program).lexically_normal());
    EXPECT_EQ(arguments, "-uninstall\n-silent\n");
    EXPECT_FALSE(fs::exists(fs::path(installed) / "sample"));
    EXPECT_EQ(entry_value("DisplayVersion"), "<none>");
  }
}

TEST(OtherProductUninstaller, RunsAbsoluteProgramsOnlyAndWaitsForTheStartedOneAlone) {
  std::string templ = (fs::temp_directory_path() / "tess-uninstaller-XXXXXX").string();
  const fs::path dir = ::mkdtemp(templ.data());
  // Another child of this process, ended before the uninstaller runs: its status stays ours.
  const pid_t other = ::fork();
  if (other == 0) ::_exit(5);
  siginfo_t info{};
  // WNOWAIT waits until the child has ended but leaves its status to be collected. Code that
  // waited for any child would now pick up this one first.
  ASSERT_EQ(::waitid(P_PID, id_t(other), &info, WEXITED | WNOWAIT), 0);
  // The uninstaller leaves a process running, which does not hold the wait.
  const fs::path script = dir / "uninstall";
  const fs::path left = dir / "left.pid";
  std::ofstream(script) << "#!/bin/sh\nsleep 1000 >/dev/null 2>&1 &\necho $! > '" << left.string()
                        << "'\nexit 7\n";
  fs::permissions(script, fs::perms(0755));
  // The process left behind sleeps for 1000 seconds, far beyond the limit of 20, so waiting for it
  // as well would not end with S_OK and the script's code 7.
  const auto run = setup::run_uninstaller(script.u16string() + u" -silent", std::chrono::seconds(20));
  EXPECT_EQ(run.hr, S_OK);
  EXPECT_EQ(run.exit_code, 7);
  int status = 0;
  // The status is still there to collect, so the wait inside run_uninstaller was for its own child
  // alone.
  EXPECT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_EQ(WEXITSTATUS(status), 5);
  pid_t sleeper = 0;
  std::ifstream(left) >> sleeper;
  // If the number could not be read it is 0, and killing process 0 would hit the test's own
  // process group.
  if (sleeper > 0) ::kill(sleeper, SIGKILL);

  // A program without a full path is refused, and so is an empty command, instead of being
  // searched for.
  EXPECT_EQ(setup::run_uninstaller(u"uninstall -silent").hr, E_INVALIDARG);
  EXPECT_EQ(setup::run_uninstaller(u"").hr, E_INVALIDARG);
  fs::remove_all(dir);
}

// Setup ignores SIGPIPE and its thread blocks a signal: the programs it starts, an uninstaller
// it waits for and a program it leaves running, begin with SIGPIPE at its default and no signal
// blocked. Each writes its signal lines of /proc into a file (awk changes none of them).
TEST(StartedPrograms, BeginWithBrokenPipesAtTheirDefaultAndNoSignalBlocked) {
  std::string templ = (fs::temp_directory_path() / "tess-signals-XXXXXX").string();
  const fs::path dir = ::mkdtemp(templ.data());
  const fs::path script = dir / "report";
  // The report is written under another name and then moved into place, so a file that exists
  // under its final name is complete. The name comes from the first argument.
  std::ofstream(script)
      << "#!/usr/bin/awk -f\nBEGIN {\n  part = ARGV[1] \".part\"\n"
         "  while ((getline line < \"/proc/self/status\") > 0) if (line ~ /^Sig/) print line > part\n"
         "  close(part)\n  system(\"mv \" part \" \" ARGV[1])\n}\n";
  fs::permissions(script, fs::perms(0755));
  const fs::path uninstaller = dir / "uninstaller", detached = dir / "detached";
  setup::uninstaller_run run;
  bool started = false;
  {
    // The starter's signal settings last for this block, so the waiting and the checks below run
    // under the test's usual ones.
    const signals_of_a_starter starter;
    run =
        setup::run_uninstaller(script.u16string() + u" " + uninstaller.u16string(), std::chrono::seconds(20));
    started = setup::start_detached({script.string(), detached.string()}, {}, dir);
  }
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(started);
  for (const fs::path& file : {uninstaller, detached}) {
    // The uninstaller has been waited for, but the detached program may still be running, so its
    // file is given up to 20 seconds to appear.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(file);
    std::map<std::string, unsigned long long> masks;
    // The lines are pairs of a name and a hexadecimal mask, such as "SigBlk:" followed by sixteen
    // digits.
    for (std::string name, value; in >> name >> value;) masks[name] = std::stoull(value, nullptr, 16);
    ASSERT_TRUE(masks.contains("SigIgn:") && masks.contains("SigBlk:")) << file;
    // Signal n is bit n - 1 of the mask: SIGPIPE is 13, so bit 12, which is 0x1000.
    EXPECT_EQ(masks["SigIgn:"] & (1ull << (SIGPIPE - 1)), 0u) << file << ": SIGPIPE is ignored";
    EXPECT_EQ(masks["SigBlk:"], 0u) << file << ": signals are blocked";
  }
  fs::remove_all(dir);
}

// Runs `setuphost run` on the package and kills it after `delay`; true when it finished first.
bool run_killed(const fs::path& package, std::chrono::microseconds delay) {
  // Both strings are kept in variables because argv holds pointers into them, which have to stay
  // valid until the program is started.
  const std::string host = TESS_SETUPHOST;
  const std::string folder = package.string();
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Discards standard output and error, so the messages of killed installs do not mix with the
  // test's own.
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(host.c_str()), const_cast<char*>("run"),
                  const_cast<char*>(folder.c_str()), const_cast<char*>("--allow-parallel"), nullptr};
  pid_t child = 0;
  posix_spawn(&child, host.c_str(), &files, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + delay;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  // The program may have finished between the last poll and the kill; then the wait gives its
  // normal exit and the result is still true.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(InstallEngine, InstallsKilledAtRandomMomentsAreRolledBackByTheNextRun) {
  const machine_state before = state();
  const auto start = std::chrono::steady_clock::now();
  // A run with ample time, which gives the installed state to compare with and the duration the
  // random moments are drawn from.
  ASSERT_TRUE(run_killed(root_ / "pkg", std::chrono::seconds(60)));
  const auto full =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  const machine_state installed = state();
  ASSERT_EQ(run({u"-uninstall"}), S_OK);

  std::mt19937 random(51);
  // The moments reach from the very start to the full duration, so kills can fall before the first
  // change, within the actions and after the commit.
  std::uniform_int_distribution<long> moment(0, full.count());
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool finished = run_killed(root_ / "pkg", std::chrono::microseconds(moment(random)));
    std::string log;
    // Recovery is called directly, as the next run would do first, so its effect can be seen
    // without a new install on top. Having nothing to recover counts as success too.
    ASSERT_TRUE(SUCCEEDED(setup::recover_install(setup::journal_folder(false), app_id, log))) << log;
    const machine_state now = state();
    if (finished) {
      EXPECT_EQ(now.files, installed.files);
    } else if (now.files == installed.files) {
      // Killed after its commit: the run was whole.
    } else {
      EXPECT_EQ(now, before) << log;
    }
    // A run that turned out whole is uninstalled, so every round begins and ends with the machine
    // as it was at first, the registry included.
    if (now.files == installed.files) {
      ASSERT_EQ(run({u"-uninstall"}), S_OK);
    }
    EXPECT_EQ(state(), before);
  }
}

}  // namespace
