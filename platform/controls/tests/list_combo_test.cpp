/*
 * Drives list boxes and combo boxes with window messages and simulated keys, typing and clicks,
 * then checks their state and the notifications that reached the parent. The helpers create a
 * filled control with a fixed id, 9 for the list and 4 for the combo, and the checks pick
 * notifications out of the shared log by that id. The log keeps growing during a test, so it is
 * cleared before a step whose exact codes matter. Simulated input is followed by run_until_idle
 * before its outcome is read. A combo's popup list and edit are separate windows, reached through
 * GetComboBoxInfo.
 */
#include <cstdint>

#include "controls_fixture.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/listbox.hpp"
#include "platform/window/scrollbar.hpp"

using namespace controls_test;

namespace {

class list_test : public fixture {
 protected:
  // Without LBS_SORT the items keep the order they are added in: delta 0, Alpha 1, charlie 2,
  // bravo 3, alpine 4. The tests rely on these indexes, and on the shared prefixes and mixed case
  // for searching.
  HWND make_list(DWORD style) {
    HWND l = make_control(u"ListBox", u"", style | WS_BORDER, RECT{10, 10, 160, 110}, 9);
    for (const char16_t* s : {u"delta", u"Alpha", u"charlie", u"bravo", u"alpine"})
      SendMessageW(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    return l;
  }
  // The items take indexes 0 to 3 in this order. Their common start "tty" means that typing has to
  // reach a later letter to tell them apart.
  HWND make_combo(DWORD style) {
    HWND c = make_control(u"ComboBox", u"", style | WS_VSCROLL, RECT{10, 10, 160, 150}, 4);
    for (const char16_t* s : {u"ttyS0", u"ttyS1", u"ttyUSB0", u"ttyACM0"})
      SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    return c;
  }
  // Reads one item's text from a list or a combo, depending on the pair of messages passed in. A
  // negative length becomes "<err>", so a failed read cannot pass for an empty item.
  static std::u16string item(HWND h, UINT len_msg, UINT text_msg, int i) {
    LRESULT n = SendMessageW(h, len_msg, static_cast<WPARAM>(i), 0);
    if (n < 0) return u"<err>";
    // The reported length leaves out the terminating NUL that the control also writes. "bravo"
    // reports 5, needs 6 characters here and is cut back to 5 below.
    std::u16string s(static_cast<std::size_t>(n) + 1, u'\0');
    SendMessageW(h, text_msg, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<std::size_t>(n));
    return s;
  }
};

}  // namespace

// Sorting ignores case, which puts "Alpha" before "alpine"; by code unit the order would be the
// same, so the searches with other capitals carry that check.
TEST_F(list_test, sorted_insert_find_and_item_data) {
  HWND l = make_list(LBS_SORT | LBS_NOTIFY);
  std::vector<std::u16string> items;
  for (int i = 0; i < 5; ++i) items.push_back(item(l, LB_GETTEXTLEN, LB_GETTEXT, i));
  EXPECT_EQ(items, (std::vector<std::u16string>{u"Alpha", u"alpine", u"bravo", u"charlie", u"delta"}));
  struct row {
    UINT msg;
    int start;
    const char16_t* text;
    LRESULT expected;
  };
  // A search begins at the item after start and wraps round to the top. "alp" from 0 first tries
  // item 1 and finds alpine; from 1 it tries 2, 3 and 4, then wraps to Alpha at 0. A start of -1
  // or one past the end, such as 99, searches from the top. The exact search refuses a mere
  // prefix.
  const row rows[] = {
      {LB_FINDSTRINGEXACT, -1, u"ALPHA", 0},
      {LB_FINDSTRINGEXACT, 0, u"alpha", 0},  // wraps back to itself
      {LB_FINDSTRINGEXACT, -1, u"alp", LB_ERR},
      {LB_FINDSTRING, -1, u"alp", 0},
      {LB_FINDSTRING, 0, u"ALP", 1},
      {LB_FINDSTRING, 1, u"alp", 0},
      {LB_FINDSTRING, 99, u"d", 4},
      {LB_FINDSTRINGEXACT, -1, u"zulu", LB_ERR},
  };
  for (const auto& r : rows)
    EXPECT_EQ(SendMessageW(l, r.msg, static_cast<WPARAM>(r.start), reinterpret_cast<LPARAM>(r.text)),
              r.expected)
        << static_cast<const void*>(r.text);
  // Item data must travel with its item. The value set on bravo at 2 is found at 3 once a string
  // goes in above it.
  EXPECT_EQ(SendMessageW(l, LB_SETITEMDATA, 2, 42), TRUE);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, 2, 0), 42);
  // LB_INSERTSTRING takes the given position even in a sorted list, so "zz" lands at 1 and not at
  // the end.
  EXPECT_EQ(SendMessageW(l, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"zz")), 1);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, 3, 0), 42);
  // Deleting returns the number of items left, here 6 - 1 = 5.
  EXPECT_EQ(SendMessageW(l, LB_DELETESTRING, 1, 0), 5);
  EXPECT_EQ(SendMessageW(l, LB_GETCOUNT, 0, 0), 5);
}

