/*
 * Tests the Edit control by typing, clicking and sending messages, then reading back its text,
 * selection, notifications and painted pixels. The small class below adds shortcuts to the shared
 * fixture: make creates a focused field with an empty log, keys and type inject input and let the
 * loop settle, and sel reads the selection. Single-line editing comes first, then the clipboard,
 * primary selection, multi-line layout, alignment, caret blinking and balloon tips. Time-dependent
 * tests advance a driven clock rather than wait.
 */
#include "platform/controls/edit.hpp"

#include <cairo.h>

#include "controls_fixture.hpp"
#include "platform/window/clipboard.hpp"
#include "platform/window/scrollbar.hpp"

using namespace controls_test;

namespace {

class edit_test : public fixture {
 protected:
  HWND make(DWORD style = ES_AUTOHSCROLL, const char16_t* text = u"") {
    HWND e = make_control(u"Edit", text, style | WS_BORDER, RECT{10, 10, 210, 34}, 5);
    SetFocus(e);
    tess::headless::run_until_idle();
    // Taking the focus sends a notification of its own. Clearing the log afterwards lets a test
    // compare the complete list of codes its own actions cause.
    log().clear();
    return e;
  }
  static std::pair<DWORD, DWORD> sel(HWND e) {
    DWORD s = 0, t = 0;
    // The two ends are received through pointers, because the message's return value has just 16
    // bits for each.
    SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&t));
    return {s, t};
  }
  static void keys(std::initializer_list<int> vks, std::vector<int> mods = {}) {
    // Keys are injected straight to the focused window without a dialog loop, so Tab or Enter
    // would not be treated as navigation here.
    for (int vk : vks) tess::headless::key_press(vk, mods);
    tess::headless::run_until_idle();
  }
  // Control characters can be typed too, and stand for the key combinations that produce them,
  // such as 0x03 for Ctrl+C.
  static void type(std::u16string_view text) {
    tess::headless::type_text(text);
    tess::headless::run_until_idle();
  }
};

}  // namespace

TEST_F(edit_test, typing_notifies_update_then_change) {
  HWND e = make();
  type(u"ab");
  EXPECT_EQ(text_of(e), u"ab");
  // Each typed character yields its own pair, update before change, so two characters give four
  // codes in this order.
  EXPECT_EQ(codes_of(5),
            (std::vector<notification>{{5, EN_UPDATE}, {5, EN_CHANGE}, {5, EN_UPDATE}, {5, EN_CHANGE}}));
  log().clear();
  SetWindowTextW(e, u"set");
  // Replacing the whole text is a single change and yields one pair. It also resets the modified
  // flag that the typing had set.
  EXPECT_EQ(codes_of(5), (std::vector<notification>{{5, EN_UPDATE}, {5, EN_CHANGE}}));
  EXPECT_FALSE(SendMessageW(e, EM_GETMODIFY, 0, 0));
}

