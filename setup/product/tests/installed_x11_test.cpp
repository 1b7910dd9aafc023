// The installed Tessaline on an X display: started from its launcher with both extensions of the
// installed folder, an upgrade refused while it runs, a crash handed to the installed reporter.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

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

  x11_client x;
};

}  // namespace

TEST_F(InstalledTessaline, StartsWithItsExtensionsRefusesAnUpgradeWhileRunningAndHandsACrashToItsReporter) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  std::string errors;
  ASSERT_EQ(run_setup(TESS_SETUP_TESSALINE, {"-silent"}, &errors), 0) << errors;
  const fs::path folder = fs::canonical(install_folder());
  ASSERT_EQ(launched_program(), install_folder() / "zentrad");

  const auto before = x.viewable_top_levels();
  started_program zentrad(launched_program(), {}, environment(true), home.root() / "zentrad-errors.txt");
  ASSERT_TRUE(zentrad.wait_loaded({folder / "valdrin.so", folder / "vuvurizo.so",
                                   folder / "libplatform_base.so", folder / "libplatform_devices.so"},
                                  60s))
      << zentrad.errors();
  const auto main = wait_new_framed(x, before, 30s, 200, 200);
  ASSERT_TRUE(main) << "the main window was not shown";
  screen_image shot;
  ASSERT_TRUE(wait_for_menu_bar(x, *main, shot));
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
