// zentrad's Settings dialog on a virtual X server: Alt+T, S opens it on its first page; typing
// in the search box keeps the pages holding the word and shows the best of them; Escape closes
// it; the next opening shows the page shown last.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "own_display.hpp"
#include "zentrad_x11_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::output_path;
using zentrad_tests::wait_closed;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using SettingsOnX11 = zentrad_tests::started_zentrad;

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_escape = 9;
// "restore" on that keyboard: a word of the General page only.
constexpr std::uint8_t restore_keys[] = {27, 26, 39, 28, 32, 27, 26};

TEST_F(SettingsOnX11, OpensFromTheToolsMenuSearchesClosesWithEscapeAndReopensOnTheLastPage) {
  ASSERT_TRUE(start()) << failure;
  const auto dialog = open_settings_dialog(x, with_main);
  ASSERT_TRUE(dialog.has_value()) << "Alt+T, S opened no Settings dialog";
  ASSERT_TRUE(wait_until([&] { return x.title(*dialog) == "Themes: Settings"; }, 5s)) << x.title(*dialog);
  EXPECT_TRUE(
      x11_client::write_png(zentrad_tests::wait_settled(x, *dialog), output_path("settings_dialog_x11.png")));

  // The typed word goes to the search box; the list keeps the pages holding it and shows the best.
  for (const std::uint8_t key : restore_keys) x.chord({key});
  EXPECT_TRUE(wait_until([&] { return x.title(*dialog) == "General: Settings"; }, 5s)) << x.title(*dialog);
  EXPECT_TRUE(x11_client::write_png(zentrad_tests::wait_settled(x, *dialog),
                                    output_path("settings_dialog_search_x11.png")));

  x.chord({key_escape});
  ASSERT_TRUE(wait_closed(x, *dialog)) << "Escape left the Settings dialog open";
  ASSERT_TRUE(zentrad_tests::wait_focus(x, main));

  // Not the first page: the one shown when the dialog closed.
  const auto again = open_settings_dialog(x, with_main);
  ASSERT_TRUE(again.has_value()) << "the Settings dialog did not open a second time";
  EXPECT_TRUE(wait_until([&] { return x.title(*again) == "General: Settings"; }, 5s)) << x.title(*again);
  x.chord({key_escape});
  EXPECT_TRUE(wait_closed(x, *again));
  ASSERT_TRUE(close()) << "Alt+F4 did not close the program with status 0";
}

// Under a window manager that frames a maximised window otherwise (openbox): the Settings dialog
// and then the main window, each maximised and restored by the manager, come back to the place and
// size they had; Settings opened again has that size too.
TEST(SettingsUnderAWindowManager, MaximisedAndRestoredKeepsItsPlaceAndSize) {
  zentrad_tests::own_display display(true);
  ASSERT_TRUE(display.ready()) << "no X server of its own";
  x11_client x;
  ASSERT_TRUE(x.connected());
  zentrad_tests::program_run run(TESS_ZENTRAD, {});
  ASSERT_TRUE(run.start());
  const auto main = zentrad_tests::wait_focused_main_window(x);
  ASSERT_TRUE(main.has_value()) << "the main window was not shown";
  auto open_settings = [&]() -> std::optional<zentrad_tests::x_window> {
    constexpr std::uint8_t key_alt = 64, key_t = 28, key_s = 39;
    if (zentrad_tests::popup_opened_by(x, {key_alt, key_t}, x.viewable_top_levels(), 10).id == 0)
      return std::nullopt;  // no Tools menu
    x.chord({key_s});
    const auto dialog = zentrad_tests::wait_focused_other(x, main->id);
    if (!dialog) return std::nullopt;
    zentrad_tests::wait_settled(x, *dialog);
    return x.find_titled(x.title(*dialog));
  };
  auto same_place = [](const zentrad_tests::x_window& a, const zentrad_tests::x_window& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  };
  auto round_trip = [&](const zentrad_tests::x_window& before, const char* what) {
    const std::string title = x.title(before);
    const zentrad_tests::screen_image looked = zentrad_tests::wait_settled(x, before);
    std::optional<zentrad_tests::x_window> now;
    x.request_maximized(before.id, true);
    // Maximised, and laid out for that size (its part where it was looks otherwise).
    EXPECT_TRUE(wait_until(
        [&] {
          return (now = x.find_titled(title)) && now->width > before.width + 100 &&
                 x.capture(before).pixels != looked.pixels;
        },
        10s))
        << what << " was not maximised";
    zentrad_tests::wait_settled(x, *now);
    x.request_maximized(before.id, false);
    EXPECT_TRUE(wait_until([&] { return (now = x.find_titled(title)) && same_place(*now, before); }, 10s))
        << what << " restored at " << (now ? now->x : -1) << "," << (now ? now->y : -1) << " size "
        << (now ? now->width : -1) << "x" << (now ? now->height : -1) << ", was at " << before.x << ","
        << before.y << " size " << before.width << "x" << before.height;
    // Laid out for that size again, as before.
    EXPECT_TRUE(wait_until([&] { return x.capture(before).pixels == looked.pixels; }, 10s))
        << what << " does not look as before";
  };

  const auto dialog = open_settings();
  ASSERT_TRUE(dialog.has_value()) << "Alt+T, S opened no Settings dialog";
  round_trip(*dialog, "Settings");
  x.chord({key_escape});
  ASSERT_TRUE(wait_closed(x, *dialog)) << "Escape left the Settings dialog open";
  ASSERT_TRUE(zentrad_tests::wait_focus(x, *main));
  const auto again = open_settings();
  ASSERT_TRUE(again.has_value()) << "the Settings dialog did not open a second time";
  EXPECT_EQ(again->width, dialog->width);
  EXPECT_EQ(again->height, dialog->height);
  x.chord({key_escape});
  ASSERT_TRUE(wait_closed(x, *again));
  ASSERT_TRUE(zentrad_tests::wait_focus(x, *main));

  round_trip(*main, "the main window");
  x.chord({64, 70});  // Alt+F4
  const auto status = run.wait_exit(15s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
  EXPECT_EQ(*status, 0);
}

}  // namespace
