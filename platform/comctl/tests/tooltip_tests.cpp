/*
 * Drives a tooltip control over a host window with simulated mouse input and a clock the test
 * advances by hand, then reads back visibility, geometry and message results. The fixture makes
 * the owner and the tooltip. A timing test creates its clock, registers a tool in the owner's
 * client coordinates, moves the pointer in screen coordinates and steps time up to a limit. Tools
 * have to be registered before the pointer enters them. The closing test calls the display text
 * function directly and needs no window.
 */
#include <string>

#include "platform/comctl/detail/tooltip_text.hpp"
#include "platform/comctl/tests/comctl_fixture.hpp"
#include "platform/comctl/tooltip.hpp"

namespace {

using comctl_test::Fixture;
namespace headless = tess::headless;

class Tooltip : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    // The owner comes first because make_tip passes it to CreateWindowExW as the tooltip's owner.
    owner = host({100, 100, 400, 300});
    tip = make_tip(TTS_NOPREFIX | TTS_ALWAYSTIP);
  }
  HWND make_tip(DWORD styles) {
    HWND t = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | styles, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, nullptr, nullptr);
    SetWindowPos(t, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    return t;
  }
  // TTF_SUBCLASS lets the tooltip watch the owner's mouse messages itself, so the tests relay
  // nothing. The caller leaves cbSize at the structure's initial value, and gets FALSE back when
  // the control refuses the tool.
  BOOL add_tool(HWND t, UINT_PTR id, RECT r, const char16_t* text, UINT flags = TTF_SUBCLASS) {
    TTTOOLINFOW ti;
    ti.uFlags = flags;
    ti.hwnd = owner;
    ti.uId = id;
    ti.rect = r;
    ti.lpszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(SendMessageW(t, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  }
  // The queued mouse messages are handled before this returns, so a check can follow at once.
  void move_to(POINT screen) {
    headless::mouse_move(screen);
    headless::run_until_idle();
  }
  // The clock has to advance before the queue runs, otherwise the timers that just fell due would
  // not be seen by the next check.
  void wait(headless::driven_clock& clock, std::uint64_t ms) {
    clock.advance(ms);
    headless::run_until_idle();
  }
  bool shown() const { return IsWindowVisible(tip) != FALSE; }
  RECT tip_rect() const {
    RECT r;
    GetWindowRect(tip, &r);
    return r;
  }

  HWND owner = nullptr;
  HWND tip = nullptr;
};

// Both limits are tried one millisecond early and then exactly: 499 + 1 = 500 ms to appear, and
// 4999 + 1 = 5000 ms, ten times 500, to go away again.
TEST_F(Tooltip, AppearsAfterTheDoubleClickTimeAndPopsAfterTenTimesThat) {
  headless::driven_clock clock;
  ASSERT_TRUE(add_tool(tip, 1, {10, 10, 110, 40}, u"Save the file"));
  move_to({150, 120});
  wait(clock, 499);
  EXPECT_FALSE(shown());
  wait(clock, 1);
  ASSERT_TRUE(shown());
  const RECT r = tip_rect();
  EXPECT_EQ(r.left, 150);
  EXPECT_GT(r.top, 120);  // below the cursor
  // A tip must not take the activation from the window the user works in.
  EXPECT_NE(GetActiveWindow(), tip);
  EXPECT_EQ(GetWindowLongPtrW(tip, GWL_EXSTYLE) & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE),
            WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);
  wait(clock, 4999);
  EXPECT_TRUE(shown());
  wait(clock, 1);
  EXPECT_FALSE(shown());
  // Moving inside the same tool does not bring it back; another tool does.
  move_to({160, 125});
  // 2000 ms is four times the first delay, so a restarted timer would have shown the tip by now.
  wait(clock, 2000);
  EXPECT_FALSE(shown());
}

