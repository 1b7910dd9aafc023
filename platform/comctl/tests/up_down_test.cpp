/*
 * Drives an up-down control with messages, key presses and clicks, and checks its position, the
 * text of its buddy edit and what the parent window hears. SetUp creates the edit before the
 * up-down control, because auto-buddying picks the window that precedes it. The parent's message
 * handler records steps in deltas, scroll messages in scrolls and edit changes in changes, and
 * answers step requests with refuse. The tests send input, let the queue run idle, and then read
 * these records.
 */
#include "platform/comctl/up_down.hpp"

#include <string>
#include <vector>

#include "platform/comctl/tests/comctl_fixture.hpp"
#include "platform/controls/edit.hpp"
#include "platform/window/scrollbar.hpp"

namespace {

using comctl_test::Fixture;
namespace headless = tess::headless;

class UpDown : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    parent = host({0, 0, 200, 100});
    edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 80, 22, parent,
                           reinterpret_cast<HMENU>(1002), nullptr, nullptr);
    spin = CreateWindowExW(
        0, UPDOWN_CLASSW, nullptr,
        WS_CHILD | WS_VISIBLE | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 0, 16,
        10, parent, reinterpret_cast<HMENU>(1003), nullptr, nullptr);
    comctl_test::control_messages() = [this](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      // The request arrives before the position moves, and a nonzero answer vetoes the step, so
      // refuse = 1 freezes the control.
      if (msg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lp)->code == UDN_DELTAPOS) {
        const auto* nm = reinterpret_cast<const NMUPDOWN*>(lp);
        deltas.push_back(nm->iDelta);
        return refuse;
      }
      // The position travels in the high word; the cast to short keeps its sign, so 0xFFFF is
      // recorded as -1.
      if (msg == WM_VSCROLL)
        scrolls.push_back({LOWORD(wp), static_cast<short>(HIWORD(wp)), reinterpret_cast<HWND>(lp)});
      if (msg == WM_COMMAND && HIWORD(wp) == EN_CHANGE) ++changes;
      return 0;
    };
  }
  std::u16string buddy_text() {
    char16_t buffer[32]{};
    GetWindowTextW(edit, buffer, 32);
    return buffer;
  }
  int pos() { return static_cast<int>(SendMessageW(spin, UDM_GETPOS32, 0, 0)); }

  struct scroll {
    WORD code;
    int pos;
    HWND from;
  };
  HWND parent = nullptr, edit = nullptr, spin = nullptr;
  std::vector<int> deltas;
  std::vector<scroll> scrolls;
  int changes = 0;
  LRESULT refuse = 0;
};

TEST_F(UpDown, AutoBuddyIsTheEditBeforeItAndTheArrowsSitInsideItsRightEdge) {
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spin, UDM_GETBUDDY, 0, 0)), edit);
  RECT e, s;
  GetWindowRect(edit, &e);
  GetWindowRect(spin, &s);
  // The edit was created from x = 10 with width 80, so its right edge was 90. The control takes
  // over that edge and the edit shrinks until the two meet. The height of 22 also comes from the
  // edit, not from the 10 passed at creation.
  EXPECT_EQ(s.right, 90);
  EXPECT_EQ(e.right, s.left);
  EXPECT_EQ(s.bottom - s.top, 22);
  EXPECT_EQ(buddy_text(), u"0");
}

TEST_F(UpDown, RangeAndPositionClampAndWriteTheBuddy) {
  SendMessageW(spin, UDM_SETRANGE32, 1, 5000);
  EXPECT_EQ(SendMessageW(spin, UDM_SETPOS32, 0, 1234), 1);  // the old position, clamped to the range
  EXPECT_EQ(buddy_text(), u"1,234");
  SendMessageW(spin, UDM_SETPOS32, 0, 9999);
  EXPECT_EQ(pos(), 5000);
  SendMessageW(spin, UDM_SETPOS, 0, MAKELPARAM(7, 0));
  EXPECT_EQ(pos(), 7);
  int low = 0, high = 0;
  SendMessageW(spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 5000);
  // The position is read back from what the user typed; text that is no number is an error.
  SetWindowTextW(edit, u"42");
  EXPECT_EQ(pos(), 42);
  // Unreadable text leaves the last good position, 42, in place, and the failure is reported
  // separately: through the BOOL here and through the high word of UDM_GETPOS below.
  SetWindowTextW(edit, u"forty");
  BOOL error = FALSE;
  EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), 42);
  EXPECT_TRUE(error);
  EXPECT_NE(HIWORD(SendMessageW(spin, UDM_GETPOS, 0, 0)), 0);
}

TEST_F(UpDown, ArrowKeysInTheBuddyAndClicksStepWithNotifications) {
  SendMessageW(spin, UDM_SETRANGE32, 0, 3);
  SendMessageW(spin, UDM_SETPOS32, 0, 2);
  // Setting the position rewrites the buddy's text, so the count restarts here to cover only the
  // key presses.
  changes = 0;
  SetFocus(edit);
  headless::key_press(VK_UP);
  headless::run_until_idle();
  EXPECT_EQ(buddy_text(), u"3");
  headless::key_press(VK_UP);  // at the end: asked, but no change
  headless::run_until_idle();
  EXPECT_EQ(pos(), 3);
  // Both presses asked for +1, but the second was clamped at 3, so only the first produced a
  // scroll message.
  EXPECT_EQ(deltas, (std::vector<int>{1, 1}));
  ASSERT_EQ(scrolls.size(), 1u);
  EXPECT_EQ(scrolls[0].code, SB_THUMBPOSITION);
  EXPECT_EQ(scrolls[0].pos, 3);
  EXPECT_EQ(scrolls[0].from, spin);
  EXPECT_EQ(changes, 1);  // the buddy's EN_CHANGE

  RECT s;
  GetWindowRect(spin, &s);
  headless::click(headless::button::left, {s.left + 4, s.bottom - 3});  // the down arrow
  headless::run_until_idle();
  EXPECT_EQ(pos(), 2);
  refuse = 1;  // the parent refuses the step
  headless::click(headless::button::left, {s.left + 4, s.bottom - 3});
  headless::run_until_idle();
  EXPECT_EQ(pos(), 2);
  // The refused click still reached the parent as a request for -1.
  EXPECT_EQ(deltas.back(), -1);
}

}  // namespace
