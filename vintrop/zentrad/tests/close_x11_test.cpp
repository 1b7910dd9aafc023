// zentrad closed by a window manager's close request (WM_DELETE_WINDOW: the title bar's close
// button, the manager's Alt+F4) on an X server of its own, without and with a window manager, as
// soon as its window shows and once it has settled: each time the program ends, has saved its
// settings and has left nothing in its runtime folder (its temporary folder neither); under a
// window manager also when the close is asked of the manager right as the window maps.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "own_display.hpp"
#include "program_run.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::own_display;
using zentrad_tests::program_run;
using zentrad_tests::read_file;
using zentrad_tests::screen_image;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;

struct close_runs {
  bool settled;  // asked once the window is painted and has the focus, else as soon as it shows
  int runs;
};

TEST(CloseOnX11, AWindowManagersCloseRequestEndsTheProgramWithItsSettingsSaved) {
  const close_runs cases[] = {{false, 3}, {true, 2}};
  for (const bool managed : {false, true}) {
    own_display display(managed);
    ASSERT_TRUE(display.ready()) << "no X server of its own";
    x11_client x;
    ASSERT_TRUE(x.connected());
    for (const auto& c : cases) {
      for (int i = 1; i <= c.runs; ++i) {
        SCOPED_TRACE(std::string(managed ? "with" : "without") + " a window manager, " +
                     (c.settled ? "settled" : "at once") + ", run " + std::to_string(i));
        program_run run(TESS_ZENTRAD, {});
        ASSERT_TRUE(run.start());
        std::optional<x_window> shown;
        ASSERT_TRUE(wait_until([&] { return (shown = x.find_titled("Tessaline")).has_value(); }, 20s))
            << "the main window was not shown";
        if (c.settled) {
          screen_image shot;
          ASSERT_TRUE(zentrad_tests::wait_for_menu_bar(x, *shown, shot)) << "no menu bar was painted";
          ASSERT_TRUE(zentrad_tests::wait_focus(x, *shown)) << "the window did not take the focus";
        }
        x.request_close(shown->id);
        const auto status = run.wait_exit(10s);
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_EQ(*status, 0);
        EXPECT_NE(read_file(run.settings_file()).find("\"rcNormalPosition\""), std::string::npos)
            << "the settings were not saved";
        EXPECT_TRUE(std::filesystem::is_empty(run.runtime()));
      }
    }
  }
}

// Under openbox, the manager's close (asked of it as a task bar does; it sends WM_DELETE_WINDOW)
// the moment the window maps, while the extensions start: every run ends.
TEST(CloseOnX11, TheManagersCloseRightAfterTheWindowMapsEndsTheProgramEveryTime) {
  own_display display(true);
  ASSERT_TRUE(display.ready()) << "no X server of its own";
  x11_client x;
  ASSERT_TRUE(x.connected());
  program_run run(TESS_ZENTRAD, {"valdrin.so", "valdrin.cdxv2", "verify.key", "decrypt.key", "vuvurizo.so"});
  for (int i = 1; i <= 20; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    ASSERT_TRUE(run.start());
    std::optional<x_window> shown;
    ASSERT_TRUE(wait_until([&] { return (shown = x.find_titled("Tessaline")).has_value(); }, 20s))
        << "the main window was not shown";
    x.request_close_by_manager(shown->id);
    const auto status = run.wait_exit(10s);
    ASSERT_TRUE(status.has_value()) << "the close was ignored";
    EXPECT_EQ(*status, 0);
  }
}

}  // namespace
