// Actions whose file a running program uses: delayed, retried once the UI has freed the file
// (and the program restarted), or the run rolled back when the user declines.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "setup/engine/files_in_use.hpp"
#include "setup/engine/install_actions.hpp"
#include "setup/engine/tests/recording_ui.hpp"

// Runs install queues against a program file that a live process is executing, then checks the
// file, the result code, the log and the restarts. The fixture copies /bin/sleep into a temporary
// folder, and start_holder launches it and waits until the holder search sees it. In the main test
// the queue replaces or removes that file, and the recording UI's resolver either ends the holder
// through a forced_restart_session or declines. A directory action queued last shows whether the
// run reached its end.
extern char** environ;
namespace fs = std::filesystem;

namespace {

// A file that is empty or cannot be opened reads as "".
std::string read(const fs::path& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

class DelayedActions : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so it needs a writable buffer.
    std::string templ = (fs::temp_directory_path() / "tess-delayed-XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
    fs::create_directories(root_ / "app");
    program_ = root_ / "app" / "program";
    fs::copy_file("/bin/sleep", program_);
    std::ofstream(root_ / "new-program", std::ios::binary) << "version 2";
  }
  void TearDown() override {
    // Zero means no process is held; kill(0, ...) would signal the test's own process group.
    if (holder_ > 0) {
      ::kill(holder_, SIGKILL);
      ::waitpid(holder_, nullptr, 0);
    }
    fs::remove_all(root_);
  }

  // Runs the installed program and waits until it maps its file.
  void start_holder() {
    const std::string path = program_.string();
    const char* argv[] = {path.c_str(), "60", nullptr};
    ASSERT_EQ(posix_spawn(&holder_, path.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // Polls for at most 250 x 20 ms, five seconds, because the spawned program may not show up in
    // the search at once.
    for (int i = 0; i < 250 && setup::find_file_holders({program_}).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(setup::find_file_holders({program_}).empty());
  }

  // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended. That
  // second case also reaps the child, so holder_ is cleared to keep later cleanup from signalling
  // a pid that may have been reused.
  bool holder_running() {
    int status = 0;
    if (::waitpid(holder_, &status, WNOHANG) == holder_) {
      holder_ = 0;
      return false;
    }
    return true;
  }

  fs::path root_, program_;
  pid_t holder_ = 0;
};

TEST_F(DelayedActions, AFileInUseIsRetriedAfterTheUiFreesItOrTheRunRollsBack) {
  enum class step { replace, remove };
  struct retry_case {
    const char* what;
    step action;
    bool flush;    // a flush entry follows (else the end of the run retries)
    bool with_ui;  // without a UI, files in use are not looked at
    bool frees;    // the UI's answer: the holders were ended
    HRESULT result;
    const char* program_after;  // "" = removed, "old" = the original program
    bool holder_alive;
    int restarts;
  };
  const retry_case cases[] = {
      {"replaced after the flush frees it", step::replace, true, true, true, S_OK, "version 2", false, 1},
      {"removed at the end of the run", step::remove, false, true, true, S_OK, "", false, 1},
      {"declined: rolled back", step::replace, true, true, false, setup::file_in_use, "old", true, 0},
      {"declined removal: rolled back", step::remove, true, true, false, setup::file_in_use, "old", true, 0},
      {"no UI: replaced under the program", step::replace, true, false, false, S_OK, "version 2", true, 0},
  };
  const std::string old_program = read(program_);
  for (const retry_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A row may leave the file replaced, removed or untouched. Removing it first matters because
    // copy_file without options fails on an existing target.
    fs::remove(program_);
    fs::remove(root_ / "app" / "made-after");
    fs::copy_file("/bin/sleep", program_);
    start_holder();
    setup::action_queue queue;
    if (c.action == step::replace)
      queue.add(setup::copy_file_action(root_ / "new-program", program_));
    else
      queue.add(setup::remove_file_action(program_));
    if (c.flush) queue.add(setup::flush_delayed_action());
    queue.add(setup::create_directory_action(root_ / "app" / "made-after"));
    recording_ui ui;
    // Declared outside the resolver so that it outlives the call and is still there while the
    // queue runs.
    setup::forced_restart_session session;
    // Returning false stands for the user declining; otherwise the session's own answer decides
    // whether the run goes on.
    ui.resolver = [&](const std::vector<std::u16string>& files) {
      if (!c.frees) return false;
      std::vector<fs::path> paths(files.begin(), files.end());
      return session.resolve(paths);
    };
    std::string log;
    const HRESULT hr =
        setup::run_install_queue(queue, root_ / "journals", "app", log, setup::action_queue::no_failure,
                                 nullptr, c.with_ui ? &ui : nullptr);
    EXPECT_EQ(hr, c.result) << log;
    const std::string after = fs::exists(program_) ? read(program_) : "";
    // "old" is a marker for the bytes saved before the loop, not the expected content itself.
    EXPECT_EQ(after, std::string(c.program_after) == "old" ? old_program : c.program_after);
    EXPECT_EQ(holder_running(), c.holder_alive);
    EXPECT_EQ(ui.restarts, c.restarts);
    // The directory comes after the file action, and after the flush where there is one, so a run
    // that is rolled back must not leave it behind.
    EXPECT_EQ(fs::exists(root_ / "app" / "made-after"), SUCCEEDED(c.result));
    if (c.with_ui) {
      // The UI is new for each row, so this also shows that the file was reported just once.
      EXPECT_EQ(ui.resolved, std::vector<std::u16string>{program_.u16string()});
      EXPECT_EQ(log.find("*** Retrying delayed actions") != std::string::npos, c.frees);
    }
    // Rows where the program survives must end it here; otherwise the next start_holder would
    // overwrite holder_ and lose track of the process.
    if (holder_ > 0) {
      ::kill(holder_, SIGKILL);
      ::waitpid(holder_, nullptr, 0);
      holder_ = 0;
    }
  }
}

TEST_F(DelayedActions, AnEmptyFlushAsksNothing) {
  setup::action_queue queue;
  // The flush comes before the copy, so nothing can be waiting when it runs. The log line shows
  // that it did run, although the UI was not asked.
  queue.add(setup::flush_delayed_action());
  queue.add(setup::copy_file_action(root_ / "new-program", root_ / "app" / "copy"));
  recording_ui ui;
  std::string log;
  EXPECT_EQ(setup::run_install_queue(queue, root_ / "journals", "app", log, setup::action_queue::no_failure,
                                     nullptr, &ui),
            S_OK);
  EXPECT_TRUE(ui.resolved.empty());
  EXPECT_EQ(ui.restarts, 0);
  EXPECT_NE(log.find("Emptying delayed queue\r\n"), std::string::npos);
}

}  // namespace
