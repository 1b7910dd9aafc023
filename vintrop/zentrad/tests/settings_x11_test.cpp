// zentrad's Settings dialog on a virtual X server: Alt+T, S opens it on its first page; typing
// in the search box keeps the pages holding the word and shows the best of them; Escape closes
// it; the next opening shows the page shown last.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "program_run.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::new_windows;
using zentrad_tests::program_run;
using zentrad_tests::wait_new_framed;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_escape = 9, key_alt = 64, key_f4 = 70;
// "restore" on that keyboard: a word of the General page only.
constexpr std::uint8_t restore_keys[] = {27, 26, 39, 28, 32, 27, 26};

std::string output_path(const std::string& name) { return std::string(TESS_TEST_OUTPUT_DIR) + "/" + name; }

bool closed(x11_client& x, const x_window& w) {
  return wait_until(
      [&] {
        const auto now = x.viewable_top_levels();
        return std::none_of(now.begin(), now.end(), [&](const x_window& v) { return v.id == w.id; });
      },
      5s);
}

TEST(SettingsOnX11, OpensFromTheToolsMenuSearchesClosesWithEscapeAndReopensOnTheLastPage) {
  x11_client x;
  ASSERT_TRUE(x.connected()) << "no X display";
  program_run run(TESS_ZENTRAD, {});
  const auto before = x.viewable_top_levels();
  ASSERT_TRUE(run.start());
  const auto main = wait_new_framed(x, before, 20s);
  ASSERT_TRUE(main.has_value()) << "the main window was not shown";
  zentrad_tests::screen_image shot;
  ASSERT_TRUE(zentrad_tests::wait_for_menu_bar(x, *main, 0ms, shot)) << "no menu bar was painted";
  const auto with_main = x.viewable_top_levels();

  const auto dialog = open_settings_dialog(x, with_main);
  ASSERT_TRUE(dialog.has_value()) << "Alt+T, S opened no Settings dialog";
  ASSERT_TRUE(wait_until([&] { return x.title(*dialog) == "Themes: Settings"; }, 5s)) << x.title(*dialog);
  EXPECT_TRUE(x11_client::write_png(x.capture(*dialog), output_path("settings_dialog_x11.png")));

  // The typed word goes to the search box; the list keeps the pages holding it and shows the best.
  for (const std::uint8_t key : restore_keys) x.chord({key});
  EXPECT_TRUE(wait_until([&] { return x.title(*dialog) == "General: Settings"; }, 5s)) << x.title(*dialog);
  EXPECT_TRUE(x11_client::write_png(x.capture(*dialog), output_path("settings_dialog_search_x11.png")));

  x.chord({key_escape});
  ASSERT_TRUE(closed(x, *dialog)) << "Escape left the Settings dialog open";

  // Not the first page: the one shown when the dialog closed.
  const auto again = open_settings_dialog(x, with_main);
  ASSERT_TRUE(again.has_value()) << "the Settings dialog did not open a second time";
  EXPECT_TRUE(wait_until([&] { return x.title(*again) == "General: Settings"; }, 5s)) << x.title(*again);
  x.chord({key_escape});
  EXPECT_TRUE(closed(x, *again));

  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(15s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
  EXPECT_EQ(*status, 0);
}

}  // namespace
