// zentrad's window placement on an X server of its own, without and with a window manager: a
// window moved by another program and closed normally comes back at the same place and size,
// and the stored placement is the same after the second run; a window closed maximised comes
// back maximised and drawn whole, light or dark, and is restored to its place.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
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

// Settings of the given theming mode (the window's and the General page's) with the members of
// `more` before them.
std::string settings_of(int theming_mode, const std::string& more = {}) {
  const std::string mode = std::to_string(theming_mode);
  return "{" + more + R"("themingMode":)" + mode +
         R"(,"items":{"Props settings":{"root":{"General:1@{77F139BE-7E48-48BC-B403-1A3D5E936814}":{"themingMode":)" +
         mode + "}}}}}";
}

// Whether the main window shows its docking area down to the far corner: no part left unpainted
// or painted from the layout of a smaller size.
bool drawn_whole(const zentrad_tests::screen_image& shot) {
  return shot.width > 0 &&
         shot.at(shot.width - 12, shot.height - 12) == shot.at(shot.width / 2, shot.height / 2) &&
         zentrad_tests::ink(shot, shot.height / 2, shot.height) == 0;
}

bool same_place(const x_window& a, const x_window& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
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

TEST(PlacementOnX11, AWindowClosedMaximisedComesBackMaximisedAndDrawnWhole) {
  // xfwm4 sizes a window it maximises before it says so; openbox says so first.
  struct window_manager {
    const char* name;  // in the pictures' names
    std::vector<std::string> command;
  };
  const window_manager managers[] = {
      {"", {}},
      {"_managed", {"openbox"}},
      {"_xfwm4", {"dbus-run-session", "--", "xfwm4", "--compositor=off"}},
  };
  for (const auto& manager : managers) {
    const bool managed = !manager.command.empty();
    for (const int theme : {1, 2}) {
      const std::string name = std::string(theme == 2 ? "dark" : "light") + manager.name;
      SCOPED_TRACE(name);
      own_display display(manager.command);
      ASSERT_TRUE(display.ready()) << "no X server of its own";
      x11_client x;
      ASSERT_TRUE(x.connected());
      program_run run(TESS_ZENTRAD, {});
      std::optional<x_window> now;
      x_window normal{}, maximised_at{};
      zentrad_tests::screen_image maximised;
      if (managed) {
        std::ofstream(run.settings_file()) << settings_of(theme);
        ASSERT_TRUE(run.start());
        const auto shown = main_window(x);
        ASSERT_TRUE(shown.has_value()) << "the main window was not shown";
        // Far enough in that every manager's frame stays on the screen.
        x.move_window(shown->id, 119, 120);
        ASSERT_TRUE(wait_until(
            [&] { return (now = x.find_titled("Tessaline")) && now->x == 119 && now->y == 120; }, 10s))
            << "not moved: at " << (now ? now->x : -1) << "," << (now ? now->y : -1);
        normal = *now;
        x.request_maximized(normal.id, true);
        // Maximised once it fills the work area's width (the manager sizes the window before it
        // moves its frame).
        const int left = zentrad_tests::work_area(x).x;
        ASSERT_TRUE(wait_until(
            [&] {
              return (now = x.find_titled("Tessaline")) && now->width > normal.width + 100 &&
                     now->x == left && drawn_whole(x.capture(*now));
            },
            10s))
            << "not maximised";
        maximised_at = *now;
        maximised = zentrad_tests::wait_settled(x, *now);
        ASSERT_TRUE(close_normally(x, run)) << "Alt+F4 did not close the program";
      } else {
        // Nobody else maximises a window here: the settings say it was closed maximised.
        std::ofstream(run.settings_file()) << settings_of(
            theme,
            R"("main_window":{"position":{"showCmd":3,"rcNormalPosition":{"left":19,"top":20,"right":979,"bottom":788}}},)");
      }
      EXPECT_NE(read_file(run.settings_file()).find("\"showCmd\":3"), std::string::npos);

      // Started again: maximised, and laid out and painted for that size.
      ASSERT_TRUE(run.start());
      ASSERT_TRUE(main_window(x).has_value()) << "the main window was not shown again";
      EXPECT_TRUE(wait_until(
          [&] {
            // Without a window manager the window's own frame is around the client area.
            return (now = x.find_titled("Tessaline")) &&
                   (managed ? same_place(*now, maximised_at) : now->width == 1264) &&
                   drawn_whole(x.capture(*now));
          },
          10s))
          << "not drawn maximised: at " << (now ? now->x : -1) << "," << (now ? now->y : -1) << " size "
          << (now ? now->width : -1) << "x" << (now ? now->height : -1);
      const auto shot = zentrad_tests::wait_settled(x, *now);
      EXPECT_TRUE(x11_client::write_png(
          shot, zentrad_tests::output_path("main_window_maximised_" + name + "_x11.png")));
      if (managed) {
        EXPECT_TRUE(shot.pixels == maximised.pixels) << "not drawn as when it was maximised";
        // Restored by the window manager: back at its place and size before it was maximised.
        x.request_maximized(now->id, false);
        EXPECT_TRUE(
            wait_until([&] { return (now = x.find_titled("Tessaline")) && same_place(*now, normal); }, 10s))
            << "restored at " << (now ? now->x : -1) << "," << (now ? now->y : -1) << " size "
            << (now ? now->width : -1) << "x" << (now ? now->height : -1) << ", not at " << normal.x << ","
            << normal.y << " size " << normal.width << "x" << normal.height << "; stored "
            << stored_placement(run);
      }
      ASSERT_TRUE(close_normally(x, run)) << "Alt+F4 did not close the program again";
    }
  }
}

}  // namespace
