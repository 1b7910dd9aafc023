// zentrad on a virtual X server: it starts in a copy of its folder with a fresh portable settings
// file, shows its menu bar and toolbar, opens the File menu with Alt+F, closes it with Escape,
// closes itself with Alt+F4 and leaves its window placement and interface layout in the file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "program_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zentrad_tests::ink;
using zentrad_tests::new_windows;
using zentrad_tests::program_run;
using zentrad_tests::read_file;
using zentrad_tests::screen_image;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_escape = 9, key_f = 41, key_alt = 64, key_f4 = 70;

std::string output_path(const char* name) { return std::string(TESS_TEST_OUTPUT_DIR) + "/" + name; }

TEST(ZentradOnX11, StartsShowsItsBarsOpensTheFileMenuAndClosesSavingItsSettings) {
  x11_client x;
  ASSERT_TRUE(x.connected()) << "no X display";
  program_run run(TESS_ZENTRAD, {});
  const auto before = x.viewable_top_levels();
  ASSERT_TRUE(run.start());

  // The main window: the one framed (not override-redirect) window the program maps.
  x_window main{};
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& w : new_windows(before, x.viewable_top_levels()))
          if (!w.override_redirect && w.width > 200 && w.height > 200) main = w;
        return main.id != 0;
      },
      20s))
      << "the main window was not shown";
  // Painted: the menu bar row and the toolbar row below it carry text and icons.
  screen_image shot;
  const bool painted = wait_until(
      [&] {
        shot = x.capture(main);
        return shot.width > 0 && ink(shot, 0, 30) > 100 && ink(shot, 30, 70) > 100;
      },
      10s);
  if (painted) {
    std::this_thread::sleep_for(300ms);
    shot = x.capture(main);
  }
  EXPECT_TRUE(x11_client::write_png(shot, output_path("zentrad_main_window.png")));
  ASSERT_TRUE(painted) << "no menu bar and toolbar were painted";

  // Alt+F opens the File menu: a popup under the menu bar's left end.
  const auto with_main = x.viewable_top_levels();
  x.move_pointer(main.x + main.width / 2, main.y + main.height / 2);
  x.chord({key_alt, key_f});
  x_window menu{};
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& w : new_windows(with_main, x.viewable_top_levels()))
          if (w.override_redirect && w.height > 40) menu = w;
        return menu.id != 0;
      },
      5s))
      << "Alt+F opened no menu";
  EXPECT_LT(menu.x - main.x, 60);
  EXPECT_LT(menu.y - main.y, 80);
  std::this_thread::sleep_for(300ms);
  x_window with_menu = main;
  with_menu.width = std::max(main.width, menu.x - main.x + menu.width);
  with_menu.height = std::max(main.height, menu.y - main.y + menu.height);
  EXPECT_TRUE(x11_client::write_png(x.capture(with_menu), output_path("zentrad_file_menu.png")));
  const screen_image menu_image = x.capture(menu);
  EXPECT_GT(ink(menu_image, 0, menu_image.height), 200) << "the menu shows no items";

  // Escape closes it.
  x.chord({key_escape});
  EXPECT_TRUE(wait_until(
      [&] {
        const auto now = x.viewable_top_levels();
        return std::none_of(now.begin(), now.end(), [&](const x_window& w) { return w.id == menu.id; });
      },
      5s))
      << "Escape left the menu open";

  // Alt+F4 closes the program, which writes its settings.
  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(15s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
  EXPECT_EQ(*status, 0);
  const std::string settings = read_file(run.settings_file());
  std::ofstream(output_path("zentrad_settings.json")) << settings;
  EXPECT_NE(settings.find("\"main_window\":{\"position\""), std::string::npos) << settings.substr(0, 400);
  EXPECT_NE(settings.find("rcNormalPosition"), std::string::npos) << settings.substr(0, 400);
  EXPECT_NE(settings.find("uiConfig"), std::string::npos) << settings.substr(0, 400);
}

}  // namespace