TEST_F(edit_test, caret_moves_and_deletion_keep_surrogate_pairs_whole) {
  // U+1F600 is the pair D83D DE00.
  const std::u16string text = u"a\U0001F600b\U0001F600";
  struct row {
    const char* what;
    std::initializer_list<int> keys;
    std::vector<int> mods;
    std::u16string expected_text;
    std::pair<DWORD, DWORD> expected_sel;
  };
  // Offsets count UTF-16 units: "a" is 0, the first pair 1 and 2, "b" 3, the second pair 4 and 5,
  // the end 6. So Left from the end goes to 4, Right from 1 goes to 3, and Backspace at the end
  // removes two units.
  const row rows[] = {
      {"left from end", {VK_END, VK_LEFT}, {}, text, {4, 4}},
      {"right over pair", {VK_HOME, VK_RIGHT, VK_RIGHT}, {}, text, {3, 3}},
      {"backspace at end", {VK_END, VK_BACK}, {}, u"a\U0001F600b", {4, 4}},
      {"delete before pair", {VK_HOME, VK_RIGHT, VK_DELETE}, {}, u"ab\U0001F600", {1, 1}},
      {"shift select pair", {VK_HOME, VK_RIGHT}, {}, text, {1, 1}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    HWND e = make(ES_AUTOHSCROLL, text.c_str());
    // Puts the caret at a known place, whatever position creation and focusing left it at.
    SendMessageW(e, EM_SETSEL, 0, 0);
    keys(r.keys, r.mods);
    EXPECT_EQ(text_of(e), r.expected_text);
    EXPECT_EQ(sel(e), r.expected_sel);
    DestroyWindow(e);
  }
  HWND e = make(ES_AUTOHSCROLL, text.c_str());
  // A selection end inside a pair is moved before the pair.
  SendMessageW(e, EM_SETSEL, 0, 2);
  // Offset 2 falls between the two halves of the first pair, so the end is pulled back to 1.
  EXPECT_EQ(sel(e), (std::pair<DWORD, DWORD>{0, 1}));
  SendMessageW(e, EM_SETSEL, 1, 1);
  keys({VK_RIGHT}, {VK_SHIFT});
  // Extending by one step takes in both halves, units 1 and 2, so the end lands on 3.
  EXPECT_EQ(sel(e), (std::pair<DWORD, DWORD>{1, 3}));
}

TEST_F(edit_test, word_moves_selection_and_undo) {
  HWND e = make(ES_AUTOHSCROLL, u"open port now");
  SendMessageW(e, EM_SETSEL, 0, 0);
  keys({VK_RIGHT}, {VK_CONTROL});
  // The words of "open port now" start at 0, 5 and 10. A word move stops at the next start, so the
  // selected stretch 5 to 10 is "port " with its trailing space.
  EXPECT_EQ(sel(e), (std::pair<DWORD, DWORD>{5, 5}));
  keys({VK_RIGHT}, {VK_CONTROL, VK_SHIFT});
  EXPECT_EQ(sel(e), (std::pair<DWORD, DWORD>{5, 10}));
  // Typing over the selection replaces it, which is why the space before "now" disappears too.
  type(u"X");
  EXPECT_EQ(text_of(e), u"open Xnow");
  type(u"YZ");
  EXPECT_EQ(text_of(e), u"open XYZnow");
  EXPECT_TRUE(SendMessageW(e, EM_CANUNDO, 0, 0));
  keys({'Z'}, {VK_CONTROL});  // Ctrl+Z arrives as WM_CHAR 0x1A
  // X, Y and Z were typed in two calls but count as one undo step, which also brings back the text
  // they replaced.
  EXPECT_EQ(text_of(e), u"open port now");
  // The caret moves to 5, the start of "port", so deleting the word before it removes "open " with
  // its space.
  keys({VK_LEFT}, {VK_CONTROL});
  type(std::u16string(1, u'\x7F'));  // Ctrl+Backspace
  EXPECT_EQ(text_of(e), u"port now");
}

TEST_F(edit_test, clipboard_keys_go_through_the_clipboard) {
  HWND e = make(ES_AUTOHSCROLL, u"serial");
  SendMessageW(e, EM_SETSEL, 0, 3);
  type(std::u16string(1, u'\x03'));  // Ctrl+C
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The memory belongs to the clipboard, so it is not freed here and is compared before the
  // clipboard is closed.
  auto* data = static_cast<const char16_t*>(GlobalLock(GetClipboardData(CF_UNICODETEXT)));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::u16string(data), u"ser");
  CloseClipboard();
  SendMessageW(e, EM_SETSEL, 6, 6);
  type(std::u16string(1, u'\x16'));  // Ctrl+V
  // With the caret at 6, behind "serial", the copied "ser" is appended. Cutting units 0 to 6
  // afterwards leaves just that appended part.
  EXPECT_EQ(text_of(e), u"serialser");
  SendMessageW(e, EM_SETSEL, 0, 6);
  type(std::u16string(1, u'\x18'));  // Ctrl+X
  EXPECT_EQ(text_of(e), u"ser");
  // A read-only edit copies but neither cuts nor pastes.
  SendMessageW(e, EM_SETREADONLY, TRUE, 0);
  // An end of -1 selects the whole text, so a cut, a paste or a typed letter that got through
  // would visibly change it.
  SendMessageW(e, EM_SETSEL, 0, -1);
  type(std::u16string(1, u'\x18'));
  type(std::u16string(1, u'\x16'));
  type(u"q");
  EXPECT_EQ(text_of(e), u"ser");
}

