// The installed Tessaline on an X display: started from its launcher with both extensions of the
// installed folder, an upgrade refused while it runs, a crash handed to the installed reporter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/unique_fd.hpp"
#include "product_fixture.hpp"
#include "vintrop/zentrad/tests/x11_client.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zentrad_tests;

namespace {

class InstalledTessaline : public product_fixture {
 protected:
  void SetUp() override { ASSERT_TRUE(x.connected()) << "no X display"; }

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
    auto zentrad = std::make_unique<started_program>(launched_program(), std::vector<std::string>{},
                                                     environment(true), home.root() / "zentrad-errors.txt");
    if (!zentrad->wait_loaded({folder / "valdrin.so", folder / "vuvurizo.so", folder / "libplatform_base.so",
                               folder / "libplatform_devices.so"},
                              60s))
      return nullptr;
    main = wait_new_framed(x, before, 30s, 200, 200);
    if (!main || !wait_for_menu_bar(x, *main, shot)) return nullptr;
    return zentrad;
  }

  x11_client x;
  std::optional<x_window> main;
};

}  // namespace

TEST_F(InstalledTessaline, StartsWithItsExtensionsRefusesAnUpgradeWhileRunningAndHandsACrashToItsReporter) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  std::string errors;
  ASSERT_EQ(run_setup(TESS_SETUP_TESSALINE, {"-silent"}, &errors), 0) << errors;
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
  ASSERT_EQ(run_setup(TESS_SETUP_TESSALINE, {"-silent"}, &errors), 0) << errors;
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
  started_program setup(next, {"--wait-process", std::to_string(process.get()), "-silent"},
                        environment(false), home.root() / "setup-errors.txt");
  process.reset();
  ASSERT_GT(setup.pid(), 0);
  x.request_close(main->id);
  EXPECT_EQ(zentrad->wait_exit(30s), 0);
  EXPECT_EQ(setup.wait_exit(120s), 0) << setup.errors();
  EXPECT_EQ(installed_build(), std::to_string(std::stoi(build) + 1));

  zentrad = start_installed(shot);
  EXPECT_TRUE(zentrad) << read_file(home.root() / "zentrad-errors.txt");
}
