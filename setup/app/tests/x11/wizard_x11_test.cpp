// The wizard on a virtual X server, driven with XTEST keys: install, configure, uninstall,
// cancel, a failure and a reboot, each to its finish page and exit code, with screenshots.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vintrop/zentrad/tests/own_display.hpp"
#include "vintrop/zentrad/tests/program_run.hpp"
#include "vintrop/zentrad/tests/x11_client.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using zentrad_tests::ink;
using zentrad_tests::new_windows;
using zentrad_tests::read_file;
using zentrad_tests::screen_image;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;

constexpr std::uint8_t key_escape = 9, key_return = 36;

// The wizard host started on a copy of the sample package with a home of its own.
class wizard_run {
 public:
  wizard_run(const std::string& operation, const std::string& ending) {
    namespace fs = std::filesystem;
    std::string templ = (fs::temp_directory_path() / "tess-wizard-x11-XXXXXX").string();
    folder_ = ::mkdtemp(templ.data());
    fs::copy(fs::path(TESS_SOURCE_DIR) / "setup/host/tests/package", folder_ / "pkg");
    for (const char* d :
         {"home", "home/config", "home/data", "home/state", "home/cache", "machine", "runtime"})
      fs::create_directories(folder_ / d);
    fs::permissions(folder_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    args_ = {TESS_WIZARD_HOST, (folder_ / "pkg").string(), operation, ending, "--allow-parallel"};
  }
  ~wizard_run() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  bool start() {
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const auto eq = entry.find('=');
      if (eq != std::string::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    const std::string home = (folder_ / "home").string();
    variables["HOME"] = home;
    variables["XDG_CONFIG_HOME"] = home + "/config";
    variables["XDG_DATA_HOME"] = home + "/data";
    variables["XDG_STATE_HOME"] = home + "/state";
    variables["XDG_CACHE_HOME"] = home + "/cache";
    variables["XDG_RUNTIME_DIR"] = (folder_ / "runtime").string();
    variables["TESSALINE_MACHINE_ROOT"] = (folder_ / "machine").string();
    variables["TESS_DISPLAY"] = "x11";
    variables["TESS_SESSION_HOOK"] = "record:" + session_file().string();
    variables["TESS_WIZARD_RECORD"] = record_file().string();
    for (const auto& [name, value] : extra_) variables[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    return posix_spawn(&pid_, args_[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0;
  }
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    int status = 0;
    if (!wait_until([&] { return exited_ || (exited_ = waitpid(pid_, &status, WNOHANG) == pid_); }, limit))
      return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::filesystem::path session_file() const { return folder_ / "session.txt"; }
  std::filesystem::path record_file() const { return folder_ / "record.txt"; }
  std::filesystem::path home() const { return folder_ / "home"; }
  // An environment variable of the wizard, set before start().
  void set(const std::string& name, const std::string& value) { extra_[name] = value; }
  void keep_home_of(const wizard_run& other) {
    std::filesystem::remove_all(folder_ / "home");
    std::filesystem::remove_all(folder_ / "machine");
    std::filesystem::copy(other.folder_ / "home", folder_ / "home", std::filesystem::copy_options::recursive);
    std::filesystem::copy(other.folder_ / "machine", folder_ / "machine",
                          std::filesystem::copy_options::recursive);
  }

 private:
  std::filesystem::path folder_;
  std::vector<std::string> args_;
  std::map<std::string, std::string> extra_;
  pid_t pid_ = 0;
  bool exited_ = false;
};

std::string output_path(const std::string& name) {
  return std::string(TESS_TEST_OUTPUT_DIR) + "/" + name + ".png";
}

class WizardOnX11 : public ::testing::Test {
 protected:
  void TearDown() override { x.set_resources(""); }

  // Starts the wizard and waits for its painted window.
  x_window start(wizard_run& run) {
    const auto before = x.viewable_top_levels();
    EXPECT_TRUE(run.start());
    x_window window{};
    EXPECT_TRUE(wait_until(
        [&] {
          for (const auto& w : new_windows(before, x.viewable_top_levels()))
            if (!w.override_redirect && x.title(w).ends_with("Setup Package")) window = w;
          return window.id != 0 && ink(x.capture(window), 0, window.height) > 500;
        },
        30s))
        << "the wizard did not show";
    if (window.id != 0) x.move_pointer(window.x + 5, window.y + 5);
    return window;
  }
  // The current picture of the wizard (it may change height between pages).
  screen_image shot(x_window& window, const std::string& name) {
    std::this_thread::sleep_for(400ms);
    for (const auto& w : x.viewable_top_levels())
      if (w.id == window.id) window = w;
    const auto image = x.capture(window);
    EXPECT_TRUE(x11_client::write_png(image, output_path(name)));
    return image;
  }
  bool recorded(const wizard_run& run, const std::string& line) {
    return wait_until([&] { return read_file(run.record_file()).find(line) != std::string::npos; }, 20s);
  }

  x11_client x;
};

TEST_F(WizardOnX11, InstallsToTheFinishPageAndClosesWithZeroAtBothScales) {
  ASSERT_TRUE(x.connected()) << "no X display";
  for (const int dpi : {96, 144}) {
    x.set_resources(dpi == 96 ? "" : "Xft.dpi: 144\n");
    wizard_run run("-1", "ok");
    x_window window = start(run);
    ASSERT_NE(window.id, 0u);
    const auto page = shot(window, "wizard_x11_install_" + std::to_string(dpi));
    x.chord({key_return});  // "Install" is the default button
    ASSERT_TRUE(recorded(run, "ran 1"));
    const auto finish = shot(window, "wizard_x11_installed_" + std::to_string(dpi));
    EXPECT_NE(finish.pixels, page.pixels);
    x.chord({key_return});  // "Close" has the focus
    EXPECT_EQ(run.wait_exit(20s), 0);
  }
}

TEST_F(WizardOnX11, ConfigureUninstallFailureAndRebootEachReachTheirFinish) {
  ASSERT_TRUE(x.connected()) << "no X display";
  const struct {
    const char* name;
    const char* operation;
    const char* ending;
    const char* ran;
  } cases[] = {
      {"configure", "3", "ok", "ran 3"},
      {"uninstall", "4", "ok", "ran 4"},
      {"failure", "-1", "fail", "ran 1"},
      {"reboot", "-1", "reboot", "ran 1"},
  };
  for (const auto& c : cases) {
    wizard_run run(c.operation, c.ending);
    x_window window = start(run);
    ASSERT_NE(window.id, 0u) << c.name;
    shot(window, std::string("wizard_x11_") + c.name + "_page");
    const auto with_page = x.viewable_top_levels();
    x.chord({key_return});
    if (std::string(c.name) == "configure") {
      // The change form. Nothing is installed in this home, so the selection already differs
      // from the installed one and "Update" is on.
      x_window change{};
      ASSERT_TRUE(wait_until(
          [&] {
            for (const auto& w : new_windows(with_page, x.viewable_top_levels()))
              if (!w.override_redirect && x.title(w) == "Customize Installation") change = w;
            return change.id != 0 && ink(x.capture(change), 0, change.height) > 500;
          },
          20s))
          << [&] {
               std::string titles;
               for (const auto& w : x.viewable_top_levels()) titles += x.title(w) + "|";
               return titles;
             }();
      shot(change, "wizard_x11_change");
      x.chord({key_return});
    }
    ASSERT_TRUE(recorded(run, c.ran)) << c.name;
    if (std::string(c.ending) == "reboot") std::this_thread::sleep_for(1500ms);  // the countdown runs
    shot(window, std::string("wizard_x11_") + c.name + "_finish");
    x.chord({key_return});  // Close, or "Reboot Now" on the reboot page
    EXPECT_EQ(run.wait_exit(20s), 0) << c.name;
    EXPECT_EQ(read_file(run.session_file()), std::string(c.ending) == "reboot" ? "reboot\n" : "") << c.name;
  }
}

TEST_F(WizardOnX11, EscapeCancelsTheRunningOperationOrClosesThePage) {
  ASSERT_TRUE(x.connected()) << "no X display";
  {
    wizard_run run("-1", "cancel");
    x_window window = start(run);
    ASSERT_NE(window.id, 0u);
    x.chord({key_return});
    std::this_thread::sleep_for(800ms);
    shot(window, "wizard_x11_running");
    x.chord({key_escape});
    EXPECT_TRUE(recorded(run, "cancelled 1"));
    EXPECT_EQ(run.wait_exit(20s), 0);
  }
  {
    wizard_run run("-1", "ok");
    ASSERT_NE(start(run).id, 0u);
    x.chord({key_escape});
    EXPECT_EQ(run.wait_exit(20s), 9);
    EXPECT_EQ(read_file(run.record_file()), "");
  }
}

TEST_F(WizardOnX11, TheEngineInstallsThroughTheWizardAndTheConfigurePageUninstalls) {
  ASSERT_TRUE(x.connected()) << "no X display";
  constexpr std::uint8_t key_tab = 23;
  wizard_run install("-1", "engine");
  x_window window = start(install);
  ASSERT_NE(window.id, 0u);
  x.chord({key_return});
  // The finish page of a real install.
  ASSERT_TRUE(wait_until([&] { return !std::filesystem::is_empty(install.home() / "data"); }, 30s));
  std::this_thread::sleep_for(1s);
  shot(window, "wizard_x11_engine_installed");
  x.chord({key_escape});  // the engine allowed no cancel at its end; the finish page closes all the same
  ASSERT_EQ(install.wait_exit(30s), 0);
  auto installed_files = [](const std::filesystem::path& home) {
    int files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home / "data"))
      files += e.is_regular_file() && e.path().string().find("Sample") != std::string::npos;
    return files;
  };
  EXPECT_GT(installed_files(install.home()), 0);

  // Run again on a copy of the settings: the same version is installed, so the configure page;
  // Tab to "Uninstall".
  wizard_run again("-1", "engine");
  again.keep_home_of(install);
  window = start(again);
  ASSERT_NE(window.id, 0u);
  shot(window, "wizard_x11_engine_configure");
  x.chord({key_tab});
  x.chord({key_return});
  std::this_thread::sleep_for(3s);
  shot(window, "wizard_x11_engine_removed");
  x.chord({key_return});
  ASSERT_EQ(again.wait_exit(30s), 0);
  // The record of the installation names the first run's folders: the files went from there.
  EXPECT_EQ(installed_files(install.home()), 0);
}

// Under a window manager the wizard opens centred in the work area, its first page painted.
TEST(WizardUnderAWindowManager, OpensCentredInTheWorkArea) {
  zentrad_tests::own_display display(true);
  ASSERT_TRUE(display.ready()) << "no X server of its own";
  x11_client x;
  ASSERT_TRUE(x.connected());
  wizard_run run("-1", "ok");
  ASSERT_TRUE(run.start());
  const auto window = zentrad_tests::wait_focused_other(x, 0);
  ASSERT_TRUE(window.has_value()) << "the wizard did not show with the focus";
  EXPECT_TRUE(x.title(*window).ends_with("Setup Package")) << x.title(*window);
  ASSERT_TRUE(wait_until([&] { return ink(x.capture(*window), 0, window->height) > 500; }, 10s));
  EXPECT_TRUE(
      x11_client::write_png(zentrad_tests::wait_settled(x, *window), output_path("wizard_x11_managed")));
  EXPECT_TRUE(zentrad_tests::centred(x, *window));
  x.chord({key_escape});
  EXPECT_EQ(run.wait_exit(20s), 9);
}

// A wizard whose loading asks about a running application in a box of the loading's thread, while
// the wizard's own thread waits for the loading, under a window manager: the box answers after
// the desktop's DPI changes through the resource database, and while the work area changes
// again and again (each change reaches the waiting thread only once it takes messages again).
class RunningBoxUnderAWindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display.ready()) << "no X server of its own";
    ASSERT_TRUE(x.connected());
    run.set("TESS_WIZARD_RUNNING_BOX", "1");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(wait_until([&] { return (box = x.find_titled("Setup")).has_value(); }, 30s))
        << "no box about the running application";
    ASSERT_TRUE(zentrad_tests::wait_focus(x, *box, 10s)) << "the box did not take the focus";
  }
  // Escape is Cancel: the box closes and the wizard ends without an operation.
  void cancel() {
    x.chord({key_escape});
    EXPECT_TRUE(zentrad_tests::wait_closed(x, *box, 60s)) << "Escape left the box open";
    EXPECT_TRUE(recorded(run, "cancelled loading"));
    EXPECT_TRUE(run.wait_exit(30s).has_value()) << "the wizard did not end";
  }
  bool recorded(const wizard_run& r, const std::string& line) {
    return wait_until([&] { return read_file(r.record_file()).find(line) != std::string::npos; }, 20s);
  }

