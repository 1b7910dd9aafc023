// The installed Tessaline on an X display, without the build tree: started from its launcher with
// both extensions of the installed folder, an upgrade refused while it runs, a crash handed to the
// installed reporter, the update hand-over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"
#include "product_fixture.hpp"
#include "update_server.hpp"
#include "user_setting.hpp"
#include "vintrop/zentrad/tests/x11_client.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zentrad_tests;

namespace {

constexpr std::uint8_t key_return = 36;

// The processes whose parent is this process.
std::vector<pid_t> children() {
  std::vector<pid_t> found;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(it->path() / "stat");
    // pid (command) state ppid …: the command may hold spaces and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid())
      found.push_back(std::stoi(name));
  }
  return found;
}

// Ends every child, and the children that come to this process as their parents end: asked
// first (a wizard then removes its folders), killed after five seconds, given up after fifteen.
void end_children() {
  const auto reaped = [] {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return children().empty();
  };
  if (reaped()) return;
  for (const pid_t child : children()) ::kill(child, SIGTERM);
  if (wait_until(reaped, 5s)) return;
  wait_until(
      [&] {
        for (const pid_t child : children()) ::kill(child, SIGKILL);
        return reaped();
      },
      10s);
}

class InstalledTessaline : public product_fixture {
 protected:
  void SetUp() override { ASSERT_TRUE(x.connected()) << "no X display"; }
  // Whatever a failed test left running ends with it: its own children, and the processes that
  // came to it as their subreaper (an upgrade wizard's working copy), which would otherwise keep
  // its box on the display and its output open.
  void TearDown() override { end_children(); }

  // The program the launcher starts.
  fs::path launched_program() const {
    const std::string entry = read_file(launcher());
    const auto exec = entry.find("\nExec=");
    if (exec == std::string::npos) return {};
    std::string program = entry.substr(exec + 6, entry.find('\n', exec + 6) - exec - 6);
    if (program.size() >= 2 && program.front() == '"' && program.back() == '"')
      program = program.substr(1, program.size() - 2);
    return program;
  }

  // Starts the installed program from its launcher and waits until its main window shows with
  // both extensions and the platform libraries of the installed folder.
  std::unique_ptr<started_program> start_installed(screen_image& shot) {
    const fs::path folder = fs::canonical(install_folder());
    const auto before = x.viewable_top_levels();
    auto variables = environment(true);
    for (const auto& extra : extra_environment) {
      const std::string name = extra.substr(0, extra.find('=') + 1);
      std::erase_if(variables, [&](const std::string& v) { return v.starts_with(name); });
      variables.push_back(extra);
    }
    auto zentrad =
        start_without_build_tree(launched_program(), {}, variables, home.root() / "zentrad-errors.txt");
    if (!zentrad->wait_loaded({folder / "valdrin.so", folder / "vuvurizo.so", folder / "libplatform_base.so",
                               folder / "libplatform_devices.so"},
                              60s))
      return nullptr;
    main = wait_new_framed(x, before, 30s, 200, 200);
    if (!main || !wait_for_menu_bar(x, *main, shot)) return nullptr;
    return zentrad;
  }

  // A number of the installed copy's package ("MAJOR", "BUILD").
  std::uint32_t installed_number(const std::string& name) const {
    std::smatch m;
    const std::string config = read_file(install_folder() / "Setup" / "config.ini");
    return std::regex_search(config, m, std::regex("\n" + name + "=([0-9]+)"))
               ? std::uint32_t(std::stoul(m[1]))
               : 0;
  }

  // A framed window that shows after `before` and is not the main window.
  std::optional<x_window> wait_other_window(const std::vector<x_window>& before,
                                            std::chrono::milliseconds limit) {
    std::optional<x_window> found;
    wait_until(
        [&] {
          for (const auto& w : new_windows(before, x.viewable_top_levels()))
            if (!w.override_redirect && w.width > 100 && w.height > 50 && (!main || w.id != main->id))
              found = w;
          return found.has_value();
        },
        limit);
    return found;
  }

  // Under a window manager, an upgrade wizard started while the program runs says so in a box
  // that answers (`meanwhile` runs once it has the focus): Cancel ends the wizard.
  void answer_running_programs_box(const std::function<void()>& meanwhile);

