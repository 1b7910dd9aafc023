// setup on a virtual X server: the message box a run shows before its wizard, with its text and
// buttons, and the unattended runs (-silent, --yes) that end with their code and reason without
// waiting on one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "setup/engine/tests/package_fixture.hpp"
#include "vintrop/zentrad/tests/own_display.hpp"
#include "vintrop/zentrad/tests/program_run.hpp"
#include "vintrop/zentrad/tests/x11_client.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zentrad_tests::ink;
using zentrad_tests::new_windows;
using zentrad_tests::read_file;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;

constexpr std::uint8_t key_escape = 9, key_tab = 23, key_return = 36;

// setup started in a process group of its own (its private copy too), standard error kept in a
// file; the group is ended if it is still there when the run is dropped.
class setup_run {
 public:
  setup_run(const std::vector<std::string>& arguments, const fs::path& errors) {
    std::vector<std::string> args{TESS_SETUP_PROGRAM};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawn(&pid_, argv[0], &files, &attributes, argv.data(), environ) != 0) pid_ = 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
  }
  ~setup_run() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    if (!exited_) ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }
  // Whether a process of the run (its private copy, say) is still there.
  bool group_alive() const { return ::kill(-pid_, 0) == 0; }
  // The exit code once the program ended within `limit` (a hang guard, not a measure).
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    int status = 0;
    if (!wait_until([&] { return exited_ || (exited_ = ::waitpid(pid_, &status, WNOHANG) == pid_); }, limit))
      return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The exit code of the run's last process once all of them ended within `limit`: the working
  // copy's where the first instance handed over (as root's does, whatever its environment says),
  // which comes to this process as its subreaper.
  std::optional<int> wait_run_exit(std::chrono::milliseconds limit) {
    int code = -1;
    const bool ended = wait_until(
        [&] {
          int status = 0;
          for (pid_t p; (p = ::waitpid(-pid_, &status, WNOHANG)) > 0;) {
            exited_ = exited_ || p == pid_;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          }
          return exited_ && !group_alive();
        },
        limit);
    if (!ended) return std::nullopt;
    return code;
  }

 private:
  pid_t pid_ = 0;
  bool exited_ = false;
};

// The sample package's wizard once it has painted its page.
std::optional<x_window> painted_wizard(x11_client& client) {
  std::optional<x_window> wizard;
  const bool shown = wait_until(
      [&] {
        wizard = client.find_titled("Sample Setup Package");
        return wizard && ink(client.capture(*wizard), 0, wizard->height) > 500;
      },
      30s);
  return shown ? wizard : std::nullopt;
}

class SetupOnX11 : public package_fixture {
 protected:
  void SetUp() override {
    package_fixture::SetUp();
    set_program_environment("x11");
    write_config();
  }
  void TearDown() override {
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ::unsetenv("QVX-ONDRELLE3-ISCOPY");
    package_fixture::TearDown();
  }
  fs::path session_file() const { return root_ / "session.txt"; }
  fs::path errors_file() const { return root_ / "errors.txt"; }
  std::string source() const { return (root_ / "pkg").string(); }
  void record_pending_reboot() {
    ASSERT_EQ(std::system(pending_reboot_lines(TESS_SETUPHOST_PROGRAM).c_str()), 0);
  }

  // The message box "Setup Error" that shows after `before`; an id of 0 when none did.
  x_window new_message_box(const std::vector<x_window>& before) {
    x_window box{};
    wait_until(
        [&] {
          for (const auto& w : new_windows(before, x.viewable_top_levels()))
            if (!w.override_redirect && x.title(w) == "Setup Error") box = w;
          return box.id != 0;
        },
        30s);
    return box;
  }

  x11_client x;
};

}  // namespace

TEST_F(SetupOnX11, ThePendingRebootQuestionShowsItsTextAndButtonsAndItsNoEndsTheRunWithSix) {
  ASSERT_TRUE(x.connected()) << "no X display";
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  record_pending_reboot();
  const auto before = x.viewable_top_levels();
  // The working copy itself: its code is the run's.
  ::setenv("QVX-ONDRELLE3-ISCOPY", "YES", 1);
  setup_run run({"--allow-parallel", "--source", source()}, errors_file());
  ASSERT_TRUE(run.started());
  const x_window box = new_message_box(before);
  ASSERT_NE(box.id, 0u) << "no message box";
  // The text fills the upper rows, the two buttons the lower ones (an empty box is one grey).
  EXPECT_TRUE(wait_until(
      [&] {
        const auto shot = x.capture(box);
        const int buttons_top = shot.height * 3 / 5;
        return ink(shot, 0, buttons_top) > 500 && ink(shot, buttons_top, shot.height) > 500;
      },
      10s))
      << "the box shows no text or no buttons";
  EXPECT_TRUE(x11_client::write_png(zentrad_tests::wait_settled(x, box),
                                    std::string(TESS_TEST_OUTPUT_DIR) + "/setup_pending_reboot_x11.png"));
  // "Yes" is the default; Tab moves to "No", which answers.
  ASSERT_TRUE(zentrad_tests::wait_focus(x, box));
  x.chord({key_tab});
  x.chord({key_return});
  EXPECT_EQ(run.wait_run_exit(30s), 6);
  EXPECT_EQ(read_file(session_file()), "");
}

