/*
 * Drives push buttons, check boxes and radio buttons with synthetic mouse and keyboard input or
 * direct messages, then checks their state and the WM_COMMAND codes their parent received.
 * make_control creates the parent on first use, and codes_of filters the shared log by control id.
 * Tests that inject input run the loop until idle before they check; those that use SendMessageW
 * can check at once, because it returns after the control has handled the message.
 */
#include "platform/controls/button.hpp"

#include "controls_fixture.hpp"

using namespace controls_test;

using button_test = fixture;

TEST_F(button_test, clicks_change_state_and_notify) {
  struct row {
    DWORD style;
    int clicks;
    WPARAM check;
  };
  // The automatic styles change their own state, while BS_CHECKBOX leaves that to the parent and
  // stays unchecked. BS_AUTO3STATE steps through unchecked, checked and indeterminate, so two
  // clicks end at indeterminate and three are back at unchecked.
  const row rows[] = {
      {BS_PUSHBUTTON, 1, BST_UNCHECKED},     {BS_AUTOCHECKBOX, 1, BST_CHECKED},
      {BS_AUTOCHECKBOX, 2, BST_UNCHECKED},   {BS_CHECKBOX, 1, BST_UNCHECKED},
      {BS_AUTO3STATE, 2, BST_INDETERMINATE}, {BS_AUTO3STATE, 3, BST_UNCHECKED},
      {BS_AUTORADIOBUTTON, 2, BST_CHECKED},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.style);
    // The rows share id 7, so codes left from the row before would be counted again.
    log().clear();
    HWND b = make_control(u"Button", u"B", r.style | WS_TABSTOP, RECT{10, 10, 110, 40}, 7);
    for (int i = 0; i < r.clicks; ++i) tess::headless::click(tess::headless::button::left, centre(b));
    tess::headless::run_until_idle();
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(r.check));
    // One BN_CLICKED is expected for each click, also where the click changes no state.
    EXPECT_EQ(codes_of(7),
              std::vector<notification>(static_cast<std::size_t>(r.clicks), notification{7, BN_CLICKED}));
    DestroyWindow(b);
  }
}

TEST_F(button_test, press_released_outside_does_not_click) {
  HWND b = make_control(u"Button", u"B", BS_AUTOCHECKBOX, RECT{10, 10, 110, 40}, 7);
  tess::headless::mouse_down(tess::headless::button::left, centre(b));
  // The point is in client coordinates of a button 100 by 30 pixels, so the release falls outside
  // it and must cancel the click.
  tess::headless::mouse_move(screen_point(b, 300, 300));
  tess::headless::mouse_up(tess::headless::button::left, screen_point(b, 300, 300));
  tess::headless::run_until_idle();
  EXPECT_TRUE(codes_of(7).empty());
  EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), 0);
}

TEST_F(button_test, space_clicks_the_focused_button) {
  HWND b = make_control(u"Button", u"B", BS_PUSHBUTTON, RECT{10, 10, 110, 40}, 7);
  SetFocus(b);
  tess::headless::key_press(VK_SPACE);
  tess::headless::run_until_idle();
  EXPECT_EQ(codes_of(7), (std::vector<notification>{{7, BN_CLICKED}}));
}

TEST_F(button_test, auto_radio_unchecks_its_group_only) {
  // WS_GROUP starts a group: A and B form one, C begins the next. Clicking B must therefore clear
  // A but leave C checked.
  HWND a = make_control(u"Button", u"A", BS_AUTORADIOBUTTON | WS_GROUP, RECT{10, 10, 110, 30}, 1);
  HWND b = make_control(u"Button", u"B", BS_AUTORADIOBUTTON, RECT{10, 40, 110, 60}, 2);
  HWND c = make_control(u"Button", u"C", BS_AUTORADIOBUTTON | WS_GROUP, RECT{10, 70, 110, 90}, 3);
  SendMessageW(c, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(a, BM_CLICK, 0, 0);
  SendMessageW(b, BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(parent, 1), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(parent, 2), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(parent, 3), BST_CHECKED);
  EXPECT_TRUE(CheckRadioButton(parent, 1, 2, 1));
  EXPECT_EQ(IsDlgButtonChecked(parent, 1), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(parent, 2), BST_UNCHECKED);
  // Id 5 lies outside the range 1 to 2, so the call is refused.
  EXPECT_FALSE(CheckRadioButton(parent, 1, 2, 5));
  EXPECT_TRUE(CheckDlgButton(parent, 3, BST_UNCHECKED));
  EXPECT_EQ(IsDlgButtonChecked(parent, 3), BST_UNCHECKED);
}

TEST_F(button_test, dialog_codes_styles_and_margins) {
  HWND push = make_control(u"Button", u"P", BS_PUSHBUTTON, RECT{0, 0, 50, 20}, 1);
  EXPECT_EQ(SendMessageW(push, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
  SendMessageW(push, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_EQ(SendMessageW(push, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
  HWND group = make_control(u"Button", u"G", BS_GROUPBOX, RECT{0, 30, 50, 60}, 2);
  EXPECT_EQ(SendMessageW(group, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  RECT margin{};
  EXPECT_TRUE(SendMessageW(push, BCM_GETTEXTMARGIN, 0, reinterpret_cast<LPARAM>(&margin)));
  EXPECT_GT(margin.left, 0);
  // Without a rectangle to write to, the query has to fail.
  EXPECT_FALSE(SendMessageW(push, BCM_GETTEXTMARGIN, 0, 0));
  EXPECT_EQ(SendMessageW(push, WM_GETFONT, 0, 0), 0);
}

TEST_F(button_test, parent_may_destroy_the_button_in_bn_clicked) {
  HWND b = make_control(u"Button", u"B", BS_AUTOCHECKBOX, RECT{10, 10, 110, 40}, 7);
  // The handler runs inside the button's own notification, so the button must cope with its window
  // being gone when the call returns.
  on_notify() = [](HWND control, WORD code) {
    if (code == BN_CLICKED) DestroyWindow(control);
  };
  tess::headless::click(tess::headless::button::left, centre(b));
  tess::headless::run_until_idle();
  EXPECT_FALSE(IsWindow(b));
  EXPECT_EQ(codes_of(7), (std::vector<notification>{{7, BN_CLICKED}}));
}
