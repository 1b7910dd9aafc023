// The Devices pane floating in a window of its own, with and without a window manager: the
// window draws its own caption, which the manager leaves alone; a double click on it docks the
// pane back, a drag by it shows the docking guides and docks where it is dropped, and its close
// box (or the manager) hides the pane until its View menu item shows it again. The Ctrl+Tab
// switcher is a fixed popup the manager does not frame either. Left floating partly off the
// screen, the pane opens whole on it at the next start. In a Wayland session the compositor moves
// the pane for its caption's drag.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "valdrin/tests/x11/managed_product.hpp"
#include "vintrop/zentrad/tests/wayland_session.hpp"

namespace {

using namespace std::chrono_literals;
using zentrad_tests::frame_of;
using zentrad_tests::new_windows;
using zentrad_tests::screen_image;
using zentrad_tests::wait_until;
using zentrad_tests::x11_client;
using zentrad_tests::x_window;

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_return = 36, key_alt = 64, key_v = 55, key_f4 = 70, key_right = 114,
                       key_control = 37, key_tab = 23;

// The caption band of the window's own frame at 96 DPI: below an 8-pixel sizing border, 23
// pixels high, with a square close box at its right end.
constexpr int border = 8, caption = 23;

// The docking guide at the main window's left side, among the windows shown since `before`
// (false when none shows within ten seconds).
bool wait_left_guide(x11_client& x, const std::vector<x_window>& before, const x_window& main,
                     x_window& guide) {
  return wait_until(
      [&] {
        for (const auto& w : new_windows(before, x.viewable_top_levels()))
          if (w.override_redirect && w.width == 34 && w.height == 34 && (guide.id == 0 || w.x < guide.x))
            guide = w;
        return guide.id != 0 && guide.x < main.x + main.width / 4;
      },
      10s);
}

// zentrad with valdrin on an X server of the test's own, with openbox or without a window
// manager (param).
class FloatingPaneOnX11 : public valdrin_tests::product_on_own_display<::testing::TestWithParam<bool>> {
 protected:
  FloatingPaneOnX11() : product_on_own_display(GetParam()) {}

  void SetUp() override {
    product_on_own_display::SetUp();
    if (!HasFatalFailure()) docked = zentrad_tests::wait_settled(x, main);
  }

  // The pane's header dragged into the document area: the pane floats in its own window.
  std::optional<x_window> float_the_pane() {
    drag(main.x + 100, main.y + 35, main.x + 600, main.y + 300);
    std::optional<x_window> pane;
    wait_until([&] { return (pane = floating_pane()).has_value(); }, 10s);
    return pane;
  }
  std::optional<x_window> floating_pane() { return x.find_titled("Devices"); }

  // Presses the left button at `from`, moves there to `to` in steps and releases it.
  void drag(int from_x, int from_y, int to_x, int to_y) {
    x.move_pointer(from_x, from_y);
    x.press(1);
    for (int step = 1; step <= 8; ++step)
      x.move_pointer(from_x + (to_x - from_x) * step / 8, from_y + (to_y - from_y) * step / 8);
    x.release(1);
  }

  // Whether the pane's toolbar is back where it was docked at first.
  bool docked_again() {
    return wait_until(
        [&] {
          const screen_image now = x.capture(main);
          for (int y = 48; y < 64; ++y)
            for (int px = 0; px < 200; ++px)
              if (now.at(px, y) != docked.at(px, y)) return false;
          return true;
        },
        10s);
  }

  std::string png(const char* name) const {
    return zentrad_tests::output_path(std::string(name) + (GetParam() ? "_openbox" : "_bare") + "_x11.png");
  }