TEST_F(list_test, bad_indexes_are_errors) {
  HWND l = make_list(0);
  HWND c = make_combo(CBS_DROPDOWNLIST);
  char16_t buffer[32];
  // 5 is one past the list's last index and two past the combo's. The others are negative or huge
  // when read as an int, so a check against the upper bound alone would let some through.
  for (WPARAM bad : {WPARAM(5), WPARAM(-1), WPARAM(-2), WPARAM(0x7FFFFFFF), ~WPARAM(0)}) {
    EXPECT_EQ(SendMessageW(l, LB_GETTEXT, bad, reinterpret_cast<LPARAM>(buffer)), LB_ERR);
    EXPECT_EQ(SendMessageW(l, LB_GETTEXTLEN, bad, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, bad, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(l, LB_SETITEMDATA, bad, 1), LB_ERR);
    EXPECT_EQ(SendMessageW(l, LB_DELETESTRING, bad, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(c, CB_GETLBTEXT, bad, reinterpret_cast<LPARAM>(buffer)), CB_ERR);
    EXPECT_EQ(SendMessageW(c, CB_GETLBTEXTLEN, bad, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(c, CB_GETITEMDATA, bad, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(c, CB_DELETESTRING, bad, 0), CB_ERR);
    // For -1 this message clears the selection and still returns CB_ERR, so the same expectation
    // fits that value too.
    EXPECT_EQ(SendMessageW(c, CB_SETCURSEL, bad, 0), CB_ERR);
  }
  // A valid index with a null buffer is an error as well, not a write through null.
  EXPECT_EQ(SendMessageW(l, LB_GETTEXT, 0, 0), LB_ERR);
  // Inserting may append at the count, 5, but not leave a gap beyond it.
  EXPECT_EQ(SendMessageW(l, LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"x")), LB_ERR);
  EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_FINDSTRING, 0, 0), LB_ERR);
  EXPECT_FALSE(GetComboBoxInfo(l, nullptr));
  COMBOBOXINFO info;
  EXPECT_FALSE(GetComboBoxInfo(l, &info));  // not a combo box
}

// The log is cleared after SetFocus so that the count at the end covers just the selection changes
// made by input.
TEST_F(list_test, keys_mouse_and_typing_select_with_notifications) {
  HWND l = make_list(LBS_NOTIFY);
  SetFocus(l);
  log().clear();
  tess::headless::key_press(VK_DOWN);
  tess::headless::key_press(VK_END);
  tess::headless::run_until_idle();
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 4);
  // The letters build one prefix: "c" selects charlie and "h" narrows the search to "ch", which
  // leaves the selection where it is and sends no further notification.
  tess::headless::type_text(u"ch");
  tess::headless::run_until_idle();
  EXPECT_EQ(item(l, LB_GETTEXTLEN, LB_GETTEXT, static_cast<int>(SendMessageW(l, LB_GETCURSEL, 0, 0))),
            u"charlie");
  // Lets the typed prefix expire. Otherwise "a" would extend it to "cha", which still matches
  // charlie. As a fresh search from charlie at 2 it passes bravo and reaches alpine at 4, before
  // Alpha.
  clock.advance(2000);
  tess::headless::type_text(u"a");
  tess::headless::run_until_idle();
  EXPECT_EQ(item(l, LB_GETTEXTLEN, LB_GETTEXT, static_cast<int>(SendMessageW(l, LB_GETCURSEL, 0, 0))),
            u"alpine");
  RECT r;
  SendMessageW(l, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
  tess::headless::click(tess::headless::button::left, screen_point(l, 5, (r.top + r.bottom) / 2));
  tess::headless::run_until_idle();
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 1);
  auto changes = std::count(log().begin(), log().end(), notification{9, LBN_SELCHANGE});
  // Down, End, "c", "a" and the click each change the selection once; "h" does not.
  EXPECT_EQ(changes, 5);
  // Programs' selections do not notify.
  log().clear();
  SendMessageW(l, LB_SETCURSEL, 3, 0);
  EXPECT_TRUE(codes_of(9).empty());
}

