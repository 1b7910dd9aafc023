// zentrad on a virtual X server: it starts in a copy of its folder with a fresh portable settings
// file, shows its menu bar and toolbar under the product's name and icon, opens the File menu
// (with its icons) with Alt+F and with F10, closes it with Escape, closes itself with Alt+F4 and
// leaves its window placement and interface layout in the file.
// Started at 96 and at 144 DPI, its file dialog and message box show their face and texts, and
// SIGTERM closes it keeping its settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "zentrad_x11_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zentrad_tests::ink;
using zentrad_tests::new_windows;
using zentrad_tests::output_path;
using zentrad_tests::popup_opened_by;
using zentrad_tests::read_file;
using zentrad_tests::screen_image;
using zentrad_tests::wait_closed;
using zentrad_tests::wait_focus;
using zentrad_tests::wait_settled;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;
using ZentradOnX11 = zentrad_tests::started_zentrad;

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_escape = 9, key_e = 26, key_f = 41, key_alt = 64, key_v = 55, key_f10 = 76,
                       key_return = 36;
// "/proc/nope/x" on that keyboard.
constexpr std::uint8_t missing_path_keys[] = {61, 33, 27, 32, 54, 61, 57, 32, 33, 26, 61, 53};

// Whether Escape takes the popup away.
bool escape_closes(x11_client& x, const x_window& popup) {
  x.chord({key_escape});
  return wait_closed(x, popup);
}

// The window as shown once its face has the light dialog colour at (3, 3) and its picture settled.
screen_image wait_for_face(x11_client& x, const x_window& w) {
  wait_until(
      [&] {
        const screen_image shot = x.capture(w);
        return shot.width > 3 && shot.at(3, 3) == 0xF0F0F0u;
      },
      5s);
  return wait_settled(x, w);
}

// Height of the first run of rows with ink in columns [left, right) (the menu bar's first title,
// right of the bar's grip).
int first_text_height(const screen_image& image, int left, int right) {
  const std::uint32_t background = image.at(right, 1);
  int top = -1;
  for (int y = 0; y < image.height; ++y) {
    bool inked = false;
    for (int x = left; x < right && x < image.width; ++x) inked |= image.at(x, y) != background;
    if (inked && top < 0) top = y;
    if (!inked && top >= 0) return y - top;
  }
  return 0;
}

TEST_F(ZentradOnX11, StartsShowsItsBarsOpensTheFileMenuAndClosesSavingItsSettings) {
  // The main window: the one framed (not override-redirect) window the program maps. Painted: the
  // menu bar row carries text; the empty root toolbar and the empty tab strip take no room, so the
  // docking area's background follows right below it.
  const bool started = start();
  EXPECT_TRUE(x11_client::write_png(shot, output_path("zentrad_main_window.png")));
  ASSERT_TRUE(started) << failure;
  EXPECT_EQ(ink(shot, 40, 70), 0) << "the empty toolbar row or tab strip takes room";

  // Without a package the window carries the product's name and icon (width, height, pixels).
  EXPECT_EQ(x.property(main.id, "_NET_WM_NAME"), "Tessaline");
  EXPECT_EQ(x.property(main.id, "WM_NAME"), "Tessaline");
  const std::string icon = x.property(main.id, "_NET_WM_ICON");
  EXPECT_GE(icon.size(), 8u + 16u * 16u * 4u) << "no window icon";

  // Alt+F opens the File menu: a popup under the menu bar's left end.
  x.move_pointer(main.x + main.width / 2, main.y + main.height / 2);
  const x_window menu = popup_opened_by(x, {key_alt, key_f}, with_main);
  ASSERT_NE(menu.id, 0u) << "Alt+F opened no menu";
  EXPECT_LT(menu.x - main.x, 60);
  EXPECT_LT(menu.y - main.y, 80);
  const screen_image menu_image = wait_settled(x, menu);
  x_window with_menu = main;
  with_menu.width = std::max(main.width, menu.x - main.x + menu.width);
  with_menu.height = std::max(main.height, menu.y - main.y + menu.height);
  EXPECT_TRUE(x11_client::write_png(x.capture(with_menu), output_path("zentrad_file_menu.png")));
  EXPECT_GT(ink(menu_image, 0, menu_image.height), 200) << "the menu shows no items";
  // The icon gutter: "Open" and "Exit" carry their coloured icons.
  int coloured = 0;
  for (int y = 0; y < menu_image.height; ++y)
    for (int px = 0; px < std::min(40, menu_image.width); ++px) {
      const std::uint32_t p = menu_image.at(px, y);
      const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
      coloured += std::max({r, g, b}) - std::min({r, g, b}) > 40;
    }
  EXPECT_GT(coloured, 20) << "the menu shows no icons";

  // Escape closes it and leaves its title highlighted; a second Escape leaves menu mode. F10
  // opens the first menu of the bar too.
  EXPECT_TRUE(escape_closes(x, menu)) << "Escape left the menu open";
  x.chord({key_escape});
  const x_window f10_menu = popup_opened_by(x, {key_f10}, with_main);
  ASSERT_NE(f10_menu.id, 0u) << "F10 opened no menu";
  EXPECT_TRUE(escape_closes(x, f10_menu)) << "Escape left the F10 menu open";
  x.chord({key_escape});

  // A right click on the bar row offers the toolbars to show or hide.
  x.move_pointer(main.x + main.width - 40, main.y + 10);
  x.click(3);
  x_window bars_menu{};
  EXPECT_TRUE(wait_until(
      [&] {
        for (const auto& w : new_windows(with_main, x.viewable_top_levels()))
          if (w.override_redirect && w.height > 10) bars_menu = w;
        return bars_menu.id != 0;
      },
      5s))
      << "a right click on the bars opened no menu";
  if (bars_menu.id != 0) {
    EXPECT_TRUE(escape_closes(x, bars_menu)) << "Escape left the bars menu open";
  }

  // Alt+F4 closes the program, which writes its settings.
  ASSERT_TRUE(close()) << "Alt+F4 did not close the program with status 0";
  const std::string settings = read_file(run().settings_file());
  std::ofstream(output_path("zentrad_settings.json")) << settings;
  EXPECT_NE(settings.find("\"main_window\":{\"position\""), std::string::npos) << settings.substr(0, 400);
  EXPECT_NE(settings.find("rcNormalPosition"), std::string::npos) << settings.substr(0, 400);
  EXPECT_NE(settings.find("uiConfig"), std::string::npos) << settings.substr(0, 400);
  // A portable run leaves nothing in the home folder (the font library's own cache aside).
  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(run().home()))
    if (entry.is_regular_file() && entry.path().string().find("/fontconfig/") == std::string::npos)
      written.push_back(fs::relative(entry.path(), run().home()).string());
  EXPECT_TRUE(written.empty()) << written.front();
}