  x11_client x;
  std::optional<x_window> main;
  std::vector<std::string> extra_environment;  // for the installed program, in place of the same names
};

}  // namespace

TEST_F(InstalledTessaline, StartsWithItsExtensionsRefusesAnUpgradeWhileRunningAndHandsACrashToItsReporter) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  std::string errors;
  ASSERT_EQ(run_setup(installer(), {"-silent"}, &errors), 0) << errors;
  ASSERT_EQ(launched_program(), install_folder() / "zentrad");
  screen_image shot;
  const auto started = start_installed(shot);
  ASSERT_TRUE(started) << read_file(home.root() / "zentrad-errors.txt");
  started_program& zentrad = *started;
  x11_client::write_png(shot, output_path("x11_installed_zentrad.png"));

  // The next build meets the running program and leaves the installed copy as it is.
  const std::string build = installed_build();
  const fs::path next = next_build();
  ASSERT_FALSE(next.empty());
  EXPECT_NE(run_setup(next, {"-silent"}, &errors), 0) << errors;
  EXPECT_NE(errors.find("The application Tessaline is currently running."), std::string::npos) << errors;
  EXPECT_EQ(installed_build(), build);

  ASSERT_EQ(::kill(zentrad.pid(), SIGSEGV), 0);
  EXPECT_EQ(zentrad.wait_exit(90s), 128 + SIGSEGV);
  std::optional<x_window> notice;
  wait_until([&] { return (notice = x.find_titled("Tessaline Crash Reporting")).has_value(); }, 30s);
  ASSERT_TRUE(notice) << "no reporter window\n" << zentrad.errors();
  const auto dumps = home.kept_dumps();
  EXPECT_EQ(dumps.size(), 1u);
  x.request_close(notice->id);
  EXPECT_TRUE(wait_closed(x, *notice, 10s));
  wait_until([] { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }, 30s);

  // Once it has ended, the upgrade goes through; the uninstall leaves the user's dumps.
  ASSERT_EQ(run_setup(next, {"-silent"}, &errors), 0) << errors;
  EXPECT_EQ(installed_build(), std::to_string(std::stoi(build) + 1));
  ASSERT_EQ(run_setup(install_folder() / "Setup" / "setup", {"-uninstall", "-silent"}, &errors), 0) << errors;
  EXPECT_FALSE(fs::exists(install_folder()));
  EXPECT_EQ(home.kept_dumps(), dumps);
}

// The installer's side of an update: the next build, handed the running program's process,
// waits until it has closed, then upgrades the installed copy, which starts again.
TEST_F(InstalledTessaline, AnUpgradeHandedTheRunningProgramWaitsUntilItClosesThenUpgrades) {
  std::string errors;
  ASSERT_EQ(run_setup(installer(), {"-silent"}, &errors), 0) << errors;
  const std::string build = installed_build();
  const fs::path next = next_build();
  ASSERT_FALSE(next.empty());
  screen_image shot;
  auto zentrad = start_installed(shot);
  ASSERT_TRUE(zentrad) << read_file(home.root() / "zentrad-errors.txt");

  // The process handed over as the update check hands it: a pidfd that setup inherits.
  tess::unique_fd process(static_cast<int>(::syscall(SYS_pidfd_open, zentrad->pid(), 0)));
  ASSERT_TRUE(process);
  ::fcntl(process.get(), F_SETFD, 0);
  const auto started =
      start_without_build_tree(next, {"--wait-process", std::to_string(process.get()), "-silent"},
                               environment(false), home.root() / "setup-errors.txt");
  started_program& setup = *started;
  process.reset();
  ASSERT_GT(setup.pid(), 0);
  x.request_close(main->id);
  EXPECT_EQ(zentrad->wait_exit(30s), 0);
  EXPECT_EQ(setup.wait_exit(120s), 0) << setup.errors();
  EXPECT_EQ(installed_build(), std::to_string(std::stoi(build) + 1));

  zentrad = start_installed(shot);
  EXPECT_TRUE(zentrad) << read_file(home.root() / "zentrad-errors.txt");
}

