// zentrad in a Wayland session (weston with Xwayland), whose compositor places and maximises the
// program's window itself.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "own_display.hpp"
#include "program_run.hpp"
#include "wayland_session.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::program_run;
using zentrad_tests::wait_until;
using zentrad_tests::wayland_session;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;

constexpr std::uint8_t key_alt = 64, key_f4 = 70;

std::string place_of(const std::optional<x_window>& w) {
  if (!w) return "nowhere";
  return std::to_string(w->x) + "," + std::to_string(w->y) + " " + std::to_string(w->width) + "x" +
         std::to_string(w->height);
}

// Maximised by the compositor and closed so, the window comes back maximised; restored, it has
// its normal size again and is whole on the screen with its close box.
TEST(PlacementOnWayland, AWindowTheCompositorMaximisedComesBackMaximisedAndRestoresToItsNormalSize) {
  wayland_session session;
  if (!session.ready()) GTEST_SKIP() << session.fault();
  x11_client x;
  ASSERT_TRUE(x.connected());
  program_run run(TESS_ZENTRAD, {});
  ASSERT_TRUE(run.start());
  const auto normal = zentrad_tests::wait_focused_main_window(x);
  ASSERT_TRUE(normal.has_value()) << "the main window was not shown";
  x.request_maximized(normal->id, true);
  std::optional<x_window> now;
  ASSERT_TRUE(
      wait_until([&] { return (now = x.find_titled("Tessaline")) && now->width > normal->width + 100; }, 10s))
      << "not maximised: " << place_of(now);
  const x_window maximised = *now;
  x.chord({key_alt, key_f4});
  ASSERT_EQ(run.wait_exit(15s), std::optional<int>(0)) << "Alt+F4 did not close the program";

  ASSERT_TRUE(run.start());
  ASSERT_TRUE(zentrad_tests::wait_focused_main_window(x).has_value())
      << "the main window was not shown again";
  EXPECT_TRUE(wait_until(
      [&] {
        return (now = x.find_titled("Tessaline")) && now->width == maximised.width &&
               now->height == maximised.height;
      },
      10s))
      << "not maximised again: " << place_of(now) << ", not " << place_of(maximised);
  x.request_maximized(now->id, false);
  EXPECT_TRUE(wait_until(
      [&] {
        return (now = x.find_titled("Tessaline")) && now->width == normal->width &&
               now->height == normal->height;
      },
      10s))
      << "restored at " << place_of(now) << ", not at the normal size " << place_of(normal);
  // Weston's frame window holds its shadow too: the window itself, under the title bar with the
  // close box, is whole on the screen.
  EXPECT_TRUE(now->x >= 0 && now->y >= 20 && now->x + now->width <= 1280 && now->y + now->height <= 1024)
      << "not whole on the screen: " << place_of(now);
  x.chord({key_alt, key_f4});
  EXPECT_EQ(run.wait_exit(15s), std::optional<int>(0)) << "Alt+F4 did not close the program again";
}

}  // namespace