  screen_image docked;
};

TEST_P(FloatingPaneOnX11, ItsOwnCaptionShowsItsTitleAndADoubleClickOnItDocksThePaneBack) {
  std::optional<x_window> pane = float_the_pane();
  ASSERT_TRUE(pane) << "the pane did not float";
  // No window manager's frame around it: the caption on the screen is the window's own.
  const x_window frame = frame_of(x, *pane);
  EXPECT_EQ(frame.width, pane->width);
  EXPECT_EQ(frame.height, pane->height);
  const screen_image shot = zentrad_tests::wait_settled(x, *pane);
  EXPECT_TRUE(x11_client::write_png(shot, png("floating_pane_caption")));
  // The title's letters stand out of the caption band, beside the close box.
  int title_ink = 0;
  const std::uint32_t band = shot.at(border + 1, border + 1);
  for (int y = border; y < border + caption; ++y)
    for (int px = border; px < pane->width - border - caption; ++px) title_ink += shot.at(px, y) != band;
  EXPECT_GT(title_ink, 40) << "the caption shows no title";

  const int at_x = pane->x + pane->width / 3, at_y = pane->y + border + caption / 2;
  x.move_pointer(at_x, at_y);
  x.click(1);
  x.click(1);
  EXPECT_TRUE(wait_until([&] { return !floating_pane(); }, 10s)) << "the double click left the pane floating";
  EXPECT_TRUE(docked_again()) << "the pane's toolbar is not where it was docked";

  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
  EXPECT_EQ(*status, 0);
}

// Left floating with its right part and close box off the screen when the program closed (as a
// rectangle stored at another DPI can be), the pane opens whole on the screen at the next start.
TEST_P(FloatingPaneOnX11, APaneLeftFloatingPartlyOffTheScreenOpensWholeOnItAtTheNextStart) {
  std::optional<x_window> pane = float_the_pane();
  ASSERT_TRUE(pane) << "the pane did not float";
  x.move_window(pane->id, 1100, 800);
  ASSERT_TRUE(wait_until([&] { return (pane = floating_pane()) && pane->x == 1100 && pane->y == 800; }, 10s))
      << "not moved: at " << (pane ? pane->x : -1) << "," << (pane ? pane->y : -1);
  x.request_close(main.id);
  const auto status = run.wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "the program did not close";
  EXPECT_EQ(*status, 0);

  ASSERT_TRUE(run.start());
  ASSERT_TRUE(wait_until(
      [&] {
        const auto shown = x.find_titled("Tessaline");
        return shown && zentrad_tests::ink(x.capture(*shown), 0, 30) > 100;
      },
      30s))
      << "not started again";
  const zentrad_tests::area work = zentrad_tests::work_area(x);
  std::optional<x_window> framed;
  EXPECT_TRUE(wait_until(
      [&] {
        if (!(pane = floating_pane())) return false;
        framed = frame_of(x, *pane);
        return framed->x >= work.x && framed->y >= work.y &&
               framed->x + framed->width <= work.x + work.width &&
               framed->y + framed->height <= work.y + work.height;
      },
      10s))
      << "the pane floats at " << (framed ? framed->x : -1) << "," << (framed ? framed->y : -1) << " size "
      << (framed ? framed->width : -1) << "x" << (framed ? framed->height : -1);
  EXPECT_TRUE(
      x11_client::write_png(x.capture(x_window{x.root(), 0, 0, 1280, 1024}), png("floating_pane_fitted")));
}

TEST_P(FloatingPaneOnX11, ClosedByItsCloseBoxOrTheWindowManagerItComesBackAndADragByItsCaptionDocksIt) {
  std::optional<x_window> pane = float_the_pane();
  ASSERT_TRUE(pane) << "the pane did not float";

  // Closed by its close box, and by the window manager's request: hidden each time; View > Tool
  // Windows > Devices shows it again.
  for (const bool by_close_box : {true, false}) {
    SCOPED_TRACE(by_close_box ? "closed by its close box" : "closed by the window manager");
    if (by_close_box) {
      x.move_pointer(pane->x + pane->width - border - caption / 2, pane->y + border + caption / 2);
      x.click(1);
    } else {
      x.request_close(pane->id);
    }
    ASSERT_TRUE(wait_until([&] { return !floating_pane(); }, 10s))
        << "the pane's window stayed" << (by_close_box ? " after a click on its close box" : "");
    ASSERT_TRUE(zentrad_tests::wait_focus(x, main)) << "the main window did not take the focus back";
    const auto with_main = x.viewable_top_levels();
    ASSERT_NE(zentrad_tests::popup_opened_by(x, {key_alt, key_v}, with_main, 10).id, 0u)
        << "Alt+V opened no menu";
    x.chord({key_right});
    x.chord({key_return});
    ASSERT_TRUE(wait_until([&] { return (pane = floating_pane()).has_value(); }, 10s))
        << "the menu item did not show the pane again";
  }

  // Dragged by its caption: the docking guides show; dropped on the left one, the pane is docked
  // at the left edge again as it was at first.
  const auto before_drag = x.viewable_top_levels();
  const int title_x = pane->x + pane->width / 3, title_y = pane->y + border + caption / 2;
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
  ASSERT_TRUE(guides) << "dragging the caption showed no docking guides";
  EXPECT_TRUE(wait_until([&] { return !floating_pane(); }, 10s)) << "the pane's window stayed";
  EXPECT_TRUE(docked_again()) << "the pane's toolbar is not where it was docked";
  EXPECT_TRUE(x11_client::write_png(x.capture(main), png("floating_pane_docked_again")));

  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
  EXPECT_EQ(*status, 0);
}

// Dragged by its caption, the pane follows the pointer: moved by the program without a window
// manager, and by the manager where one runs (a Wayland compositor's X server moves a managed
// window only so), which the program asks with _NET_WM_MOVERESIZE; dropped on the left guide, it
// docks there.
TEST_P(FloatingPaneOnX11, DraggedByItsCaptionItFollowsThePointerMovedByTheManagerWhereOneRunsAndDocks) {
  std::optional<x_window> pane = float_the_pane();
  ASSERT_TRUE(pane) << "the pane did not float";
  x.watch_manager_messages();
  const x_window start = *pane;
  const int title_x = pane->x + pane->width / 3, title_y = pane->y + border + caption / 2;
  x.move_pointer(title_x, title_y);
  x.press(1);
  // Out and on towards the main window's left guide, a little further each time: the pane keeps
  // its grab point under the pointer.
  const auto before_guides = x.viewable_top_levels();
  int to_x = title_x, to_y = title_y, step = 0;
  const bool follows = wait_until(
      [&] {
        step = std::min(step + 1, 10);
        x.move_pointer(to_x = title_x - 20 * step, to_y = title_y + 15 * step);
        pane = floating_pane();
        return step == 10 && pane && pane->x - start.x == to_x - title_x &&
               pane->y - start.y == to_y - title_y;
      },
      10s);
  x_window left_guide{};
  const bool guides = wait_left_guide(x, before_guides, main, left_guide);
  EXPECT_TRUE(
      x11_client::write_png(x.capture(x_window{x.root(), 0, 0, 1280, 1024}), png("floating_pane_dragged")));
  if (guides) x.move_pointer(left_guide.x + 17, left_guide.y + 17);
  x.release(1);
  EXPECT_TRUE(follows) << "the pane moved by " << (pane ? pane->x - start.x : 0) << ","
                       << (pane ? pane->y - start.y : 0) << ", the pointer by " << to_x - title_x << ","
                       << to_y - title_y;
  ASSERT_TRUE(guides) << "dragging the caption showed no docking guides";
  EXPECT_TRUE(wait_until([&] { return !floating_pane(); }, 10s)) << "the pane's window stayed";
  EXPECT_TRUE(docked_again()) << "the pane's toolbar is not where it was docked";

  // The move asked of the manager: by the pointer (8), with the left button, for the program (1).
  int asked = 0;
  for (const auto& m : x.manager_messages())
    if (m.type == x.atom("_NET_WM_MOVERESIZE")) {
      ++asked;
      EXPECT_EQ(m.window, start.id);
      EXPECT_EQ(m.data[2], 8u);
      EXPECT_EQ(m.data[3], 1u);
      EXPECT_EQ(m.data[4], 1u);
    }
  EXPECT_EQ(asked, GetParam() ? 1 : 0)
      << "the window manager was asked to move the pane " << asked << " times";

  EXPECT_TRUE(zentrad_tests::wait_focus(x, main)) << "the main window did not take the focus back";
  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
  EXPECT_EQ(*status, 0);
}

// Ctrl+Tab: the switcher, titled "Windows", is a fixed popup: it shows without a window manager's
// frame (title bar, minimise, maximise and close buttons) and goes when Ctrl is let go.
TEST_P(FloatingPaneOnX11, TheCtrlTabSwitcherShowsWithoutAWindowManagersFrame) {
  x.key_down(key_control);
  x.key_down(key_tab);
  x.key_up(key_tab);
  std::optional<x_window> switcher;
  const bool shown = wait_until([&] { return (switcher = x.find_titled("Windows")).has_value(); }, 10s);
  std::optional<x_window> switcher_frame;
  if (shown) {
    switcher_frame = frame_of(x, *switcher);
    EXPECT_TRUE(x11_client::write_png(zentrad_tests::wait_settled(x, *switcher), png("switcher")));
  }
  x.key_up(key_control);
  ASSERT_TRUE(shown) << "Ctrl+Tab showed no switcher";
  EXPECT_EQ(switcher_frame->width, switcher->width) << "the switcher got a window manager's frame";
  EXPECT_EQ(switcher_frame->height, switcher->height) << "the switcher got a window manager's frame";
  EXPECT_TRUE(wait_until([&] { return !x.find_titled("Windows"); }, 10s)) << "the switcher stayed";

  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
  EXPECT_EQ(*status, 0);
}

// The product in a Wayland session of its own (weston with Xwayland). Weston moves a window with
// its own seat, which the X server it draws into drives: the pointer goes in there, as a user's.
// Weston places a window where it likes, while Xwayland's root keeps the place asked for: a
// window's place on the user's screen is found from its pixels.
class FloatingPaneOnWayland : public ::testing::Test {
 protected:
  struct point {
    int x = 0, y = 0;
  };