// The update hand-over end to end: the installed program finds the next build that the update
// service offers with a valid signature, asks, hands over to it and closes; the installer waits
// for it to end, upgrades the installed copy, and the upgraded copy starts.
TEST_F(InstalledTessaline, FindsAnOfferedBuildAsksHandsOverAndTheUpgradedCopyStarts) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  std::string errors;
  ASSERT_EQ(run_setup(installer(), {"-silent"}, &errors), 0) << errors;
  const std::string build = installed_build();
  const fs::path next = next_build();
  ASSERT_FALSE(next.empty());
  const std::string sign =
      "'" TESS_CDXPACK "' sign-installer '" TESS_UPDATE_KEY_DIR "' '" + next.string() + "'";
  ASSERT_EQ(std::system(sign.c_str()), 0);

  product_tests::update_server service;
  // The version the next build's program would report: the build number one higher.
  const std::uint32_t offered =
      ((installed_number("MAJOR") * 100 + installed_number("MINOR")) * 100 + installed_number("REVISION")) *
          10000 +
      installed_number("BUILD") + 1;
  service.offer(offered, read_file(next), read_file(next.string() + ".sig"));
  const std::string address = service.manifest_address();
  ASSERT_TRUE(product_tests::set_user_text(home.config(), u"Software\\QVX Software\\Tessaline",
                                           u"UpdateAddress", tess::utf8_to_utf16(address)));
  extra_environment = {"SSL_CERT_FILE=" + service.ca_file().string()};

  const auto before = x.viewable_top_levels();
  screen_image shot;
  auto zentrad = start_installed(shot);
  ASSERT_TRUE(zentrad) << read_file(home.root() / "zentrad-errors.txt");
  const auto question = wait_other_window(before, 60s);
  ASSERT_TRUE(question) << "no question\n" << zentrad->errors();
  EXPECT_EQ(x.title(*question), "Tessaline");
  // The question takes the keyboard: Return answers Yes, the default button.
  ASSERT_TRUE(wait_focus(x, *question)) << "the question did not take the keyboard focus";
  const screen_image asked = wait_settled(x, *question);
  x11_client::write_png(asked, output_path("x11_update_question.png"));
  EXPECT_EQ(service.installer_requests(), 1);
  x.chord({key_return});
  EXPECT_EQ(zentrad->wait_exit(60s), 0) << zentrad->errors();
  // The upgraded program finds nothing newer.
  service.withdraw();

  main.reset();
  // The installer's upgrade page, then its finish page; the button of each is at the bottom right,
  // and Close starts the program again.
  const auto wizard = wait_other_window({}, 60s);
  ASSERT_TRUE(wizard) << "no installer\n" << zentrad->errors();
  x_window page = *wizard;
  // The page's window as it is now (its height changes between pages).
  const auto refresh = [&] {
    for (const auto& w : x.viewable_top_levels())
      if (w.id == wizard->id) page = w;
  };
  const auto press_button = [&](const screen_image& before) {
    refresh();
    x.move_pointer(page.x + page.width - 70, page.y + page.height - 20);
    x.click(1);
    return wait_changed(x, page, before, 120s);
  };
  const screen_image upgrade = wait_settled(x, page);
  x11_client::write_png(upgrade, output_path("x11_update_setup.png"));
  press_button(upgrade);
  ASSERT_TRUE(wait_until([&] { return installed_build() == std::to_string(std::stoi(build) + 1); }, 120s));
  // The finish page, once the progress bar (a row across most of the page) has gone.
  const auto shows_progress_bar = [](const screen_image& image) {
    const std::uint32_t background = image.at(image.width - 2, image.height / 2);
    for (int y = image.height / 4; y < image.height * 3 / 4; ++y) {
      int marked = 0;
      for (int x = 0; x < image.width; ++x) marked += image.at(x, y) != background;
      if (marked * 10 >= image.width * 6) return true;
    }
    return false;
  };
  screen_image finished;
  ASSERT_TRUE(wait_until(
      [&] {
        refresh();
        finished = wait_settled(x, page);
        return !shows_progress_bar(finished);
      },
      30s));
  x11_client::write_png(finished, output_path("x11_update_finished.png"));
  press_button(finished);
  EXPECT_TRUE(wait_closed(x, page, 30s));
  // The upgraded copy: started by the finish page, which starts nothing for root (then from its
  // launcher).
  main.reset();
  std::unique_ptr<started_program> restarted;
  if (::geteuid() == 0) {
    restarted = start_installed(shot);
    ASSERT_TRUE(restarted) << read_file(home.root() / "zentrad-errors.txt");
  } else {
    main = wait_other_window({}, 60s);
    ASSERT_TRUE(main) << "the upgraded program did not start";
    EXPECT_TRUE(wait_for_menu_bar(x, *main, shot));
  }
  EXPECT_EQ(x.title(*main), "Tessaline");
  x11_client::write_png(shot, output_path("x11_update_upgraded_zentrad.png"));
  x.request_close(main->id);
  EXPECT_TRUE(wait_until([] { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }, 60s));
}

