/*
 * Drives the sliding window of auto-hidden frames with simulated mouse, keyboard and clock, and
 * checks its motion, its size and what closes it. Each test first calls scene(), which parks one
 * client on the left bar and one on the bottom bar, then open(), which starts the slide, and
 * wait(), which moves the shared clock on so that the slide can progress. While a client is shown
 * its window is a child of the flyout; once the flyout closes or switches to another client, the
 * window belongs to the host again.
 */
#include <gtest/gtest.h>

#include <functional>

#include "vorn/docframe/tests/render_fixture.hpp"

namespace {

using namespace docframe_test;
using tess::headless::button;

struct Flyout : render_fixture {
  // Both pointers stay null until scene() fills them, and a test that builds a new host has to run
  // scene() again to renew them.
  client_t* output = nullptr;
  client_t* props = nullptr;

  // "Output" auto-hidden on the left bar, "Properties" on the bottom bar, documents in "main".
  void scene() {
    add(u"Devices");
    add(u"Session 1", 0);
    auto [left, made] = host->get_or_create_frame(u"output", 2, false);
    impl->dock_frame_to(std::static_pointer_cast<child_frame_t>(left), nullptr, 0);
    output = add(u"Output", 1, true, u"output");
    left->set_auto_hide(true);
    auto [bottom, made2] = host->get_or_create_frame(u"props", 2, false);
    frame(u"main")->dock_beside(bottom, 3);
    props = add(u"Properties", 1, true, u"props");
    bottom->set_auto_hide(true);
    tess::headless::run_until_idle();
    // A failed ASSERT returns from scene() only, so the calling test would still carry on with its
    // next statement.
    ASSERT_EQ(impl->bars()[0].frames.size(), 1u);
    ASSERT_EQ(impl->bars()[3].frames.size(), 1u);
  }
  // Handles pending messages but leaves the clock alone, so right after open() the slide is still
  // at its first position.
  void open(client_t* c) {
    impl->show_auto_hidden(c);
    tess::headless::run_until_idle();
  }
  // Advances in steps of 10 ms and handles messages after each one, so timers come due along the
  // way as they would in real use. A length that is not a multiple of 10 is rounded up: 15 gives
  // 20.
  void wait(std::uint64_t ms) {
    for (std::uint64_t t = 0; t < ms; t += 10) {
      clock.advance(10);
      tess::headless::run_until_idle();
    }
  }
  // Dereferences the flyout, so a test must have called open() before it.
  RECT flyout_rect() { return rect_of(impl->flyout()->hwnd); }
  LONG flyout_width() {
    const RECT r = flyout_rect();
    return r.right - r.left;
  }
  // Drags the separator of a left flyout to host x `to` (pixels).
  void drag_separator_to(LONG to) {
    const RECT r = flyout_rect();
    // The middle of the separator at the right edge: a thickness of 6 DIPs at scale 1 puts the
    // grip 3 pixels left of that edge. The scale factor keeps the press on the separator at other
    // DPIs.
    const LONG grip =
        r.right - LONG(impl->context().metrics.separator_thickness * impl->context().dpi_scale / 2);
    const POINT from{grip, (r.top + r.bottom) / 2};
    tess::headless::mouse_move(from);
    tess::headless::mouse_down(button::left, from);
    tess::headless::run_until_idle();
    // Along the separator first (past the drag threshold, the extent unchanged), then across.
    for (POINT p : {POINT{from.x, from.y + 10}, POINT{to, from.y + 10}}) {
      tess::headless::mouse_move(p);
      tess::headless::run_until_idle();
    }
    tess::headless::mouse_up(button::left, POINT{to, from.y + 10});
    tess::headless::run_until_idle();
  }
};

TEST_F(Flyout, SlidesOutOverThreeTenthsOfASecondFromTheBar) {
  scene();
  open(output);
  slide_window* f = impl->flyout();
  ASSERT_NE(f, nullptr);
  const LONG bar = LONG(impl->dock_area().left);
  EXPECT_EQ(f->rect().left, bar);
  EXPECT_EQ(f->rect().right, bar);  // collapsed at the start
  EXPECT_TRUE(f->is_open());
  wait(150);
  // About halfway (the timer ticks every 16 ms): the curve is symmetric.
  EXPECT_NEAR(f->rect().right - bar, 150, 15);
  EXPECT_TRUE(IsWindowVisible(f->hwnd));
  // 350 ms in total, past the 300 ms slide, so the final state can be checked exactly.
  wait(200);
  EXPECT_EQ(flyout_width(), 300);
  EXPECT_FALSE(f->animating());
  EXPECT_EQ(GetParent(output->client_window), f->hwnd);
  EXPECT_TRUE(IsWindowVisible(output->client_window));
  EXPECT_EQ(GetFocus(), output->client_window);
  // The extent counts the client's part only, while the window's width includes the separator: 300
  // wide with a separator of 6 gives 294.
  EXPECT_FLOAT_EQ(f->extent(), 300 - impl->context().metrics.separator_thickness);
}

TEST_F(Flyout, AResizedFlyoutReopensAtItsNewExtentAndNeverGoesBelowTheMinimum) {
  scene();
  open(output);
  wait(400);
  const LONG left = flyout_rect().left;
  // The edge follows the pointer, pressed 3 pixels inside the separator: 297 wide, and no
  // narrower than 100 pixels.
  drag_separator_to(left + 60);
  EXPECT_EQ(flyout_width(), 297);
  drag_separator_to(left + 450);
  EXPECT_EQ(flyout_width(), 450);
  tess::headless::key_press(VK_ESCAPE);
  tess::headless::run_until_idle();
  // The flyout counts as closed as soon as Escape is handled; the window is expected to be hidden
  // and the client released only after the wait.
  EXPECT_FALSE(impl->flyout()->is_open());
  wait(400);
  EXPECT_FALSE(IsWindowVisible(impl->flyout()->hwnd));
  EXPECT_EQ(impl->flyout()->client(), nullptr);
  EXPECT_EQ(impl->bars()[0].flyout_size, 450);
  open(output);
  wait(400);
  EXPECT_EQ(flyout_width(), 450);
  EXPECT_EQ(impl->bars()[3].flyout_size, 300);  // each bar keeps its own extent
}

TEST_F(Flyout, ClicksInTheHostCloseItClicksInsideOrElsewhereDoNot) {
  scene();
  // Covers x 900 to 1100 and y 0 to 200, so the click at (1000, 100) lands here and not in the
  // host.
  HWND elsewhere = CreateWindowExW(0, u"tess.test.docframe.parent", u"", WS_POPUP | WS_VISIBLE, 900, 0, 200,
                                   200, nullptr, nullptr, nullptr, nullptr);
  open(output);
  wait(400);
  const RECT r = flyout_rect();
  tess::headless::click(button::left, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  tess::headless::run_until_idle();
  EXPECT_TRUE(impl->flyout()->is_open()) << "inside the flyout";
  tess::headless::click(button::left, POINT{1000, 100});
  tess::headless::run_until_idle();
  EXPECT_TRUE(impl->flyout()->is_open()) << "another window";
  // Far to the right of the flyout, which ends 300 pixels from the bar. The right button has to
  // close it too.
  tess::headless::click(button::right, POINT{700, 300});
  tess::headless::run_until_idle();
  EXPECT_FALSE(impl->flyout()->is_open()) << "the host";
  wait(400);
  EXPECT_FALSE(IsWindowVisible(impl->flyout()->hwnd));
  EXPECT_EQ(GetParent(output->client_window), host->get_hwnd());
  DestroyWindow(elsewhere);
}

// A look at the queue (PeekMessage without PM_REMOVE, as a view does between slices of a flood)
// runs the hooks in their look-only mode: the flyout closes when the message is taken, not before.
TEST_F(Flyout, EscapeOrAClickInTheHostClosesItWhenTakenNotWhenLookedAt) {
  scene();
  // Each input sends the press alone; the releases follow once the checks are done, so the message
  // looked at is the press itself.
  const std::pair<const char*, std::function<void()>> inputs[] = {
      {"Escape", [] { tess::headless::key_down(VK_ESCAPE); }},
      {"a click in the host",
       [] {
         tess::headless::mouse_down(button::right, POINT{700, 300});
       }},
  };
  for (const auto& [name, input] : inputs) {
    SCOPED_TRACE(name);
    open(output);
    wait(400);
    input();
    MSG look{};
    ASSERT_TRUE(PeekMessageW(&look, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(impl->flyout()->is_open()) << "only looked at";
    tess::headless::run_until_idle();
    EXPECT_FALSE(impl->flyout()->is_open());
    // Both releases are sent whichever input ran, which leaves no key or button held for the next
    // round.
    tess::headless::key_up(VK_ESCAPE);
    tess::headless::mouse_up(button::right, POINT{700, 300});
    wait(400);
  }
}

TEST_F(Flyout, OpeningAnotherClientSwapsTheWindowsAndTheBottomFlyoutSlidesUp) {
  scene();
  open(output);
  wait(400);
  open(props);
  // No time has passed since open(), so the old client must go back to the host at once, without
  // sliding out first.
  EXPECT_EQ(GetParent(output->client_window), host->get_hwnd());
  EXPECT_FALSE(IsWindowVisible(output->client_window));
  EXPECT_EQ(GetParent(props->client_window), impl->flyout()->hwnd);
  wait(400);
  const RECT r = flyout_rect();
  EXPECT_EQ(r.bottom, LONG(impl->dock_area().bottom));
  EXPECT_EQ(r.bottom - r.top, 300);
  EXPECT_EQ(r.left, LONG(impl->dock_area().left));
}

TEST_F(Flyout, LoadingALayoutOrDestroyingTheClientHidesItAtOnce) {
  scene();
  auto saved = host->save_layout();
  open(output);
  // Stops 100 ms into the 300 ms slide, so the load hits a running animation.
  wait(100);
  ASSERT_EQ(host->load_layout(saved.get()), S_OK);
  EXPECT_FALSE(impl->flyout()->is_open());
  EXPECT_EQ(impl->flyout()->client(), nullptr);
  EXPECT_EQ(impl->flyout()->frame(), nullptr);
  EXPECT_FALSE(IsWindowVisible(impl->flyout()->hwnd));
  // Runs past the end of the interrupted slide: a timer still ticking would now meet a flyout
  // without client or frame.
  EXPECT_NO_THROW(wait(400));

  open(props);
  wait(100);
  // The same cut in mid-slide, this time by removing the client. The Escape below then reaches a
  // flyout that has nothing to close.
  impl->destroy_client(props);
  EXPECT_EQ(impl->flyout()->client(), nullptr);
  EXPECT_FALSE(IsWindowVisible(impl->flyout()->hwnd));
  tess::headless::key_press(VK_ESCAPE);
  EXPECT_NO_THROW(wait(400));
}

TEST_F(Flyout, TheHostWindowDestroyedWhileItIsOpenTakesTheHooksAlong) {
  scene();
  open(output);
  wait(100);
  DestroyWindow(host->get_hwnd());
  EXPECT_FALSE(impl->flyout()->is_open());
  // Input and time after the window is gone: a hook or timer left behind would act on a destroyed
  // host here.
  tess::headless::key_press(VK_ESCAPE);
  tess::headless::click(button::left, POINT{400, 300});
  EXPECT_NO_THROW(wait(400));
}

TEST_F(Flyout, SnapshotsHalfOpenLightDarkAt100And150Percent) {
  for (const look& l : snapshot_looks) {
    // The new host comes before scene(), because the scene's frames and clients belong to the host
    // they were added to.
    make_host(l);
    const std::string name = std::string("docframe_flyout") + l.suffix;
    scene();
    open(output);
    wait(150);
    // Makes sure the picture shows the slide in progress and not its end state.
    ASSERT_TRUE(impl->flyout()->animating()) << name;
    save(name);
  }
}

}  // namespace
