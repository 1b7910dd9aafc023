// zentrad's window placement on an X server of its own, without and with a window manager: a
// window moved by another program and closed normally comes back at the same place and size,
// and the stored placement is the same after the second run.
#include <gtest/gtest.h>

#include <chrono>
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

constexpr std::uint8_t key_alt = 64, key_f4 = 70;

// The stored placement's text in the settings file ("" when there is none).
std::string stored_placement(const program_run& run) {
  const std::string settings = read_file(run.settings_file());
  const auto at = settings.find("\"rcNormalPosition\":{");
  if (at == std::string::npos) return {};
  return settings.substr(at, settings.find('}', at) - at + 1);
}

// The painted main window of the program.
std::optional<x_window> main_window(x11_client& x) {
  std::optional<x_window> found;
  screen_image shot;
  wait_until(
      [&] {
        found = x.find_titled("Tessaline");
        if (!found) return false;
        shot = x.capture(*found);
        return shot.width > 0 && zentrad_tests::ink(shot, 0, 30) > 100;
      },
      20s);
  return found;
}

bool close_normally(x11_client& x, program_run& run) {
  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(15s);
  return status && *status == 0;
}

TEST(PlacementOnX11, AMovedWindowComesBackWhereItWasWithAndWithoutAWindowManager) {
  for (const bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "with a window manager" : "without a window manager");
    own_display display(managed);
    ASSERT_TRUE(display.ready()) << "no X server of its own";
    x11_client x;
    ASSERT_TRUE(x.connected());
    program_run run(TESS_ZENTRAD, {});
    ASSERT_TRUE(run.start());
    auto shown = main_window(x);
    ASSERT_TRUE(shown.has_value()) << "the main window was not shown";
    const std::string initial = stored_placement(run);

    // Moved by another program: the window follows the move.
    x.move_window(shown->id, 100, 120);
    ASSERT_TRUE(wait_until(
        [&] {
          shown = x.find_titled("Tessaline");
          return shown && shown->x == 100 && shown->y == 120;
        },
        10s))
        << "not moved: at " << (shown ? shown->x : -1) << "," << (shown ? shown->y : -1);
    const x_window moved = *shown;
    ASSERT_TRUE(close_normally(x, run)) << "Alt+F4 did not close the program";
    const std::string first = stored_placement(run);
    EXPECT_NE(first, initial) << "the move was not stored";
    EXPECT_NE(first.find("\"left\""), std::string::npos) << first;

    // Started again: the same place and size, and the same placement stored again.
    ASSERT_TRUE(run.start());
    const auto again = main_window(x);
    ASSERT_TRUE(again.has_value()) << "the main window was not shown again";
    EXPECT_EQ(again->x, moved.x);
    EXPECT_EQ(again->y, moved.y);
    EXPECT_EQ(again->width, moved.width);
    EXPECT_EQ(again->height, moved.height);
    ASSERT_TRUE(close_normally(x, run)) << "Alt+F4 did not close the program again";
    EXPECT_EQ(stored_placement(run), first);
  }
}

}  // namespace
