// The product's dialogs under a window manager on an X server of their own: About, the Keyboard
// Map and the print dialog open centred in the work area with their face painted, and the map's
// list takes the keyboard focus by Tab and scrolls by keys.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "valdrin/tests/x11/managed_product.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::centred;
using zentrad_tests::screen_image;
using zentrad_tests::wait_changed;
using zentrad_tests::wait_focused_other;
using zentrad_tests::wait_settled;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;
using DialogsOnX11 = valdrin_tests::managed_product;

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_escape = 9, key_tab = 23, key_return = 36, key_a = 38, key_h = 43, key_alt = 64,
                       key_space = 65, key_f4 = 70, key_end = 115, key_down = 116, key_page_down = 117;
constexpr std::uint32_t face = 0xF0F0F0;

// The dialog that took the focus from `owner`: painted with the face colour, saved as `png`, and
// centred in the work area.
std::optional<x_window> expect_opened_centred(x11_client& x, xcb_window_t owner, const std::string& png) {
  const auto dialog = wait_focused_other(x, owner);
  if (!dialog) return std::nullopt;
  wait_until(
      [&] {
        const screen_image shot = x.capture(*dialog);
        return shot.width > 3 && shot.at(3, 3) == face;
      },
      10s);
  const screen_image shot = wait_settled(x, *dialog);
  EXPECT_TRUE(x11_client::write_png(shot, zentrad_tests::output_path(png)));
  EXPECT_EQ(shot.at(3, 3), face) << png;
  EXPECT_TRUE(centred(x, *dialog)) << png;
  return dialog;
}

// Alt+H and then `keys` in the Help menu.
void help_menu(x11_client& x, const std::vector<x_window>& with_main,
               std::initializer_list<std::uint8_t> keys) {
  ASSERT_NE(zentrad_tests::popup_opened_by(x, {key_alt, key_h}, with_main, 10).id, 0u)
      << "Alt+H opened no menu";
  for (const std::uint8_t key : keys) x.chord({key});
}

TEST_F(DialogsOnX11, AboutTheKeyboardMapAndPrintOpenCentredAndTheMapListTakesTheFocus) {
  const auto with_main = x.viewable_top_levels();

  help_menu(x, with_main, {key_a});
  const auto about = expect_opened_centred(x, main.id, "about_dialog_managed_x11.png");
  ASSERT_TRUE(about.has_value()) << "About did not open with the focus";
  x.chord({key_escape});
  ASSERT_TRUE(wait_until([&] { return x.input_focus() == main.id; }, 10s)) << "Escape left About open";

  help_menu(x, with_main, {key_down, key_return});  // Contents, then Keyboard Map
  const auto map = expect_opened_centred(x, main.id, "keyboard_map_managed_x11.png");
  ASSERT_TRUE(map.has_value()) << "the Keyboard Map did not open with the focus";

  // Tab goes round the list and the three buttons back to the list, which then scrolls by keys.
  for (int i = 0; i < 4; ++i) x.chord({key_tab});
  const screen_image tabbed = wait_settled(x, *map);
  x.chord({key_page_down});
  const screen_image paged = wait_changed(x, *map, tabbed);
  EXPECT_TRUE(paged.pixels != tabbed.pixels) << "Page Down did not move in the list";
  x.chord({key_end});
  const screen_image scrolled = wait_changed(x, *map, paged);
  EXPECT_TRUE(scrolled.pixels != paged.pixels) << "End did not move in the list";
  EXPECT_TRUE(
      x11_client::write_png(scrolled, zentrad_tests::output_path("keyboard_map_end_managed_x11.png")));

  // Print, the button after the list.
  x.chord({key_tab});
  x.chord({key_space});
  const auto print = expect_opened_centred(x, map->id, "print_dialog_managed_x11.png");
  ASSERT_TRUE(print.has_value()) << "Print opened no dialog with the focus";
  x.chord({key_escape});
  ASSERT_TRUE(wait_until([&] { return x.input_focus() == map->id; }, 10s))
      << "Escape left the print dialog open";
  x.chord({key_escape});
  ASSERT_TRUE(wait_until([&] { return x.input_focus() == main.id; }, 10s))
      << "Escape left the Keyboard Map open";

  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
  EXPECT_EQ(*status, 0);
}

}  // namespace