TEST_F(edit_test, limit_number_and_single_line_filters) {
  HWND e = make(ES_AUTOHSCROLL | ES_NUMBER);
  SendMessageW(e, EM_LIMITTEXT, 4, 0);
  type(u"12a3456");
  // The letter is dropped by the number filter, then 1, 2, 3 and 4 fill the limit. The remaining 5
  // and 6 are refused for length, which gives the two EN_MAXTEXT codes; the letter causes none.
  EXPECT_EQ(text_of(e), u"1234");
  EXPECT_EQ(std::count(log().begin(), log().end(), notification{5, EN_MAXTEXT}), 2);
  EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 4);
  // Programs may put anything in; a single-line edit stops at the first line end.
  SendMessageW(e, EM_SETSEL, 0, -1);
  SendMessageW(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"ab\r\ncd"));
  // Letters get in although the field has ES_NUMBER, since that style filters typing and not
  // EM_REPLACESEL.
  EXPECT_EQ(text_of(e), u"ab");
  SendMessageW(e, EM_LIMITTEXT, 0, 0);
  // A limit of zero means no limit of the caller's own, and reads back as the largest one.
  EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
}

TEST_F(edit_test, mouse_selects_and_double_click_takes_a_word) {
  HWND e = make(ES_AUTOHSCROLL, u"alpha beta");
  tess::headless::mouse_down(tess::headless::button::left, screen_point(e, 1, 5));
  tess::headless::mouse_move(screen_point(e, 190, 5));
  tess::headless::mouse_up(tess::headless::button::left, screen_point(e, 190, 5));
  tess::headless::run_until_idle();
  // The drag starts before the first letter and ends well past the last, so the far end is held at
  // the text length, 10.
  EXPECT_EQ(sel(e), (std::pair<DWORD, DWORD>{0, 10}));
  tess::headless::double_click(tess::headless::button::left, screen_point(e, 4, 5));
  tess::headless::run_until_idle();
  // The double click lands in "alpha" and takes units 0 to 5, without the space that follows.
  EXPECT_EQ(sel(e), (std::pair<DWORD, DWORD>{0, 5}));
}

// Text selected with the mouse or Shift+arrows becomes the primary selection (never a
// password's); a middle click pastes it where it is clicked, unless the edit is read-only.
TEST_F(edit_test, selections_become_the_primary_selection_and_a_middle_click_pastes_it) {
  HWND source = make(ES_AUTOHSCROLL, u"alpha beta");
  tess::headless::double_click(tess::headless::button::left, screen_point(source, 4, 5));
  tess::headless::run_until_idle();
  EXPECT_EQ(tess::primary_selection(), std::optional<std::u16string>(u"alpha"));
  SendMessageW(source, EM_SETSEL, 10, 10);
  // From 10, two steps to the left select units 8 to 10, the "ta" of "beta".
  keys({VK_LEFT, VK_LEFT}, {VK_SHIFT});
  EXPECT_EQ(tess::primary_selection(), std::optional<std::u16string>(u"ta"));

  HWND password =
      make_control(u"Edit", u"secret", ES_AUTOHSCROLL | ES_PASSWORD | WS_BORDER, RECT{10, 50, 210, 74}, 6);
  tess::headless::double_click(tess::headless::button::left, screen_point(password, 4, 5));
  tess::headless::run_until_idle();
  // The earlier "ta" is still there, which shows that selecting in the password field published
  // nothing, not even an empty text.
  EXPECT_EQ(tess::primary_selection(), std::optional<std::u16string>(u"ta"));

  HWND target = make_control(u"Edit", u"xy", ES_AUTOHSCROLL | WS_BORDER, RECT{10, 90, 210, 114}, 7);
  tess::headless::mouse_down(tess::headless::button::middle, screen_point(target, 190, 5));
  tess::headless::mouse_up(tess::headless::button::middle, screen_point(target, 190, 5));
  tess::headless::run_until_idle();
  // The click lies to the right of "xy", so the text is inserted at the end. The click itself
  // places the caret; no focus was set beforehand.
  EXPECT_EQ(text_of(target), u"xyta");
  SendMessageW(target, EM_SETREADONLY, TRUE, 0);
  tess::headless::mouse_down(tess::headless::button::middle, screen_point(target, 190, 5));
  tess::headless::mouse_up(tess::headless::button::middle, screen_point(target, 190, 5));
  tess::headless::run_until_idle();
  EXPECT_EQ(text_of(target), u"xyta");
}

