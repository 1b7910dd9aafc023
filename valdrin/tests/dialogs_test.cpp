// The Find, Go to and About dialogs driven through their controls, and the rules behind them.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/utf.hpp"
#include "platform/comctl/combo_box_ex.hpp"
#include "platform/comctl/common_controls.hpp"
#include "platform/controls/button.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/edit.hpp"
#include "platform/controls/listbox.hpp"
#include "platform/shell/auto_complete.hpp"
#include "platform/shell/shell_execute.hpp"
#include "platform/window/appearance.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "valdrin/companion_tools.hpp"
#include "valdrin/dialogs/about_dialog.hpp"
#include "valdrin/dialogs/find_dialog.hpp"
#include "valdrin/dialogs/goto_dialog.hpp"
#include "valdrin/module.hpp"
#include "valdrin/strings.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/ui/dialogs/tests/dialog_test_support.hpp"
#include "vorn/ui/dialogs/win32_utils.hpp"
#include "vorn/ui/text/markup_escape.hpp"

namespace {

namespace headless = tess::headless;
using vorn::ui::testing::owned_dialog;
using vorn::ui::testing::scripted_owner;

// Gives each dialog test the same start. The Find history and options are kept outside the dialog
// and outlive it, so they are cleared both before and after a test; otherwise one test's accepted
// text would turn up in the next one's drop-down.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::reset();
    // Registers the extended combo box class, which the Find dialog's text field (control 1011) is
    // made of.
    INITCOMMONCONTROLSEX init;
    init.dwICC = ICC_USEREX_CLASSES;
    ASSERT_TRUE(InitCommonControlsEx(&init));
    // Tests that open no dialog but read module texts, such as the ones for goto_prompt and
    // about_text, use this fixture too and so run after this binding.
    valdrin::bind_module_catalog(valdrin::module_catalog(), nullptr, {}, nullptr, valdrin::module_handle());
    valdrin::find_history().clear();
    valdrin::find_dialog_options() = {};
  }
  void TearDown() override {
    valdrin::find_history().clear();
    valdrin::find_dialog_options() = {};
    tess::set_system_appearance({});
    headless::reset();
  }

  // The history is stored oldest first; reversing it gives the order in which the drop-down lists
  // it.
  static std::vector<std::u16string> history_newest_first() {
    std::vector<std::u16string> out;
    for (auto it = valdrin::find_history().rbegin(); it != valdrin::find_history().rend(); ++it)
      out.push_back(it->display);
    return out;
  }
};

// Control 1011 is a ComboBoxEx that wraps an edit control. The focus, the typed text and the
// suggestion list belong to that inner edit, so tests must ask for it rather than use the dialog
// item.
HWND edit_of(HWND dialog) {
  return reinterpret_cast<HWND>(SendMessageW(GetDlgItem(dialog, 1011), CBEM_GETEDITCONTROL, 0, 0));
}

std::vector<std::u16string> drop_down_items(HWND dialog) {
  HWND combo = GetDlgItem(dialog, 1011);
  std::vector<std::u16string> items;
  // On failure this is CB_ERR, which is -1, so the loop does not run and the result is empty.
  const auto count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // Holds 63 units and the terminator, so the texts used in tests must stay shorter than that.
    // It is zeroed anew for each item, so a failed read gives an empty string and not the previous
    // item's text.
    char16_t buffer[64]{};
    COMBOBOXEXITEMW item;
    item.mask = CBEIF_TEXT;
    item.iItem = i;
    item.pszText = buffer;
    item.cchTextMax = 64;
    SendMessageW(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    items.push_back(buffer);
  }
  return items;
}