  zentrad_tests::own_display display{true};
  x11_client x;
  wizard_run run{"-1", "ok"};
  std::optional<x_window> box;
};

TEST_F(RunningBoxUnderAWindowManager, AnswersEscapeAfterTheDpiChangesThroughTheResourceDatabase) {
  const x_window before = *box;
  x.set_resources("Xft.dpi: 144\n");
  // Laid out again in the larger font, its text whole.
  EXPECT_TRUE(wait_until(
      [&] {
        const auto now = x.find_titled("Setup");
        if (now && now->width > before.width && now->height > before.height) box = now;
        return box->width > before.width;
      },
      30s))
      << "the box did not follow the DPI change";
  x11_client::write_png(zentrad_tests::wait_settled(x, *box), output_path("wizard_x11_running_box_144dpi"));
  cancel();
}

TEST_F(RunningBoxUnderAWindowManager, AnswersEscapeWhileTheWorkAreaKeepsChanging) {
  // Each change is announced while the one before may still be on its way, so a reader of the
  // desktop that waited on the wizard's thread for each would hold the key behind all of them.
  std::atomic<bool> changing{true};
  std::atomic<int> changes{0};
  std::thread announcer([&] {
    x11_client panel;
    for (int i = 0; changing; ++i) {
      panel.set_work_area(0, 0, 1280, 1000 - i % 397);
      ++changes;
      std::this_thread::sleep_for(20ms);  // a panel's pace, not a flood
    }
    panel.set_work_area(0, 0, 1280, 1024);
  });
  EXPECT_TRUE(wait_until([&] { return changes >= 20; }, 30s));
  cancel();
  changing = false;
  announcer.join();
}

}  // namespace
