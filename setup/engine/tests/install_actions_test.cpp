// Install actions under the journal: a run leaves the old tree or the new one, byte for byte,
// whether it fails before any action, is killed at any moment or is rolled back half-way.
#include "setup/engine/install_actions.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "setup/engine/file_io.hpp"

namespace fs = std::filesystem;
using setup::action_queue;

namespace {

// What this program flushed: each fsync by the path of its descriptor, and the syncs of every
// disk by their number.
std::mutex flushed_mutex;
// Guarded by flushed_mutex. As a set it counts a file flushed twice once, and a whole file system
// goes in under the prefix "file system of ", so one set holds both kinds apart.
std::set<std::string> flushed_paths;
std::atomic<int> whole_syncs{0};

}  // namespace

// A definition in the program itself is found before the C library's, so calls to fsync land here,
// are noted, and are then passed on to the kernel. The flush still happens.
extern "C" int fsync(int fd) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::error_code ec;
  // The link is read at the moment of the flush, so the name noted is the one the file has then,
  // not one it gets by a later rename. With the error_code form nothing is thrown; an unreadable
  // link leaves an empty path, which the flush test reports as not the run's.
  const fs::path path = fs::read_symlink(link, ec);
  {
    const std::lock_guard lock(flushed_mutex);
    flushed_paths.insert(path.string());
  }
  // The system call is made by number because calling fsync by name would enter this function
  // again. Its -1 and errno reach the caller unchanged.
  return int(::syscall(SYS_fsync, fd));
}

// The noexcept repeats the C library's own declaration, which a redefinition in C++ has to match.
extern "C" int syncfs(int fd) noexcept {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::error_code ec;
  const fs::path path = fs::read_symlink(link, ec);
  {
    const std::lock_guard lock(flushed_mutex);
    // What follows the prefix is the path of the descriptor, not a mount point, so the test can
    // tell through which folder the file system was flushed.
    flushed_paths.insert("file system of " + path.string());
  }
  return int(::syscall(SYS_syncfs, fd));
}

// There is no descriptor here to say what is meant, so calls are just counted. The counter is
// atomic since this function does not take flushed_mutex.
extern "C" void sync() noexcept {
  ++whole_syncs;
  ::syscall(SYS_sync);
}

namespace {

// Every entry below a folder: type, permission bits and contents.
using tree_snapshot = std::map<std::string, std::string>;

// Keys are paths relative to the root, so two snapshots of the same folder compare directly as
// maps. The lstat records a link as a link instead of what it points to. Owners and times are not
// part of the comparison.
tree_snapshot snapshot(const fs::path& root) {
  tree_snapshot result;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::ostringstream item;
    // The mask keeps the file type with the permission bits: a 0644 file holding "abc" becomes
    // "100644 abc", and a 0755 folder becomes "40755 " with nothing after the blank.
    item << std::oct << (st.st_mode & 0177777) << ' ';
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(it->path(), std::ios::binary);
      // An empty file inserts no character, which puts the stream into its failed state. That does
      // no harm because nothing more is written to it and str() still returns the mode.
      item << in.rdbuf();
    }
    result[fs::relative(it->path(), root).string()] = item.str();
  }
  return result;
}

// The temporary stream is closed at the end of its statement, so the text is written out before
// the mode changes. Setting the mode explicitly makes it independent of the umask, which the exact
// modes in the snapshots rely on.
void write_file(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, mode);
}