TEST_F(ZentradOnX11, StartsAtTheDesktopDpiShowsItsDialogsAndKeepsItsSettingsOnSigterm) {
  std::map<int, int> title_height;
  for (const int dpi : {96, 144}) {
    const std::string suffix = "_" + std::to_string(dpi) + ".png";
    // Set before the program starts, as a desktop does.
    x.set_resources(dpi == 96 ? std::string() : "Xft.dpi:\t" + std::to_string(dpi) + "\n");
    fresh_run();
    ASSERT_TRUE(start()) << failure << " at " << dpi;
    EXPECT_TRUE(x11_client::write_png(shot, output_path("zentrad_main_window" + suffix)));
    EXPECT_LE(main.x + main.width, 1280) << "the window leaves the screen at " << dpi;
    title_height[dpi] = first_text_height(shot, 14, 90);

    // View > Export Configuration: the file dialog, with its face and its labels.
    x.move_pointer(main.x + main.width / 2, main.y + main.height / 2);
    ASSERT_NE(popup_opened_by(x, {key_alt, key_v}, with_main).id, 0u) << "Alt+V opened no menu at " << dpi;
    x.chord({key_e});
    const auto dialog = zentrad_tests::wait_new_framed(x, with_main, 10s);
    ASSERT_TRUE(dialog.has_value()) << "Export Configuration opened no dialog at " << dpi;
    const screen_image dialog_shot = wait_for_face(x, *dialog);
    EXPECT_TRUE(x11_client::write_png(dialog_shot, output_path("zentrad_file_dialog" + suffix)));
    EXPECT_EQ(dialog_shot.at(3, 3), 0xF0F0F0u) << "the file dialog's face at " << dpi;
    EXPECT_GT(ink(dialog_shot, 0, std::min(dialog_shot.height, 40)), 100) << "no folder text at " << dpi;

    // A file that is not there: a message box says so.
    ASSERT_TRUE(wait_focus(x, *dialog)) << "the file dialog did not take the focus at " << dpi;
    const auto with_dialog = x.viewable_top_levels();
    for (std::uint8_t key : missing_path_keys) x.chord({key});
    x.chord({key_return});
    const auto box = zentrad_tests::wait_new_framed(x, with_dialog, 10s);
    ASSERT_TRUE(box.has_value()) << "no message box at " << dpi;
    const screen_image box_shot = wait_for_face(x, *box);
    EXPECT_TRUE(x11_client::write_png(box_shot, output_path("zentrad_message_box" + suffix)));
    EXPECT_EQ(box_shot.at(3, 3), 0xF0F0F0u) << "the message box's face at " << dpi;
    EXPECT_GT(ink(box_shot, 0, box_shot.height / 2), 150) << "the message box shows no text at " << dpi;
    ASSERT_TRUE(wait_focus(x, *box)) << "the message box did not take the focus at " << dpi;
    x.chord({key_return});
    ASSERT_TRUE(wait_closed(x, *box)) << "Enter left the message box open at " << dpi;
    ASSERT_TRUE(wait_focus(x, *dialog)) << "the file dialog did not take the focus back at " << dpi;
    x.chord({key_escape});
    ASSERT_TRUE(wait_closed(x, *dialog)) << "Escape left the file dialog open at " << dpi;

    // SIGTERM closes the program as a logout does: its settings are written.
    ASSERT_TRUE(run().terminate());
    const auto status = run().wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program";
    EXPECT_EQ(*status, 0);
    const std::string settings = read_file(run().settings_file());
    EXPECT_NE(settings.find("rcNormalPosition"), std::string::npos) << settings.substr(0, 400);
  }
  x.set_resources({});
  EXPECT_GE(title_height[144] * 10, title_height[96] * 13)
      << "menu title " << title_height[96] << " px at 96 DPI, " << title_height[144] << " px at 144 DPI";
}

}  // namespace