TEST_F(edit_test, dialog_codes_follow_the_style) {
  HWND single = make();
  const LRESULT base = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  EXPECT_EQ(SendMessageW(single, WM_GETDLGCODE, 0, 0), base);
  HWND multi = make_control(u"Edit", u"", ES_MULTILINE, RECT{0, 40, 100, 100}, 6);
  // A dialog asks about a particular key by passing the pending message along with WM_GETDLGCODE.
  // These records stand in for that message.
  MSG enter{multi, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  MSG tab{multi, WM_KEYDOWN, VK_TAB, 0, 0, {}};
  // Asked in general, a multi-line edit wants all keys. For Enter and Tab in particular it gives
  // that up, so the dialog can use them for its default button and for navigation.
  EXPECT_EQ(SendMessageW(multi, WM_GETDLGCODE, 0, 0), base | DLGC_WANTALLKEYS);
  EXPECT_EQ(SendMessageW(multi, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)), base);
  EXPECT_EQ(SendMessageW(multi, WM_GETDLGCODE, VK_TAB, reinterpret_cast<LPARAM>(&tab)), base);
  HWND wants = make_control(u"Edit", u"", ES_MULTILINE | ES_WANTRETURN, RECT{0, 40, 100, 100}, 7);
  // ES_WANTRETURN keeps Enter for the edit, where it starts a new line.
  EXPECT_EQ(SendMessageW(wants, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)),
            base | DLGC_WANTALLKEYS);
}

TEST_F(edit_test, cue_banner_and_focus_notifications) {
  HWND e = make();
  EXPECT_TRUE(SendMessageW(e, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(u"Search")));
  char16_t cue[16]{};
  EXPECT_TRUE(SendMessageW(e, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), 16));
  EXPECT_EQ(std::u16string(cue), u"Search");
  // A buffer of zero characters has no room even for the terminator, so the query fails.
  EXPECT_FALSE(SendMessageW(e, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), 0));
  // Hidden while focused (only the caret shows), drawn otherwise.
  const COLORREF white = RGB(0xFF, 0xFF, 0xFF);
  const int focused_ink = ink(e, white);
  EXPECT_GT(focused_ink, 0);
  HWND other = make_control(u"Edit", u"", 0, RECT{10, 50, 100, 70}, 6);
  SetFocus(other);
  // The cue text covers far more pixels than the caret; the factor of four keeps a caret alone
  // from passing.
  EXPECT_GT(ink(e, white), focused_ink * 4);
  SetFocus(e);
  // The other field's notifications carry id 6 and are filtered out. The first focus was cleared
  // by make, leaving the loss and the return.
  EXPECT_EQ(codes_of(5), (std::vector<notification>{{5, EN_KILLFOCUS}, {5, EN_SETFOCUS}}));
}