namespace {

// openbox on the display for a test's length, unless a window manager runs there already.
class window_manager_for_test {
 public:
  explicit window_manager_for_test(x11_client& x) {
    if (x.window_manager_runs()) {
      ready_ = true;
      return;
    }
    char* argv[] = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"), nullptr};
    if (::posix_spawnp(&pid_, "openbox", nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    ready_ = pid_ > 0 && wait_until([&] { return x.window_manager_runs(); }, 10s);
  }
  ~window_manager_for_test() { stop(); }
  bool ready() const { return ready_; }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!wait_until([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10s)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  bool ready_ = false;
};

}  // namespace

void InstalledTessaline::answer_running_programs_box(const std::function<void()>& meanwhile) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  window_manager_for_test manager(x);
  ASSERT_TRUE(manager.ready()) << "no window manager";
  std::string errors;
  ASSERT_EQ(run_setup(installer(), {"-silent"}, &errors), 0) << errors;
  screen_image shot;
  const auto started = start_installed(shot);
  ASSERT_TRUE(started) << read_file(home.root() / "zentrad-errors.txt");
  const fs::path next = next_build();
  ASSERT_FALSE(next.empty());
  const auto wizard =
      start_without_build_tree(next, {}, environment(true), home.root() / "wizard-errors.txt");
  std::optional<x_window> box;
  ASSERT_TRUE(wait_until([&] { return (box = x.find_titled("Setup")).has_value(); }, 60s))
      << "no box about the running program\n"
      << wizard->errors();
  ASSERT_TRUE(wait_focus(x, *box, 10s)) << "the box did not take the focus";
  const screen_image asked = wait_settled(x, *box);
  EXPECT_GT(ink(asked, 0, asked.height / 2), 100) << "the box shows no text";
  x11_client::write_png(asked, output_path("x11_wizard_running_program_box.png"));
  x11_client::write_png(x.capture(x_window{x.root(), 0, 0, 1280, 1024, false}),
                        output_path("x11_wizard_running_program_screen.png"));
  meanwhile();
  x.chord({9});  // Escape: Cancel
  EXPECT_TRUE(wait_closed(x, *box, 10s)) << "Cancel left the box open";
  EXPECT_TRUE(wizard->wait_exit(30s).has_value()) << "the wizard did not end";
  // A logout's end of the program.
  ASSERT_EQ(::kill(started->pid(), SIGTERM), 0);
  EXPECT_EQ(started->wait_exit(30s), std::optional<int>(0));
  manager.stop();
  // The wizard's own process (started by the one started here) has ended too.
  EXPECT_TRUE(wait_until([] { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }, 60s))
      << "a process of the wizard is still running";
}

TEST_F(InstalledTessaline, TheRunningProgramsBoxOfAnUpgradeWizardAnswersUnderAWindowManager) {
  answer_running_programs_box([] {});
}

// The desktop's DPI changes while the box is open (the wizard's own thread waits for the box's):
// the box still answers.
TEST_F(InstalledTessaline, TheRunningProgramsBoxOfAnUpgradeWizardAnswersAfterTheDpiChanges) {
  answer_running_programs_box([&] { x.set_resources("Xft.dpi: 144\n"); });
  x.set_resources("");
}