// Gives a test its own temporary root with three folders side by side: the source files, the
// target tree and the journals. The journals lie outside the target, so a snapshot of the target
// does not contain them.
class InstallActions : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so it needs a writable string and not a literal.
    std::string templ = (fs::temp_directory_path() / "tess-actions-XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
    journals_ = root_ / "state";
    source_ = root_ / "source";
    fs::create_directories(source_);
    // Sizes and letters differ so that a mixed-up copy shows in a snapshot: f0 is 1000 times 'a',
    // f29 is 1000 + 29 * 97 = 3813 times 'd'. Every fifth file, from f0 to f25, is executable, so
    // modes are checked too.
    for (int i = 0; i < 30; ++i) {
      write_file(source_ / ("f" + std::to_string(i)),
                 std::string(1000 + i * 97, static_cast<char>('a' + i % 26)),
                 i % 5 ? fs::perms(0644) : fs::perms(0755));
    }
    build_target();
  }
  void TearDown() override { fs::remove_all(root_); }

  // The installed tree before a run: a folder the user chose, with the user's own files in it.
  void build_target() {
    // Tests call this again to start a case afresh. Removing a folder that is not there is no
    // error, so the first call works as well. The journals go too, or a journal left by one case
    // would be met by the next; the run has to create that folder itself.
    fs::remove_all(target_root());
    fs::remove_all(journals_);
    fs::create_directories(target_root() / "empty");
    write_file(target_root() / "user.txt", "the user's notes");
    write_file(target_root() / "old.bin", "version 1 of the program", fs::perms(0755));
    write_file(target_root() / "gone.txt", "removed by the upgrade");
  }
  fs::path target_root() const { return root_ / "target"; }

  // 40 actions: new folders and files, one file replaced, one removed, one empty folder removed.
  action_queue upgrade_queue() const {
    action_queue queue;
    const fs::path app = target_root() / "app";
    // The target is already there with files in it. The action still has to succeed, and undoing
    // it must not take the folder away.
    queue.add(setup::create_directory_action(target_root()));
    queue.add(setup::create_directory_action(app));
    queue.add(setup::create_directory_action(app / "lib"));
    for (int i = 0; i < 30; ++i) {
      // f0 to f14 go into app and f15 to f29 into app/lib. Both folders are created by earlier
      // actions, since the queue runs in the order of its adds.
      const fs::path folder = i < 15 ? app : app / "lib";
      queue.add(
          setup::copy_file_action(source_ / ("f" + std::to_string(i)), folder / ("f" + std::to_string(i))));
    }
    // old.bin was executable and f3 is not, so this also shows that a replaced file takes the mode
    // of its source and that a rollback brings the old mode back.
    queue.add(setup::copy_file_action(source_ / "f3", target_root() / "old.bin"));
    queue.add(setup::copy_file_action(source_ / "f4", target_root() / "user.txt.new"));
    queue.add(setup::remove_file_action(target_root() / "gone.txt"));
    // There is no such file: removing what is already missing has to count as success, or the
    // committed run would fail here.
    queue.add(setup::remove_file_action(target_root() / "never-there.txt"));
    queue.add(setup::remove_directory_action(target_root() / "empty", false));
    queue.add(setup::create_directory_action(app / "share"));
    queue.add(setup::copy_file_action(source_ / "f5", app / "share" / "f5"));
    return queue;
  }

  fs::path root_;
  fs::path journals_;
  fs::path source_;
};

TEST_F(InstallActions, ACommittedRunLeavesTheNewTreeAndKeepsTheUsersFiles) {
  const action_queue queue = upgrade_queue();
  ASSERT_EQ(queue.size(), 40u);
  std::string log;
  ASSERT_EQ(setup::run_install_queue(queue, journals_, "Product", log), S_OK) << log;
  const tree_snapshot after = snapshot(target_root());
  EXPECT_EQ(after.at("user.txt"), "100644 the user's notes");
  EXPECT_EQ(after.count("gone.txt"), 0u);
  EXPECT_EQ(after.count("empty"), 0u);
  // Snapshot items include the mode, so this compares contents and permissions with the source
  // file at once.
  EXPECT_EQ(after.at("old.bin"), snapshot(source_).at("f3"));
  EXPECT_EQ(after.at("app/lib/f20"), snapshot(source_).at("f20"));
  EXPECT_TRUE(fs::is_empty(journals_)) << "journal and backups are gone after the commit";
  EXPECT_NE(log.find("Copy file " + (source_ / "f3").string() + " => " +
                     (target_root() / "old.bin").string() + "\r\n"),
            std::string::npos);
}

TEST_F(InstallActions, AFailureBeforeAnyActionLeavesTheTreeAsItWas) {
  const tree_snapshot before = snapshot(target_root());
  const action_queue queue = upgrade_queue();
  // The rounds share one tree without rebuilding it: each run starts from what the previous
  // rollback left, so a trace left by any of the 40 failures would still show in later rounds.
  for (std::size_t fail_at = 0; fail_at < queue.size(); ++fail_at) {
    SCOPED_TRACE("failing before action " + std::to_string(fail_at));
    std::string log;
    EXPECT_EQ(setup::run_install_queue(queue, journals_, "Product", log, fail_at), E_FAIL);
    EXPECT_NE(log.find("\r\n\t>>> Error: 0x80004005\r\n*** Non-transaction rollback\r\n"), std::string::npos)
        << log;
    EXPECT_EQ(snapshot(target_root()), before);
    EXPECT_TRUE(fs::is_empty(journals_));
  }
}

