// zentrad's main window in its colour table on a virtual X server: with the dark theme chosen
// the menu bar, the bars, an open menu and the docking area are dark; a colour committed on the
// Colors page repaints the main window at once and is there again after a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "zentrad_x11_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::output_path;
using zentrad_tests::popup_opened_by;
using zentrad_tests::screen_image;
using zentrad_tests::wait_changed;
using zentrad_tests::wait_closed;
using zentrad_tests::wait_settled;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using MainWindowColorsOnX11 = zentrad_tests::started_zentrad;

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_escape = 9, key_alt = 64, key_v = 55, key_return = 36, key_down = 116,
                       key_end = 115, key_backspace = 22;
// "208040" on that keyboard.
constexpr std::uint8_t green_hex_keys[] = {11, 19, 17, 19, 13, 19};
constexpr std::uint32_t green = 0x208040;
// In the Settings dialog at 96 DPI with the pinned fonts: the "Hyperlink" row of the colour
// tree, the rows from there to the empty document area's background, and the HEX field.
constexpr std::pair<int, int> hyperlink_item{267, 149};
constexpr int rows_to_document_area = 40;
constexpr std::pair<int, int> hex_field{395, 337};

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

TEST_F(MainWindowColorsOnX11, TheDarkThemeDarkensMenuBarBarsOpenMenuAndDockingArea) {
  std::ofstream(run().settings_file()) << R"({"themingMode":2})";
  ASSERT_TRUE(start()) << failure;
  EXPECT_TRUE(x11_client::write_png(shot, output_path("main_window_dark_x11.png")));

  // Menu bar and bars: the top rows, away from the texts; the docking area below them.
  EXPECT_GT(dark_share(shot, 0, 30), 0.8);
  EXPECT_LT(lightness(shot.at(shot.width - 10, 10)), 80);
  EXPECT_LT(lightness(docking_area_pixel(shot)), 80);
  EXPECT_GT(dark_share(shot, 60, shot.height), 0.9);

  // Alt+V: the menu bar's View menu opens as a window of its own.
  const auto menu = popup_opened_by(x, {key_alt, key_v}, with_main, 20);
  ASSERT_NE(menu.id, 0u) << "Alt+V opened no menu";
  // Painted once its items show: ink on a settled picture.
  screen_image menu_shot;
  EXPECT_TRUE(wait_until(
      [&] { return zentrad_tests::ink(menu_shot = wait_settled(x, menu), 0, menu.height) > 100; }, 5s));
  EXPECT_TRUE(x11_client::write_png(menu_shot, output_path("main_window_dark_menu_x11.png")));
  EXPECT_GT(dark_share(menu_shot, 0, menu_shot.height), 0.8);
  x.chord({key_escape});
  EXPECT_TRUE(wait_closed(x, menu));
  x.chord({key_escape});
  ASSERT_TRUE(close()) << "Alt+F4 did not close the program with status 0";
}

TEST_F(MainWindowColorsOnX11, AColourCommittedOnTheColorsPageRepaintsAtOnceAndSurvivesARestart) {
  ASSERT_TRUE(start()) << failure;
  const std::uint32_t before = docking_area_pixel(shot);
  ASSERT_FALSE(near(before, green));

  const auto dialog = open_settings_dialog(x, with_main);
  ASSERT_TRUE(dialog.has_value()) << "Alt+T, S opened no Settings dialog";
  ASSERT_TRUE(wait_until([&] { return x.title(*dialog) == "Themes: Settings"; }, 5s)) << x.title(*dialog);
  // The docking area's background: down the tree from "Hyperlink", then the HEX field. Each step
  // waits until the dialog shows it: the editor follows the tree's selection.
  auto page = wait_settled(x, *dialog);
  x.move_pointer(dialog->x + hyperlink_item.first, dialog->y + hyperlink_item.second);
  x.click(1);
  page = wait_changed(x, *dialog, page);
  for (int i = 0; i < rows_to_document_area; ++i) x.chord({key_down});
  page = wait_changed(x, *dialog, page);
  x.move_pointer(dialog->x + hex_field.first, dialog->y + hex_field.second);
  x.click(1);
  // Typed once the field shows the focus: a window manager may still hold the keyboard while it
  // handles the click.
  page = wait_changed(x, *dialog, page);
  x.chord({key_end});
  for (int i = 0; i < 8; ++i) x.chord({key_backspace});
  for (std::uint8_t key : green_hex_keys) x.chord({key});
  EXPECT_TRUE(
      x11_client::write_png(wait_changed(x, *dialog, page), output_path("colors_page_committed_x11.png")));
  x.chord({key_return});  // OK
  ASSERT_TRUE(wait_closed(x, *dialog)) << "Enter did not close the Settings dialog";

  EXPECT_TRUE(wait_until([&] { return near(docking_area_pixel(x.capture(main)), green); }, 5s))
      << std::hex << docking_area_pixel(x.capture(main));
  EXPECT_TRUE(x11_client::write_png(x.capture(main), output_path("main_window_committed_x11.png")));
  ASSERT_TRUE(close()) << "Alt+F4 did not close the program with status 0";

  ASSERT_TRUE(start()) << "again: " << failure;
  EXPECT_TRUE(x11_client::write_png(shot, output_path("main_window_restarted_x11.png")));
  EXPECT_TRUE(near(docking_area_pixel(shot), green)) << std::hex << docking_area_pixel(shot);
  ASSERT_TRUE(close()) << "Alt+F4 did not close the restarted program with status 0";
}

}  // namespace
