// The Colors page in the Settings dialog over a theme site of its own: loading the first colour,
// the channel fields and HEX field, commits and cancel, "Automatic", group selection, schemes,
// Reset All, the wheel's hover and pick, theme files and the file filter.
#include "vintrop/settings_ui/colors_page.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/comctl/trackbar.hpp"
#include "platform/controls/button.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/window/messages.hpp"
#include "vintrop/settings_ui/tests/settings_fixture.hpp"
#include "vintrop/settings_ui/theme_file.hpp"
#include "vintrop/sites/settings/settings_site_impl.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/scoped_registration.hpp"
#include "vorn/ui/theme/system_colors.hpp"

namespace {

using namespace settings_test;
using vorn::theme::color_channels;
using vorn::theme::details::color_from_number;
using vorn::theme::details::color_to_number;
namespace fs = std::filesystem;

// A theme site private to the test, so edits do not reach a site shared with others.
class shell_colors : public vorn::com::details::object<shell_colors, vorn::theme::theme_site_impl> {};

class ColorsPage : public SettingsFixture {
 protected:
  // The order matters: the colour is put into the table and refreshed, and the handler registered,
  // before open() builds a page that loads from that table.
  void SetUp() override {
    SettingsFixture::SetUp();
    (void)environment();  // the service registry
    // Takes the desktop's colour source away for the length of the test; TearDown puts it back for
    // those that follow.
    vorn::theme::set_ui_settings_source(nullptr);
    site = vorn::com::details::make_value<shell_colors>();
    table().defaults.background.custom = color_from_number(0xFF204060);
    table().defaults.background.has_custom = true;
    site->refresh();
    // Plays the part of the shell: it counts each publication and refreshes the site, without
    // which the effective colours would not follow the custom ones.
    changed = {*vorn::services::process_services, vorn::settings::theme_colors_changed, [this](void*, void*) {
                 ++published;
                 site->refresh();
                 return true;
               }};
    open();
  }
  // The window goes before the dialog object, and the handler last, since it captures this fixture
  // and uses the site.
  void TearDown() override {
    if (dialog && dialog->hwnd) DestroyWindow(dialog->hwnd);
    dialog.reset();
    changed.reset();
    vorn::theme::set_ui_settings_source(&vorn::theme::desktop_ui_settings());
    std::error_code ignored;
    // Only the theme file test sets dir, so in the other tests it is empty and nothing is removed.
    if (!dir.empty()) fs::remove_all(dir, ignored);
    SettingsFixture::TearDown();
  }

  // Builds a real settings dialog around a single page, with an index that needs no waiting and a
  // search that finds nothing.
  void open() {
    auto* catalog = &environment().catalog();
    page = vorn::com::details::make_value<vorn::settings::color_page>(catalog, site.get(),
                                                                      site->enumerate_all_colors(catalog));
    vorn::settings::settings_dialog_context context;
    context.catalog = catalog;
    context.await_index = [] {};
    context.search = [](std::u16string_view) { return std::vector<std::u16string>{}; };
    auto one = vorn::settings::page_ptr(page.get());
    context.pages = [one](const vorn::settings::page_callback& cb) { cb(one); };
    dialog = std::make_unique<vorn::settings::settings_dlg>(u"Colors", false, std::move(context));
    dialog->create_modeless(nullptr);
    ShowWindow(dialog->hwnd, SW_SHOW);
    // Lets the dialog work through its pending messages before its current page is asked for.
    tess::headless::run_until_idle();
    window = dialog->current_page()->window;
    // ASSERT_EQ returns from open() alone; the test that follows would still run.
    ASSERT_EQ(window, page->hwnd);
  }