TEST_F(SetupOnX11, EscapeAnswersNoToThePendingRebootQuestion) {
  ASSERT_TRUE(x.connected()) << "no X display";
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  record_pending_reboot();
  const auto before = x.viewable_top_levels();
  ::setenv("QVX-ONDRELLE3-ISCOPY", "YES", 1);
  setup_run run({"--allow-parallel", "--source", source()}, errors_file());
  ASSERT_TRUE(run.started());
  const x_window box = new_message_box(before);
  ASSERT_NE(box.id, 0u) << "no message box";
  ASSERT_TRUE(zentrad_tests::wait_focus(x, box));
  x.chord({key_escape});
  EXPECT_EQ(run.wait_run_exit(30s), 6);
  EXPECT_EQ(read_file(session_file()), "");
}

TEST_F(SetupOnX11, AnUnattendedRunEndsWithItsCodeAndReasonWithoutWaitingOnAMessageBox) {
  ASSERT_TRUE(x.connected()) << "no X display";
  enum class before { pending_reboot, another_instance, unusable_temporary_folder };
  const struct {
    const char* name;
    before prepare;
    std::vector<std::string> args;  // before the package
    int code;
    const char* message;
  } cases[] = {
      {"pending reboot, silent",
       before::pending_reboot,
       {"-silent", "--allow-parallel"},
       6,
       "Do you want to reboot now? (answered No)"},
      {"pending reboot, --yes",
       before::pending_reboot,
       {"--yes", "--allow-parallel"},
       6,
       "Do you want to reboot now? (answered No)"},
      {"another instance, silent", before::another_instance, {"-silent"}, 4, "Another instance"},
      {"another instance, --yes", before::another_instance, {"--yes"}, 4, "Another instance"},
      {"unusable temporary folder, silent",
       before::unusable_temporary_folder,
       {"-silent", "--allow-parallel"},
       7,
       "Setup cannot keep its files"},
      {"unusable temporary folder, --yes",
       before::unusable_temporary_folder,
       {"--yes", "--allow-parallel"},
       7,
       "Setup cannot keep its files"},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    if (c.prepare == before::pending_reboot) record_pending_reboot();
    if (c.prepare == before::unusable_temporary_folder) {
      fs::create_directory(root_ / "runtime" / "tessaline");
      ::chmod((root_ / "runtime" / "tessaline").c_str(), 0777);
    }
    const auto instance = c.prepare == before::another_instance ? hold_setup_instance() : nullptr;
    auto args = c.args;
    args.insert(args.end(), {"--source", source()});
    setup_run run(args, errors_file());
    ASSERT_TRUE(run.started()) << c.name;
    EXPECT_EQ(run.wait_exit(30s), c.code) << c.name;
    const std::string errors = read_file(errors_file());
    EXPECT_NE(errors.find(c.message), std::string::npos) << c.name << "\n" << errors;
    // The reboot question is answered no.
    EXPECT_EQ(read_file(session_file()), "") << c.name;
  }
}

TEST_F(SetupOnX11, AWrongArgumentEndsAnUnattendedRunAtOnceNamingItAndShowsNothing) {
  ASSERT_TRUE(x.connected()) << "no X display";
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-silent", "--props", "INSTALLDIR=/x/"}, "\"--props\" is not an option"},
      {{"--yes", "--bogus"}, "\"--bogus\" is not an option"},
      {{"-silent", "--type", "x"}, "the value of \"--type\" must be a whole number"},
      {{"--yes", "--source"}, "\"--source\" needs a value"},
      // Other forms of -silent ask for an unattended run, which a wrong argument ends.
      {{"-Silent", "--allow-parallel"}, "\"-Silent\" is not an option"},
      {{"/silent", "--allow-parallel"}, "\"/silent\" is not an option"},
      {{"--silent=1", "--allow-parallel"}, "\"--silent=1\" is not an option"},
      {{"-silent", "INSTALLDIR=/tmp/x/"}, "\"INSTALLDIR=/tmp/x/\" is not an option"},
  };
  for (const auto& c : cases) {
    const std::string name = c.args[0] + " " + c.args[1];
    const auto before = x.viewable_top_levels();
    setup_run run(c.args, errors_file());
    ASSERT_TRUE(run.started()) << name;
    std::optional<int> code;
    bool window_shown = false;
    ASSERT_TRUE(wait_until(
        [&] {
          window_shown = window_shown || !new_windows(before, x.viewable_top_levels()).empty();
          code = run.wait_exit(0ms);
          return code.has_value();
        },
        30s))
        << name;
    EXPECT_EQ(code, 4) << name;
    // Nothing of the run is left to show a window later.
    EXPECT_FALSE(run.group_alive()) << name;
    EXPECT_FALSE(window_shown) << name;
    const std::string errors = read_file(errors_file());
    EXPECT_NE(errors.find(c.message), std::string::npos) << name << "\n" << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << name << "\n" << errors;
  }
}

