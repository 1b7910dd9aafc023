/*
 * Sends range, position, keyboard and mouse input to a trackbar and checks both the resulting
 * position and the scroll codes its parent receives. The fixture places the bar in a host window,
 * sets the range 0 to 10 and collects the codes in a list shared with the test bodies. Input is
 * queued, so the queue has to run before a position or a code is checked.
 */
#include "platform/comctl/trackbar.hpp"

#include <vector>

#include "platform/comctl/tests/comctl_fixture.hpp"

namespace {

using comctl_test::Fixture;
namespace headless = tess::headless;

class Trackbar : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    parent = host({0, 0, 240, 60});
    bar = CreateWindowExW(0, TRACKBAR_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS, 20, 10, 200, 32,
                          parent, reinterpret_cast<HMENU>(1012), nullptr, nullptr);
    SendMessageW(bar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
    // The handler keeps a pointer to the fixture, so it must not be called after the fixture is
    // gone.
    comctl_test::control_messages() = [this](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      if (msg == WM_HSCROLL) {
        EXPECT_EQ(reinterpret_cast<HWND>(lp), bar);
        EXPECT_EQ(GetWindowLongW(reinterpret_cast<HWND>(lp), GWL_ID), 1012);
        // The low word of wParam carries the code.
        codes.push_back(LOWORD(wp));
      }
      return 0;
    };
  }
  int pos() { return static_cast<int>(SendMessageW(bar, TBM_GETPOS, 0, 0)); }
  POINT screen_of(POINT p) {
    ClientToScreen(bar, &p);
    return p;
  }

  HWND parent = nullptr, bar = nullptr;
  std::vector<WORD> codes;
};

TEST_F(Trackbar, RangeAndPositionAreClamped) {
  EXPECT_EQ(SendMessageW(bar, TBM_GETRANGEMIN, 0, 0), 0);
  EXPECT_EQ(SendMessageW(bar, TBM_GETRANGEMAX, 0, 0), 10);
  SendMessageW(bar, TBM_SETPOS, TRUE, 15);
  EXPECT_EQ(pos(), 10);
  // Narrowing the range moves a position that falls outside it: 10 becomes 8.
  SendMessageW(bar, TBM_SETRANGE, TRUE, MAKELPARAM(2, 8));
  EXPECT_EQ(pos(), 8);
  SendMessageW(bar, TBM_SETPOS, TRUE, -4);
  EXPECT_EQ(pos(), 2);
  EXPECT_TRUE(codes.empty());  // changes by code are not notified
}

TEST_F(Trackbar, KeysMoveByLineAndPageAndEndEachMove) {
  SendMessageW(bar, TBM_SETPAGESIZE, 0, 3);
  // Key presses go to the window with the focus.
  SetFocus(bar);
  struct step {
    int vk;
    int pos;
    WORD code;
  };
  // The steps build on each other, with a page of 3: 0, 1, 4, 10, 9, 6, 0. The last key finds the
  // position at the minimum, which stays 0 but is still notified.
  const step steps[] = {{VK_RIGHT, 1, TB_LINEDOWN}, {VK_NEXT, 4, TB_PAGEDOWN}, {VK_END, 10, TB_BOTTOM},
                        {VK_UP, 9, TB_LINEUP},      {VK_PRIOR, 6, TB_PAGEUP},  {VK_HOME, 0, TB_TOP},
                        {VK_LEFT, 0, TB_LINEUP}};
  for (const step& s : steps) {
    codes.clear();
    headless::key_press(s.vk);
    headless::run_until_idle();
    EXPECT_EQ(pos(), s.pos) << s.vk;
    EXPECT_EQ(codes, (std::vector<WORD>{s.code, TB_ENDTRACK})) << s.vk;
  }
}

TEST_F(Trackbar, DraggingTheThumbTracksAndAClickOnTheChannelPages) {
  RECT thumb, channel;
  SendMessageW(bar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  SendMessageW(bar, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  const int y = (thumb.top + thumb.bottom) / 2;
  // With the range 0 to 10, seven tenths of the channel stands for position 7.
  const int at7 = channel.left + (channel.right - channel.left) * 7 / 10;
  // The drag has to start on the thumb itself, because a press elsewhere on the channel pages
  // instead.
  headless::mouse_down(headless::button::left, screen_of({(thumb.left + thumb.right) / 2, y}));
  headless::mouse_move(screen_of({at7, y}));
  headless::mouse_up(headless::button::left, screen_of({at7, y}));
  headless::run_until_idle();
  EXPECT_EQ(pos(), 7);
  EXPECT_EQ(codes, (std::vector<WORD>{TB_THUMBTRACK, TB_THUMBPOSITION, TB_ENDTRACK}));

  codes.clear();
  // No page size was set, so the default applies: 10 / 5 = 2, and 7 - 2 = 5.
  headless::click(headless::button::left, screen_of({channel.left + 2, y}));  // left of the thumb
  headless::run_until_idle();
  EXPECT_EQ(pos(), 5);  // a page is a fifth of the range
  EXPECT_EQ(codes, (std::vector<WORD>{TB_PAGEUP, TB_ENDTRACK}));
}

}  // namespace