TEST_F(list_test, drop_down_list_by_mouse_and_keys) {
  HWND c = make_combo(CBS_DROPDOWNLIST);
  SetFocus(c);
  tess::headless::run_until_idle();
  log().clear();
  COMBOBOXINFO info;
  ASSERT_TRUE(GetComboBoxInfo(c, &info));
  // This style has no edit, so the combo reports itself as the item window.
  EXPECT_EQ(info.hwndItem, c);
  tess::headless::click(tess::headless::button::left, centre(c));
  tess::headless::run_until_idle();
  ASSERT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_TRUE(IsWindowVisible(info.hwndList));
  EXPECT_EQ(GetFocus(), c);  // the popup list never takes the focus
  RECT r;
  SendMessageW(info.hwndList, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
  tess::headless::click(tess::headless::button::left, screen_point(info.hwndList, 5, (r.top + r.bottom) / 2));
  tess::headless::run_until_idle();
  EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(text_of(c), item(c, CB_GETLBTEXTLEN, CB_GETLBTEXT, 2));
  // The order is part of the contract: the change is reported before the choice is confirmed, and
  // the list closes last.
  EXPECT_EQ(codes_of(4), (std::vector<notification>{
                             {4, CBN_DROPDOWN}, {4, CBN_SELCHANGE}, {4, CBN_SELENDOK}, {4, CBN_CLOSEUP}}));
  // A press outside the dropped list closes it without a choice.
  log().clear();
  SendMessageW(c, CB_SHOWDROPDOWN, TRUE, 0);
  tess::headless::click(tess::headless::button::left, screen_point(parent, 350, 250));
  tess::headless::run_until_idle();
  EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(codes_of(4),
            (std::vector<notification>{{4, CBN_DROPDOWN}, {4, CBN_SELENDCANCEL}, {4, CBN_CLOSEUP}}));
  // Keys on the closed box change the selection.
  log().clear();
  // Home first leaves ttyUSB0, chosen by the click above, so that typing has to bring it back
  // through a real change. Just the last code is checked, since the letters before "U" may move
  // the selection too.
  tess::headless::key_press(VK_HOME);
  tess::headless::type_text(u"ttyU");
  tess::headless::run_until_idle();
  EXPECT_EQ(text_of(c), u"ttyUSB0");
  EXPECT_EQ(codes_of(4).back(), (notification{4, CBN_SELCHANGE}));
  // Returns the width now in force, which may exceed the 150 of the control itself.
  EXPECT_EQ(SendMessageW(c, CB_SETDROPPEDWIDTH, 300, 0), 300);
  EXPECT_EQ(SendMessageW(c, CB_GETDROPPEDWIDTH, 0, 0), 300);
  EXPECT_EQ(SendMessageW(c, CB_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(u"Pick a port")), 1);
}

TEST_F(list_test, drop_down_with_edit) {
  HWND c = make_combo(CBS_DROPDOWN);
  COMBOBOXINFO info;
  ASSERT_TRUE(GetComboBoxInfo(c, &info));
  ASSERT_NE(info.hwndItem, c);
  // Focus given to the combo is passed on to its edit, which is where the typing goes.
  SetFocus(c);
  EXPECT_EQ(GetFocus(), info.hwndItem);
  tess::headless::type_text(u"COM");
  tess::headless::run_until_idle();
  EXPECT_EQ(text_of(c), u"COM");
  // One notification for each typed character.
  EXPECT_EQ(std::count(log().begin(), log().end(), notification{4, CBN_EDITCHANGE}), 3);
  log().clear();
  // F4 opens the list, Down moves to the first item because "COM" matches none, and Return accepts
  // it. The edit's text then changes through the list, which must not be reported as
  // CBN_EDITCHANGE.
  tess::headless::key_press(VK_F4);
  tess::headless::key_press(VK_DOWN);
  tess::headless::key_press(VK_RETURN);
  tess::headless::run_until_idle();
  EXPECT_EQ(text_of(c), u"ttyS0");
  EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(std::count(log().begin(), log().end(), notification{4, CBN_EDITCHANGE}), 0);
  // Text set on the combo is forwarded to the edit, and need not be one of the items.
  SetWindowTextW(c, u"ttyS9");
  EXPECT_EQ(text_of(info.hwndItem), u"ttyS9");
  EXPECT_EQ(SendMessageW(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"TTYS1")),
            1);
}

