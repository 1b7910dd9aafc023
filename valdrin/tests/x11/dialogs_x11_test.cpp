// The product's dialogs under a window manager on an X server of their own: About, the Keyboard
// Map and the print dialog open centred in the work area with their face painted, and the map's
// list takes the keyboard focus by Tab and scrolls by keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "vintrop/zentrad/tests/own_display.hpp"
#include "vintrop/zentrad/tests/program_run.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::own_display;
using zentrad_tests::program_run;
using zentrad_tests::screen_image;
using zentrad_tests::wait_changed;
using zentrad_tests::wait_settled;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_escape = 9, key_tab = 23, key_return = 36, key_a = 38, key_h = 43, key_alt = 64,
                       key_space = 65, key_f4 = 70, key_end = 115, key_down = 116, key_page_down = 117;
constexpr std::uint32_t face = 0xF0F0F0;

struct area {
  int x = 0, y = 0, width = 0, height = 0;
};

// The work area the window manager announces (the whole screen when it announces none).
area work_area(x11_client& x) {
  const std::string bytes = x.property(x.root(), "_NET_WORKAREA");
  if (bytes.size() < 16) return {0, 0, 1280, 1024};
  std::uint32_t v[4];
  std::memcpy(v, bytes.data(), sizeof v);
  return {int(v[0]), int(v[1]), int(v[2]), int(v[3])};
}

// The window with the keyboard focus once it is another than `other`, with its place.
std::optional<x_window> wait_focused_other(x11_client& x, xcb_window_t other) {
  std::optional<x_window> found;
  wait_until(
      [&] {
        const xcb_window_t id = x.input_focus();
        if (id == 0 || id == other) return false;
        const std::string title = x.title(x_window{id});
        found = title.empty() ? std::nullopt : x.find_titled(title);
        return found && found->id == id;
      },
      10s);
  return found;
}

// Whether the window lies wholly inside the work area with its middle on the area's middle (the
// window manager's frame may shift it by about its title bar).
::testing::AssertionResult centred(const x_window& w, const area& a) {
  const int dx = (w.x + w.width / 2) - (a.x + a.width / 2);
  const int dy = (w.y + w.height / 2) - (a.y + a.height / 2);
  const bool inside =
      w.x >= a.x && w.y >= a.y && w.x + w.width <= a.x + a.width && w.y + w.height <= a.y + a.height;
  if (inside && std::abs(dx) <= 24 && std::abs(dy) <= 24) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "at " << w.x << "," << w.y << " size " << w.width << "x" << w.height << " in the work area "
         << a.x << "," << a.y << " " << a.width << "x" << a.height;
}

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
  EXPECT_TRUE(centred(*dialog, work_area(x))) << png;
  return dialog;
}

// Alt+H and then `keys` in the Help menu.
void help_menu(x11_client& x, const std::vector<x_window>& with_main,
               std::initializer_list<std::uint8_t> keys) {
  ASSERT_NE(zentrad_tests::popup_opened_by(x, {key_alt, key_h}, with_main, 10).id, 0u)
      << "Alt+H opened no menu";
  for (const std::uint8_t key : keys) x.chord({key});
}

TEST(DialogsOnX11, AboutTheKeyboardMapAndPrintOpenCentredAndTheMapListTakesTheFocus) {
  own_display display(true);
  ASSERT_TRUE(display.ready()) << "no X server of its own";
  x11_client x;
  ASSERT_TRUE(x.connected());
  program_run run(TESS_ZENTRAD, {"valdrin.so", "valdrin.cdxv2", "verify.key", "decrypt.key"});
  ASSERT_TRUE(run.start());
  std::optional<x_window> main;
  ASSERT_TRUE(wait_until(
      [&] {
        main = x.find_titled("Tessaline");
        return main && zentrad_tests::ink(x.capture(*main), 0, 30) > 100 && x.input_focus() == main->id;
      },
      30s))
      << "the main window was not shown with the focus";
  const auto with_main = x.viewable_top_levels();

  help_menu(x, with_main, {key_a});
  const auto about = expect_opened_centred(x, main->id, "about_dialog_managed_x11.png");
  ASSERT_TRUE(about.has_value()) << "About did not open with the focus";
  x.chord({key_escape});
  ASSERT_TRUE(wait_until([&] { return x.input_focus() == main->id; }, 10s)) << "Escape left About open";

  help_menu(x, with_main, {key_down, key_return});  // Contents, then Keyboard Map
  const auto map = expect_opened_centred(x, main->id, "keyboard_map_managed_x11.png");
  ASSERT_TRUE(map.has_value()) << "the Keyboard Map did not open with the focus";

  // Tab goes round the list and the three buttons back to the list, which then scrolls by keys.
  for (int i = 0; i < 4; ++i) x.chord({key_tab});
  const screen_image tabbed = wait_settled(x, *map);
  x.chord({key_page_down});
  const screen_image paged = wait_changed(x, *map, tabbed);
  EXPECT_NE(paged.pixels, tabbed.pixels) << "Page Down did not move in the list";
  x.chord({key_end});
  const screen_image scrolled = wait_changed(x, *map, paged);
  EXPECT_NE(scrolled.pixels, paged.pixels) << "End did not move in the list";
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
  ASSERT_TRUE(wait_until([&] { return x.input_focus() == main->id; }, 10s))
      << "Escape left the Keyboard Map open";

  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
  EXPECT_EQ(*status, 0);
}

}  // namespace
