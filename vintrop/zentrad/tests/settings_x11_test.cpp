// zentrad's Settings dialog on a virtual X server: Alt+T, S opens it on its first page; typing
// in the search box keeps the pages holding the word and shows the best of them; Escape closes
// it; the next opening shows the page shown last.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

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

}  // namespace
