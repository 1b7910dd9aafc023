// List boxes with several selected items, and owner-drawn list boxes and buttons.
#include <cstdint>
#include <vector>

#include "controls_fixture.hpp"
#include "platform/controls/button.hpp"
#include "platform/controls/listbox.hpp"
#include "platform/controls/owner_draw.hpp"
#include "platform/window/paint.hpp"

using namespace controls_test;

namespace {

// Covers lists with id 7 that hold five items at indexes 0 to 4. Clicks and keys go through the
// simulated input, and the selection is read back as a list of indexes.
class MultiList : public fixture {
 protected:
  HWND make_list(DWORD style) {
    HWND l = make_control(u"ListBox", u"", style | WS_BORDER | LBS_NOTIFY, RECT{10, 10, 160, 150}, 7);
    for (const char16_t* s : {u"zero", u"one", u"two", u"three", u"four"})
      SendMessageW(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    return l;
  }
  // Returns the selected indexes in ascending order. The buffer of 8 has room for the five items
  // and is cut to the count returned; an error gives an empty result, the same as no selection.
  std::vector<int> selected(HWND l) {
    std::vector<int> out(8, -1);
    auto n = SendMessageW(l, LB_GETSELITEMS, out.size(), reinterpret_cast<LPARAM>(out.data()));
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
  }
  POINT item_point(HWND l, int index) {
    RECT r;
    SendMessageW(l, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    return screen_point(l, 5, (r.top + r.bottom) / 2);
  }
  // Modifiers are pressed before the click and released after it, so that the list sees them held
  // for both the press and the release.
  void click(HWND l, int index, std::vector<int> modifiers = {}) {
    for (int vk : modifiers) tess::headless::key_down(vk);
    tess::headless::click(tess::headless::button::left, item_point(l, index));
    for (int vk : modifiers) tess::headless::key_up(vk);
    tess::headless::run_until_idle();
  }
};

}  // namespace

// Follows the anchor and the caret. A click on 1 sets both, and Shift with a click on 3 selects
// from the anchor, 1 to 3. Ctrl with a click on 2 takes that item out and moves both there.
TEST_F(MultiList, ExtendedSelectionByClickCtrlShiftAndKeys) {
  HWND l = make_list(LBS_EXTENDEDSEL);
  log().clear();
  click(l, 1);
  click(l, 3, {VK_SHIFT});
  EXPECT_EQ(selected(l), (std::vector<int>{1, 2, 3}));
  click(l, 2, {VK_CONTROL});
  EXPECT_EQ(selected(l), (std::vector<int>{1, 3}));
  EXPECT_EQ(SendMessageW(l, LB_GETSELCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageW(l, LB_GETCARETINDEX, 0, 0), 2);
  // The caret goes from 2 to 3, and the range 2 to 3 replaces the old selection, so item 1 is
  // dropped.
  tess::headless::key_press(VK_DOWN, {VK_SHIFT});  // from the anchor (the Ctrl click) to the caret
  tess::headless::run_until_idle();
  EXPECT_EQ(selected(l), (std::vector<int>{2, 3}));
  tess::headless::key_press(VK_HOME);
  tess::headless::run_until_idle();
  EXPECT_EQ(selected(l), std::vector<int>{0});
  // One for each of the three clicks and the two keys, however many items a step changes.
  EXPECT_EQ(std::count(log().begin(), log().end(), notification{7, LBN_SELCHANGE}), 5);

  // By program: no notifications.
  log().clear();
  // An index of -1 addresses the whole list.
  EXPECT_EQ(SendMessageW(l, LB_SETSEL, TRUE, -1), 0);
  EXPECT_EQ(selected(l).size(), 5u);
  // Both ends of the range are included: 1, 2 and 3 are cleared, which leaves 0 and 4.
  SendMessageW(l, LB_SELITEMRANGE, FALSE, MAKELPARAM(1, 3));
  EXPECT_EQ(selected(l), (std::vector<int>{0, 4}));
  EXPECT_EQ(SendMessageW(l, LB_GETSEL, 4, 0), 1);
  EXPECT_EQ(SendMessageW(l, LB_SETSEL, TRUE, 9), LB_ERR);
  EXPECT_TRUE(codes_of(7).empty());
}

// A plain click toggles its item and leaves the others alone: 1 on, 3 on, 1 off.
TEST_F(MultiList, MultipleSelectionTogglesAndSingleListsRefuseTheMessages) {
  HWND l = make_list(LBS_MULTIPLESEL);
  click(l, 1);
  click(l, 3);
  click(l, 1);
  EXPECT_EQ(selected(l), std::vector<int>{3});
  tess::headless::key_press(VK_UP);  // from the last click on 1: moves the caret only
  tess::headless::run_until_idle();
  EXPECT_EQ(selected(l), std::vector<int>{3});
  // Space toggles the item at the caret, which Up has moved from 1 to 0.
  tess::headless::key_press(VK_SPACE);
  tess::headless::run_until_idle();
  EXPECT_EQ(selected(l), (std::vector<int>{0, 3}));

  HWND single = make_control(u"ListBox", u"", WS_BORDER, RECT{200, 10, 300, 100}, 8);
  SendMessageW(single, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x"));
  // A single-selection list answers with an error even for a valid index.
  EXPECT_EQ(SendMessageW(single, LB_SETSEL, TRUE, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(single, LB_GETSELCOUNT, 0, 0), LB_ERR);
}

TEST_F(MultiList, OwnerDrawnListAndButtonAreMeasuredAndDrawnByTheParent) {
  std::vector<DRAWITEMSTRUCT> drawn;
  // Installed before the list is created, since a list with fixed-height items asks its parent for
  // the height while it is being created.
  on_owner_draw() = [&](UINT msg, LPARAM lp) -> LRESULT {
    if (msg == WM_MEASUREITEM) {
      reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = 20;
      return TRUE;
    }
    const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
    // Keeps a copy because the structure belongs to the sender of the message. Its device context
    // serves for this call alone; later checks read the plain values.
    drawn.push_back(*di);
    HBRUSH brush = CreateSolidBrush((di->itemState & ODS_SELECTED) ? RGB(255, 0, 0) : RGB(0, 0, 255));
    FillRect(di->hDC, &di->rcItem, brush);
    DeleteObject(brush);
    return TRUE;
  };
  HWND l = make_control(u"ListBox", u"", LBS_OWNERDRAWFIXED | WS_BORDER, RECT{10, 10, 160, 150}, 5);
  // Without LBS_HASSTRINGS the parameter is stored as the item's data and is not read as a string
  // pointer.
  for (LPARAM value : {LPARAM{100}, LPARAM{200}, LPARAM{300}}) SendMessageW(l, LB_ADDSTRING, 0, value);
  SendMessageW(l, LB_SETCURSEL, 1, 0);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMHEIGHT, 0, 0), 20);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, 2, 0), 300);  // no strings: the values are the items
  InvalidateRect(l, nullptr, TRUE);
  tess::headless::run_until_idle();
  ASSERT_GE(drawn.size(), 3u);
  // The last repaint draws items 0, 1 and 2 in order, so the second record from the end is item 1.
  // Earlier repaints may have added records before these.
  const DRAWITEMSTRUCT& second = drawn[drawn.size() - 2];
  EXPECT_EQ(second.CtlType, ODT_LISTBOX);
  EXPECT_EQ(second.CtlID, 5u);
  EXPECT_EQ(second.itemID, 1u);
  EXPECT_EQ(second.itemData, 200u);
  EXPECT_EQ(second.itemState & ODS_SELECTED, ODS_SELECTED);
  // Item 1 starts one measured height down: 1 * 20.
  EXPECT_EQ(second.rcItem.top, 20);
  EXPECT_GT(ink(l, RGB(0, 0, 255)), 100);  // the red of the selected item

  // This ends the use of the reference above, which points into the vector.
  drawn.clear();
  HWND b = make_control(u"Button", u"", BS_OWNERDRAW, RECT{200, 10, 280, 40}, 6);
  log().clear();
  tess::headless::mouse_down(tess::headless::button::left, centre(b));
  tess::headless::run_until_idle();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back().CtlType, ODT_BUTTON);
  // The press both pushes the button and gives it the focus, and the parent must see the two flags
  // in one drawing.
  EXPECT_EQ(drawn.back().itemState & (ODS_SELECTED | ODS_FOCUS), ODS_SELECTED | ODS_FOCUS);
  // Releasing inside the button redraws it unpushed and sends the click; the press alone sends
  // nothing.
  tess::headless::mouse_up(tess::headless::button::left, centre(b));
  tess::headless::run_until_idle();
  EXPECT_EQ(drawn.back().itemState & ODS_SELECTED, 0u);
  EXPECT_EQ(codes_of(6), (std::vector<notification>{notification{6, BN_CLICKED}}));
}
