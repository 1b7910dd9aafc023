// zentrad's Colors page on a virtual X server: the Settings dialog opens on it (its group comes
// first), shows the colour tree and the editor; a colour of middle lightness shows the hue wheel
// with red straight above cyan; Escape closes it.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "program_run.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::program_run;
using zentrad_tests::wait_new_framed;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;

constexpr std::uint8_t key_escape = 9, key_alt = 64, key_f4 = 70;
// The "Hyperlink" item of the colour tree in the dialog at 96 DPI with the pinned fonts.
constexpr std::pair<int, int> hyperlink_item{267, 149};

std::string output_path(const std::string& name) { return std::string(TESS_TEST_OUTPUT_DIR) + "/" + name; }

TEST(ColorsOnX11, TheSettingsDialogOpensOnTheColorsPageWithItsWheel) {
  x11_client x;
  ASSERT_TRUE(x.connected()) << "no X display";
  program_run run(TESS_ZENTRAD, {});
  const auto before = x.viewable_top_levels();
  ASSERT_TRUE(run.start());
  const auto main = wait_new_framed(x, before, 20s);
  ASSERT_TRUE(main.has_value()) << "the main window was not shown";
  std::this_thread::sleep_for(500ms);
  const auto with_main = x.viewable_top_levels();

  const auto dialog = open_settings_dialog(x, with_main);
  ASSERT_TRUE(dialog.has_value()) << "Alt+T, S opened no Settings dialog";
  EXPECT_TRUE(wait_until([&] { return x.title(*dialog) == "Themes: Settings"; }, 5s)) << x.title(*dialog);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(x11_client::write_png(x.capture(*dialog), output_path("colors_page_x11.png")));

  // "Hyperlink", a colour of middle lightness: the wheel shows red straight above cyan.
  x.move_pointer(dialog->x + hyperlink_item.first, dialog->y + hyperlink_item.second);
  x.click(1);
  std::this_thread::sleep_for(500ms);
  const auto shot = x.capture(*dialog);
  EXPECT_TRUE(x11_client::write_png(shot, output_path("colors_page_hyperlink_x11.png")));
  auto red = [](std::uint32_t p) {
    return (p >> 16 & 0xFF) > 180 && (p >> 8 & 0xFF) < 90 && (p & 0xFF) < 90;
  };
  auto cyan = [](std::uint32_t p) {
    return (p >> 16 & 0xFF) < 90 && (p >> 8 & 0xFF) > 150 && (p & 0xFF) > 150;
  };
  bool found = false;
  for (int px = 0; px < shot.width && !found; ++px) {
    int top_red = -1;
    for (int py = 0; py < shot.height; ++py) {
      if (top_red < 0 && red(shot.at(px, py))) top_red = py;
      if (top_red >= 0 && cyan(shot.at(px, py)) && py - top_red > 30) found = true;
    }
  }
  EXPECT_TRUE(found) << "no column with red above cyan: the wheel is missing";

  x.chord({key_escape});
  EXPECT_TRUE(wait_until(
      [&] {
        const auto now = x.viewable_top_levels();
        return std::none_of(now.begin(), now.end(), [&](const x_window& v) { return v.id == dialog->id; });
      },
      5s));
  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(15s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
  EXPECT_EQ(*status, 0);
}

}  // namespace