  vorn::theme::details::color_table& table() { return *site->current_colors(); }
  HWND item(int id) const { return GetDlgItem(window, id); }
  // The buffer holds 299 characters and a terminator, and longer text would be cut.
  std::u16string text_of(int id) const {
    char16_t buffer[300]{};
    GetWindowTextW(item(id), buffer, 300);
    return buffer;
  }
  // The view need not end in a null, so it is copied into a string first. The page learns of the
  // new text through the edit control's own change notification.
  void type(int id, std::u16string_view text) {
    SetWindowTextW(item(id), std::u16string(text).c_str());
    tess::headless::run_until_idle();
  }
  // Sends the notification straight to the page with the control's handle, as the control would.
  // It is needed where a control is changed by code and sends nothing itself, and it works for a
  // disabled button too.
  void command(int id, WORD code) {
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(item(id)));
    tess::headless::run_until_idle();
  }
  // TVGN_CARET moves the real selection, so the page gets the same notification as for a click.
  void select(std::u16string_view title) {
    HWND tree = item(IDC_COLORS_TREE);
    HTREEITEM it = find_item(tree, title);
    ASSERT_NE(it, nullptr);
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(it));
    tess::headless::run_until_idle();
  }
  bool enabled(int id) const { return IsWindowEnabled(item(id)) != FALSE; }
  // A point of the wheel box in client pixels: (fx, fy) as fractions of the box.
  LPARAM wheel_point(float fx, float fy) const {
    // The box is in unscaled units and mouse messages carry pixels. (0.5, 0) is the middle of the
    // top rim and (0.5, 0.5) the centre.
    const auto& b = page->wheel_box();
    const float scale = page->scale_x;
    const int x = int(std::floor((b.left + fx * (b.right - b.left)) * scale));
    const int y = int(std::floor((b.top + fy * (b.bottom - b.top)) * scale));
    return MAKELPARAM(x, y);
  }

  vorn::com::details::com_ptr<shell_colors> site;
  vorn::com::details::com_ptr<vorn::settings::color_page> page;
  std::unique_ptr<vorn::settings::settings_dlg> dialog;
  vorn::services::scoped_registration changed;
  HWND window = nullptr;
  // Counts theme_colors_changed calls since the fixture was set up, so tests can tell a mere edit
  // from a commit.
  int published = 0;
  fs::path dir;
};

TEST_F(ColorsPage, OpensOnTheFirstColourOfTheFirstGroupWithSchemeButtonsDisabled) {
  ASSERT_NE(page->selected_entry(), nullptr);
  EXPECT_EQ(page->selected_entry()->title, u"Background");
  // Compares addresses: the entry points into the site's own table, not at a copy.
  EXPECT_EQ(page->selected_entry()->color, &table().defaults.background);
  // The fixture's 0xFF204060 split into bytes: 0x20 is 32, 0x40 is 64, 0x60 is 96, and alpha 0xFF
  // is 100 percent.
  EXPECT_EQ(text_of(IDC_COLORS_RED), u"32");
  EXPECT_EQ(text_of(IDC_COLORS_GREEN), u"64");
  EXPECT_EQ(text_of(IDC_COLORS_BLUE), u"96");
  EXPECT_EQ(text_of(IDC_COLORS_ALPHA), u"100");
  EXPECT_EQ(text_of(IDC_COLORS_HEX), u"204060");
  EXPECT_EQ(SendMessageW(item(IDC_COLORS_RED_BAR), TBM_GETPOS, 0, 0), 32);
  EXPECT_EQ(IsDlgButtonChecked(window, IDC_COLORS_AUTOMATIC), BST_UNCHECKED);
  // No scheme name has been entered yet, so there is nothing to save under or to delete.
  EXPECT_FALSE(enabled(IDC_COLORS_SAVE));
  EXPECT_FALSE(enabled(IDC_COLORS_DELETE));
  EXPECT_TRUE(enabled(IDC_COLORS_HEX));
  const std::string outline = tree_outline(item(IDC_COLORS_TREE));
  // The inner search finds the first line break and the outer one the second, so the piece
  // compared is the first two lines with their breaks.
  EXPECT_EQ(outline.substr(0, outline.find('\n', outline.find('\n') + 1) + 1),
            "Default UI Colors\n  Background\n");
  EXPECT_EQ(page->groups().size(), 7u);
  // The wheel box is square.
  const auto& b = page->wheel_box();
  EXPECT_GT(b.right - b.left, 20.0f);
  EXPECT_FLOAT_EQ(b.bottom - b.top, b.right - b.left);
  // The previews share the wheel's width: "Current" from the left edge, "Selected" up to the wheel's right.
  RECT current{}, selected{};
  GetWindowRect(item(IDC_COLORS_CURRENT_PREVIEW), &current);
  GetWindowRect(item(IDC_COLORS_SELECTED_PREVIEW), &selected);
  // Treats the rectangle as two points and moves both from screen to client coordinates.
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&current), 2);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&selected), 2);
  EXPECT_EQ(current.left, 0);
  EXPECT_NEAR(current.right - current.left, selected.right - selected.left, 1);
  // The wheel's edge is scaled to pixels for the comparison, and one pixel is allowed for
  // rounding.
  EXPECT_NEAR(float(selected.right), b.right * page->scale_x, 1.0f);
}