  void SetUp() override {
    if (!session.ready()) GTEST_SKIP() << session.fault();
    ASSERT_TRUE(x.connected());
    ASSERT_TRUE(user.connected()) << "no connection to " << session.outer_display();
    for (const auto& w : user.viewable_top_levels())
      if (w.width * w.height > output.width * output.height) output = w;
    ASSERT_NE(output.id, 0u) << "weston's output window is not shown";
    ASSERT_TRUE(run.start());
    const auto shown = zentrad_tests::wait_focused_main_window(x);
    ASSERT_TRUE(shown.has_value()) << "the main window was not shown with the focus";
    main = *shown;
    zentrad_tests::wait_settled(x, main);
    // Weston moves its pointer by the way the user's went and stops it at the screen's edges, so
    // the two part where it missed a move; into both corners, they meet again. Weston draws the
    // pointer into its output: it is left out of the way.
    user.move_pointer(output.x, output.y);
    user.move_pointer(output.x + output.width - 1, output.y + output.height - 1);
  }

  // Weston's output shades colours a little.
  static bool alike(std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 8) return false;
    return true;
  }
  // Where the area (left, top, width, height) of the window shows whole on the user's screen.
  std::optional<point> shown_at(const x_window& w, int left, int top, int width, int height) {
    const screen_image mine = x.capture(w), all = user.capture(output);
    if (mine.width < left + width || mine.height < top + height) return std::nullopt;
    for (int oy = 0; oy + height <= all.height; ++oy)
      for (int ox = 0; ox + width <= all.width; ++ox) {
        bool same = true;
        for (int y = 0; same && y < height; ++y)
          for (int px = 0; same && px < width; ++px)
            same = alike(all.at(ox + px, oy + y), mine.at(left + px, top + y));
        if (same) return point{output.x + ox - left, output.y + oy - top};
      }
    return std::nullopt;
  }
  // Whether the window shows at `at` on the user's screen, though others (the guides) may cover
  // some of it.
  bool shows_at(const x_window& w, point at) {
    const screen_image mine = x.capture(w), all = user.capture(output);
    int same = 0, seen = 0;
    for (int y = 0; y < mine.height; ++y)
      for (int px = 0; px < mine.width; ++px) {
        const int ox = at.x - output.x + px, oy = at.y - output.y + y;
        if (ox < 0 || oy < 0 || ox >= all.width || oy >= all.height) continue;
        ++seen;
        same += alike(all.at(ox, oy), mine.at(px, y));
      }
    return seen > 0 && same * 4 >= seen * 3;
  }
  // The user's pointer on the point (to_x, to_y) of Xwayland's root, in the window shown at `at`;
  // true once weston has passed it on to Xwayland.
  bool move_pointer(const x_window& w, point at, int to_x, int to_y) {
    user.move_pointer(at.x + to_x - w.x, at.y + to_y - w.y);
    return wait_until(
        [&] {
          const auto p = x.pointer();
          return p && p->x == to_x && p->y == to_y;
        },
        5s);
  }
  bool set_left_button(bool down) {
    down ? user.press(1) : user.release(1);
    return wait_until(
        [&] {
          const auto p = x.pointer();
          return p && p->left_down == down;
        },
        5s);
  }

