/*
 * Tests the balloon in two layers: place_balloon as plain geometry on a 1920 by 1040 work area,
 * then real balloon windows on a headless desktop with a clock the tests drive. The window tests
 * share a fixture that supplies the owner window, the services, the show flag and counters for
 * modal sections. They show a balloon, drain the messages, feed in mouse, keyboard or time, and
 * then look at current_balloon(). Because closing may be immediate, faded or deferred, the point
 * at which a test drains messages or advances time is part of what it checks.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_test_support.hpp"
#include "platform/base/module.hpp"
#include "platform/base/thread.hpp"
#include "platform/window/appearance.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/ui/dialogs/balloon.hpp"
#include "vorn/ui/dialogs/detail/balloon_placement.hpp"
#include "vorn/ui/dialogs/help_topics.hpp"
#include "vorn/ui/text/fonts.hpp"
#include "vorn/ui/theme/system_colors.hpp"

namespace {

namespace headless = tess::headless;
using vorn::ui::balloon_params;
using vorn::ui::balloon_window;
using vorn::ui::current_balloon;
using vorn::ui::show_balloon;
using vorn::ui::detail::balloon_placement_input;
using vorn::ui::detail::place_balloon;

// Sides are numbered 0 right, 1 below, 2 left and 3 above. The 430 by 200 content needs 30 more
// towards the anchor for the arrow: an anchor ending at 1740 would need 1740 + 460 = 2200 on the
// right, past 1920, so the balloon goes left. With an anchor at 10 to 30 from the top, a balloon
// centred on 20 would start at -80, hence the vertical choice.
TEST(BalloonPlacement, SidesFollowTheRoomAndThePlacementBits) {
  const RECT work{0, 0, 1920, 1040};
  struct row {
    const char* name;
    RECT anchor;
    std::uint32_t bits;
    int side;
  };
  const row rows[] = {
      {"right when there is room", {500, 500, 540, 520}, 0, 0},
      {"left first with bit 2", {500, 500, 540, 520}, 4, 2},
      {"left when the right is full", {1700, 500, 1740, 520}, 0, 2},
      {"below first with bit 1", {500, 500, 540, 520}, 2, 1},
      {"above first with bits 1 and 3", {500, 500, 540, 520}, 2 | 8, 3},
      {"below when neither side has room", {20, 500, 1900, 520}, 0, 1},
      {"above when nothing else has room", {20, 900, 1900, 920}, 0, 3},
      {"near the top edge: vertical first", {500, 10, 540, 30}, 0, 1},
      {"near the bottom edge: vertical first", {500, 1000, 540, 1030}, 0, 3},
  };
  for (const row& r : rows) {
    // place_balloon takes the bits by reference and may change them, so the row's value is copied
    // first.
    std::uint32_t bits = r.bits;
    const auto g = place_balloon({430, 200, 1, 1, work, &r.anchor}, bits);
    EXPECT_TRUE(g.fits) << r.name;
    EXPECT_EQ(g.side, r.side) << r.name;
  }
  // The vertical-first bit stays set for later placements.
  std::uint32_t bits = 0;
  const RECT top{500, 10, 540, 30};
  place_balloon({430, 200, 1, 1, work, &top}, bits);
  EXPECT_EQ(bits, 2u);
}

// Window rectangles are in pixels while width, content and arrow are in unscaled units relative to
// the window. At scale 1.5 the unscaled width is 430 + 30 = 460 and the window is 690 pixels wide.
// Its left edge at 540 is the anchor's right edge.
TEST(BalloonPlacement, GeometryOfEachSideAndTheClampedArrow) {
  const RECT work{0, 0, 1920, 1040};
  const RECT anchor{500, 500, 540, 520};
  std::uint32_t bits = 0;
  auto right = place_balloon({430, 200, 1.5f, 1.5f, work, &anchor}, bits);
  EXPECT_EQ(right.window.left, 540);
  EXPECT_EQ(right.window.right - right.window.left, 645 + 45);  // 430 * 1.5 plus the arrow
  EXPECT_FLOAT_EQ(right.width, 460);
  EXPECT_FLOAT_EQ(right.content.left, 30);
  EXPECT_FLOAT_EQ(right.arrow.right, 30);
  // Centred on the anchor's middle (510): the arrow's middle is the anchor's middle.
  EXPECT_EQ(right.window.top + LONG((right.arrow.top + right.arrow.bottom) / 2 * 1.5f), 510);

  bits = 2;
  // The anchor's middle is x = 20, so a centred balloon would start at 20 - 215 = -195. The window
  // is moved to 0, and the arrow slides along its edge to stay at 20.
  const RECT near_left{10, 500, 30, 520};
  auto below = place_balloon({430, 200, 1, 1, work, &near_left}, bits);
  EXPECT_EQ(below.side, 1);
  EXPECT_EQ(below.window.left, 0);                                  // kept inside the work area
  EXPECT_FLOAT_EQ((below.arrow.left + below.arrow.right) / 2, 20);  // still points at the anchor
  EXPECT_FLOAT_EQ(below.content.top, 30);

  std::uint32_t none = 0;
  // An anchor that fills the work area leaves no side with room, which is reported through `fits`.
  const RECT huge{0, 0, 1920, 1040};
  EXPECT_FALSE(place_balloon({430, 200, 1, 1, work, &huge}, none).fits);
}

// Bit 0 drops the arrow: the window's corner then sits on the anchor's middle, (100 + 200) / 2 =
// 150 both ways, and the content starts 3 in instead of 30.
TEST(BalloonPlacement, WithoutAnArrowOrAnchor) {
  const RECT work{0, 0, 1920, 1040};
  const RECT anchor{100, 100, 200, 200};
  std::uint32_t bits = 1;
  auto at_anchor = place_balloon({400, 200, 1, 1, work, &anchor}, bits);
  EXPECT_EQ(at_anchor.side, vorn::ui::detail::balloon_side_none);
  EXPECT_EQ(at_anchor.window.left, 150);
  EXPECT_EQ(at_anchor.window.top, 150);
  EXPECT_FLOAT_EQ(at_anchor.content.left, 3);
  // Neither anchor nor bit: centred in the work area.
  bits = 0;
  auto centred = place_balloon({400, 200, 1, 1, work, nullptr}, bits);
  EXPECT_TRUE(centred.fits);
  EXPECT_EQ(centred.window.left, 960 - 200);
  EXPECT_EQ(centred.window.top, 520 - 100);
}

// The balloon is reached through current_balloon(), so the state under test is global; SetUp and
// TearDown reset the headless desktop and the process-wide services pointer around each test.
struct Balloon : ::testing::Test {
  headless::driven_clock clock;
  decltype(vorn::com::details::make_value<vorn::services::ServicesImpl>()) services;
  HWND owner = nullptr;
  vorn::ui::testing::scripted_owner* owner_window = nullptr;
  // Shared with the balloon, whose "do not display" link writes false through it.
  std::shared_ptr<bool> show = std::make_shared<bool>(true);
  int entered = 0, left = 0;

  void SetUp() override {
    headless::reset();
    services = vorn::com::details::make_value<vorn::services::ServicesImpl>();
    vorn::services::process_services = services.get();
    vorn::ui::load_font_collection(GetModuleHandleW(nullptr));
    owner_window = new vorn::ui::testing::scripted_owner({100, 100, 1500, 900});
    owner = owner_window->hwnd;
    SetActiveWindow(owner);
    SetFocus(owner);
    headless::run_until_idle();
  }
  void TearDown() override {
    // The balloon goes before its owner window, and the messages are drained in between so that a
    // deferred destruction finishes while the owner still exists. It also must not outlive the
    // fixture, because its environment callbacks capture `this`.
    vorn::ui::close_current_balloon();
    headless::run_until_idle();
    delete owner_window;
    headless::run_until_idle();
    tess::set_system_appearance({});
    // A raw pointer into `services`, cleared here because the fixture's members are destroyed
    // after TearDown.
    vorn::services::process_services = nullptr;
    headless::reset();
  }

  vorn::ui::balloon_environment environment() {
    vorn::ui::balloon_environment e;
    e.enter_modal = [this] { ++entered; };
    e.leave_modal = [this] { ++left; };
    return e;
  }

  // The default text holds two links, so index 0 is "COM3" and index 1 is "open it"; the balloon's
  // own links are numbered from 2. Tests that pass another text shift those numbers.
  static balloon_params params(std::u16string text = u"The port [[[hCOM3]]] is free again; [[[hopen it]]].") {
    balloon_params p;
    p.title = u"Port available";
    p.text = std::move(text);
    p.anchor = {600, 400, 640, 420};
    p.has_anchor = true;
    return p;
  }

  // Replaces a balloon that is already up. Draining the messages lets the window finish showing
  // itself, or close again, before the pointer is read; the result is null if it closed.
  balloon_window* show_one(balloon_params p) {
    EXPECT_TRUE(show_balloon(show, owner, std::move(p), environment()));
    headless::run_until_idle();
    return current_balloon();
  }

  // The screen point in the middle of the first character of body link `index`.
  static POINT link_point(const balloon_window* b, int index) {
    const auto& body = b->body();
    FLOAT x = 0, y = 0;
    DWRITE_HIT_TEST_METRICS m{};
    // The layout reports the character's box in its own coordinates. Adding the body's origin
    // gives window units, the scale turns those into pixels, and the window's corner makes them
    // screen coordinates. An index of -1 for an absent link becomes a huge size_t, on which at()
    // throws.
    body.layout->HitTestTextPosition(body.links.at(std::size_t(index)).range.startPosition, FALSE, &x, &y,
                                     &m);
    RECT w{};
    GetWindowRect(b->hwnd, &w);
    const D2D1_POINT_2F o = b->body_origin();
    return {w.left + LONG((o.x + m.left + m.width / 2) * b->scale_x),
            w.top + LONG((o.y + m.top + m.height / 2) * b->scale_y)};
  }
  static POINT window_point(const balloon_window* b, float x, float y) {
    RECT w{};
    GetWindowRect(b->hwnd, &w);
    return {w.left + LONG(x * b->scale_x), w.top + LONG(y * b->scale_y)};
  }
  void click(POINT pt) {
    // The move is processed by itself first, so that the balloon has seen the pointer arrive
    // before the button goes down.
    headless::mouse_move(pt);
    headless::run_until_idle();
    headless::click(headless::button::left, pt);
    headless::run_until_idle();
  }
  void advance(int ms) {
    // Time passes in 20 ms steps with the messages drained after each, so timers and fade steps
    // run in order instead of being merged into one jump. Amounts are rounded up to a multiple of
    // 20: 50 would advance 60.
    for (int t = 0; t < ms; t += 20) {
      clock.advance(20);
      headless::run_until_idle();
    }
  }
};

TEST_F(Balloon, ShowFlagGatesShowingAndDoNotDisplayClearsIt) {
  *show = false;
  EXPECT_FALSE(show_balloon(show, owner, params(), environment()));
  EXPECT_EQ(current_balloon(), nullptr);
  *show = true;
  balloon_window* b = show_one(params());
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(IsWindowVisible(b->hwnd));
  // The click closes the balloon without a fade: no time is advanced before the next checks.
  click(link_point(b, b->dont_display_link()));
  EXPECT_FALSE(*show);
  EXPECT_EQ(current_balloon(), nullptr);
  EXPECT_FALSE(show_balloon(show, owner, params(), environment()));
}

// The balloon appends its own links to the body, continue before do-not-display, and answers -1
// for one it lacks. With the default text that gives 2 + 1 = 3 links, or 4 when another page
// follows. Link markup in the title adds none to the count.
TEST_F(Balloon, OwnLinksComeAfterTheTextsLinksAndTheTitleIsShownLiterally) {
  auto p = params();
  p.title = u"[[[hnot a link]]]";
  balloon_window* b = show_one(std::move(p));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->body().links.size(), 3u);
  EXPECT_EQ(b->continue_link(), -1);
  EXPECT_EQ(b->dont_display_link(), 2);

  auto chained = params();
  chained.next = std::make_unique<balloon_params>(params(u"Second page"));
  b = show_one(std::move(chained));
  EXPECT_EQ(b->body().links.size(), 4u);
  EXPECT_EQ(b->continue_link(), 2);
  EXPECT_EQ(b->dont_display_link(), 3);
  EXPECT_EQ(b->body().text.substr(b->body().links[3].range.startPosition, 6), u"Do not");

  // A text with a stray "]]]" and an unclosed command keeps the own links recognised.
  b = show_one(params(u"odd ]]] text [[[hlink]]] [[[b open"));
  // One link in the text, so the own link is number 1. Had the unclosed command swallowed the
  // appended markup, it would not be found there.
  EXPECT_EQ(b->dont_display_link(), 1);
}

TEST_F(Balloon, TitleWithMarkupHasNoLinkAndWideTitlesWiden) {
  balloon_window* b = show_one(params());
  ASSERT_NE(b, nullptr);
  const float narrow = b->geometry().content.right - b->geometry().content.left;
  EXPECT_NEAR(narrow, 430 - 3, 0.01);  // 430 wide plus the arrow, less the arrow and 3
  auto p = params();
  p.title = std::u16string(120, u'W');
  b = show_one(std::move(p));
  EXPECT_GT(b->geometry().content.right - b->geometry().content.left, narrow + 100);
}

// A handler's answer decides whether the balloon closes: link 0 gets false and it stays. Continue
// keeps the same window object but swaps in the next page's parameters whole, so neither the
// handler nor the 5 s timeout carries over from the first page.
TEST_F(Balloon, LinksCallTheHandlerAndContinueChains) {
  std::vector<int> clicked;
  auto p = params();
  p.on_link = [&](int i) {
    clicked.push_back(i);
    return i == 1;
  };
  p.timeout = 50'000'000;  // 5 s
  p.next = std::make_unique<balloon_params>(params(u"Page two has [[[hone link]]]."));
  p.next->title = u"Next";
  balloon_window* b = show_one(std::move(p));
  ASSERT_NE(b, nullptr);
  click(link_point(b, 0));
  EXPECT_EQ(clicked, std::vector<int>{0});
  EXPECT_EQ(current_balloon(), b);
  click(link_point(b, b->continue_link()));
  EXPECT_EQ(current_balloon(), b);
  EXPECT_EQ(b->params().title, u"Next");
  EXPECT_EQ(b->continue_link(), -1);
  EXPECT_FALSE(b->params().on_link);  // the following balloon's own handler (none)
  EXPECT_FALSE(b->params().timeout.has_value());
  // The second page has a single text link, number 0, and no continue link.
  EXPECT_EQ(b->dont_display_link(), 1);
  EXPECT_TRUE(IsWindowVisible(b->hwnd));
}

TEST_F(Balloon, HandlerAnsweringTrueCloses) {
  auto p = params();
  p.on_link = [](int i) { return i == 1; };
  balloon_window* b = show_one(std::move(p));
  click(link_point(b, 1));
  EXPECT_EQ(current_balloon(), nullptr);
}

// The handler runs on the old balloon's call stack, so its window has to survive until the handler
// returns. It is therefore hidden at once, leaving one balloon visible, and destroyed when the
// messages are drained after the click.
TEST_F(Balloon, NewBalloonFromInsideALinkHandlerHidesTheOldOneAtOnceAndDestroysItLater) {
  HWND old_window = nullptr;
  bool old_visible_after_show = true, old_window_alive_in_handler = false;
  auto p = params();
  p.on_link = [&](int) {
    EXPECT_TRUE(show_balloon(show, owner, params(u"Replacement"), environment()));
    old_visible_after_show = IsWindowVisible(old_window) != FALSE;
    old_window_alive_in_handler = IsWindow(old_window) != FALSE;
    return true;  // closing the replaced balloon again is harmless
  };
  balloon_window* first = show_one(std::move(p));
  old_window = first->hwnd;
  click(link_point(first, 0));
  EXPECT_FALSE(old_visible_after_show);
  EXPECT_TRUE(old_window_alive_in_handler);
  EXPECT_FALSE(IsWindow(old_window));
  ASSERT_NE(current_balloon(), nullptr);
  EXPECT_EQ(current_balloon()->params().text, u"Replacement");
  EXPECT_TRUE(IsWindowVisible(current_balloon()->hwnd));
}

TEST_F(Balloon, EscFadesOverEightTenthsOfASecondThenCloses) {
  balloon_window* b = show_one(params());
  ASSERT_NE(b, nullptr);
  // The handle is kept apart because `b` may not be used once the window is gone; the loop
  // likewise checks IsWindow before reading the alpha through current_balloon().
  HWND w = b->hwnd;
  headless::key_press(VK_ESCAPE);
  headless::run_until_idle();
  EXPECT_TRUE(b->closing());
  std::vector<int> alphas;
  for (int t = 0; t < 1000 && IsWindow(w); t += 100) {
    advance(100);
    if (IsWindow(w)) alphas.push_back(current_balloon()->alpha());
  }
  EXPECT_FALSE(IsWindow(w));
  // Samples fall at 100, 200, 300 ms and so on, so alphas[3] is the one at 400 ms, half of the 0.8
  // s fade and about half of 255. At least six are needed for the indexing and for a meaningful
  // check that the alpha does not rise.
  ASSERT_GE(alphas.size(), 6u);
  EXPECT_GT(alphas[0], 200);        // slow start
  EXPECT_NEAR(alphas[3], 128, 30);  // half way at 0.4 s
  for (std::size_t i = 1; i < alphas.size(); ++i) EXPECT_LE(alphas[i], alphas[i - 1]);
  EXPECT_EQ(current_balloon(), nullptr);
}

// With a 1 s timeout the balloon is untouched at 0.9 s, fading at 1.1 s and partly transparent at
// 1.3 s. The pointer then cancels the fade and brings the alpha back to 255 at once. After it
// leaves, the timeout has to elapse again before a new fade starts.
TEST_F(Balloon, TimeoutFadesAndHoverDuringTheFadeRestoresUntilTheTimerRunsAgain) {
  auto p = params();
  p.timeout = 10'000'000;  // 1 s
  balloon_window* b = show_one(std::move(p));
  advance(900);
  EXPECT_FALSE(b->closing());
  advance(200);
  EXPECT_TRUE(b->closing());
  advance(200);
  EXPECT_LT(b->alpha(), 255);
  const POINT inside = window_point(b, b->geometry().content.left + 20, b->geometry().content.bottom - 10);
  headless::mouse_move(inside);
  headless::run_until_idle();
  EXPECT_FALSE(b->closing());
  EXPECT_EQ(b->alpha(), 255);
  advance(3000);  // the timer is stopped while the pointer is inside
  EXPECT_EQ(current_balloon(), b);
  headless::mouse_move({50, 50});
  headless::run_until_idle();
  advance(1100);
  EXPECT_TRUE(b->closing());
  advance(1000);
  EXPECT_EQ(current_balloon(), nullptr);
}

// Timeouts are in 100-ns units. Zero and negative values must not close the balloon at once, and
// INT64_MAX, about 9.2e14 ms, must not wrap to a short time when it is fitted to a timer. Three
// seconds without a fade tells these apart.
TEST_F(Balloon, TimeoutsOutOfRangeAreClamped) {
  for (const std::int64_t timeout : {std::int64_t(-5), std::int64_t(0), std::int64_t(INT64_MAX)}) {
    auto p = params();
    p.timeout = timeout;
    balloon_window* b = show_one(std::move(p));
    advance(3000);
    EXPECT_EQ(current_balloon(), b) << timeout;
    EXPECT_FALSE(b->closing()) << timeout;
  }
}

TEST_F(Balloon, PressesOutsideFadeAndPressesInsideDoNot) {
  balloon_window* b = show_one(params());
  click(window_point(b, b->geometry().content.left + 20, b->geometry().content.bottom - 5));
  EXPECT_FALSE(b->closing());
  // A press on the owner's caption (non-client) is outside.
  headless::mouse_down(headless::button::left, {300, 105});
  headless::mouse_up(headless::button::left, {300, 105});
  headless::run_until_idle();
  EXPECT_TRUE(b->closing());
  advance(1000);
  EXPECT_EQ(current_balloon(), nullptr);
}

TEST_F(Balloon, CloseButtonAndDeactivationClose) {
  balloon_window* b = show_one(params());
  const auto& g = b->geometry();
  // The close button is the rightmost one, 3 in from the content's edge, so half a button width
  // further left is its middle. This closes at once, whereas the deactivation below starts a fade.
  click(window_point(b, g.content.right - 3 - 0.5f * b->button_size().width, g.content.top + 20));
  EXPECT_EQ(current_balloon(), nullptr);

  b = show_one(params());
  // Tells the owner that a different thread's application is being activated; the balloon reacts
  // although the message is not sent to its own window.
  PostMessageW(owner, WM_ACTIVATEAPP, FALSE, LPARAM(GetCurrentThreadId() + 1));
  headless::run_until_idle();
  EXPECT_TRUE(b->closing());
}

TEST_F(Balloon, HelpButtonAsksForTheTopicAndCloses) {
  std::vector<std::string> asked;
  services->register_service(
      vorn::help::online_help_service,
      [&](void* request, void*) {
        // The topic is copied into a string, so the check after the click does not depend on the
        // request still existing.
        asked.emplace_back(static_cast<const vorn::help::help_request*>(request)->topic);
        return false;
      },
      true);
  auto p = params();
  p.help_topic = "Port Settings";
  ASSERT_TRUE(show_balloon(show, owner, std::move(p), environment()));
  headless::run_until_idle();
  balloon_window* b = current_balloon();
  const auto& g = b->geometry();
  // The help button sits left of the close button at the content's top right.
  click(window_point(b, g.content.right - 3 - 1.5f * b->button_size().width, g.content.top + 20));
  EXPECT_EQ(asked, std::vector<std::string>{"Port Settings"});
  EXPECT_EQ(current_balloon(), nullptr);
}

// Each entry into a modal section must be matched by one exit, however the balloon ends, or the
// program would stay modal. The counters add up across the three cases.
TEST_F(Balloon, ModalSectionIsLeftOnceWhenTheWindowGoesOrCreationFails) {
  auto p = params();
  p.modal = true;
  show_one(std::move(p));
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(left, 0);
  vorn::ui::close_current_balloon();
  headless::run_until_idle();
  EXPECT_EQ(left, 1);

  // A balloon with no room anywhere closes itself; its section goes with the window.
  p = params();
  p.modal = true;
  p.anchor = {0, 0, 1920, 1080};
  // Still true: the window was made, and it closes itself while the messages are drained because
  // the anchor leaves no room on any side.
  EXPECT_TRUE(show_balloon(show, owner, std::move(p), environment()));
  headless::run_until_idle();
  EXPECT_EQ(current_balloon(), nullptr);
  EXPECT_EQ(left, 2);

  // An owner that is no window: nothing is made and the section is left at once.
  p = params();
  p.modal = true;
  EXPECT_FALSE(
      show_balloon(show, reinterpret_cast<HWND>(std::uintptr_t(0xBAD0)), std::move(p), environment()));
  // The section was entered before the window could be created, so the failed call has to leave it
  // itself, with no messages run in between.
  EXPECT_EQ(entered, 3);
  EXPECT_EQ(left, 3);
}

// Writes 4 sides x 2 themes x 2 scales = 16 pictures for viewing. They are not compared with
// stored ones; the test checks the chosen side and that the drawing and writing succeed.
TEST_F(Balloon, SnapshotsOfEachSideThemeAndScale) {
  const struct {
    const char* name;
    std::uint32_t bits;
    RECT anchor;
  } sides[] = {
      {"right", 0, {500, 450, 540, 470}},
      {"below", 2, {700, 300, 740, 320}},
      {"left", 4, {1200, 450, 1240, 470}},
      {"above", 2 | 8, {700, 800, 740, 820}},
  };
  vorn::theme::details::color_table tables[2];
  vorn::theme::refresh_system_colors(&tables[0], vorn::theme::theme_mode_light);
  vorn::theme::refresh_system_colors(&tables[1], vorn::theme::theme_mode_dark);
  for (const bool dark : {false, true}) {
    for (const UINT dpi : {96u, 144u}) {
      // The monitor and appearance are set before the balloon is shown, so that it is laid out and
      // drawn for them from the start.
      headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, dpi}});
      tess::set_system_appearance({dark, false, 0x00D77800});
      for (const auto& s : sides) {
        auto p = params();
        p.title = u"Port available";
        p.text = u"The port [[[bCOM3]]] is free again. [[[hOpen it now]]] or keep the session closed.";
        p.placement = s.bits;
        p.anchor = s.anchor;
        p.next = std::make_unique<balloon_params>(params(u"More"));
        vorn::ui::balloon_environment e;
        e.colors = &tables[dark ? 1 : 0];
        ASSERT_TRUE(show_balloon(show, owner, std::move(p), std::move(e)));
        headless::run_until_idle();
        balloon_window* b = current_balloon();
        ASSERT_NE(b, nullptr);
        // The position in `sides` is the expected side number, so the rows must stay in the order
        // right, below, left, above.
        EXPECT_EQ(b->geometry().side, int(&s - sides)) << s.name;
        RECT area = b->geometry().window;
        // Covers balloon and anchor together with 20 pixels around them, so the picture shows
        // where the arrow points.
        area = {std::min(area.left, s.anchor.left) - 20, std::min(area.top, s.anchor.top) - 20,
                std::max(area.right, s.anchor.right) + 20, std::max(area.bottom, s.anchor.bottom) + 20};
        cairo_surface_t* shot = headless::compose_screen(area);
        ASSERT_NE(shot, nullptr);
        const std::string file =
            vorn::ui::testing::output_path(std::string("balloon_") + s.name + (dark ? "_dark_" : "_light_") +
                                           std::to_string(dpi * 100 / 96) + ".png");
        EXPECT_EQ(cairo_surface_write_to_png(shot, file.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(shot);
      }
    }
  }
}

}  // namespace