TEST_F(ColorsPage, ChannelFieldsClampIgnoreWhatDoesNotReadAndKeepWhatWasTyped) {
  // The rows run in order on one page and build on each other: "-5" leaves red at 0, so the
  // unreadable "abc" and the overflowing number after it must still find 0. Only a value out of
  // range has its text replaced; "007" reads as 7 and stays as typed.
  struct {
    int field;
    std::u16string_view typed, shown;
    int channel, value;
  } cases[] = {
      {IDC_COLORS_RED, u"300", u"255", 0, 255},   {IDC_COLORS_RED, u"-5", u"0", 0, 0},
      {IDC_COLORS_RED, u"abc", u"abc", 0, 0},     {IDC_COLORS_RED, u"99999999999", u"99999999999", 0, 0},
      {IDC_COLORS_GREEN, u"007", u"007", 1, 7},   {IDC_COLORS_HUE, u"360", u"360", 4, 360},
      {IDC_COLORS_ALPHA, u"150", u"100", 3, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tess::utf16_to_utf8(c.typed));
    type(c.field, c.typed);
    EXPECT_EQ(text_of(c.field), c.shown);
    // Channels are numbered as in set_channel: 0 red, 1 green, 3 alpha, 4 hue.
    EXPECT_EQ(vorn::theme::channel_at(page->edited(), c.channel), c.value);
  }
  EXPECT_FALSE(enabled(IDC_COLORS_SAVE));
  EXPECT_EQ(dialog->current_page()->modified, true);
}

TEST_F(ColorsPage, HueMovesRgbButNotAlphaAndHexReadsThreeOrSixDigits) {
  type(IDC_COLORS_ALPHA, u"40");
  // Saturation and lightness are set before the hue, so that hue 120 lands on pure green rather
  // than on a dark mixed tone.
  type(IDC_COLORS_SATURATION, u"100");
  type(IDC_COLORS_LIGHTNESS, u"50");
  type(IDC_COLORS_HUE, u"120");
  EXPECT_EQ(text_of(IDC_COLORS_RED), u"0");
  EXPECT_EQ(text_of(IDC_COLORS_GREEN), u"255");
  EXPECT_EQ(text_of(IDC_COLORS_ALPHA), u"40");
  EXPECT_EQ(text_of(IDC_COLORS_HEX), u"00ff00");
  type(IDC_COLORS_HEX, u"abc");
  EXPECT_EQ(text_of(IDC_COLORS_RED), u"170");
  EXPECT_EQ(text_of(IDC_COLORS_GREEN), u"187");
  EXPECT_EQ(text_of(IDC_COLORS_BLUE), u"204");
  EXPECT_EQ(text_of(IDC_COLORS_HEX), u"abc");  // not rewritten
  EXPECT_EQ(page->edited().alpha, 40);
  // None of these reads as a colour, so red keeps the 170 that "abc" gave.
  for (std::u16string_view ignored : {u"#abcdef", u"12345", u""}) {
    type(IDC_COLORS_HEX, ignored);
    EXPECT_EQ(page->edited().red, 170);
  }
  // The trackbar drives the field and the channel.
  SendMessageW(item(IDC_COLORS_BLUE_BAR), TBM_SETPOS, TRUE, 17);
  // TBM_SETPOS moves the bar without telling its parent. This message is what makes the page read
  // the new position.
  SendMessageW(window, WM_HSCROLL, 0, reinterpret_cast<LPARAM>(item(IDC_COLORS_BLUE_BAR)));
  EXPECT_EQ(text_of(IDC_COLORS_BLUE), u"17");
  EXPECT_EQ(page->edited().blue, 17);
}