// The handler destroys the combo while the combo is still inside its own key handling, so after
// notifying the parent the control must not touch its window or state again. The popup has to go
// with it.
TEST_F(list_test, parent_may_destroy_the_combo_in_selchange) {
  HWND c = make_combo(CBS_DROPDOWNLIST);
  COMBOBOXINFO info;
  // Fetched now because the list's handle cannot be asked for once the combo is gone.
  ASSERT_TRUE(GetComboBoxInfo(c, &info));
  on_notify() = [](HWND control, WORD code) {
    if (code == CBN_SELCHANGE) DestroyWindow(control);
  };
  SetFocus(c);
  tess::headless::key_press(VK_DOWN);
  tess::headless::run_until_idle();
  EXPECT_FALSE(IsWindow(c));
  EXPECT_FALSE(IsWindow(info.hwndList));
  EXPECT_EQ(std::count(log().begin(), log().end(), notification{4, CBN_SELCHANGE}), 1);
}

// WS_VSCROLL in the creation style is a permission, not a state: the style bit comes and goes with
// the need to scroll.
TEST_F(list_test, list_scroll_bar_follows_the_items) {
  HWND l =
      make_control(u"ListBox", u"", WS_VSCROLL | WS_BORDER | LBS_NOINTEGRALHEIGHT, RECT{10, 10, 160, 70}, 9);
  EXPECT_FALSE(GetWindowLongPtrW(l, GWL_STYLE) & WS_VSCROLL);  // nothing to scroll yet
  for (int i = 0; i < 30; ++i) SendMessageW(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"item"));
  EXPECT_TRUE(GetWindowLongPtrW(l, GWL_STYLE) & WS_VSCROLL);
  SendMessageW(l, WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_GT(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 0);
  EXPECT_EQ(GetScrollPos(l, SB_VERT), SendMessageW(l, LB_GETTOPINDEX, 0, 0));
  SendMessageW(l, WM_VSCROLL, SB_BOTTOM, 0);
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  GetScrollInfo(l, SB_VERT, &si);
  // The last position is the one that shows a full final page. With a maximum of 29 and a page of
  // 4 it would be 29 - 4 + 1 = 26.
  EXPECT_EQ(si.nPos, si.nMax - static_cast<int>(si.nPage) + 1);
  SendMessageW(l, LB_RESETCONTENT, 0, 0);
  EXPECT_FALSE(GetWindowLongPtrW(l, GWL_STYLE) & WS_VSCROLL);
}

