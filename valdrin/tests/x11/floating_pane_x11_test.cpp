// The Devices pane floating in a window of its own under a window manager: closed by the window
// manager it comes back by its View menu item, and dragged by the window manager's title bar it
// shows the docking guides and docks where it is dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "valdrin/tests/x11/managed_product.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::frame_of;
using zentrad_tests::new_windows;
using zentrad_tests::screen_image;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;
using FloatingPaneOnX11 = valdrin_tests::managed_product;

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_return = 36, key_alt = 64, key_v = 55, key_f4 = 70, key_right = 114;

// Presses the left button at `from`, moves there to `to` in steps and releases it.
void drag(x11_client& x, int from_x, int from_y, int to_x, int to_y) {
  x.move_pointer(from_x, from_y);
  x.press(1);
  for (int step = 1; step <= 8; ++step)
    x.move_pointer(from_x + (to_x - from_x) * step / 8, from_y + (to_y - from_y) * step / 8);
  x.release(1);
}

std::optional<x_window> floating_pane(x11_client& x) { return x.find_titled("Devices"); }

TEST_F(FloatingPaneOnX11, ClosedByTheWindowManagerItComesBackAndItsTitleBarDocksIt) {
  const screen_image docked = zentrad_tests::wait_settled(x, main);

  // The pane's header dragged into the document area: the pane floats in its own window.
  drag(x, main.x + 100, main.y + 35, main.x + 600, main.y + 300);
  std::optional<x_window> pane;
  ASSERT_TRUE(wait_until([&] { return (pane = floating_pane(x)).has_value(); }, 10s))
      << "the pane did not float";

  // Closed by the window manager: hidden; View > Tool Windows > Devices shows it again.
  x.request_close(pane->id);
  ASSERT_TRUE(wait_until([&] { return !floating_pane(x); }, 10s)) << "the pane's window stayed";
  ASSERT_TRUE(zentrad_tests::wait_focus(x, main)) << "the main window did not take the focus back";
  const auto with_main = x.viewable_top_levels();
  ASSERT_NE(zentrad_tests::popup_opened_by(x, {key_alt, key_v}, with_main, 10).id, 0u)
      << "Alt+V opened no menu";
  x.chord({key_right});
  x.chord({key_return});
  ASSERT_TRUE(wait_until([&] { return (pane = floating_pane(x)).has_value(); }, 10s))
      << "the menu item did not show the pane again";

  // Dragged by the window manager's title bar: the docking guides show; dropped on the left
  // one, the pane is docked at the left edge again as it was at first.
  const x_window frame = frame_of(x, *pane);
  const auto before_drag = x.viewable_top_levels();
  const int title_x = frame.x + frame.width / 2, title_y = frame.y + (pane->y - frame.y) / 2;
  x.move_pointer(title_x, title_y);
  x.press(1);
  x_window left_guide{};
  int step = 0;
  const bool guides = wait_until(
      [&] {
        // On towards the main window's middle, a little further each time.
        step = std::min(step + 1, 40);
        x.move_pointer(title_x - 5 * step, title_y + 3 * step);
        for (const auto& w : new_windows(before_drag, x.viewable_top_levels()))
          if (w.override_redirect && w.width == 34 && w.height == 34 &&
              (left_guide.id == 0 || w.x < left_guide.x))
            left_guide = w;
        // The guides may map one by one: wait for the one at the main window's left edge.
        return left_guide.id != 0 && left_guide.x < main.x + main.width / 4;
      },
      10s);
  if (guides) x.move_pointer(left_guide.x + 17, left_guide.y + 17);
  x.release(1);
  ASSERT_TRUE(guides) << "dragging the title bar showed no docking guides";
  EXPECT_TRUE(wait_until([&] { return !floating_pane(x); }, 10s)) << "the pane's window stayed";
  EXPECT_TRUE(wait_until(
      [&] {
        const screen_image now = x.capture(main);
        for (int y = 48; y < 64; ++y)
          for (int px = 0; px < 200; ++px)
            if (now.at(px, y) != docked.at(px, y)) return false;
        return true;
      },
      10s))
      << "the pane's toolbar is not where it was docked";
  EXPECT_TRUE(x11_client::write_png(x.capture(main),
                                    zentrad_tests::output_path("floating_pane_docked_again_x11.png")));

  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
  EXPECT_EQ(*status, 0);
}

}  // namespace