TEST_F(edit_test, multiline_lines_and_scrolling) {
  HWND e = make_control(u"Edit", u"", ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER,
                        RECT{10, 10, 210, 60}, 5);
  SetFocus(e);
  std::u16string text;
  for (int i = 0; i < 20; ++i) text += u"line\r\n";
  text += u"last";
  SetWindowTextW(e, text.c_str());
  EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 21);
  EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, 2, 0), 12);
  EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, 99, 0), -1);
  EXPECT_EQ(SendMessageW(e, EM_LINELENGTH, 12, 0), 4);
  EXPECT_EQ(SendMessageW(e, EM_LINEFROMCHAR, 13, 0), 2);
  char16_t buffer[8]{};
  // EM_GETLINE takes the buffer's capacity from its first 16-bit unit, which the copied text then
  // overwrites.
  buffer[0] = 8;
  EXPECT_EQ(SendMessageW(e, EM_GETLINE, 20, reinterpret_cast<LPARAM>(buffer)), 4);
  EXPECT_EQ(SendMessageW(e, EM_GETLINE, 21, reinterpret_cast<LPARAM>(buffer)), 0);
  keys({VK_END}, {VK_CONTROL});
  // The window is 50 pixels high and shows a few lines at most, so bringing the caret at the end
  // into view scrolls nearly to the bottom.
  EXPECT_GT(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 15);
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(e, SB_VERT, &si));
  // The scroll range counts lines from zero, so its maximum is the index of the last of the 21
  // lines.
  EXPECT_EQ(si.nMax, 20);
  EXPECT_EQ(si.nPos, SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0));
  // Scrolling moves the view and leaves the caret on the last line, which the Up key below starts
  // from.
  SendMessageW(e, WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  // Up from the last line keeps the column; "\r\n" is one step for the caret.
  keys({VK_UP});
  DWORD s = 0;
  SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&s), 0);
  EXPECT_EQ(s, 19u * 6u + 4u);
  keys({VK_RIGHT});
  SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&s), 0);
  EXPECT_EQ(s, 20u * 6u);
  keys({VK_BACK});
  // Backspace at the start of the last line removes the two-unit line end as a whole and joins the
  // lines.
  EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 20);
}

TEST_F(edit_test, multiline_without_autohscroll_wraps_at_spaces) {
  HWND e = make_control(u"Edit", u"", ES_MULTILINE, RECT{10, 10, 90, 200}, 5);
  const std::u16string text = u"alpha beta gamma delta epsilon\r\nzeta";
  SetWindowTextW(e, text.c_str());
  LRESULT lines = SendMessageW(e, EM_GETLINECOUNT, 0, 0);
  // The text has one line end of its own, so more than two lines proves that wrapping took place
  // and the loop has something to check.
  ASSERT_GT(lines, 2);
  for (LRESULT k = 1; k < lines; ++k) {
    auto begin = static_cast<std::size_t>(SendMessageW(e, EM_LINEINDEX, static_cast<WPARAM>(k), 0));
    // Every line starts a word: after a space or a line end.
    EXPECT_TRUE(text[begin - 1] == u' ' || text[begin - 1] == u'\n') << k;
  }
  // The last line is "zeta", four units long. Wrapping counts as lines but adds no characters, so
  // offsets still refer to the original text.
  EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, static_cast<WPARAM>(lines - 1), 0),
            static_cast<LRESULT>(text.size() - 4));
  // Wider: fewer lines.
  SetWindowPos(e, nullptr, 0, 0, 400, 200, SWP_NOMOVE | SWP_NOZORDER);
  // At 400 pixels the first sentence fits on one line again and just the real line end remains.
  EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 2);
}

TEST_F(edit_test, alignment_moves_the_text_and_its_hit_positions) {
  struct row {
    DWORD style;
    int x;
    DWORD expected;
  };
  // The same click gives a different offset depending on where the text stands: x = 10 hits
  // between the letters when aligned left, but lies before the text, offset 0, when aligned right
  // or centred. At x = 195 it is past the end, offset 2.
  const row rows[] = {
      {ES_LEFT, 10, 1}, {ES_RIGHT, 10, 0}, {ES_RIGHT, 195, 2}, {ES_CENTER, 10, 0}, {ES_CENTER, 195, 2}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.style);
    HWND e = make(r.style, u"ab");
    tess::headless::click(tess::headless::button::left, screen_point(e, r.x, 5));
    tess::headless::run_until_idle();
    EXPECT_EQ(sel(e), (std::pair<DWORD, DWORD>{r.expected, r.expected}));
    DestroyWindow(e);
  }
}