TEST_F(ColorsPage, SelectingAnotherColourCommitsAndCancelPutsItBack) {
  // Copied by value, because the commit below changes the slot in the table.
  const auto before = table().defaults.background;
  type(IDC_COLORS_HEX, u"ff8000");
  type(IDC_COLORS_ALPHA, u"50");
  // Typing marks the page as modified but publishes nothing; the commit comes when the selection
  // moves on.
  EXPECT_EQ(published, 0);
  select(u"Control background");
  EXPECT_EQ(published, 1);
  EXPECT_TRUE(table().defaults.background.has_custom);
  // Half of 255 is 127.5, cut to 0x7F, which becomes the top byte of the stored number.
  EXPECT_EQ(color_to_number(table().defaults.background.custom), 0x7FFF8000u);
  EXPECT_EQ(color_to_number(table().defaults.background.effective), 0x7FFF8000u);  // refreshed by the shell
  // Reloaded, the stored alpha shows as the percentage that was committed.
  select(u"Background");
  EXPECT_EQ(page->edited().alpha, 50);
  page->cancel();  // nothing was edited since the reload: only the restore publishes
  EXPECT_EQ(published, 2);
  EXPECT_EQ(color_to_number(table().defaults.background.custom), color_to_number(before.custom));
  EXPECT_EQ(table().defaults.background.has_custom, before.has_custom);
}

TEST_F(ColorsPage, AutomaticRestoresTheLoadedColourAndCommitsAnAutomaticSlot) {
  type(IDC_COLORS_RED, u"1");
  EXPECT_EQ(IsDlgButtonChecked(window, IDC_COLORS_AUTOMATIC), BST_UNCHECKED);
  // CheckDlgButton changes only the mark and sends no click, so the command below is what the page
  // reacts to.
  CheckDlgButton(window, IDC_COLORS_AUTOMATIC, BST_CHECKED);
  command(IDC_COLORS_AUTOMATIC, BN_CLICKED);
  // The typed 1 is dropped and the loaded 32 shown again.
  EXPECT_EQ(text_of(IDC_COLORS_RED), u"32");
  EXPECT_TRUE(page->apply());
  EXPECT_FALSE(table().defaults.background.has_custom);
  // An automatic slot has its flag cleared and its custom colour zeroed as well.
  EXPECT_EQ(color_to_number(table().defaults.background.custom), 0u);
}

TEST_F(ColorsPage, SelectItemSelectsGroupsOnlyAndAGroupDisablesTheEditor) {
  // The id of a single colour and an unknown id both leave the selection as it is; only the id of
  // a group moves it.
  page->select_item(u"clr.menu.text");
  EXPECT_NE(page->selected_entry(), nullptr);
  page->select_item(u"clr.nothing");
  EXPECT_NE(page->selected_entry(), nullptr);
  page->select_item(u"clr.menu");
  tess::headless::run_until_idle();
  EXPECT_EQ(page->selected_entry(), nullptr);
  for (int id : {IDC_COLORS_AUTOMATIC, IDC_COLORS_RED, IDC_COLORS_HUE_BAR, IDC_COLORS_HEX})
    EXPECT_FALSE(enabled(id));
  // No pick without a colour.
  SendMessageW(window, WM_LBUTTONDOWN, 0, wheel_point(0.5f, 0.1f));
  // Red still holds the first colour's value, so the click on the wheel was ignored.
  EXPECT_EQ(page->edited().red, 32);
}