  zentrad_tests::wayland_session session;
  x11_client x;  // on Xwayland
  x11_client user{session.outer_display().c_str()};
  zentrad_tests::program_run run{TESS_ZENTRAD, {"valdrin.so", "valdrin.cdxv2", "verify.key", "decrypt.key"}};
  x_window main{}, output{};
};

TEST_F(FloatingPaneOnWayland, DraggedByItsCaptionItFollowsThePointerAndDocksWhereDropped) {
  // The pane's header dragged into the document area: the pane floats.
  std::optional<point> main_at;
  ASSERT_TRUE(wait_until([&] { return (main_at = shown_at(main, 0, 0, 200, 60)).has_value(); }, 10s))
      << "the main window is not seen on the screen";
  const int header_x = main.x + 100, header_y = main.y + 35;
  ASSERT_TRUE(move_pointer(main, *main_at, header_x, header_y)) << "Xwayland did not get the pointer's move";
  ASSERT_TRUE(set_left_button(true)) << "Xwayland did not get the press";
  for (int step = 1; step <= 8; ++step)
    move_pointer(main, *main_at, header_x + 500 * step / 8, header_y + 265 * step / 8);
  ASSERT_TRUE(set_left_button(false)) << "Xwayland did not get the release";
  std::optional<x_window> pane;
  ASSERT_TRUE(wait_until([&] { return (pane = x.find_titled("Devices")).has_value(); }, 10s))
      << "the pane did not float";
  zentrad_tests::wait_settled(x, *pane);
  std::optional<point> start;
  ASSERT_TRUE(wait_until(
      [&] {
        return (start = shown_at(*pane, border, border, pane->width - 2 * border, caption)).has_value();
      },
      10s))
      << "the floating pane is not seen on the screen";

  // Pressed on its caption and moved: weston moves the window by its own seat's pointer.
  const int title_x = pane->x + pane->width / 3, title_y = pane->y + border + caption / 2;
  ASSERT_TRUE(move_pointer(*pane, *start, title_x, title_y));
  const auto before_guides = x.viewable_top_levels();
  ASSERT_TRUE(set_left_button(true));
  const point pressed{start->x + title_x - pane->x, start->y + title_y - pane->y};
  point to = pressed;
  int step = 0;
  const bool follows = wait_until(
      [&] {
        step = std::min(step + 1, 10);
        to = {pressed.x - 20 * step, pressed.y + 15 * step};
        user.move_pointer(to.x, to.y);
        return step == 10 && shows_at(*pane, {start->x + to.x - pressed.x, start->y + to.y - pressed.y});
      },
      10s);
  x_window left_guide{};
  const bool guides = wait_left_guide(x, before_guides, main, left_guide);
  EXPECT_TRUE(x11_client::write_png(user.capture(output),
                                    zentrad_tests::output_path("floating_pane_dragged_wayland.png")));
  if (guides) {
    const auto guide_at = shown_at(left_guide, 9, 9, 16, 16);
    EXPECT_TRUE(guide_at) << "the left guide is not seen on the screen";
    if (guide_at) user.move_pointer(guide_at->x + 17, guide_at->y + 17);
  }
  user.release(1);
  EXPECT_TRUE(follows) << "the pane did not follow the pointer, moved by " << to.x - pressed.x << ","
                       << to.y - pressed.y;
  ASSERT_TRUE(guides) << "dragging the caption showed no docking guides";
  EXPECT_TRUE(wait_until([&] { return !x.find_titled("Devices"); }, 10s)) << "the pane's window stayed";
  EXPECT_TRUE(zentrad_tests::wait_focus(x, main)) << "the main window did not take the focus back";

  x.chord({key_alt, key_f4});
  const auto status = run.wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "Alt+F4 did not close the program";
  EXPECT_EQ(*status, 0);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, FloatingPaneOnX11, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Openbox") : std::string("Bare");
                         });

}  // namespace