TEST_F(edit_test, caret_blinks_while_focused_and_stays_on_while_typing) {
  HWND e = make(ES_AUTOHSCROLL, u"");
  const COLORREF window = RGB(255, 255, 255);
  const int on = ink(e, window);
  EXPECT_GT(on, 0);  // an empty field shows only the caret
  // The caret changes between shown and hidden every 530 ms, so each such step flips the count
  // between `on` and 0.
  clock.advance(530);
  tess::headless::run_until_idle();
  EXPECT_EQ(ink(e, window), 0);
  clock.advance(530);
  tess::headless::run_until_idle();
  EXPECT_EQ(ink(e, window), on);
  // Brings the caret to its hidden phase, so that typing has to show it again by itself.
  clock.advance(530);
  tess::headless::run_until_idle();
  type(u"x");  // input shows the caret again at once
  const int typed = ink(e, window);
  // 300 ms is less than one blink period after the key, so the caret must still be shown if the
  // typing restarted the period.
  clock.advance(300);
  tess::headless::run_until_idle();
  EXPECT_EQ(ink(e, window), typed);
  SetFocus(nullptr);
  tess::headless::run_until_idle();
  const int unfocused = ink(e, window);
  clock.advance(530);
  tess::headless::run_until_idle();
  EXPECT_EQ(ink(e, window), unfocused);  // no caret, no blinking
  // What is left is the letter alone, so there is less ink than with letter and caret together.
  EXPECT_LT(unfocused, typed);
}

// A balloon nobody closes goes by itself; the field keeps its focus and text.
TEST_F(edit_test, balloon_tip_goes_after_its_time) {
  tess::headless::driven_clock clock;
  HWND e = make();
  EDITBALLOONTIP tip;
  tip.pszTitle = u"Out of Range";
  tip.pszText = u"Entered value is out of required range.";
  tip.ttiIcon = TTI_ERROR;
  ASSERT_TRUE(SendMessageW(e, EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&tip)));
  tess::headless::run_until_idle();
  RECT field;
  GetWindowRect(e, &field);
  // The balloon's handle is not returned by the message, so it is looked up at a point just below
  // the field, where its body must be.
  HWND balloon = WindowFromPoint(POINT{field.left + 20, field.bottom + 10});
  ASSERT_NE(balloon, e);
  clock.advance(9000);
  tess::headless::run_until_idle();
  // Still open after 9 seconds and gone after 10.5, which puts its lifetime between the two.
  EXPECT_TRUE(IsWindow(balloon));
  clock.advance(1500);
  tess::headless::run_until_idle();
  EXPECT_FALSE(IsWindow(balloon));
  // Hiding reports whether there was a balloon to hide, so FALSE shows that the edit has also
  // forgotten the expired one.
  EXPECT_FALSE(SendMessageW(e, EM_HIDEBALLOONTIP, 0, 0));
  EXPECT_EQ(GetFocus(), e);
}

