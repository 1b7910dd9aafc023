// Files in use: holders found by program and by open descriptor, asked to end, killed only when
// forced, and started again.
#include "setup/engine/files_in_use.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "setup/engine/tests/run_as_user.hpp"

// Starts real processes that hold a file, by executing it or through an open descriptor, and
// checks how they are found, ended and started again. The fixture supplies a private copy of
// /bin/sleep and a data file. start launches a shell script, and wait_for_holders polls until the
// search sees the result. The records found are then passed to close_file_holders and, where a
// restart is tested, to restart_file_holders afterwards. started_ collects the pids for TearDown
// to kill and reap.
extern char** environ;
namespace fs = std::filesystem;

namespace {

class FilesInUse : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "tess-inuse-XXXXXX").string();
    dir_ = ::mkdtemp(templ.data());
    program_ = dir_ / "held-program";
    fs::copy_file("/bin/sleep", program_);
    data_ = dir_ / "held.dat";
    std::ofstream(data_) << "data";
  }
  void TearDown() override {
    for (pid_t pid : started_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  // Starts `sh -c script`; the holder is what the script runs.
  pid_t start(const std::string& script) {
    // The scripts end in exec, which replaces the shell but keeps its pid, so the pid returned
    // here is the holder's own.
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    pid_t pid = 0;
    posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ);
    started_.push_back(pid);
    return pid;
  }

  // Gives up after 250 x 20 ms, five seconds, with an empty list, so callers must check the size
  // before they index it.
  std::vector<setup::file_holder> wait_for_holders(const fs::path& file) {
    for (int i = 0; i < 250; ++i) {
      auto holders = setup::find_file_holders({file});
      if (!holders.empty()) return holders;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  fs::path dir_, program_, data_;
  std::vector<pid_t> started_;
};

TEST_F(FilesInUse, HoldersAreFoundByTheirProgramAndByAnOpenDescriptor) {
  struct holder_case {
    std::string script;
    fs::path file;
  };
  // The first script executes the file itself. The second opens it as descriptor 3, which survives
  // the exec, so /bin/sleep holds a file that appears nowhere in its arguments.
  const holder_case cases[] = {
      {"exec '" + program_.string() + "' 30", program_},
      {"exec 3<'" + data_.string() + "'; exec /bin/sleep 30", data_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const pid_t pid = start(c.script);
    const auto holders = wait_for_holders(c.file);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, pid);
    EXPECT_FALSE(holders[0].name.empty());
    // Not forced: sleep does not handle the request to end, so asking is enough.
    EXPECT_TRUE(setup::close_file_holders(holders, false, std::chrono::seconds(5)));
    EXPECT_TRUE(setup::find_file_holders({c.file}).empty());
  }
  // A path that does not exist is no error, just a file without holders.
  EXPECT_TRUE(setup::find_file_holders({dir_ / "nothing-here"}).empty());
}

TEST_F(FilesInUse, AHolderThatIgnoresTheRequestIsKilledOnlyWhenForced) {
  // An ignored signal stays ignored across exec, so the sleep program inherits the shell's deaf
  // ear to TERM.
  start("trap '' TERM; exec '" + program_.string() + "' 30");
  const auto holders = wait_for_holders(program_);
  ASSERT_EQ(holders.size(), 1u);
  // The wait runs out after 300 ms, and false tells the caller that a holder is still there.
  EXPECT_FALSE(setup::close_file_holders(holders, false, std::chrono::milliseconds(300)));
  EXPECT_FALSE(setup::find_file_holders({program_}).empty());
  // The same records serve again; only the force flag has changed.
  EXPECT_TRUE(setup::close_file_holders(holders, true, std::chrono::milliseconds(300)));
  EXPECT_TRUE(setup::find_file_holders({program_}).empty());
}

TEST_F(FilesInUse, EndedHoldersAreStartedAgainFromTheirArguments) {
  // A root setup restarts nothing, so the step runs as an ordinary user.
  ::chmod(dir_.c_str(), 0777);
  // mkdtemp creates the folder with mode 0700, so without the wider mode the other user could not
  // reach the program. The step returns text that names how far it came, so the final comparison
  // shows which part went wrong.
  const std::string result = run_as_user([&] {
    const pid_t pid = start("cd '" + dir_.string() + "' && exec '" + program_.string() + "' 30");
    const auto holders = wait_for_holders(program_);
    std::string text;
    if (holders.size() != 1 || holders[0].pid != pid) return std::string("holder not found");
    text += holders[0].working_directory == dir_.string() ? "folder " : "other folder ";
    if (!setup::close_file_holders(holders, true, std::chrono::seconds(5))) return text + "not closed";
    ::waitpid(pid, nullptr, 0);
    setup::restart_file_holders(holders);
    // The new process was not launched by start and so is missing from started_, which is why it
    // is killed by the pid found here.
    const auto again = wait_for_holders(program_);
    if (again.size() != 1) return text + "not restarted";
    // A different pid proves a new process and not one that outlived the close.
    text += again[0].pid != pid ? "restarted " : "same process ";
    text += again[0].argv == holders[0].argv ? "same arguments" : "other arguments";
    ::kill(again[0].pid, SIGKILL);
    return text;
  });
  EXPECT_EQ(result, "folder restarted same arguments");
}

TEST_F(FilesInUse, ARootProcessRestartsNothing) {
  // The rule depends on the effective user, so it can be observed only when the tests run as root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  start("exec '" + program_.string() + "' 30");
  const auto holders = wait_for_holders(program_);
  ASSERT_EQ(holders.size(), 1u);
  ASSERT_TRUE(setup::close_file_holders(holders, true, std::chrono::seconds(5)));
  // A restart would be running by now: posix_spawn returns once the program has been executed.
  setup::restart_file_holders(holders);
  EXPECT_TRUE(setup::find_file_holders({program_}).empty());
}

// closable_holders works as a filter: a record that may not be ended is left out of the result, so
// each row expects one entry or none.
TEST_F(FilesInUse, OnlyTheInvokingUsersProgramsInNoOtherSessionMayBeEnded) {
  const pid_t own = start("exec '" + program_.string() + "' 30");
  const char* argv[] = {"/bin/sleep", "30", nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The new process becomes the leader of its own session, unlike the one from start, which stays
  // in the test's session.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t leader = 0;
  ASSERT_EQ(posix_spawn(&leader, "/bin/sleep", nullptr, &attributes, const_cast<char**>(argv), environ), 0);
  posix_spawnattr_destroy(&attributes);
  // This process bypassed start, so it is added by hand for TearDown to end.
  started_.push_back(leader);
  ASSERT_EQ(::getsid(leader), leader);  // made a session before posix_spawn returned

  const uid_t me = ::getuid();
  // Each refused row differs from the accepted one in a single respect. The second uses a process
  // that really is the user's, so the altered uid in the record is enough to refuse it; the third
  // claims the right uid and is still refused.
  const struct {
    pid_t pid;
    uid_t uid;
    bool closable;
  } cases[] = {
      {own, me, true},       // the user's program in this session
      {own, me + 1, false},  // another user's
      {1, me, false},        // process 1
      {leader, me, false},   // the leader of another session
  };
  for (const auto& c : cases) {
    // Built by hand with just a pid and a uid; the other fields keep their defaults, and the
    // filter must manage without them.
    setup::file_holder h;
    h.pid = c.pid;
    h.uid = c.uid;
    EXPECT_EQ(setup::closable_holders({h}).size(), c.closable ? 1u : 0u) << c.pid << " uid " << c.uid;
  }
}

}  // namespace