TEST_F(Tooltip, LeavingTheToolOrClickingHidesIt) {
  headless::driven_clock clock;
  ASSERT_TRUE(add_tool(tip, 1, {10, 10, 110, 40}, u"Save"));
  move_to({150, 120});
  wait(clock, 500);
  ASSERT_TRUE(shown());
  move_to({150, 250});  // still over the window, off the tool
  EXPECT_FALSE(shown());
  // Twice the delay passes to prove that no timer was left running when the tip was hidden.
  wait(clock, 1000);
  EXPECT_FALSE(shown());

  move_to({150, 120});
  wait(clock, 500);
  ASSERT_TRUE(shown());
  headless::click(headless::button::left, {150, 120});
  headless::run_until_idle();
  EXPECT_FALSE(shown());
  wait(clock, 1000);
  EXPECT_FALSE(shown());

  // After a click the tip stays away while the pointer rests on the tool, so the pointer has to
  // leave and enter again to start a new delay.
  move_to({150, 250});
  move_to({150, 120});
  wait(clock, 500);
  ASSERT_TRUE(shown());
  // The owner ends at (400, 300), so it gets no mouse move for this point and the hiding depends
  // on the leave message.
  move_to({600, 600});  // off the window: the tool window's mouse leave
  EXPECT_FALSE(shown());
}

TEST_F(Tooltip, NextToolShowsAfterAFifthOfTheDelay) {
  headless::driven_clock clock;
  ASSERT_TRUE(add_tool(tip, 1, {10, 10, 110, 40}, u"First"));
  ASSERT_TRUE(add_tool(tip, 2, {120, 10, 220, 40}, u"Second"));
  move_to({150, 120});
  wait(clock, 500);
  ASSERT_TRUE(shown());
  // The pointer goes straight from one tool to the other while the tip is up, which selects the
  // short delay: 500 / 5 = 100 ms, tried at 99 and at 100.
  move_to({250, 120});
  EXPECT_FALSE(shown());
  wait(clock, 99);
  EXPECT_FALSE(shown());
  wait(clock, 1);
  EXPECT_TRUE(shown());
  EXPECT_EQ(tip_rect().left, 250);
}

TEST_F(Tooltip, InactiveOrWithoutAlwaysTipOverAnInactiveOwnerShowsNothing) {
  headless::driven_clock clock;
  ASSERT_TRUE(add_tool(tip, 1, {10, 10, 110, 40}, u"Save"));
  SendMessageW(tip, TTM_ACTIVATE, FALSE, 0);
  move_to({150, 120});
  wait(clock, 600);
  EXPECT_FALSE(shown());
  SendMessageW(tip, TTM_ACTIVATE, TRUE, 0);

  // The same tool id is free here because ids are taken per tooltip, and both tooltips watch the
  // same owner.
  HWND plain = make_tip(TTS_NOPREFIX);
  ASSERT_TRUE(add_tool(plain, 1, {10, 10, 110, 40}, u"Save"));
  HWND other = host({500, 500, 600, 600});  // takes the activation away from the owner
  ASSERT_EQ(GetActiveWindow(), other);
  // The pointer already rests on the tool, so it is moved off and back to make both tooltips see a
  // fresh entry.
  move_to({150, 250});
  move_to({150, 120});
  wait(clock, 600);
  EXPECT_TRUE(shown());  // TTS_ALWAYSTIP
  EXPECT_FALSE(IsWindowVisible(plain));
}

TEST_F(Tooltip, ToolsAreAddedCountedAndDeletedWithTheirSubclass) {
  EXPECT_TRUE(add_tool(tip, 1, {0, 0, 10, 10}, u"a"));
  EXPECT_TRUE(add_tool(tip, 2, {0, 0, 10, 10}, u"b"));
  EXPECT_FALSE(add_tool(tip, 2, {0, 0, 10, 10}, u"again"));  // the id is taken
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 2);
  // Bad requests from any sender are refused without reading past what they give.
  EXPECT_EQ(SendMessageW(tip, TTM_ADDTOOLW, 0, 0), FALSE);
  TTTOOLINFOW small;
  // Eight bytes cover just cbSize and uFlags, so hwnd lies beyond the size the sender claims.
  small.cbSize = 8;
  small.hwnd = owner;
  EXPECT_EQ(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&small)), FALSE);
  TTTOOLINFOW stale;
  stale.hwnd = reinterpret_cast<HWND>(0x1234);
  EXPECT_EQ(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&stale)), FALSE);
  // No result is checked here; the test needs the control to come through a null pointer.
  SendMessageW(tip, TTM_DELTOOLW, 0, 0);

  // Deleted from the last id to the first, as the toolkit does.
  for (UINT_PTR id = 2; id >= 1; --id) {
    // The id is unsigned, but the loop ends at 0, where id >= 1 fails before a further decrement
    // could wrap.
    TTTOOLINFOW ti;
    ti.hwnd = owner;
    ti.uId = id;
    SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
}