// The balloon's tail rises from its body to the caret's foot, wherever the caret stands; the
// window around the tail is clear.
TEST_F(edit_test, balloon_tip_points_its_tail_at_the_caret) {
  HWND e = make(ES_AUTOHSCROLL, u"0123456789");
  EDITBALLOONTIP tip;
  tip.pszTitle = u"Out of Range";
  tip.pszText = u"Entered value is out of required range.";
  tip.ttiIcon = TTI_ERROR;
  RECT field;
  GetWindowRect(e, &field);
  // Where the tail's tip lies from the balloon's left edge, and how high the tail is, both in
  // pixels. The sampled area and points below derive from them.
  const int tip_x = 16, tail = 10;  // at 96 DPI
  LONG previous_left = field.right;
  // The caret goes from right to left, so each balloon has to start further left than the one
  // before. The right edge of the field serves as the first bound.
  for (const int caret : {10, 5, 0}) {
    SendMessageW(e, EM_SETSEL, caret, caret);
    ASSERT_TRUE(SendMessageW(e, EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&tip)));
    tess::headless::run_until_idle();
    // The point is right of the tail and below it, so it meets the body for each of the three
    // caret positions.
    HWND balloon = WindowFromPoint(POINT{field.left + 150, field.bottom + 25});
    ASSERT_NE(balloon, e);
    RECT r;
    GetWindowRect(balloon, &r);
    // The tip is on the field's text line, left of the previous caret position.
    EXPECT_GT(r.top, field.top) << caret;
    EXPECT_LT(r.top, field.bottom) << caret;
    EXPECT_LT(r.left, previous_left) << caret;
    EXPECT_GE(r.left + tip_x, field.left) << caret;
    previous_left = r.left;
    const RECT area{r.left, r.top, r.left + 2 * tip_x, r.top + tail};
    // The tail's surroundings are captured with the balloon and again after hiding it. A pixel
    // that differs belongs to the balloon, and one that is equal lets the screen behind show
    // through.
    cairo_surface_t* with = tess::headless::compose_screen(area);
    if (caret == 5) {
      cairo_surface_t* shot =
          tess::headless::compose_screen(RECT{field.left - 10, field.top - 10, r.right + 10, r.bottom + 10});
      EXPECT_EQ(cairo_surface_write_to_png(shot, TESS_TEST_OUTPUT_DIR "/edit_balloon_tail.png"),
                CAIRO_STATUS_SUCCESS);
      cairo_surface_destroy(shot);
    }
    ASSERT_TRUE(SendMessageW(e, EM_HIDEBALLOONTIP, 0, 0));
    tess::headless::run_until_idle();
    cairo_surface_t* without = tess::headless::compose_screen(area);
    const auto pixel = [](cairo_surface_t* s, int x, int y) {
      cairo_surface_flush(s);
      return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                    y * cairo_image_surface_get_stride(s))[x];
    };
    EXPECT_NE(pixel(with, tip_x, 0), pixel(without, tip_x, 0)) << caret;  // the tip
    EXPECT_EQ(pixel(with, 2, 1), pixel(without, 2, 1)) << caret;          // clear beside it
    // On the tail's last row, y = 9, it has widened: x = 16 - 10 + 2 = 8 is painted there, while
    // the area near the top left stayed clear.
    EXPECT_NE(pixel(with, tip_x - tail + 2, tail - 1), pixel(without, tip_x - tail + 2, tail - 1)) << caret;
    cairo_surface_destroy(with);
    cairo_surface_destroy(without);
  }
}

TEST_F(edit_test, balloon_tip_shows_under_the_field_until_the_next_key) {
  HWND e = make();
  EDITBALLOONTIP tip;
  tip.pszTitle = u"Unacceptable character";
  tip.pszText = u"The file name cannot hold \"/\".";
  tip.ttiIcon = TTI_ERROR;
  ASSERT_TRUE(SendMessageW(e, EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&tip)));
  tess::headless::run_until_idle();
  RECT field;
  GetWindowRect(e, &field);
  // Found by position, as the message returns no handle. It is taken now because the later checks
  // need it after the balloon has closed.
  HWND balloon = WindowFromPoint(POINT{field.left + 20, field.bottom + 10});
  ASSERT_NE(balloon, nullptr);
  EXPECT_NE(balloon, e);
  EXPECT_EQ(GetFocus(), e);  // the balloon does not take the focus
  RECT r;
  GetWindowRect(balloon, &r);
  EXPECT_GT(r.right - r.left, 100);
  // The balloon is its own top-level window, so the count covers its content and not the field
  // behind it.
  EXPECT_GT(ink(balloon, RGB(255, 255, 255)), 50);  // title, text and the red mark
  cairo_surface_t* screen =
      tess::headless::compose_screen(RECT{field.left - 10, field.top - 10, r.right + 10, r.bottom + 10});
  EXPECT_EQ(cairo_surface_write_to_png(screen, TESS_TEST_OUTPUT_DIR "/edit_balloon.png"),
            CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(screen);

  type(u"a");  // the next key closes it
  // The key both enters the letter and destroys the window, so there is nothing left for the hide
  // message to do.
  EXPECT_FALSE(IsWindow(balloon));
  EXPECT_FALSE(SendMessageW(e, EM_HIDEBALLOONTIP, 0, 0));
  // The same record can be used again after a balloon has closed; this time it is hidden by
  // message, which reports TRUE.
  ASSERT_TRUE(SendMessageW(e, EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&tip)));
  EXPECT_TRUE(SendMessageW(e, EM_HIDEBALLOONTIP, 0, 0));
  // The size field identifies the record's layout, so a size that does not match is refused and no
  // balloon is shown.
  tip.cbStruct = 8;
  EXPECT_FALSE(SendMessageW(e, EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&tip)));
}