TEST_F(SetupOnX11, TheWindowManagersCloseEndsTheWizardsWorkingCopy) {
  write_config("ProductName=Sample\n");
  for (const bool managed : {false, true}) {
    std::optional<zentrad_tests::own_display> display;
    if (managed) {
      display.emplace(true);
      ASSERT_TRUE(display->ready()) << "no X server of its own";
    }
    x11_client client;
    ASSERT_TRUE(client.connected()) << "no X display";
    const auto before = client.viewable_top_levels();
    setup_run run({"--source", source()}, errors_file());
    ASSERT_TRUE(run.started());
    const std::optional<x_window> wizard = painted_wizard(client);
    ASSERT_TRUE(wizard) << "no wizard, managed " << managed;
    // On a display the first instance has handed over and ended.
    EXPECT_EQ(run.wait_exit(30s), 0);
    // The wizard is closed while its Customize dialog is open.
    client.chord({64, 54});
    ASSERT_TRUE(wait_until([&] { return client.find_titled("Customize Installation").has_value(); }, 20s));
    client.request_close(wizard->id);
    // Every process of the run ends, and with them the lock of the running setup.
    EXPECT_TRUE(wait_until([&] { return !run.group_alive(); }, 30s)) << "managed " << managed;
    EXPECT_NE(hold_setup_instance(), nullptr) << "managed " << managed;
  }
}

TEST_F(SetupOnX11, AWizardWhoseWindowAnotherClientDestroysEndsItsWorkingCopy) {
  ASSERT_TRUE(x.connected()) << "no X display";
  write_config("ProductName=Sample\n");
  setup_run run({"--source", source()}, errors_file());
  ASSERT_TRUE(run.started());
  const std::optional<x_window> wizard = painted_wizard(x);
  ASSERT_TRUE(wizard) << "no wizard";
  EXPECT_EQ(run.wait_exit(30s), 0);
  x.destroy(wizard->id);
  // The copy ends, and with it the lock of the running setup.
  EXPECT_TRUE(wait_until([&] { return !run.group_alive(); }, 30s));
  EXPECT_NE(hold_setup_instance(), nullptr);
}

// SIGTERM to the wizard's working copy (a logout, a service stop) ends it as a logout would: its
// process ends, and the folders it made in the temporary folder (its copy and the unpacked
// package) go with it.
TEST_F(SetupOnX11, ASigtermEndsTheWizardsWorkingCopyAndItsFoldersGo) {
  ASSERT_TRUE(x.connected()) << "no X display";
  write_config("ProductName=Sample\n");
  setup_run run({"--source", source()}, errors_file());
  ASSERT_TRUE(run.started());
  const std::optional<x_window> wizard = painted_wizard(x);
  ASSERT_TRUE(wizard) << "no wizard";
  EXPECT_EQ(run.wait_exit(30s), 0);
  const std::string pid_bytes = x.property(wizard->id, "_NET_WM_PID");
  ASSERT_EQ(pid_bytes.size(), 4u);
  std::uint32_t copy = 0;
  std::memcpy(&copy, pid_bytes.data(), sizeof copy);
  // The copy runs from its folder in the temporary folder; the folders it holds open there.
  std::error_code ec;
  const fs::path temporary =
      fs::read_symlink("/proc/" + std::to_string(copy) + "/exe", ec).parent_path().parent_path();
  ASSERT_FALSE(ec);
  std::vector<fs::path> folders;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(copy) + "/fd", ec)) {
    const fs::path target = fs::read_symlink(fd.path(), ec);
    if (!ec && target.parent_path() == temporary && fs::is_directory(target)) folders.push_back(target);
  }
  EXPECT_FALSE(folders.empty()) << "no folder of the copy in " << temporary;
  ASSERT_EQ(::kill(pid_t(copy), SIGTERM), 0);
  EXPECT_TRUE(wait_until([&] { return !run.group_alive(); }, 30s)) << "the working copy did not end";
  for (const auto& folder : folders) EXPECT_FALSE(fs::exists(folder)) << folder << " was left";
}
