// The Settings dialog over fake pages: tree and caption, page paths, modified count, OK with
// validation and rollback, Cancel, page-switch vetoes, search filtering, remembered page and
// rectangle, a page without a window.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/controls/button.hpp"
#include "platform/window/monitors.hpp"
#include "vintrop/settings_ui/tests/fake_pages.hpp"
#include "vintrop/settings_ui/tests/settings_fixture.hpp"

namespace {

using namespace settings_test;
using vorn::settings::settings_dialog_context;
using vorn::settings::settings_dlg;

// Drives a real settings_dlg over fake pages that write each call they get to a shared log. A test
// opens the dialog, works it through window messages or through a page's sheet_ pointer, then
// compares the log, the caption and the tree. The log is what proves the order of enter, create,
// validate, apply, leave and cancel, so tests clear it just before the step they examine. Pages
// are looked up in the factory by name and can be told to refuse or fail.
class SettingsDialog : public SettingsFixture {
 protected:
  // Opens a dialog (modeless, shown) over a fresh set of the factory's pages.
  std::unique_ptr<settings_dlg> open(std::u16string_view path, bool single_page = false) {
    settings_dialog_context context;
    context.catalog = &environment().catalog();
    context.pages = factory.source();
    // Searches are answered by the stub below, so there is no index to wait for.
    context.await_index = [] {};
    // The results are read at the time of each search, so a test can change them while the dialog
    // is open.
    context.search = [this](std::u16string_view text) {
      searches.emplace_back(text);
      // Queries under three characters find nothing, as in the real index.
      if (text.size() < 3) return std::vector<std::u16string>{};
      return results;
    };
    factory.catalog = &environment().catalog();
    auto dialog = std::make_unique<settings_dlg>(path, single_page, std::move(context));
    dialog->create_modeless(nullptr);
    ShowWindow(dialog->hwnd, SW_SHOW);
    // Messages left over from opening are handled here, so that they cannot mix with the steps of
    // the test.
    tess::headless::run_until_idle();
    return dialog;
  }
  static std::u16string caption(HWND w) { return vorn::windows::window_text(w); }
  static HWND tree(const settings_dlg& d) { return GetDlgItem(d.hwnd, IDC_SETTINGS_TREE); }
  std::vector<std::string> calls() const { return *factory.log; }
  void clear_calls() { factory.log->clear(); }
  // A dialog that has ended is hidden, but its window still exists; that is why the tests destroy
  // it themselves.
  static bool ended(const settings_dlg& d) { return !IsWindowVisible(d.hwnd); }
  // Selects the tree item with the text, as a click would.
  static void select_named(const settings_dlg& d, std::u16string_view text) {
    HTREEITEM item = find_item(tree(d), text);
    ASSERT_NE(item, nullptr);
    // The selection message switches the page before it returns, so callers can check the log at
    // once.
    SendMessageW(tree(d), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  }

  page_factory factory;
  std::vector<std::u16string> results;
  std::vector<std::u16string> searches;
};

TEST_F(SettingsDialog, FirstOpeningListsTheGroupsInOrderAndShowsTheFirstPage) {
  auto dialog = open(u"");
  EXPECT_EQ(
      tree_outline(tree(*dialog)),
      "Visual\n  Themes\nUser Interface\n  Language\n  Keyboard\n  Commands\nOther\n  General\n  Settings\n");
  EXPECT_EQ(caption(dialog->hwnd), u"Themes: Settings");
  // Only the page on show gets a window; the others are not even entered.
  EXPECT_EQ(calls(), (std::vector<std::string>{"Colors.enter", "Colors.create"}));
  EXPECT_TRUE(IsWindowVisible(factory.page(u"Colors").window));
  // The page's window carries the control id of the area it fills.
  EXPECT_EQ(GetDlgCtrlID(factory.page(u"Colors").window), IDC_SETTINGS_PAGE_AREA);
  // With nothing modified there is nothing to accept, so OK is disabled and the other button reads
  // Close.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog->hwnd, IDOK)));
  EXPECT_EQ(vorn::windows::window_text(GetDlgItem(dialog->hwnd, IDCANCEL)), u"Close");
  DestroyWindow(dialog->hwnd);
}

TEST_F(SettingsDialog, PagePathsChooseThePageAndHandTheItemKeyOver) {
  struct path_case {
    const char16_t* path;
    const char16_t* caption;
    std::vector<std::string> calls;
  };
  const path_case cases[] = {
      {u"Language", u"Language: Settings", {"Language.enter", "Language.create"}},
      {u"Colors/clr.menu", u"Themes: Settings", {"Colors.enter", "Colors.create", "Colors.select clr.menu"}},
      {u"Colors/a/b", u"Themes: Settings", {"Colors.enter", "Colors.create", "Colors.select a/b"}},
      {u"Nothing/x", u"Themes: Settings", {"Colors.enter", "Colors.create"}},
      {u"General", u"General: Settings", {"General.enter", "General.create"}},
  };
  // The path is cut at its first slash: "Colors/a/b" opens Colors and passes on "a/b". An unknown
  // page leads to the first page, and its item key is dropped. The item is selected only after the
  // page has its window.
  for (const auto& c : cases) {
    SCOPED_TRACE(tess::utf16_to_utf8(c.path));
    clear_calls();
    auto dialog = open(c.path);
    EXPECT_EQ(caption(dialog->hwnd), c.caption);
    EXPECT_EQ(calls(), c.calls);
    DestroyWindow(dialog->hwnd);
    // The dialog remembers its last page, which could otherwise decide where the next case opens.
    vorn::settings::forget_settings_dialog_state();
  }
}

TEST_F(SettingsDialog, SinglePageModeKeepsOnlyThatPage) {
  auto dialog = open(u"Keyboard", true);
  // The group above the page stays, so the tree keeps its two levels.
  EXPECT_EQ(tree_outline(tree(*dialog)), "User Interface\n  Keyboard\n");
  DestroyWindow(dialog->hwnd);
}

TEST_F(SettingsDialog, ModifiedCountDrivesOkAndTheCancelButtonText) {
  auto dialog = open(u"");
  auto& colors = factory.page(u"Colors");
  HWND ok = GetDlgItem(dialog->hwnd, IDOK);
  HWND cancel = GetDlgItem(dialog->hwnd, IDCANCEL);
  colors.modified(true);
  EXPECT_TRUE(IsWindowEnabled(ok));
  EXPECT_EQ(vorn::windows::window_text(cancel), u"Cancel");
  // Marking the same page twice must count once, or the single unmark below would leave OK
  // enabled.
  colors.modified(true);
  EXPECT_EQ(dialog->modified_count(), 1);
  colors.modified(false);
  EXPECT_FALSE(IsWindowEnabled(ok));
  EXPECT_EQ(vorn::windows::window_text(cancel), u"Close");
  EXPECT_FALSE(colors.sheet_->is_modified(&colors));
  DestroyWindow(dialog->hwnd);
}

TEST_F(SettingsDialog, OkWithoutModifiedPagesClosesEvenWhileTheButtonIsDisabled) {
  auto dialog = open(u"");
  clear_calls();
  // The call goes through the sheet and not the button, which is disabled here. No page is asked
  // to validate or apply.
  factory.page(u"Colors").sheet_->press_ok();
  EXPECT_TRUE(ended(*dialog));
  EXPECT_TRUE(calls().empty());
  DestroyWindow(dialog->hwnd);
}

TEST_F(SettingsDialog, OkValidatesThenAppliesOnlyModifiedPagesInPageOrder) {
  auto dialog = open(u"General");
  // General is opened and marked first, so the log can show that the page order decides and not
  // the order of visits or changes.
  select_named(*dialog, u"Themes");
  factory.page(u"General").modified(true);
  factory.page(u"Colors").modified(true);
  clear_calls();
  SendMessageW(dialog->hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  // Every modified page validates before the first one applies, so a refusal cannot leave some
  // pages applied.
  EXPECT_EQ(calls(), (std::vector<std::string>{"Colors.validate", "General.validate", "Colors.apply",
                                               "General.apply"}));
  EXPECT_TRUE(ended(*dialog));
  DestroyWindow(dialog->hwnd);
}

TEST_F(SettingsDialog, AFailedValidationShowsThatPageAndAppliesNothing) {
  auto dialog = open(u"");
  // This visit gives General its window, which is why the log below has an enter but no create.
  select_named(*dialog, u"General");
  factory.page(u"General").modified(true);
  factory.page(u"General").validates = false;
  select_named(*dialog, u"Themes");
  clear_calls();
  factory.page(u"General").sheet_->press_ok();
  // Colors is not modified and so is not validated. It is only left when the dialog moves to the
  // page that refused.
  EXPECT_EQ(calls(), (std::vector<std::string>{"General.validate", "Colors.leave", "General.enter"}));
  EXPECT_FALSE(ended(*dialog));
  EXPECT_EQ(caption(dialog->hwnd), u"General: Settings");
  DestroyWindow(dialog->hwnd);
}

TEST_F(SettingsDialog, AFailedApplyRollsBackTheEarlierPagesAndCancelLaterCancelsEveryMarkedPage) {
  auto dialog = open(u"");
  factory.page(u"Colors").modified(true);
  select_named(*dialog, u"General");
  factory.page(u"General").modified(true);
  factory.page(u"General").applies = false;
  select_named(*dialog, u"Themes");
  clear_calls();
  SendMessageW(dialog->hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  // Colors has applied when General fails, so Colors is cancelled to undo it, and the dialog then
  // turns to General.
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"Colors.validate", "General.validate", "Colors.apply", "General.apply",
                                      "Colors.cancel", "Colors.leave", "General.enter"}));
  EXPECT_FALSE(ended(*dialog));
  clear_calls();
  SendMessageW(dialog->hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  // A failed OK leaves both pages marked, so Colors is cancelled a second time. A page's cancel
  // must therefore stand being called again.
  EXPECT_EQ(calls(), (std::vector<std::string>{"Colors.cancel", "General.cancel"}));
  EXPECT_TRUE(ended(*dialog));
  DestroyWindow(dialog->hwnd);
}

TEST_F(SettingsDialog, APageMayVetoLeavingOrEntering) {
  auto dialog = open(u"");
  factory.page(u"Colors").accepts_leaving = false;
  clear_calls();
  select_named(*dialog, u"Language");
  // A refusal to leave ends the switch before the new page hears of it.
  EXPECT_EQ(calls(), (std::vector<std::string>{"Colors.leave"}));
  EXPECT_EQ(caption(dialog->hwnd), u"Themes: Settings");
  factory.page(u"Colors").accepts_leaving = true;
  factory.page(u"Keyboard").accepts_entering = false;
  clear_calls();
  select_named(*dialog, u"Keyboard");
  // Here Colors has already been left when Keyboard refuses, so it is entered again to become the
  // current page.
  EXPECT_EQ(calls(), (std::vector<std::string>{"Colors.leave", "Keyboard.enter", "Colors.enter"}));
  EXPECT_EQ(caption(dialog->hwnd), u"Themes: Settings");
  // A page is asked to enter before its window is made, so a refusal leaves none behind.
  EXPECT_EQ(factory.page(u"Keyboard").window, nullptr);
  DestroyWindow(dialog->hwnd);
}

TEST_F(SettingsDialog, ArrowKeysInTheTreeKeepTheFocusThereWhilePagesChange) {
  for (auto& spec : factory.specs) spec.dialog = IDD_GENERAL_PAGE;
  auto dialog = open(u"");
  SetFocus(tree(*dialog));
  std::vector<std::u16string> captions;
  for (const int key : {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_UP}) {
    press_in_dialog(dialog->hwnd, key);
    // Checked after every key, since one page that takes the focus would send the next arrow key
    // to the wrong window.
    EXPECT_EQ(GetFocus(), tree(*dialog)) << key;
    captions.push_back(caption(dialog->hwnd));
  }
  // From the Visual group: Themes, User Interface (its first page), Language, Keyboard, back.
  EXPECT_EQ(captions,
            (std::vector<std::u16string>{u"Themes: Settings", u"Language: Settings", u"Language: Settings",
                                         u"Keyboard: Settings", u"Language: Settings"}));
  DestroyWindow(dialog->hwnd);
}

TEST_F(SettingsDialog, SearchFiltersTheTreeAndSelectsTheBestPage) {
  auto dialog = open(u"");
  HWND box = GetDlgItem(dialog->hwnd, IDC_SETTINGS_SEARCH);
  SetWindowTextW(box, u"ke");
  // The box passes on even short texts; the empty answer then leaves the whole tree in place.
  EXPECT_EQ(searches.back(), u"ke");
  EXPECT_EQ(
      tree_outline(tree(*dialog)),
      "Visual\n  Themes\nUser Interface\n  Language\n  Keyboard\n  Commands\nOther\n  General\n  Settings\n");
  // The best match comes first in this list. It decides which page is selected, while the tree
  // keeps its own order.
  results = {u"Settings", u"Keyboard"};
  SetWindowTextW(box, u"key");
  EXPECT_EQ(tree_outline(tree(*dialog)), "User Interface\n  Keyboard\nOther\n  Settings\n");
  EXPECT_EQ(caption(dialog->hwnd), u"Settings: Settings");
  // A group item shows its first page even when the search hides it.
  select_named(*dialog, u"User Interface");
  EXPECT_EQ(caption(dialog->hwnd), u"Language: Settings");
  results = {};
  // Long enough for the stub to hand over its empty results: a search without matches brings back
  // the full tree, not an empty one.
  SetWindowTextW(box, u"zzzz");
  EXPECT_EQ(
      tree_outline(tree(*dialog)),
      "Visual\n  Themes\nUser Interface\n  Language\n  Keyboard\n  Commands\nOther\n  General\n  Settings\n");
  DestroyWindow(dialog->hwnd);
}

TEST_F(SettingsDialog, ReopeningShowsTheLastPageAndThePlaceMovedOntoTheWorkArea) {
  {
    auto dialog = open(u"");
    select_named(*dialog, u"Keyboard");
    // The new left edge of 1700 lies beyond the 1280 wide monitor set below, so reopening at the
    // same place would put the dialog out of sight.
    SetWindowPos(dialog->hwnd, nullptr, 1700, 900, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SendMessageW(dialog->hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    DestroyWindow(dialog->hwnd);
  }
  tess::headless::set_monitors({{{0, 0, 1280, 1024}, {0, 0, 1280, 984}, 96}});
  auto dialog = open(u"");
  // An empty path means the remembered page if there is one; only a first opening falls back to
  // the first page.
  EXPECT_EQ(caption(dialog->hwnd), u"Keyboard: Settings");
  RECT r{};
  GetWindowRect(dialog->hwnd, &r);
  EXPECT_LE(r.right, 1280);
  // The limit is the bottom of the work area, 984, and not that of the monitor, 1024.
  EXPECT_LE(r.bottom, 984);
  EXPECT_GE(r.left, 0);
  DestroyWindow(dialog->hwnd);
}

TEST_F(SettingsDialog, APageWithoutAWindowShowsAnEmptyAreaAndKeepsTheDialogWorking) {
  factory.specs[1].title = u"Language";
  auto dialog = open(u"");
  // Pages get their windows when first shown, so the failure can still be set after the dialog has
  // opened.
  factory.page(u"Language").create_fails = true;
  testing::internal::CaptureStderr();
  select_named(*dialog, u"Language");
  select_named(*dialog, u"Themes");
  select_named(*dialog, u"Language");
  const std::string errors = testing::internal::GetCapturedStderr();
  // The page is selected twice, but its failure is reported in one line only.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
  EXPECT_EQ(caption(dialog->hwnd), u"Language: Settings");
  // The previous page must be hidden although no new window takes its place.
  EXPECT_FALSE(IsWindowVisible(factory.page(u"Colors").window));
  RECT client{};
  GetClientRect(dialog->hwnd, &client);
  // The layout has to cope with a current page that has no window to resize.
  SetWindowPos(dialog->hwnd, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
  SendMessageW(dialog->hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_TRUE(ended(*dialog));
  DestroyWindow(dialog->hwnd);
}

TEST_F(SettingsDialog, TheDialogNeverShrinksBelowItsFirstLayout) {
  auto dialog = open(u"");
  RECT first{};
  GetWindowRect(dialog->hwnd, &first);
  SetWindowPos(dialog->hwnd, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  MINMAXINFO info{};
  SendMessageW(dialog->hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  // The minimum is the size at opening. The attempt to shrink to 100 by 100 must not lower it.
  EXPECT_EQ(info.ptMinTrackSize.x, first.right - first.left);
  EXPECT_EQ(info.ptMinTrackSize.y, first.bottom - first.top);
  DestroyWindow(dialog->hwnd);
}

}  // namespace