TEST_F(ColorsPage, SchemesAreSavedSelectedAndDeletedByExactName) {
  type(IDC_COLORS_HEX, u"112233");
  // The edited colour alone is not enough for Save; it takes a scheme name too.
  EXPECT_FALSE(enabled(IDC_COLORS_SAVE));
  SetWindowTextW(item(IDC_COLORS_SCHEME), u"Mine");
  // Setting the text from code sends no CBN_EDITCHANGE, so the test sends it.
  command(IDC_COLORS_SCHEME, CBN_EDITCHANGE);
  EXPECT_TRUE(enabled(IDC_COLORS_SAVE));
  command(IDC_COLORS_SAVE, BN_CLICKED);
  EXPECT_EQ(site->colors().schemes.count("Mine"), 1u);
  // The scheme holds the colour just typed, so saving commits the pending edit first.
  EXPECT_EQ(color_to_number(site->colors().schemes.at("Mine").main_colors.defaults.background.custom),
            0xFF112233u);
  EXPECT_FALSE(enabled(IDC_COLORS_SAVE));
  EXPECT_TRUE(enabled(IDC_COLORS_DELETE));
  EXPECT_EQ(SendMessageW(item(IDC_COLORS_SCHEME), CB_GETCOUNT, 0, 0), 1);

  // A name that differs only in case is a scheme of its own, saved without asking.
  SetWindowTextW(item(IDC_COLORS_SCHEME), u"MINE");
  command(IDC_COLORS_SAVE, BN_CLICKED);
  EXPECT_EQ(site->colors().schemes.size(), 2u);
  // The same name asks first; without an answer of Yes nothing is saved.
  type(IDC_COLORS_HEX, u"445566");
  SetWindowTextW(item(IDC_COLORS_SCHEME), u"Mine");
  command(IDC_COLORS_SAVE, BN_CLICKED);
  // Still the first colour: the refused save left the stored scheme alone, although 445566 was
  // already in the editor.
  EXPECT_EQ(color_to_number(site->colors().schemes.at("Mine").main_colors.defaults.background.custom),
            0xFF112233u);

  // Selecting a scheme switches the colours and reloads the editor.
  const int before = published;
  // Selecting by message changes the list without a notification, which is why CBN_SELCHANGE is
  // sent next.
  SendMessageW(item(IDC_COLORS_SCHEME), CB_SETCURSEL,
               WPARAM(SendMessageW(item(IDC_COLORS_SCHEME), CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(u"Mine"))),
               0);
  command(IDC_COLORS_SCHEME, CBN_SELCHANGE);
  // Switching the whole scheme publishes once, not once for each colour.
  EXPECT_EQ(published, before + 1);
  EXPECT_EQ(text_of(IDC_COLORS_HEX), u"112233");
  EXPECT_TRUE(enabled(IDC_COLORS_DELETE));

  // A name that matches no scheme deletes nothing, and both schemes remain.
  SetWindowTextW(item(IDC_COLORS_SCHEME), u"Nothing");
  command(IDC_COLORS_DELETE, BN_CLICKED);
  EXPECT_EQ(site->colors().schemes.size(), 2u);
  SetWindowTextW(item(IDC_COLORS_SCHEME), u"MINE");
  command(IDC_COLORS_DELETE, BN_CLICKED);
  EXPECT_EQ(site->colors().schemes.count("MINE"), 0u);
  EXPECT_EQ(site->colors().schemes.count("Mine"), 1u);
  EXPECT_EQ(SendMessageW(item(IDC_COLORS_SCHEME), CB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(text_of(IDC_COLORS_SCHEME), u"");
}

TEST_F(ColorsPage, ResetAllMakesEveryColourAutomatic) {
  // Gives a colour in another group a custom value, to show that the reset reaches beyond the
  // selected one.
  table().menu.text.custom = color_from_number(0xFF00FF00);
  table().menu.text.has_custom = true;
  command(IDC_COLORS_RESET_ALL, BN_CLICKED);
  EXPECT_FALSE(table().menu.text.has_custom);
  EXPECT_FALSE(table().defaults.background.has_custom);
  EXPECT_EQ(IsDlgButtonChecked(window, IDC_COLORS_AUTOMATIC), BST_CHECKED);
  // At least one publication is required; how many the reset makes is left open.
  EXPECT_GE(published, 1);
}

TEST_F(ColorsPage, TheWheelPreviewsOnHoverAndSetsTheColourOnPick) {
  // The wheel draws at the edited lightness. The fixture's colour has (32 + 96) / 2 / 255, about
  // 25 percent, where the strongest red is only about 127 and could not meet the 245 below.
  type(IDC_COLORS_LIGHTNESS, u"50");
  const color_channels edited = page->edited();
  SendMessageW(window, WM_MOUSEMOVE, 0, wheel_point(0.5f, 0.0f));
  EXPECT_GE(page->shown().red, 245);  // top rim: red shown
  EXPECT_LE(page->shown().green, 10);
  // While the pointer is over the wheel the fields follow the shown colour and not the edited one.
  EXPECT_EQ(text_of(IDC_COLORS_RED), tess::utf8_to_utf16(std::to_string(page->shown().red)));
  EXPECT_EQ(page->edited(), edited);  // but not edited
  // A move to the corner of the page ends the preview, and the fields go back to the edited
  // colour.
  SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(0, 0));
  EXPECT_EQ(text_of(IDC_COLORS_RED), tess::utf8_to_utf16(std::to_string(edited.red)));
  EXPECT_FALSE(enabled(IDC_COLORS_SAVE));
  // Slightly inside the bottom edge, so that rounding to pixels cannot put the click outside the
  // wheel.
  SendMessageW(window, WM_LBUTTONDOWN, 0, wheel_point(0.5f, 0.99f));
  EXPECT_GE(page->edited().green, 235);  // bottom rim: cyan
  EXPECT_GE(page->edited().blue, 235);
  EXPECT_LE(page->edited().red, 20);
  EXPECT_NEAR(page->edited().hue, 180, 3);
  EXPECT_EQ(text_of(IDC_COLORS_GREEN), tess::utf8_to_utf16(std::to_string(page->edited().green)));
  // The centre has no saturation. A few steps are allowed, as a whole pixel seldom hits it
  // exactly.
  SendMessageW(window, WM_LBUTTONDOWN, 0, wheel_point(0.5f, 0.5f));
  EXPECT_NEAR(page->edited().saturation, 0, 3);
}

TEST_F(ColorsPage, ThemeFilesExportAndImportThroughThePage) {
  // The process id keeps runs at the same time apart, and storing the path in dir has TearDown
  // remove the folder.
  dir = fs::temp_directory_path() / ("colors_page_test." + std::to_string(::getpid()));
  fs::create_directories(dir);
  type(IDC_COLORS_HEX, u"abcdef");
  std::u16string chosen = tess::utf8_to_utf16((dir / "out.qvxtheme").string());
  // The lambda captures chosen by reference, so assigning a new path below changes the next answer
  // without another callback.
  page->choose_file = [&](bool) { return std::optional<std::u16string>(chosen); };
  command(IDC_COLORS_EXPORT, BN_CLICKED);
  EXPECT_EQ(color_to_number(table().defaults.background.custom), 0xFFABCDEFu);  // committed first
  std::ifstream in(dir / "out.qvxtheme", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  // The file must match byte for byte what theme_text gives for the site after the commit.
  EXPECT_EQ(text, vorn::theme::theme_text(*site));

  // Clears the colour first, so that a later import is seen to bring it back.
  command(IDC_COLORS_RESET_ALL, BN_CLICKED);
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the import opens it. It has a true where a colour belongs.
  std::ofstream(dir / "bad.qvxtheme", std::ios::binary)
      << R"({"current":{"main_colors":{"menu":{"text":true}}}})";
  chosen = tess::utf8_to_utf16((dir / "bad.qvxtheme").string());
  command(IDC_COLORS_IMPORT, BN_CLICKED);
  // The bad file changed nothing: the background is still automatic after the reset.
  EXPECT_FALSE(table().defaults.background.has_custom);
  chosen = tess::utf8_to_utf16((dir / "out.qvxtheme").string());
  command(IDC_COLORS_IMPORT, BN_CLICKED);
  EXPECT_EQ(color_to_number(table().defaults.background.custom), 0xFFABCDEFu);
  EXPECT_EQ(text_of(IDC_COLORS_HEX), u"abcdef");
  // An empty answer stands for a closed file dialog.
  page->choose_file = [](bool) { return std::optional<std::u16string>(); };  // cancelled
  command(IDC_COLORS_IMPORT, BN_CLICKED);
}

TEST_F(ColorsPage, TheFileFilterTakesTheExtensionAnExtensionAnswers) {
  auto plain = vorn::settings::make_theme_file_filter(&environment().catalog());
  // The filter is a label and a pattern split by bars, with a double bar at the end.
  EXPECT_EQ(plain.filter, u"Theme Files (*.qvxtheme)|*.qvxtheme||");
  EXPECT_EQ(plain.extension, u"qvxtheme");
  // Registered for this scope only, so the answer is gone when the test ends. The handler writes
  // the extension through the untyped pointer, which must point to a u16string.
  vorn::services::scoped_registration answer{
      *vorn::services::process_services, vorn::settings::theme_file_extension_query, [](void*, void* out) {
        *static_cast<std::u16string*>(out) = u"termtheme";
        return true;
      }};
  auto other = vorn::settings::make_theme_file_filter(&environment().catalog());
  EXPECT_EQ(other.filter, u"Theme Files (*.termtheme)|*.termtheme||");
  EXPECT_EQ(other.extension, u"termtheme");
}

}  // namespace

namespace {

// The least a sheet can be: it reports that it is indexing and counts the calls that would mark a
// page as modified.
struct indexing_sheet final : vorn::settings::ISettingsSheet {
  bool is_indexing() override { return true; }
  void set_modified(vorn::settings::ISettingsPage*, bool) override { ++modified_calls; }
  bool is_modified(vorn::settings::ISettingsPage*) override { return false; }
  void press_ok() override {}
  int modified_calls = 0;
};

// For the search index the page fills its texts, lists and tree, but loads no colour and adds
// no layout.
TEST_F(ColorsPage, WhileIndexingThePageFillsItsTreeButLoadsNoColour) {
  auto* catalog = &environment().catalog();
  // A second page over the same site, created directly under a bare window instead of in the
  // fixture's dialog.
  auto hidden = vorn::com::details::make_value<vorn::settings::color_page>(
      catalog, site.get(), site->enumerate_all_colors(catalog));
  HWND parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  indexing_sheet sheet;
  HWND made = hidden->create(parent, &sheet);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(hidden->selected_entry(), nullptr);
  // Filling the controls must not look like an edit by the user.
  EXPECT_EQ(sheet.modified_calls, 0);
  const std::string outline = tree_outline(GetDlgItem(made, IDC_COLORS_TREE));
  // A group stands at the start of its line, while a colour is indented by two spaces.
  EXPECT_NE(outline.find("Notification Window Colors\n"), std::string::npos);
  EXPECT_NE(outline.find("  \"Don't display anymore\" message\n"), std::string::npos);
  // Destroys the page's window along with its parent while the sheet it was given is still alive.
  DestroyWindow(parent);
}

}  // namespace