TEST_F(Tooltip, DestroyingTheTooltipLeavesTheToolWindowWorking) {
  ASSERT_TRUE(add_tool(tip, 1, {10, 10, 110, 40}, u"Save"));
  DestroyWindow(tip);
  // The log is emptied so that the count below covers this one move. Exactly one message means the
  // owner still gets its input, and gets it once, after the tooltip is gone.
  comctl_test::received().clear();
  move_to({150, 120});
  EXPECT_EQ(comctl_test::count_of(owner, WM_MOUSEMOVE), 1u);
}

TEST_F(Tooltip, WrapsAtTheMaximumWidthAndBreaksAtLineFeeds) {
  headless::driven_clock clock;
  const char16_t* text = u"A long description of the command that does not fit on one line";
  ASSERT_TRUE(add_tool(tip, 1, {10, 10, 110, 40}, text));
  move_to({150, 120});
  wait(clock, 500);
  ASSERT_TRUE(shown());
  const RECT one_line = tip_rect();
  // Leaving hides the tip, so the next entry lays it out again with the new width.
  move_to({150, 250});

  // The setter returns the previous width, and -1 stands for no maximum.
  EXPECT_EQ(SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 150), -1);
  EXPECT_EQ(SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0), 150);
  move_to({150, 120});
  wait(clock, 500);
  ASSERT_TRUE(shown());
  const RECT wrapped = tip_rect();
  EXPECT_LT(wrapped.right - wrapped.left, one_line.right - one_line.left);
  EXPECT_LE(wrapped.right - wrapped.left, 150 + 2 * 7);  // text width plus padding and border
  // One and a half line heights leave room for padding that does not grow with the text: a 20
  // pixel tip must become at least 30.
  EXPECT_GE(wrapped.bottom - wrapped.top, 3 * (one_line.bottom - one_line.top) / 2);
  move_to({150, 250});

  // Line feeds break lines only with a maximum width.
  TTTOOLINFOW ti;
  ti.hwnd = owner;
  ti.uId = 1;
  // The old tool has to go first, since adding an id that is taken fails.
  SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  ASSERT_TRUE(add_tool(tip, 1, {10, 10, 110, 40}, u"one\ntwo"));
  move_to({150, 120});
  wait(clock, 500);
  const LONG two_lines = tip_rect().bottom - tip_rect().top;
  move_to({150, 250});
  SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, -1);
  move_to({150, 120});
  wait(clock, 500);
  EXPECT_LT(tip_rect().bottom - tip_rect().top, two_lines);
}

TEST(TooltipText, PrefixesAndTabsAreStrippedUnlessNoPrefix) {
  struct row {
    std::u16string in, shown, shown_no_prefix;
  };
  // A single & is dropped, a pair becomes one &, and a tab cuts off the rest. In "&&&x" the first
  // two give & and the third marks x, so "&x" is left.
  const row rows[] = {
      {u"&Save", u"Save", u"&Save"},
      {u"Fish && Chips", u"Fish & Chips", u"Fish && Chips"},
      {u"Copy\tCtrl+C", u"Copy", u"Copy\tCtrl+C"},
      {u"trailing &", u"trailing ", u"trailing &"},
      {u"&&&x", u"&x", u"&&&x"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(tess::comctl::detail::tooltip_display_text(r.in, false), r.shown);
    EXPECT_EQ(tess::comctl::detail::tooltip_display_text(r.in, true), r.shown_no_prefix);
  }
}

}  // namespace