TEST_F(list_test, dropped_list_snapshot) {
  HWND c = make_combo(CBS_DROPDOWNLIST);
  SendMessageW(c, CB_SETCURSEL, 1, 0);
  SetFocus(c);
  SendMessageW(c, CB_SHOWDROPDOWN, TRUE, 0);
  tess::headless::run_until_idle();
  COMBOBOXINFO info;
  ASSERT_TRUE(GetComboBoxInfo(c, &info));
  // A part of the screen, in screen coordinates, so pixel positions in the surface are offset by
  // its left and top.
  RECT area{100, 100, 300, 300};
  cairo_surface_t* screen = tess::headless::compose_screen(area);
  ASSERT_NE(screen, nullptr);
  const std::string path = std::string(TESS_TEST_OUTPUT_DIR) + "/controls_combo_dropped.png";
  EXPECT_EQ(cairo_surface_write_to_png(screen, path.c_str()), CAIRO_STATUS_SUCCESS);
  // The popup shows above the parent: its selected row is in the selection colour.
  RECT row;
  SendMessageW(info.hwndList, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
  POINT p = screen_point(info.hwndList, row.right - 3, (row.top + row.bottom) / 2);
  // Cairo requires a flush before the pixels are read directly.
  cairo_surface_flush(screen);
  // The stride counts bytes, so the row is found on the byte pointer before the cast to 32-bit
  // pixels picks the column.
  auto* line =
      cairo_image_surface_get_data(screen) + (p.y - area.top) * cairo_image_surface_get_stride(screen);
  std::uint32_t argb = reinterpret_cast<const std::uint32_t*>(line)[p.x - area.left];
  // The mask drops the alpha byte and compares the colour alone.
  EXPECT_EQ(argb & 0xFFFFFF, 0x0078D7u);
  cairo_surface_destroy(screen);
  // The popup takes the dark look of the window it belongs to.
  EXPECT_FALSE(tess::window_dark(info.hwndList));
  // Set after the popup exists, so the look must be found through its owner and not copied at
  // creation.
  tess::set_window_dark(parent, true);
  EXPECT_TRUE(tess::window_dark(info.hwndList));
}

TEST_F(list_test, combo_focus_notifications_for_both_styles) {
  for (DWORD style : {CBS_DROPDOWNLIST, CBS_DROPDOWN}) {
    SCOPED_TRACE(style);
    log().clear();
    HWND c = make_combo(style);
    HWND other = make_control(u"Button", u"x", 0, RECT{200, 10, 250, 30}, 8);
    SetFocus(c);
    SendMessageW(c, CB_SHOWDROPDOWN, TRUE, 0);
    SetFocus(other);  // losing the focus closes the list
    EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
    // The list is cancelled and closed before the loss of focus is reported. With CBS_DROPDOWN the
    // focus moves on to the inner edit, which must not show up as an extra pair of focus codes.
    EXPECT_EQ(codes_of(4), (std::vector<notification>{{4, CBN_SETFOCUS},
                                                      {4, CBN_DROPDOWN},
                                                      {4, CBN_SELENDCANCEL},
                                                      {4, CBN_CLOSEUP},
                                                      {4, CBN_KILLFOCUS}}));
    // Both windows go before the next style is tried, as the next round reuses their ids and
    // places.
    DestroyWindow(c);
    DestroyWindow(other);
  }
}

TEST_F(list_test, dropped_list_scrolls_without_closing) {
  HWND c = make_control(u"ComboBox", u"", CBS_DROPDOWNLIST | WS_VSCROLL, RECT{10, 10, 160, 120}, 4);
  for (int i = 0; i < 30; ++i) SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"port"));
  SetFocus(c);
  SendMessageW(c, CB_SHOWDROPDOWN, TRUE, 0);
  COMBOBOXINFO info;
  ASSERT_TRUE(GetComboBoxInfo(c, &info));
  ASSERT_TRUE(GetWindowLongPtrW(info.hwndList, GWL_STYLE) & WS_VSCROLL);
  RECT wr;
  GetWindowRect(info.hwndList, &wr);
  // The bottom right corner of the popup, in screen coordinates, is the down arrow of its scroll
  // bar.
  POINT down_arrow{wr.right - 5, wr.bottom - 5};
  tess::headless::click(tess::headless::button::left, down_arrow);
  tess::headless::run_until_idle();
  EXPECT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageW(info.hwndList, LB_GETTOPINDEX, 0, 0), 1);
  // The popup must still hold the capture after its scroll bar was used, because that is how it
  // learns of the press outside that closes it.
  EXPECT_EQ(GetCapture(), info.hwndList);
  tess::headless::click(tess::headless::button::left, screen_point(parent, 350, 250));
  tess::headless::run_until_idle();
  EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
}
