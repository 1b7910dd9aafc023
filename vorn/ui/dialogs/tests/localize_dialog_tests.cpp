/*
 * Translates dialogs through a string catalog and checks the mode in which a user corrects a
 * translation on screen. localize_dialog looks up the text of the caption, statics and buttons,
 * replaces what it finds and, with corrections_active set, registers those windows with the
 * dialog's control_tooltips. Ctrl+Shift+click then opens an editor over the window. A committed
 * text shows at once, waits in corrections() under its source text, and reaches the catalog when
 * the dialog is destroyed. The catalog therefore outlives the dialogs and carries corrections from
 * one to the next.
 */
#include <gtest/gtest.h>

#include "dialogs_test.rh"
#include "platform/base/utf.hpp"
#include "platform/comctl/tooltip.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/core/text/string_id.hpp"
#include "vorn/core/text/tests/block_builder.hpp"
#include "vorn/core/text/tests/temp_folder.hpp"
#include "vorn/ui/dialogs/detail/control_tooltips.hpp"
#include "vorn/ui/dialogs/localize_dialog.hpp"
#include "vorn/ui/dialogs/win32_utils.hpp"

namespace {

using text_test::make_block;

// Supplies an English and a German table. Both take their ids from the English text, which is how
// a template text finds its German entry.
struct Localization : ::testing::Test {
  text_test::temp_folder corrections_folder;  // outlives the catalog, which writes its file there
  vorn::string_catalog catalog;
  text_test::bytes english, german;
  void SetUp() override {
    tess::headless::reset();
    catalog.corrections_file_prefix =
        tess::utf8_to_utf16((corrections_folder.path() / "corrections").string());
    auto id = [](std::u16string_view s) { return vorn::string_id_of(s); };
    english = make_block({{id(u"Layout"), 0, u"Layout"},
                          {id(u"Cancel"), 0, u"Cancel"},
                          {id(u"Name"), 0, u"Name"},
                          {id(u"Port"), 0, u"Port"}},
                         true);
    // Two entries are deliberately awkward: "&Anordnung" has a mnemonic mark that must not show in
    // a caption, and "Anschluss:" already ends in a colon.
    german = make_block({{id(u"Layout"), 0, u"&Anordnung"},
                         {id(u"Cancel"), 0, u"Abbrechen"},
                         {id(u"Name"), 0, u"Bezeichnung"},
                         {id(u"Port"), 0, u"Anschluss:"}},
                        false, "DEU", "de");
    vorn::install_string_table(catalog, english, true);
    vorn::install_string_table(catalog, german, false);
  }
};

// The lookup drops every trailing colon and the result gets at most one back: "Name::" is found as
// "Name" and becomes "Bezeichnung:". "Port:" gives "Anschluss:", whose own colon is enough. A text
// without translation yields an empty string, even if it had a colon.
TEST_F(Localization, TrailingColonsAreRemovedToFindTheTextAndPutBackOnce) {
  struct row {
    std::u16string source, expected;
  };
  const row rows[] = {
      {u"Name", u"Bezeichnung"}, {u"Name:", u"Bezeichnung:"}, {u"Name::", u"Bezeichnung:"},
      {u"Port:", u"Anschluss:"}, {u"Unknown:", u""},          {u"Cancel", u"Abbrechen"},
  };
  for (const row& r : rows) EXPECT_EQ(vorn::ui::translate_label(catalog, r.source), r.expected);
}

TEST_F(Localization, CaptionStaticsAndButtonsAreTranslatedOthersLeftAlone) {
  HWND d = CreateDialogParamW(
      nullptr, MAKEINTRESOURCEW(IDD_LAYOUT_TEST), nullptr,
      [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(d, nullptr);
  // "Name" is in the catalog, so the edit keeping it proves that the kind of control decides, not
  // a failed lookup.
  SetDlgItemTextW(d, IDC_NAME_EDIT, u"Name");
  SetDlgItemTextW(d, IDC_NOTE, u"Name:");
  vorn::ui::localize_dialog(d, catalog);
  // The translation is "&Anordnung"; the mark is removed for the caption.
  EXPECT_EQ(vorn::windows::window_text(d), u"Anordnung");
  EXPECT_EQ(vorn::windows::window_text(GetDlgItem(d, IDCANCEL)), u"Abbrechen");
  EXPECT_EQ(vorn::windows::window_text(GetDlgItem(d, IDC_NOTE)), u"Bezeichnung:");
  EXPECT_EQ(vorn::windows::window_text(GetDlgItem(d, IDC_NAME_EDIT)), u"Name");  // an edit keeps its text
  EXPECT_EQ(vorn::windows::window_text(GetDlgItem(d, IDOK)), u"OK");             // not in the catalog
  DestroyWindow(d);
}

}  // namespace

namespace {

using vorn::ui::detail::control_tooltips;
namespace headless = tess::headless;

// Runs each test on a visible, localized dialog in corrections mode.
struct Corrections : Localization {
  HWND dialog = nullptr;
  void SetUp() override {
    Localization::SetUp();
    // Must be set before make_dialog, because localize_dialog registers nothing for correction
    // while the mode is off.
    catalog.corrections_active = true;
    dialog = make_dialog();
  }
  void TearDown() override {
    // Several tests destroy the dialog themselves to trigger the merge into the catalog, so the
    // handle may already be dead.
    if (IsWindow(dialog)) DestroyWindow(dialog);
    headless::reset();
  }
  HWND make_dialog() {
    HWND d = CreateDialogParamW(
        nullptr, MAKEINTRESOURCEW(IDD_LAYOUT_TEST), nullptr,
        [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    SetWindowPos(d, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Set before localize_dialog, which translates the text a control has at that moment.
    SetDlgItemTextW(d, IDC_NOTE, u"Name:");
    ShowWindow(d, SW_SHOW);
    vorn::ui::localize_dialog(d, catalog);
    headless::run_until_idle();
    return d;
  }
  static POINT centre_of(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // The queue is drained after the keys go down, so both count as held when the click arrives, and
  // again after the click, so the editor opens before they are released.
  void ctrl_shift_click(POINT pt) {
    headless::key_down(VK_CONTROL);
    headless::key_down(VK_SHIFT);
    headless::run_until_idle();
    headless::click(headless::button::left, pt);
    headless::run_until_idle();
    headless::key_up(VK_SHIFT);
    headless::key_up(VK_CONTROL);
    headless::run_until_idle();
  }
  // Types `text` into the open editor and presses Enter (with Ctrl for the multi-line one).
  void correct(control_tooltips* tips, const std::u16string& text, bool ctrl = false) {
    // ASSERT_NE returns without a value on failure, so this helper has to return void.
    ASSERT_NE(tips->active_editor(), nullptr);
    SetWindowTextW(tips->active_editor(), text.c_str());
    headless::key_press(VK_RETURN, ctrl ? std::vector<int>{VK_CONTROL} : std::vector<int>{});
    headless::run_until_idle();
  }
};

TEST_F(Corrections, CtrlShiftClickOpensTheEditorAndEnterCorrectsAtOnce) {
  // localize_dialog has already run in SetUp, so the dialog has its control_tooltips by now.
  control_tooltips* tips = control_tooltips::of(dialog);
  ASSERT_NE(tips, nullptr);
  HWND cancel = GetDlgItem(dialog, IDCANCEL);
  EXPECT_TRUE(tips->registered(cancel));
  EXPECT_FALSE(tips->registered(GetDlgItem(dialog, IDOK)));  // no translation, no entry
  headless::click(headless::button::left,
                  centre_of(GetDlgItem(dialog, IDC_NOTE)));  // a plain click opens nothing
  headless::run_until_idle();
  EXPECT_EQ(tips->active_editor(), nullptr);
  ctrl_shift_click(centre_of(cancel));
  ASSERT_EQ(tips->active_editor(), tips->single_line_editor());
  EXPECT_TRUE(IsWindowVisible(tips->active_editor()));
  // The editor starts with the translation on display, not with the source text.
  EXPECT_EQ(vorn::windows::window_text(tips->active_editor()), u"Abbrechen");
  correct(tips, u"Abbruch");
  EXPECT_FALSE(IsWindowVisible(tips->single_line_editor()));
  EXPECT_EQ(vorn::windows::window_text(cancel), u"Abbruch");
  EXPECT_EQ(tips->corrections().at(u"Cancel"), u"Abbruch");
  EXPECT_TRUE(catalog.corrections.empty());  // merged only when the dialog goes
  // Destroying the dialog merges its corrections, so the next check asks the catalog and no longer
  // uses tips.
  DestroyWindow(dialog);
  EXPECT_EQ(vorn::lookup_source_text(catalog, u"Cancel").text, u"Abbruch");
}

TEST_F(Corrections, TextFoundWithoutItsColonIsCorrectedUnderThatKey) {
  control_tooltips* tips = control_tooltips::of(dialog);
  HWND note = GetDlgItem(dialog, IDC_NOTE);
  ctrl_shift_click(centre_of(note));  // statics take no clicks: the dialog finds the child
  // The colon typed here becomes part of the stored correction. Looking up "Name:" later finds
  // "Benennung:" under "Name" and adds no second colon.
  correct(tips, u"Benennung:");
  EXPECT_EQ(tips->corrections().count(u"Name"), 1u);
  DestroyWindow(dialog);
  // The next dialog shows the correction for the same template text.
  EXPECT_EQ(vorn::ui::translate_label(catalog, u"Name:"), u"Benennung:");
  // Stored in the fixture's member so that TearDown destroys this dialog too.
  dialog = make_dialog();
  EXPECT_EQ(vorn::windows::window_text(GetDlgItem(dialog, IDC_NOTE)), u"Benennung:");
}

TEST_F(Corrections, UnchangedOrEmptyTextsAreNotStoredEscCancelsAndTheLastCorrectionWins) {
  control_tooltips* tips = control_tooltips::of(dialog);
  HWND cancel = GetDlgItem(dialog, IDCANCEL);
  ctrl_shift_click(centre_of(cancel));
  // The same text as on display: committing it must not create an entry.
  correct(tips, u"Abbrechen");
  ctrl_shift_click(centre_of(cancel));
  // An empty text closes the editor as well, but it neither blanks the button nor gets stored.
  correct(tips, u"");
  EXPECT_FALSE(IsWindowVisible(tips->single_line_editor()));
  EXPECT_TRUE(tips->corrections().empty());
  ctrl_shift_click(centre_of(cancel));
  SetWindowTextW(tips->active_editor(), u"Verwerfen");
  headless::key_press(VK_ESCAPE);
  headless::run_until_idle();
  EXPECT_FALSE(IsWindowVisible(tips->single_line_editor()));
  EXPECT_TRUE(tips->corrections().empty());
  EXPECT_EQ(vorn::windows::window_text(cancel), u"Abbrechen");
  ctrl_shift_click(centre_of(cancel));
  correct(tips, u"Erste");
  // The button now reads "Erste", yet the entry is still keyed by the source text "Cancel", so the
  // second correction replaces the first.
  ctrl_shift_click(centre_of(cancel));
  correct(tips, u"Zweite");
  EXPECT_EQ(tips->corrections().at(u"Cancel"), u"Zweite");
}

TEST_F(Corrections, TallWindowsGetTheMultiLineEditorWhereOnlyCtrlEnterCommits) {
  control_tooltips* tips = control_tooltips::of(dialog);
  HWND note = GetDlgItem(dialog, IDC_NOTE);
  // The height of 60 pixels is what selects the multi-line editor; the position stays the same.
  SetWindowPos(note, nullptr, 0, 0, 300, 60, SWP_NOMOVE | SWP_NOZORDER);
  RECT r{};
  GetWindowRect(note, &r);
  ctrl_shift_click({r.left + 5, r.top + 5});  // above the edit control that the note now overlaps
  ASSERT_EQ(tips->active_editor(), tips->multi_line_editor());
  correct(tips, u"Zeile");  // plain Enter belongs to the edit control
  EXPECT_TRUE(IsWindowVisible(tips->multi_line_editor()));
  EXPECT_TRUE(tips->corrections().empty());
  // SetWindowTextW replaces the whole content, so nothing from the earlier plain Enter remains.
  // The line break is stored as CR LF.
  correct(tips, u"Zeile eins\r\nZeile zwei", true);
  EXPECT_FALSE(IsWindowVisible(tips->multi_line_editor()));
  EXPECT_EQ(tips->corrections().at(u"Name"), u"Zeile eins\r\nZeile zwei");
}

TEST_F(Corrections, CtrlShiftClickOnTheCaptionEditsTheCaption) {
  control_tooltips* tips = control_tooltips::of(dialog);
  RECT w{};
  GetWindowRect(dialog, &w);
  POINT client{0, 0};
  ClientToScreen(dialog, &client);
  // client.y is the screen position of the client area's top edge, so the caption lies between
  // w.top and it. With the window at 100 and a client area starting at 130, the click lands at
  // 115.
  ctrl_shift_click({(w.left + w.right) / 2, (w.top + client.y) / 2});
  ASSERT_NE(tips->active_editor(), nullptr);
  EXPECT_EQ(vorn::windows::window_text(tips->active_editor()), u"Anordnung");
  correct(tips, u"Aufbau");
  EXPECT_EQ(vorn::windows::window_text(dialog), u"Aufbau");
  // The key is the template's "Layout", although the caption showed "Anordnung".
  EXPECT_EQ(tips->corrections().at(u"Layout"), u"Aufbau");
}

TEST_F(Localization, CorrectionsModeOffRegistersNothingAndOpensNoEditor) {
  HWND d = CreateDialogParamW(
      nullptr, MAKEINTRESOURCEW(IDD_LAYOUT_TEST), nullptr,
      [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ShowWindow(d, SW_SHOW);
  vorn::ui::localize_dialog(d, catalog);
  control_tooltips* tips = control_tooltips::of(d);
  // The object exists with the mode off too, since it also owns the tooltip window for texts that
  // are cut off.
  ASSERT_NE(tips, nullptr);
  HWND cancel = GetDlgItem(d, IDCANCEL);
  EXPECT_FALSE(tips->registered(cancel));
  // Calling open_editor directly skips the key and click handling, so the refusal must come from
  // the editor code itself.
  tips->open_editor(cancel, nullptr);
  EXPECT_EQ(tips->active_editor(), nullptr);
  DestroyWindow(d);
}

TEST_F(Localization, StaticsWhoseTranslationIsCutOffGetATooltip) {
  HWND d = CreateDialogParamW(
      nullptr, MAKEINTRESOURCEW(IDD_LAYOUT_TEST), nullptr,
      [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  HWND note = GetDlgItem(d, IDC_NOTE);
  SetWindowTextW(note, u"Name");
  // "Bezeichnung" fits into 300 pixels but not into 20.
  for (const int width : {300, 20}) {
    SetWindowPos(note, nullptr, 0, 0, width, 14, SWP_NOMOVE | SWP_NOZORDER);
    // Each width gets a fresh dialog, because the text has to be the untranslated "Name" again
    // when localize_dialog runs.
    HWND copy = CreateDialogParamW(
        nullptr, MAKEINTRESOURCEW(IDD_LAYOUT_TEST), nullptr,
        [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    HWND copy_note = GetDlgItem(copy, IDC_NOTE);
    SetWindowTextW(copy_note, u"Name");
    // The size is set before localizing, since that is when the translation is compared with the
    // room it has.
    SetWindowPos(copy_note, nullptr, 0, 0, width, 14, SWP_NOMOVE | SWP_NOZORDER);
    vorn::ui::localize_dialog(copy, catalog);
    const auto tools = SendMessageW(control_tooltips::of(copy)->tooltip(), TTM_GETTOOLCOUNT, 0, 0);
    // One tool for the narrow static and none for the wide one, so a text that fits gets no
    // tooltip.
    EXPECT_EQ(tools, width == 300 ? 0 : 1) << width;
    DestroyWindow(copy);
  }
  DestroyWindow(d);
}

}  // namespace
