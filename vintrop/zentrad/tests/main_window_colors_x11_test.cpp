// zentrad's main window in its colour table on a virtual X server: with the dark theme chosen
// the menu bar, the bars, an open menu and the docking area are dark; a colour committed on the
// Colors page repaints the main window at once and is there again after a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "program_run.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::new_windows;
using zentrad_tests::program_run;
using zentrad_tests::screen_image;
using zentrad_tests::wait_for_menu_bar;
using zentrad_tests::wait_new_framed;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_escape = 9, key_alt = 64, key_v = 55, key_f4 = 70, key_return = 36, key_down = 116,
                       key_end = 115, key_backspace = 22;
// "208040" on that keyboard.
constexpr std::uint8_t green_hex_keys[] = {11, 19, 17, 19, 13, 19};
constexpr std::uint32_t green = 0x208040;
// In the Settings dialog at 96 DPI with the pinned fonts: the "Hyperlink" row of the colour
// tree, the rows from there to the empty document area's background, and the HEX field.
constexpr std::pair<int, int> hyperlink_item{267, 149};
constexpr int rows_to_document_area = 40;
constexpr std::pair<int, int> hex_field{395, 337};

std::string output_path(const std::string& name) { return std::string(TESS_TEST_OUTPUT_DIR) + "/" + name; }

int lightness(std::uint32_t p) { return int((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3; }

bool near(std::uint32_t p, std::uint32_t want) {
  for (int shift : {0, 8, 16})
    if (std::abs(int(p >> shift & 0xFF) - int(want >> shift & 0xFF)) > 3) return false;
  return true;
}

// The share (0..1) of the pixels of rows [top, bottom) darker than a mid grey.
double dark_share(const screen_image& image, int top, int bottom) {
  int dark = 0, all = 0;
  for (int y = std::max(0, top); y < bottom && y < image.height; ++y)
    for (int x = 0; x < image.width; ++x, ++all) dark += lightness(image.at(x, y)) < 80;
  return all ? double(dark) / all : 0.0;
}

// A point of the docking area: the middle of the window's lower half.
std::uint32_t docking_area_pixel(const screen_image& shot) {
  return shot.at(shot.width / 2, shot.height * 3 / 4);
}

std::optional<x_window> start_main(x11_client& x, program_run& run, screen_image& shot) {
  const auto before = x.viewable_top_levels();
  if (!run.start()) return std::nullopt;
  auto main = wait_new_framed(x, before, 20s);
  if (main && !wait_for_menu_bar(x, *main, 500ms, shot)) return std::nullopt;
  return main;
}

bool close_main(x11_client& x, program_run& run) {
  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(15s);
  return status && *status == 0;
}

TEST(MainWindowColorsOnX11, TheDarkThemeDarkensMenuBarBarsOpenMenuAndDockingArea) {
  x11_client x;
  ASSERT_TRUE(x.connected()) << "no X display";
  program_run run(TESS_ZENTRAD, {});
  std::ofstream(run.settings_file()) << R"({"themingMode":2})";
  screen_image shot;
  const auto main = start_main(x, run, shot);
  ASSERT_TRUE(main.has_value()) << "the main window was not shown with a painted menu bar";
  EXPECT_TRUE(x11_client::write_png(shot, output_path("main_window_dark_x11.png")));

  // Menu bar and bars: the top rows, away from the texts; the docking area below them.
  EXPECT_GT(dark_share(shot, 0, 30), 0.8);
  EXPECT_LT(lightness(shot.at(shot.width - 10, 10)), 80);
  EXPECT_LT(lightness(docking_area_pixel(shot)), 80);
  EXPECT_GT(dark_share(shot, 60, shot.height), 0.9);

  // Alt+V: the menu bar's View menu opens as a window of its own.
  const auto with_main = x.viewable_top_levels();
  x.chord({key_alt, key_v});
  std::optional<x_window> menu;
  wait_until(
      [&] {
        for (const auto& w : new_windows(with_main, x.viewable_top_levels()))
          if (w.override_redirect && w.width > 20 && w.height > 20) menu = w;
        return menu.has_value();
      },
      5s);
  ASSERT_TRUE(menu.has_value()) << "Alt+V opened no menu";
  std::this_thread::sleep_for(300ms);
  const auto menu_shot = x.capture(*menu);
  EXPECT_TRUE(x11_client::write_png(menu_shot, output_path("main_window_dark_menu_x11.png")));
  EXPECT_GT(dark_share(menu_shot, 0, menu_shot.height), 0.8);
  x.chord({key_escape});
  x.chord({key_escape});
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(close_main(x, run)) << "Alt+F4 did not close the program";
}

TEST(MainWindowColorsOnX11, AColourCommittedOnTheColorsPageRepaintsAtOnceAndSurvivesARestart) {
  x11_client x;
  ASSERT_TRUE(x.connected()) << "no X display";
  program_run run(TESS_ZENTRAD, {});
  screen_image shot;
  auto main = start_main(x, run, shot);
  ASSERT_TRUE(main.has_value()) << "the main window was not shown with a painted menu bar";
  const std::uint32_t before = docking_area_pixel(shot);
  ASSERT_FALSE(near(before, green));
  const auto with_main = x.viewable_top_levels();

  const auto dialog = open_settings_dialog(x, with_main);
  ASSERT_TRUE(dialog.has_value()) << "Alt+T, S opened no Settings dialog";
  ASSERT_TRUE(wait_until([&] { return x.title(*dialog) == "Themes: Settings"; }, 5s)) << x.title(*dialog);
  std::this_thread::sleep_for(500ms);
  // The docking area's background: down the tree from "Hyperlink", then the HEX field.
  x.move_pointer(dialog->x + hyperlink_item.first, dialog->y + hyperlink_item.second);
  x.click(1);
  std::this_thread::sleep_for(200ms);
  for (int i = 0; i < rows_to_document_area; ++i) x.chord({key_down});
  std::this_thread::sleep_for(300ms);
  x.move_pointer(dialog->x + hex_field.first, dialog->y + hex_field.second);
  x.click(1);
  x.chord({key_end});
  for (int i = 0; i < 8; ++i) x.chord({key_backspace});
  for (std::uint8_t key : green_hex_keys) x.chord({key});
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(x11_client::write_png(x.capture(*dialog), output_path("colors_page_committed_x11.png")));
  x.chord({key_return});  // OK
  ASSERT_TRUE(wait_until(
      [&] {
        const auto now = x.viewable_top_levels();
        return std::none_of(now.begin(), now.end(), [&](const x_window& v) { return v.id == dialog->id; });
      },
      5s))
      << "Enter did not close the Settings dialog";

  EXPECT_TRUE(wait_until([&] { return near(docking_area_pixel(x.capture(*main)), green); }, 5s))
      << std::hex << docking_area_pixel(x.capture(*main));
  EXPECT_TRUE(x11_client::write_png(x.capture(*main), output_path("main_window_committed_x11.png")));
  ASSERT_TRUE(close_main(x, run)) << "Alt+F4 did not close the program";

  main = start_main(x, run, shot);
  ASSERT_TRUE(main.has_value()) << "the restarted main window was not shown";
  EXPECT_TRUE(x11_client::write_png(shot, output_path("main_window_restarted_x11.png")));
  EXPECT_TRUE(near(docking_area_pixel(shot), green)) << std::hex << docking_area_pixel(shot);
  ASSERT_TRUE(close_main(x, run)) << "Alt+F4 did not close the restarted program";
}

}  // namespace
