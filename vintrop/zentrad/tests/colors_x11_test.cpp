// zentrad's Colors page on a virtual X server: the Settings dialog opens on it (its group comes
// first), shows the colour tree and the editor; a colour of middle lightness shows the hue wheel
// with red straight above cyan; Escape closes it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "zentrad_x11_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::output_path;
using zentrad_tests::screen_image;
using zentrad_tests::wait_closed;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using ColorsOnX11 = zentrad_tests::started_zentrad;

constexpr std::uint8_t key_escape = 9;
// The "Hyperlink" item of the colour tree in the dialog at 96 DPI with the pinned fonts.
constexpr std::pair<int, int> hyperlink_item{267, 149};

// Whether a column shows red straight above cyan, as the hue wheel does (at the lightness of
// "Hyperlink", 35 %, its brightest channel is 179).
bool shows_the_wheel(const screen_image& shot) {
  auto red = [](std::uint32_t p) {
    return (p >> 16 & 0xFF) > 150 && (p >> 8 & 0xFF) < 90 && (p & 0xFF) < 90;
  };
  auto cyan = [](std::uint32_t p) {
    return (p >> 16 & 0xFF) < 90 && (p >> 8 & 0xFF) > 150 && (p & 0xFF) > 150;
  };
  for (int px = 0; px < shot.width; ++px) {
    int top_red = -1;
    for (int py = 0; py < shot.height; ++py) {
      if (top_red < 0 && red(shot.at(px, py))) top_red = py;
      if (top_red >= 0 && cyan(shot.at(px, py)) && py - top_red > 30) return true;
    }
  }
  return false;
}

TEST_F(ColorsOnX11, TheSettingsDialogOpensOnTheColorsPageWithItsWheel) {
  ASSERT_TRUE(start()) << failure;
  const auto dialog = open_settings_dialog(x, with_main);
  ASSERT_TRUE(dialog.has_value()) << "Alt+T, S opened no Settings dialog";
  EXPECT_TRUE(wait_until([&] { return x.title(*dialog) == "Themes: Settings"; }, 5s)) << x.title(*dialog);
  const screen_image page = zentrad_tests::wait_settled(x, *dialog);
  EXPECT_TRUE(x11_client::write_png(page, output_path("colors_page_x11.png")));

  // "Hyperlink", a colour of middle lightness: the wheel shows red straight above cyan.
  x.move_pointer(dialog->x + hyperlink_item.first, dialog->y + hyperlink_item.second);
  x.click(1);
  // Looked at once the editor shows the chosen colour.
  screen_image shot = zentrad_tests::wait_changed(x, *dialog, page);
  EXPECT_TRUE(wait_until([&] { return shows_the_wheel(shot = x.capture(*dialog)); }, 5s))
      << "no column with red above cyan: the wheel is missing";
  EXPECT_TRUE(x11_client::write_png(shot, output_path("colors_page_hyperlink_x11.png")));

  x.chord({key_escape});
  EXPECT_TRUE(wait_closed(x, *dialog));
  ASSERT_TRUE(close()) << "Alt+F4 did not close the program with status 0";
}

}  // namespace