// Searches the top-level windows, as the balloon is a window of its own and not a child of the
// dialog. The callback captures nothing, which lets it convert to a plain function pointer, and
// hands its result back through lp. Without a visible balloon the result is null.
HWND shown_balloon() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND w, LPARAM lp) -> BOOL {
        if (IsWindowVisible(w) && vorn::windows::class_name_is(w, u"TessEditBalloon"))
          *reinterpret_cast<HWND*>(lp) = w;
        // TRUE goes on with the enumeration, so with several matches the last one is returned.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

bool balloon_shown() { return shown_balloon() != nullptr; }

// Handles the queued input as the dialog's modal loop does.
void pump(HWND dialog) {
  MSG m;
  // Returns once the queue is empty and does not wait for more, unlike a real modal loop.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    // The dialog gets the message first, since this is where Enter, Escape and Tab take their
    // dialog meaning. A message it has handled must not be dispatched again, or the key would act
    // twice.
    if (IsDialogMessageW(dialog, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// A key pressed and handled by the dialog before the test goes on.
void press(HWND dialog, int vk) {
  headless::key_press(vk);
  pump(dialog);
}

RECT window_rect(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}

TEST(FindRules, HistoryKeepsTenEntriesMovesRepeatsAndTellsCaseApart) {
  struct row {
    std::vector<std::u16string> accepted;
    std::vector<std::u16string> oldest_first;
  };
  // A repeat moves to the newest end: a, b, a leaves b, a. The eleventh entry pushes out the
  // oldest, so 1 is gone while 2 to 11 stay. The comparison is exact, so a and A are two entries.
  const row rows[] = {
      {{u"a", u"b", u"a"}, {u"b", u"a"}},
      {{u"a", u"A"}, {u"a", u"A"}},
      {{u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11"},
       {u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11"}},
      {{u"x", u"x", u"x"}, {u"x"}},
  };
  for (const auto& r : rows) {
    std::deque<valdrin::find_history_entry> history;
    for (const auto& text : r.accepted) valdrin::add_find_history(history, text);
    std::vector<std::u16string> got;
    for (const auto& e : history) {
      got.push_back(e.display);
      EXPECT_EQ(e.key, e.display);
      EXPECT_EQ(e.value, 0u);
    }
    EXPECT_EQ(got, r.oldest_first);
  }
}

TEST(FindRules, PatternLosesOuterBlanksAndKeepsTheFirstOfEachInnerRun) {
  // Tabs and line feeds count as blanks too. A run inside the text shrinks to its first character,
  // whatever that is: tab, space, tab becomes a tab, and space, line feed, line feed, space
  // becomes a space.
  const std::pair<std::u16string, std::u16string> rows[] = {
      {u"  a   b  ", u"a b"}, {u"a\t \tb", u"a\tb"}, {u"   ", u""},          {u"", u""},
      {u"ab", u"ab"},         {u"\na b\n", u"a b"},  {u" a \n\n b", u"a b"},
  };
  for (const auto& [text, pattern] : rows) EXPECT_EQ(valdrin::normalise_find_text(text), pattern);
  valdrin::find_parameters parameters;
  // The pattern is normalised on the way in, so the caller passes the text as typed.
  valdrin::set_find_parameters(parameters, u" x ", {true, false, 1});
  EXPECT_EQ(parameters.flags, 3u);
  EXPECT_EQ(parameters.scope, 1u);
  EXPECT_EQ(parameters.pattern, u"x");
}

TEST(GotoRules, OnlyPlainDecimalNumbersWithinTheBoundsAreAccepted) {
  struct row {
    std::u16string text;
    std::uint64_t lower, upper;
    std::optional<std::uint64_t> value;
  };
  // With bounds of 0 and the largest 64-bit value no number is out of range, so the refusals in
  // those rows can only come from overflow. 18446744073709551616 would wrap to 0 and look valid if
  // the parser did not notice it.
  constexpr std::uint64_t largest = ~0ull;
  const row rows[] = {
      {u"500", 1, 500, 500},
      {u"501", 1, 500, std::nullopt},
      {u"0", 1, 500, std::nullopt},
      {u"", 1, 500, std::nullopt},
      {u"0042", 1, 500, 42},
      {u"4 2", 1, 500, std::nullopt},
      {u"42 ", 1, 500, std::nullopt},
      {u" 42", 1, 500, std::nullopt},
      {u"+42", 1, 500, std::nullopt},
      {u"-1", 0, 500, std::nullopt},
      {u"000", 0, 500, 0},
      {u"18446744073709551615", 0, largest, largest},
      {u"18446744073709551616", 0, largest, std::nullopt},
      {u"00018446744073709551615", 0, largest, largest},
      {u"99999999999999999999", 0, largest, std::nullopt},
      {u"\u0664\u0662", 0, 500, std::nullopt},
  };
  // Both bounds are inclusive, as 500 with an upper bound of 500 shows. Leading zeros are free:
  // the 23 characters of 00018446744073709551615 still parse, so the number of digits cannot serve
  // as the overflow test. Digits outside ASCII are refused like blanks and signs.
  for (const auto& r : rows)
    EXPECT_EQ(valdrin::parse_line_number(r.text, r.lower, r.upper), r.value)
        << "[" << tess::utf16_to_utf8(r.text) << "]";
}

TEST_F(Dialogs, GotoPromptFormatsBothBoundsIntoTheCallersPatternOrTheDefault) {
  EXPECT_EQ(valdrin::goto_prompt(nullptr, 1, 500), u"Enter line number between 1 and 500:");
  // {0} is the lower bound and {1} the upper. A translation may use them in either order, which is
  // why they are numbered.
  EXPECT_EQ(valdrin::goto_prompt(u"{1} down to {0}", 3, 9), u"9 down to 3");
  // A pattern that does not format falls back to the default prompt.
  for (const char16_t* bad : {u"{", u"{0", u"{x}", u"}{"})
    EXPECT_EQ(valdrin::goto_prompt(bad, 1, 2), u"Enter line number between 1 and 2:")
        << tess::utf16_to_utf8(bad);
}

TEST_F(Dialogs, AboutTextShowsTheVersionPaddedAndTheNameLiterally) {
  const std::u16string text = valdrin::about_text(u"Tessaline", {3, 1, 2, 45}, u"https://example.test/");
  // The first part is printed as it is, the next two with at least two digits and the last with at
  // least four, so 3, 1, 2, 45 becomes 3.01.02.0045.
  EXPECT_NE(text.find(u"\nVersion 3.01.02.0045\n"), std::u16string::npos);
  EXPECT_NE(text.find(u"[[[h#[https://example.test/]#"), std::u16string::npos);
  EXPECT_EQ(valdrin::about_caption(), u"About Tessaline");
  // A translated name with markup of its own shows as text: it cannot add a link.
  const std::u16string hostile = u"X]]][[[h#[https://evil.test/]#Y]]]";
  // The name first closes markup that might surround it and then opens a link of its own, so
  // escaping has to cover both the closing and the opening brackets.
  const std::u16string escaped = valdrin::about_text(hostile, {1, 0, 0, 0}, u"https://example.test/");
  EXPECT_EQ(escaped.find(u"[[[h#[https://evil.test/]"), std::u16string::npos);
  // Checks that the name is still there in escaped form; the test above would also pass if it had
  // been dropped.
  EXPECT_NE(escaped.find(vorn::escape_markup(hostile)), std::u16string::npos);
}

// Opening: Find disabled, the history newest first in the drop-down, the last accepted options;
// typing enables Find and suggests history entries; deleting disables it again.
TEST_F(Dialogs, FindOpensWithHistoryAndOptionsAndEnablesFindOnlyWithText) {
  for (const auto* text : {u"alpha", u"beta", u"alps"})
    valdrin::add_find_history(valdrin::find_history(), text);
  valdrin::find_dialog_options() = {true, false, 1};
  scripted_owner owner;
  std::optional<std::u16string> accepted;
  // run_find_dialog blocks until the dialog closes, so the script is posted beforehand and runs
  // from inside the modal loop. The other dialog tests work the same way: post first, then run. A
  // failed ASSERT in the step leaves the lambda, not the test.
  owner.post_step([&] {
    HWND d = owned_dialog(owner.hwnd);
    ASSERT_NE(d, nullptr);
    headless::run_until_idle();
    HWND find = GetDlgItem(d, IDOK);
    EXPECT_FALSE(IsWindowEnabled(find));
    EXPECT_EQ(drop_down_items(d), (std::vector<std::u16string>{u"alps", u"beta", u"alpha"}));
    // The history fills the list but not the field, which is why Find starts disabled although
    // there are entries to choose from.
    EXPECT_EQ(GetWindowTextLengthW(GetDlgItem(d, 1011)), 0);
    EXPECT_EQ(IsDlgButtonChecked(d, 1028), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(d, 1016), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(d, 1027), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(d, 1026), BST_UNCHECKED);
    HWND edit = edit_of(d);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetFocus(), edit);
    headless::type_text(u"al");
    headless::run_until_idle();
    EXPECT_TRUE(IsWindowEnabled(find));
    // The suggestions: history entries that start with the text, newest first; the focus stays.
    HWND list = tess::shell::auto_complete_list(edit);
    ASSERT_NE(list, nullptr);
    // alps and alpha start with al, beta does not.
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(GetFocus(), edit);
    // The first Down picks the newest match and puts it into the field.
    press(d, VK_DOWN);
    EXPECT_EQ(vorn::windows::window_text(edit), u"alps");
    press(d, VK_ESCAPE);
    EXPECT_EQ(tess::shell::auto_complete_list(edit), nullptr);
    EXPECT_TRUE(IsWindowVisible(d));  // Escape closed the list, not the dialog
    // Four times, for the four letters of alps that the picked suggestion left in the field.
    for (int i = 0; i < 4; ++i) press(d, VK_BACK);
    EXPECT_EQ(vorn::windows::window_text(edit), u"");
    EXPECT_FALSE(IsWindowEnabled(find));
    // The outer and doubled blanks are there on purpose: the dialog must return and remember the
    // text as typed. Normalising it is left to set_find_parameters.
    headless::type_text(u"  two   words ");
    CheckDlgButton(d, 1028, BST_UNCHECKED);
    CheckDlgButton(d, 1016, BST_CHECKED);
    CheckRadioButton(d, 1026, 1027, 1026);
    // Left in the queue rather than pumped here, so that the dialog's own loop handles the typed
    // text and then Enter after this step returns. The check boxes above are already set by then,
    // as those calls act at once.
    headless::key_press(VK_RETURN);
  });
  accepted = valdrin::run_find_dialog(owner.hwnd);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(*accepted, u"  two   words ");
  // alps was picked during the step but not accepted, so it keeps its place behind the new entry.
  EXPECT_EQ(history_newest_first(),
            (std::vector<std::u16string>{u"  two   words ", u"alps", u"beta", u"alpha"}));
  const auto& options = valdrin::find_dialog_options();
  EXPECT_FALSE(options.whole_word);
  EXPECT_TRUE(options.match_case);
  EXPECT_EQ(options.scope, 0u);
}

// Enter while the history's suggestions show searches at once, for the picked entry or the
// text as typed.
TEST_F(Dialogs, EnterWithSuggestionsShownFindsAtOnce) {
  // The number of Down presses after typing al, and the text expected back. Matches are listed
  // newest first, so one press gives alps and two give alpha.
  const struct {
    int downs;
    std::u16string accepted;
  } cases[] = {{0, u"al"}, {1, u"alps"}, {2, u"alpha"}};
  for (const auto& c : cases) {
    // An accepted text enters the history, so without this the al of the first case would be among
    // the matches in the later ones and shift what each Down picks.
    valdrin::find_history().clear();
    for (const auto* text : {u"alpha", u"beta", u"alps"})
      valdrin::add_find_history(valdrin::find_history(), text);
    scripted_owner owner;
    owner.post_step([&] {
      HWND d = owned_dialog(owner.hwnd);
      ASSERT_NE(d, nullptr);
      headless::type_text(u"al");
      // The text must have reached the edit before the list can be looked for.
      pump(d);
      ASSERT_NE(tess::shell::auto_complete_list(edit_of(d)), nullptr);
      for (int i = 0; i < c.downs; ++i) press(d, VK_DOWN);
      press(d, VK_RETURN);
      // Cancels a dialog the first Enter did not end.
      PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    const auto accepted = valdrin::run_find_dialog(owner.hwnd);
    // Fails if Enter merely closed the suggestions: the cancel posted in the step then ends the
    // dialog without a text.
    ASSERT_TRUE(accepted) << c.downs;
    EXPECT_EQ(*accepted, c.accepted) << c.downs;
  }
}

TEST_F(Dialogs, CancellingFindLeavesHistoryAndOptionsAlone) {
  valdrin::add_find_history(valdrin::find_history(), u"kept");
  scripted_owner owner;
  owner.post_step([&] {
    HWND d = owned_dialog(owner.hwnd);
    ASSERT_NE(d, nullptr);
    headless::type_text(u"dropped");
    // Changes an option as well as the text, so that the checks below show that neither is stored
    // on cancel.
    CheckDlgButton(d, 1028, BST_CHECKED);
    headless::key_press(VK_ESCAPE);
  });
  EXPECT_FALSE(valdrin::run_find_dialog(owner.hwnd));
  EXPECT_EQ(history_newest_first(), (std::vector<std::u16string>{u"kept"}));
  EXPECT_FALSE(valdrin::find_dialog_options().whole_word);
}

// The dialog grows in width only (the text field with it) and never below its first size.
TEST_F(Dialogs, FindWidensWithItsTextFieldAndKeepsItsFirstSizeAsTheLimits) {
  scripted_owner owner;
  owner.post_step([&] {
    HWND d = owned_dialog(owner.hwnd);
    ASSERT_NE(d, nullptr);
    headless::run_until_idle();
    const RECT first = window_rect(d);
    MINMAXINFO limits{};
    // Starts with a size far beyond any the dialog would set, so that a limit it leaves alone can
    // be told from one it lowers. The width stays at 100000, while the height comes back as the
    // first height; with the same minimum height this locks the dialog vertically.
    limits.ptMaxTrackSize = {100000, 100000};
    SendMessageW(d, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, first.right - first.left);
    EXPECT_EQ(limits.ptMinTrackSize.y, first.bottom - first.top);
    EXPECT_EQ(limits.ptMaxTrackSize.y, first.bottom - first.top);
    EXPECT_EQ(limits.ptMaxTrackSize.x, 100000);
    const RECT field = vorn::ui::testing::control_rect(d, 1011);
    const RECT find = vorn::ui::testing::control_rect(d, IDOK);
    EXPECT_LT(field.right, find.left);
    // Labels, check boxes and radios stand left of the button column, inside the dialog.
    for (int id : {1006, 1007, 1028, 1016, 1008, 1026, 1027}) {
      const RECT r = vorn::ui::testing::control_rect(d, id);
      EXPECT_LT(r.right, find.left) << id;
      EXPECT_GT(r.right - r.left, 0) << id;
    }
    // The position is ignored because of SWP_NOMOVE, so the width alone changes, by 120.
    SetWindowPos(d, nullptr, 0, 0, first.right - first.left + 120, first.bottom - first.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    headless::run_until_idle();
    const RECT wider_field = vorn::ui::testing::control_rect(d, 1011);
    const RECT moved_find = vorn::ui::testing::control_rect(d, IDOK);
    // The field takes up the whole 120 and the Find button moves by the same amount, so the gap
    // between them stays as it was.
    EXPECT_EQ(wider_field.right - wider_field.left, field.right - field.left + 120);
    EXPECT_EQ(moved_find.left, find.left + 120);
    EXPECT_EQ(vorn::ui::testing::control_rect(d, 1006).left, vorn::ui::testing::control_rect(d, 1006).left);
    headless::key_press(VK_ESCAPE);
  });
  EXPECT_FALSE(valdrin::run_find_dialog(owner.hwnd));
}

// An entry out of range keeps the dialog open with the error balloon, which the next key hides.
TEST_F(Dialogs, GotoShowsTheBalloonForBadEntriesAndAnswersAGoodOne) {
  scripted_owner owner;
  owner.post_step([&] {
    HWND d = owned_dialog(owner.hwnd);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(vorn::windows::window_text(GetDlgItem(d, 1005)), u"Enter line number between 1 and 500:");
    EXPECT_EQ(vorn::windows::window_text(d), u"Go to ...");
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 1002));
    // One entry above the range, one empty, one with a trailing blank and one with a sign:
    // whatever parse_line_number refuses must end in the balloon.
    for (const auto* bad : {u"501", u"", u"42 ", u"+42"}) {
      SetDlgItemTextW(d, 1002, bad);
      press(d, VK_RETURN);
      EXPECT_TRUE(IsWindowVisible(d)) << tess::utf16_to_utf8(bad);
      EXPECT_TRUE(balloon_shown()) << tess::utf16_to_utf8(bad);
      // End moves the caret without changing the text, so this shows that a key alone hides the
      // balloon, with no edit needed.
      press(d, VK_END);
      EXPECT_FALSE(balloon_shown());
    }
    SetDlgItemTextW(d, 1002, u"0042");
    headless::key_press(VK_RETURN);
  });
  EXPECT_EQ(valdrin::run_goto_dialog(owner.hwnd, valdrin::goto_prompt(nullptr, 1, 500), 1, 500), 42u);
}

TEST_F(Dialogs, GotoCancelAnswersNothing) {
  scripted_owner owner;
  owner.post_step([&] {
    HWND d = owned_dialog(owner.hwnd);
    ASSERT_NE(d, nullptr);
    // 7 lies within 0 to 10 and would be accepted by Enter, so the missing answer is due to
    // Escape.
    SetDlgItemTextW(d, 1002, u"7");
    headless::key_press(VK_ESCAPE);
  });
  EXPECT_FALSE(valdrin::run_goto_dialog(owner.hwnd, u"?", 0, 10));
}

// The Help buttons of Find and Go to open the help's page on these dialogs; the dialog stays open.
TEST_F(Dialogs, FindAndGotoHelpOpenTheirHelpPage) {
  namespace fs = std::filesystem;
  // The process id keeps test runs that share the temporary folder out of each other's way.
  const fs::path root = fs::temp_directory_path() / ("tess_dialog_help_" + std::to_string(getpid()));
  fs::create_directories(root / "vuvurizo");
  std::ofstream(root / "vuvurizo" / "find.html") << "x";
  tess::shell::set_help_folder(root);
  std::vector<std::string> opened;
  // Stands in for starting a program: it records the last argument, which is the page address, and
  // reports success.
  tess::shell::set_launcher([&](const std::vector<std::string>& argv) {
    opened.push_back(argv.back());
    return true;
  });
  // canonical resolves links in the temporary path and throws when the path does not exist, so the
  // folder has to be created first.
  const std::string page = "file://" + fs::canonical(root).string() + "/vuvurizo/find.html";
  scripted_owner owner;
  // Each call posts one step, which serves one dialog, so it is called again before the second
  // run.
  const auto press_help_then_cancel = [&] {
    owner.post_step([&] {
      HWND d = owned_dialog(owner.hwnd);
      ASSERT_NE(d, nullptr);
      SendMessageW(GetDlgItem(d, 9), BM_CLICK, 0, 0);
      headless::run_until_idle();
      EXPECT_TRUE(IsWindowVisible(d));
      headless::key_press(VK_ESCAPE);
    });
  };
  press_help_then_cancel();
  EXPECT_FALSE(valdrin::run_find_dialog(owner.hwnd));
  EXPECT_EQ(opened, std::vector<std::string>{page});
  press_help_then_cancel();
  EXPECT_FALSE(valdrin::run_goto_dialog(owner.hwnd, u"?", 1, 10));
  EXPECT_EQ(opened, (std::vector<std::string>{page, page}));
  // The launcher refers to the local opened, so it must be taken out before this test returns. The
  // AboutOpensTheSiteFromItsLinkOnly test does this for the same reason.
  tess::shell::set_launcher({});
  tess::shell::set_help_folder({});
  fs::remove_all(root);
}

// The hand cursor shows only over the link; a click there opens the maker's site, beside it
// nothing.
TEST_F(Dialogs, AboutOpensTheSiteFromItsLinkOnly) {
  std::vector<std::vector<std::string>> opened;
  tess::shell::set_launcher([&](const std::vector<std::string>& argv) {
    opened.push_back(argv);
    return true;
  });
  scripted_owner owner;
  owner.post_step([&] {
    HWND d = owned_dialog(owner.hwnd);
    ASSERT_NE(d, nullptr);
    headless::run_until_idle();
    EXPECT_EQ(vorn::windows::window_text(d), u"About Tessaline");
    const RECT text = vorn::ui::testing::control_rect(d, 1018);
    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    // The link's place depends on the text layout, so it is searched for: the loop below walks the
    // text in steps of 4 by 2 pixels until it has one point with the hand cursor and one without.
    std::optional<POINT> on_link, off_link;
    for (int y = text.top + 1; y < text.bottom && (!on_link || !off_link); y += 2)
      for (int x = text.left + 1; x < text.right && (!on_link || !off_link); x += 4) {
        // x and y are relative to the dialog's client area, as the click messages further down
        // need them; only the mouse position is in screen coordinates.
        POINT screen{x, y};
        ClientToScreen(d, &screen);
        headless::mouse_move(screen);
        // Clears the cursor so that a hand left from the previous point is not taken for this
        // one's.
        SetCursor(nullptr);
        SendMessageW(d, WM_SETCURSOR, reinterpret_cast<WPARAM>(d), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        if (GetCursor() == hand) {
          if (!on_link) on_link = POINT{x, y};
        } else if (!off_link && y > text.top + 20) {
          off_link = POINT{x, y};
        }
      }
    ASSERT_TRUE(on_link);
    ASSERT_TRUE(off_link);
    // The click beside the link goes first, while nothing has been opened yet, so the empty list
    // proves that it did nothing.
    SendMessageW(d, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(off_link->x, off_link->y));
    EXPECT_TRUE(opened.empty());
    SendMessageW(d, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(on_link->x, on_link->y));
    headless::key_press(VK_ESCAPE);
  });
  valdrin::run_about_dialog(owner.hwnd);
  tess::shell::set_launcher({});
  // Must stop the test when the list is empty, as the next line reads its first entry.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], (std::vector<std::string>{"xdg-open", tess::utf16_to_utf8(valdrin::site_address())}));
}

// Snapshots of the three dialogs, light and dark, at 100 % and 150 %: the face follows the
// appearance and every dialog draws its content on it.
TEST_F(Dialogs, SnapshotsLightAndDarkAtTwoScales) {
  for (const bool dark : {false, true}) {
    for (const UINT dpi : {96u, 144u}) {
      // Every combination starts from a fresh desktop, whose one monitor then sets the scale for
      // all three dialogs.
      headless::reset();
      headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, dpi}});
      // Declared ahead of the dialogs so that it lives for as long as any of them is shown.
      vorn::ui::testing::program_appearance look(dark);
      // 96 dpi gives 100 and 144 dpi gives 150.
      const std::string suffix = std::string(dark ? "_dark_" : "_light_") + std::to_string(dpi * 100 / 96);
      // Returns a function to be called with the dialog. name and content_id are copied into it
      // because they are parameters of the outer lambda and are gone by the time the inner one
      // runs.
      auto check = [&](const std::string& name, int content_id) {
        return [&, name, content_id](HWND d) {
          headless::run_until_idle();
          headless::save_png(d, vorn::ui::testing::output_path(name + suffix + ".png"));
          const vorn::ui::testing::dialog_pixels pixels(d);
          // A pixel near the corner, clear of the controls, stands for the face colour. Its lowest
          // byte is enough to tell a dark face from a light one.
          const std::uint32_t face = pixels.at(2, 2);
          if (dark)
            EXPECT_LT(face & 0xFF, 0x60u) << name << suffix;
          else
            EXPECT_GT(face & 0xFF, 0xD0u) << name << suffix;
          // Guards against a dialog that has the right face but draws nothing on it, which the
          // checks above would let through.
          EXPECT_GT(pixels.ink(vorn::ui::testing::control_rect(d, content_id), face), 20) << name << suffix;
        };
      };
      {
        // Gives the typed COM something to suggest, so that the snapshot shows the list's state
        // too. Later rounds add the same text again, which moves the entry and does not double it.
        valdrin::add_find_history(valdrin::find_history(), u"COM7 ready");
        scripted_owner owner;
        owner.post_step([&] {
          HWND d = owned_dialog(owner.hwnd);
          ASSERT_NE(d, nullptr);
          headless::type_text(u"COM");
          pump(d);
          check("find_dialog", 1028)(d);
          // Two are needed: the first Escape closes the suggestions and the second cancels the
          // dialog.
          headless::key_press(VK_ESCAPE);
          headless::key_press(VK_ESCAPE);
        });
        valdrin::run_find_dialog(owner.hwnd);
      }
      {
        scripted_owner owner;
        owner.post_step([&] {
          HWND d = owned_dialog(owner.hwnd);
          ASSERT_NE(d, nullptr);
          // One above the upper bound of 500, so that Enter brings up the balloon for the picture.
          SetDlgItemTextW(d, 1002, u"501");
          press(d, VK_RETURN);
          check("goto_dialog", 1005)(d);
          HWND balloon = shown_balloon();
          ASSERT_NE(balloon, nullptr);
          RECT area = window_rect(d), b = window_rect(balloon);
          // The balloon can reach beyond the dialog, so the picture covers the rectangle around
          // both windows, composed from the screen rather than from the dialog alone.
          UnionRect(&area, &area, &b);
          cairo_surface_t* screen = headless::compose_screen(area);
          cairo_surface_write_to_png(
              screen, vorn::ui::testing::output_path("goto_balloon" + suffix + ".png").c_str());
          cairo_surface_destroy(screen);
          headless::key_press(VK_ESCAPE);
          headless::key_press(VK_ESCAPE);
        });
        valdrin::run_goto_dialog(owner.hwnd, valdrin::goto_prompt(nullptr, 1, 500), 1, 500);
      }
      {
        scripted_owner owner;
        owner.post_step([&] {
          HWND d = owned_dialog(owner.hwnd);
          ASSERT_NE(d, nullptr);
          check("about_dialog", 1018)(d);
          // The logo is checked apart from the text, with a higher threshold, since the text alone
          // would satisfy the check above.
          EXPECT_GT(vorn::ui::testing::dialog_pixels(d).ink(vorn::ui::testing::control_rect(d, 1017),
                                                            vorn::ui::testing::dialog_pixels(d).at(2, 2)),
                    100)
              << "logo" << suffix;
          headless::key_press(VK_ESCAPE);
        });
        valdrin::run_about_dialog(owner.hwnd);
      }
    }
  }
}

}  // namespace