TEST_F(InstallActions, TheEndOfARunFlushesWhatItWroteAndNoOtherDisk) {
  // Takes the noted paths and empties the set under one lock, so no flush falls between reading
  // and clearing.
  const auto flushed = [] {
    const std::lock_guard lock(flushed_mutex);
    return std::exchange(flushed_paths, {});
  };
  const action_queue upgrade = upgrade_queue();
  const fs::path app = target_root() / "app", many = target_root() / "many";
  // More files than are flushed one by one.
  action_queue many_files;
  many_files.add(setup::create_directory_action(many));
  for (int i = 0; i < 70; ++i)
    many_files.add(setup::copy_file_action(source_ / "f1", many / ("f" + std::to_string(i))));
  // The queue is held by pointer because both queues outlive the table. fail_before is the index
  // of the action the run stops in front of, or no_failure for a run that commits.
  const struct {
    const char* name;
    const action_queue* queue;
    std::size_t fail_before;
    std::set<std::string> expected;
  } cases[] = {
      // The files the run made and every folder whose entries it changed.
      {"commit",
       &upgrade,
       action_queue::no_failure,
       {(app / "f0").string(), (app / "lib" / "f20").string(), (app / "share" / "f5").string(),
        (target_root() / "old.bin").string(), target_root().string(), app.string(), (app / "lib").string(),
        (app / "share").string()}},
      // The folders the undoing changed and kept (those it made are gone).
      {"rollback", &upgrade, 36, {target_root().string()}},
      // Their file system, once.
      {"commit of many files",
       &many_files,
       action_queue::no_failure,
       {"file system of " + target_root().string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build_target();
    // Drops whatever was noted before this point, so the set read after the run holds the flushes
    // of this case alone.
    flushed();
    whole_syncs = 0;
    std::string log;
    // The result is not checked, as the rollback case is meant to fail. Its 36 lies just behind
    // action 35, the removal of gone.txt, so by then files of the target folder have been
    // replaced, added and removed and the undoing has entries there to restore.
    setup::run_install_queue(*c.queue, journals_, "Product", log, c.fail_before);
    const std::set<std::string> seen = flushed();
    for (const std::string& path : c.expected) EXPECT_TRUE(seen.contains(path)) << path;
    for (const std::string& path : seen) {
      // The check goes both ways: the loop above finds flushes that are missing, this one finds
      // flushes of anything outside the test's root. The journals lie under the root and are
      // therefore allowed.
      EXPECT_TRUE(path.starts_with(root_.string()) || path == "file system of " + target_root().string())
          << path << " is not the run's";
      // The slash matters: flushing the folder "many" itself is allowed, flushing a file inside it
      // is not.
      EXPECT_FALSE(path.starts_with(many.string() + "/")) << path << ": flushed one by one";
    }
    EXPECT_EQ(whole_syncs, 0);
  }
}

TEST_F(InstallActions, ARollbackNeverRemovesAFileOrFolderItDidNotCreate) {
  // A folder the run made gets a user's file while the run is on: rollback keeps both.
  action_queue queue;
  // The journal is driven by hand here instead of through run_install_queue, because the user's
  // file has to appear after the actions have run and before they are undone.
  queue.add(setup::create_directory_action(target_root() / "made"));
  queue.add(setup::copy_file_action(source_ / "f1", target_root() / "made" / "f1"));
  std::string log;
  std::unique_ptr<setup::install_journal> journal;
  ASSERT_EQ(setup::install_journal::begin(journals_, "Product", log, journal), S_OK);
  ASSERT_EQ(queue.execute(*journal, log), S_OK);
  write_file(target_root() / "made" / "mine.txt", "saved meanwhile");
  // Keeping a folder that is no longer empty is not a failure: the rollback still returns S_OK and
  // mentions the folder in the log.
  ASSERT_EQ(journal->rollback(log), S_OK) << log;
  EXPECT_TRUE(fs::exists(target_root() / "made" / "mine.txt"));
  EXPECT_FALSE(fs::exists(target_root() / "made" / "f1"));
  EXPECT_NE(log.find("Kept folder"), std::string::npos);
}

TEST_F(InstallActions, UninstallRemovesWhatTheInstallCreatedAndKeepsWhatWasThere) {
  const tree_snapshot before = snapshot(target_root());
  action_queue install;
  install.add(setup::create_directory_action(target_root()));  // chosen by the user, held files
  install.add(setup::create_directory_action(target_root() / "bin"));
  install.add(setup::copy_file_action(source_ / "f0", target_root() / "bin" / "f0"));
  install.add(setup::copy_file_action(source_ / "f1", target_root() / "f1"));
  std::string log;
  std::vector<std::string> created;
  ASSERT_EQ(setup::run_install_queue(install, journals_, "Product", log, action_queue::no_failure, &created),
            S_OK);
  // Four actions ran but three paths are reported: the target folder existed before, so it is not
  // counted as created and the uninstall below will not touch it.
  EXPECT_EQ(created.size(), 3u);
  write_file(target_root() / "later.txt", "made by the user after the install");

  // The uninstall queue is built from the reported paths alone. Files that are not in the list,
  // such as later.txt, are therefore out of its reach.
  ASSERT_EQ(setup::run_install_queue(setup::uninstall_queue(created), journals_, "Product", log), S_OK)
      << log;
  tree_snapshot expected = before;
  expected["later.txt"] = "100644 made by the user after the install";
  EXPECT_EQ(snapshot(target_root()), expected);
}

TEST_F(InstallActions, ATreeRemovalComesBackOnRollbackAndNeverTakesLinksOrSharedFolders) {
  fs::create_directories(target_root() / "app" / "lib");
  write_file(target_root() / "app" / "lib" / "a.so", "library", fs::perms(0755));
  // The link lies beside the target and not in it, so it does not appear in the snapshots.
  fs::create_symlink(target_root(), root_ / "link");
  const tree_snapshot before = snapshot(target_root());
  std::string log;
  action_queue removal;
  removal.add(setup::remove_tree_action(target_root() / "app"));
  removal.add(setup::create_directory_action(target_root() / "app"));
  // Failing before action 1 means action 0, the removal of the whole tree, has already been
  // carried out and has to be undone, nested folder and file mode included.
  ASSERT_EQ(setup::run_install_queue(removal, journals_, "Product", log, 1), E_FAIL);  // after the removal
  EXPECT_EQ(snapshot(target_root()), before);

  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/root";
  // These are real folders of the machine, so the refusal has to come before anything is removed.
  // The list covers the root, system folders with and without a closing slash, the home folder, a
  // shared folder below it and a relative path.
  for (const fs::path& refused :
       {fs::path("/"), fs::path("/usr/"), fs::path("/opt"), fs::path("/etc"), fs::path(home),
        fs::path(home) / ".local/share", fs::path("relative/app")}) {
    action_queue queue;
    queue.add(setup::remove_tree_action(refused));
    EXPECT_EQ(setup::run_install_queue(queue, journals_, "Product", log), E_ACCESSDENIED) << refused;
  }
  action_queue through_link;
  through_link.add(setup::remove_tree_action(root_ / "link"));
  // A link gets an error code of its own, different from that of the refused folders, and the
  // snapshot shows that the tree it points to was not entered.
  EXPECT_EQ(setup::run_install_queue(through_link, journals_, "Product", log), HRESULT_FROM_WIN32(267));
  EXPECT_EQ(snapshot(target_root()), before);

  action_queue removal_alone;
  removal_alone.add(setup::remove_tree_action(target_root() / "app"));
  ASSERT_EQ(setup::run_install_queue(removal_alone, journals_, "Product", log), S_OK) << log;
  EXPECT_FALSE(fs::exists(target_root() / "app"));
  EXPECT_TRUE(fs::is_empty(journals_));
}

TEST_F(InstallActions, AJournalHeldByALiveRunIsNotRecoveredAndANewRunWaitsForNothing) {
  std::string log;
  std::unique_ptr<setup::install_journal> journal;
  ASSERT_EQ(setup::install_journal::begin(journals_, "Product", log, journal), S_OK);
  // The hold counts within one process as well: the journal object above belongs to this very
  // test, and both recovery and a second begin return at once with an error instead of waiting.
  EXPECT_EQ(setup::recover_install(journals_, "Product", log), HRESULT_FROM_WIN32(170));
  std::unique_ptr<setup::install_journal> second;
  EXPECT_EQ(setup::install_journal::begin(journals_, "Product", log, second), HRESULT_FROM_WIN32(170));
  // The hold is per product name. Another name has no journal here, and S_FALSE reports that there
  // was nothing to recover.
  EXPECT_EQ(setup::recover_install(journals_, "Other", log), S_FALSE);
  // The name becomes part of file names such as "Product.journal", so an empty name, a parent
  // folder and either kind of separator are rejected.
  for (const char* bad : {"", "..", "a/b", "a\\b"}) {
    EXPECT_EQ(setup::recover_install(journals_, bad, log), E_INVALIDARG) << bad;
  }
  ASSERT_EQ(journal->commit(), S_OK);
}

// The steps a run leaves for after its commit point stop at the first that fails: it and those
// after it stay in the journal, and the next run takes them once they can be taken.
TEST_F(InstallActions, AStepAfterTheCommitThatFailsStaysWithTheStepsAfterItForTheNextRun) {
  const fs::path entry = target_root() / "entry", program = target_root() / "program";
  fs::create_directories(entry / "in-use");  // a file's removal fails on a folder
  write_file(program, "the program the entry starts");
  std::string log;
  std::unique_ptr<setup::install_journal> journal;
  ASSERT_EQ(setup::install_journal::begin(journals_, "Product", log, journal), S_OK);
  // The steps are taken in list order: the entry goes before the program it starts, so a stop in
  // between does not leave an entry without its program.
  const HRESULT hr = journal->commit({{setup::undo_kind::remove_file, entry.string(), {}},
                                      {setup::undo_kind::remove_file, program.string(), {}}},
                                     log);
  EXPECT_EQ(hr, setup::hresult_from_errno(EISDIR)) << log;
  // The commit point was passed even though commit returned an error, so the failure must not be
  // taken for a run that was undone. This is also why the backups are gone while the journal
  // stays.
  EXPECT_TRUE(journal->committed());
  EXPECT_EQ(journal->unfinished_step(), "removing " + entry.string());
  EXPECT_NE(log.find("Could not finish a step for " + entry.string() + ": "), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(program));
  EXPECT_TRUE(fs::exists(journals_ / "Product.journal"));
  EXPECT_FALSE(fs::exists(journals_ / "Product.backup"));
  // Lets go of the journal. While the object lives, recovery would answer that the journal is
  // held.
  journal.reset();

  fs::remove_all(entry);
  // The entry is now an ordinary file, so the step that failed can succeed, and the program's
  // removal behind it is reached.
  write_file(entry, "the entry");
  log.clear();
  EXPECT_EQ(setup::recover_install(journals_, "Product", log), S_OK) << log;
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(program));
  EXPECT_FALSE(fs::exists(journals_ / "Product.journal"));
}

// A journal another user could have written is neither replayed nor removed: one in a folder of
// another user's or that others may write, one that is another user's, or with backups that are.
TEST_F(InstallActions, AJournalThatIsNotTheUsersAloneIsLeftAsItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
  constexpr uid_t other = 65534;
  const struct {
    const char* name;
    // Receives the journals folder after a journal was written there, and changes one owner or
    // mode.
    std::function<void(const fs::path& folder)> plant;
  } cases[] = {
      {"another user's folder",
       [](const fs::path& folder) { ASSERT_EQ(::chown(folder.c_str(), other, other), 0); }},
      {"a folder others may write", [](const fs::path& folder) { fs::permissions(folder, fs::perms(0777)); }},
      {"a sticky folder others may write",
       [](const fs::path& folder) { fs::permissions(folder, fs::perms(01777)); }},
      {"another user's journal",
       [](const fs::path& folder) {
         ASSERT_EQ(::chown((folder / "Product.journal").c_str(), other, other), 0);
       }},
      {"a journal others may write",
       [](const fs::path& folder) { fs::permissions(folder / "Product.journal", fs::perms(0666)); }},
      {"another user's backups",
       [](const fs::path& folder) {
         ASSERT_EQ(::chown((folder / "Product.backup").c_str(), other, other), 0);
       }},
  };
  // The journal names this file as one to remove. If it were replayed in spite of its owner or
  // mode, the user's file would be gone, which is what the check after recovery looks for.
  const fs::path kept = target_root() / "user.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build_target();
    // A run that ended after recording the removal of a file it did not make.
    const pid_t child = ::fork();
    // The child leaves through _exit, so no destructor runs and the journal stays as a run that
    // was cut short leaves it. The end of the process also gives up the hold on it.
    if (child == 0) {
      std::string log;
      std::unique_ptr<setup::install_journal> journal;
      const bool recorded = setup::install_journal::begin(journals_, "Product", log, journal) == S_OK &&
                            journal->record(setup::undo_kind::remove_file, kept.string()) == S_OK;
      ::_exit(recorded ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    c.plant(journals_);
    std::string log;
    // Neither way in may accept the journal: recovery must not replay it, and a new run must not
    // begin over it.
    EXPECT_EQ(setup::recover_install(journals_, "Product", log), E_ACCESSDENIED) << log;
    std::unique_ptr<setup::install_journal> journal;
    EXPECT_EQ(setup::install_journal::begin(journals_, "Product", log, journal), E_ACCESSDENIED) << log;
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(journals_ / "Product.journal"));
  }
}

// Runs the queue in a child killed after `delay`; returns whether the child finished first.
bool run_killed(const action_queue& queue, const fs::path& journals, std::chrono::microseconds delay) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::string log;
    ::_exit(setup::run_install_queue(queue, journals, "Product", log) == S_OK ? 0 : 1);
  }
  const auto deadline = std::chrono::steady_clock::now() + delay;
  int status = 0;
  // With WNOHANG the wait returns 0 while the child still runs, so the loop ends by itself once
  // the child has finished and been collected.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  // If the child finished between the last poll and the kill, the second wait still delivers its
  // normal exit and the result is true. A killed child has no exit code and gives false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(InstallActions, RunsAndRollbacksKilledAtRandomMomentsLeaveTheOldOrTheNewTree) {
  const tree_snapshot before = snapshot(target_root());
  const action_queue queue = upgrade_queue();
  const auto start = std::chrono::steady_clock::now();
  // This run is not meant to be killed; 20 seconds is just a limit. It supplies the finished tree
  // and the duration from which the random moments are drawn.
  ASSERT_TRUE(run_killed(queue, journals_, std::chrono::seconds(20)));
  const auto full =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  const tree_snapshot after = snapshot(target_root());
  ASSERT_NE(after, before);

  // A fixed seed repeats the same draws; where they hit the run still depends on the machine's
  // speed.
  std::mt19937 random(20261213);
  std::uniform_int_distribution<long> moment(0, full.count());
  int rolled_back = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    build_target();
    const bool finished = run_killed(queue, journals_, std::chrono::microseconds(moment(random)));
    // Every other round the recovery itself is killed once before it is run to its end.
    if (round % 2 == 1) {
      // Recovery can be cut short like any run, and what it has undone so far must not confuse the
      // next one. A quarter of a drawn moment is used for the delay before the kill.
      const pid_t child = ::fork();
      if (child == 0) {
        std::string log;
        setup::recover_install(journals_, "Product", log);
        ::_exit(0);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random) / 4));
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    std::string log;
    const HRESULT recovered = setup::recover_install(journals_, "Product", log);
    // S_FALSE is fine too: the kill may have come before a journal existed or after the run was
    // done with it.
    ASSERT_TRUE(recovered == S_OK || recovered == S_FALSE) << log;
    const tree_snapshot now = snapshot(target_root());
    // A finished run has to show the new tree. An unfinished one may show it as well, when the
    // kill came after the commit; otherwise the tree has to equal the old one exactly.
    if (finished) {
      EXPECT_EQ(now, after);
    } else if (now != after) {
      EXPECT_EQ(now, before) << log;
      ++rolled_back;
    }
    EXPECT_FALSE(fs::exists(journals_ / "Product.journal"));
  }
  // Guards the test itself: if no round was really rolled back, the checks above would have passed
  // without trying anything.
  EXPECT_GT(rolled_back, 0);
}

}  // namespace
