// The General page in the Settings dialog over the program's own settings components: the tree,
// toggling, choosing values, the number editor, Reset, apply and cancel.
#include "vintrop/settings_ui/general_page.hpp"

#include <gtest/gtest.h>

#include "platform/comctl/up_down.hpp"
#include "platform/controls/button.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/settings_ui/tests/settings_fixture.hpp"
#include "vintrop/sites/settings/nsm_site.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/scoped_registration.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/core/settings/general_props.hpp"
#include "vorn/core/settings/props_component.hpp"

namespace {

using namespace settings_test;
using vorn::settings::general_props;
using vorn::settings::notification_props;

// Opens the settings dialog at its General page over two property records that SetUp puts in a
// known state. The tests act through window messages and simulated input, then compare what the
// tree shows with what the records hold, because an edit stays in the dialog until OK.
class GeneralPage : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    auto site = vorn::com::details::com_ptr<vorn::nsm::INsmSite>(&environment().settings());
    general =
        &vorn::nsm::details::record_of<general_props>(*site->find_component("Props settings/root/General"));
    notices = &vorn::nsm::details::record_of<notification_props>(
        *site->find_component("Props settings/root/Notifications"));
    *general = general_props{};
    *notices = notification_props{};
    // Differs from the default of 10 that the Reset test looks for, so that a Reset is visible. It
    // is set before the dialog is created so that the tree starts at 5.
    general->documentsToRemember = 5;
    changed = {*vorn::services::process_services, vorn::settings::general_settings_changed,
               [this](void*, void*) {
                 ++published;
                 return true;
               }};
    vorn::settings::settings_dialog_context context;
    context.catalog = &environment().catalog();
    // Search is stubbed: waiting for the index returns at once and a query finds nothing, so these
    // tests depend on no index.
    context.await_index = [] {};
    context.search = [](std::u16string_view) { return std::vector<std::u16string>{}; };
    dialog = std::make_unique<vorn::settings::settings_dlg>(u"General", false, std::move(context));
    dialog->create_modeless(nullptr);
    ShowWindow(dialog->hwnd, SW_SHOW);
    // Queued messages are handled before the page and its tree are looked up.
    tess::headless::run_until_idle();
    page = dialog->current_page()->window;
    tree = GetDlgItem(page, IDC_GENERAL_TREE);
  }
  void TearDown() override {
    // The window goes first, while the dialog object and the base fixture's environment still
    // exist.
    DestroyWindow(dialog->hwnd);
    SettingsFixture::TearDown();
  }

  // Clicks (or double-clicks) the item with the text, on its icon or on its text.
  void click(std::u16string_view text, bool on_icon, bool twice = false) {
    HTREEITEM item = find_item(tree, text);
    // A failed ASSERT leaves only this helper. The calling test runs on, so its later checks may
    // fail as a consequence.
    ASSERT_NE(item, nullptr) << tess::utf16_to_utf8(text);
    RECT r{};
    // TVM_GETITEMRECT reads the item handle from the start of the RECT that it then fills, so the
    // handle is copied there first. TRUE asks for the rectangle of the text alone.
    std::memcpy(static_cast<void*>(&r), &item, sizeof item);
    SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
    POINT pt{r.left + 2, (r.top + r.bottom) / 2};
    if (on_icon) {
      // The icon lies left of the text, so the point walks left from the text's edge, pixel by
      // pixel, until the hit test reports the icon.
      for (pt.x = r.left; pt.x > 0; --pt.x) {
        TVHITTESTINFO hit;
        hit.pt = pt;
        SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (hit.flags & TVHT_ONITEMICON) break;
      }
    }
    ClientToScreen(tree, &pt);
    if (twice)
      tess::headless::double_click(tess::headless::button::left, pt);
    else
      tess::headless::click(tess::headless::button::left, pt);
    tess::headless::run_until_idle();
  }
  HWND edit() const { return GetDlgItem(page, IDC_GENERAL_EDIT); }
  // Ends the edit without sending a key press. The editor acts on the WM_GETDLGCODE query itself,
  // which carries the key in its MSG, and the idle run lets queued work finish before the caller
  // looks at the tree.
  void finish_edit(int key) {
    MSG m{edit(), WM_KEYDOWN, WPARAM(key), 0, 0, {}};
    EXPECT_EQ(
        SendMessageW(edit(), WM_GETDLGCODE, WPARAM(key), reinterpret_cast<LPARAM>(&m)) & DLGC_WANTALLKEYS,
        DLGC_WANTALLKEYS);
    tess::headless::run_until_idle();
  }
  void open_number_editor() {
    // The item is found by its full text, value included, so this works only while the tree still
    // shows 5.
    click(u"Number of recent documents to remember: 5", false, true);
    ASSERT_TRUE(IsWindowVisible(edit()));
  }

  // Point into the records held by the site's components, not to copies, so a write by the dialog
  // shows here. The fixture does not own them.
  general_props* general = nullptr;
  notification_props* notices = nullptr;
  int published = 0;
  vorn::services::scoped_registration changed;
  std::unique_ptr<vorn::settings::settings_dlg> dialog;
  HWND page = nullptr;
  HWND tree = nullptr;
};

// Two spaces of indentation stand for one level. The number item carries its value in its text,
// while a choice item lists its values as children.
TEST_F(GeneralPage, ShowsEveryComponentsSettingsAsOneTree) {
  // Groups in the order the settings record lists the components.
  EXPECT_EQ(tree_outline(tree),
            "Notifications\n"
            "  User language available on-line\n"
            "  Update for installed language pack found online\n"
            "General\n"
            "  Restore window position on startup\n"
            "  Number of recent documents to remember: 5\n"
            "  Color Theme Mode (requires restart)\n"
            "    Use System\n    Always use Light Theme\n    Always use Dark Theme\n"
            "  Check for Updates\n"
            "    Never\n    Every launch\n    Once a week\n");
  EXPECT_EQ(vorn::windows::window_text(dialog->hwnd), u"General: Settings");
}

TEST_F(GeneralPage, ABooleanTogglesOnItsIconOrADoubleClickOnItsText) {
  click(u"Restore window position on startup", true);
  EXPECT_EQ(dialog->modified_count(), 1);
  EXPECT_TRUE(general->restoreWindowPosition);  // not before apply
  // A single click on the text must not toggle. If it did, it would undo the click on the icon,
  // and OK would leave the setting true.
  click(u"Restore window position on startup", false);
  SendMessageW(dialog->hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_FALSE(general->restoreWindowPosition);
  EXPECT_EQ(published, 1);
}

TEST_F(GeneralPage, ChoosingAnotherValueMarksThePageButTheChosenOneDoesNot) {
  // This is the value chosen by default, so clicking it again changes nothing and the count stays
  // 0.
  click(u"Every launch", true);
  EXPECT_EQ(dialog->modified_count(), 0);
  click(u"Once a week", true);
  EXPECT_EQ(dialog->modified_count(), 1);
  SendMessageW(dialog->hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  // The stored value is the zero-based place in the list: Never is 0, Every launch 1, Once a week
  // 2.
  EXPECT_EQ(general->cfuMode, 2);
}

TEST_F(GeneralPage, TheNumberEditorKeepsValuesInRangeOnly) {
  struct edit_case {
    const char16_t* opened_at;
    const char16_t* typed;
    int key;
    const char* item;
    // Whether the dialog counts as modified after the case, including changes from earlier cases.
    // The count stays 1 when the value changes a second time.
    bool marks;
  };
  // The cases run on one dialog, so each opens at the value the one before it left. Return with 20
  // is refused and 5 stays; Escape drops 16 although it is in range; "  +16x" is read as 16,
  // skipping the blanks and the sign and stopping at the letter.
  const edit_case cases[] = {
      {u"5", u"20", VK_RETURN, "Number of recent documents to remember: 5", false},
      {u"5", u"16", VK_ESCAPE, "Number of recent documents to remember: 5", false},
      {u"5", u"  +16x", VK_RETURN, "Number of recent documents to remember: 16", true},
      {u"16", u"7", VK_RETURN, "Number of recent documents to remember: 7", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tess::utf16_to_utf8(c.typed));
    click(u"Number of recent documents to remember: " + std::u16string(c.opened_at), false, true);
    ASSERT_TRUE(IsWindowVisible(edit()));
    // The editor and its stepper start at the value shown; Down steps one below it.
    EXPECT_EQ(vorn::windows::window_text(edit()), c.opened_at);
    SendMessageW(edit(), WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(SendMessageW(GetDlgItem(page, IDC_GENERAL_SPIN), UDM_GETPOS32, 0, 0),
              std::stoi(tess::utf16_to_utf8(c.opened_at)) - 1);
    // Replaces the stepped value too. In the first case the stepper stands at 4, yet after the
    // refused 20 the item reads 5, the value from before the edit.
    SetWindowTextW(edit(), c.typed);
    finish_edit(c.key);
    EXPECT_FALSE(IsWindowVisible(edit()));
    EXPECT_NE(find_item(tree, tess::utf8_to_utf16(c.item)), nullptr);
    EXPECT_EQ(dialog->modified_count(), c.marks ? 1 : 0);
  }
  // The tree has gone from 5 to 16 to 7 by now, but the record changes only with OK and receives
  // just the last value.
  EXPECT_EQ(general->documentsToRemember, 5);
  SendMessageW(dialog->hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(general->documentsToRemember, 7);
}

TEST_F(GeneralPage, LettersOnlyGiveZeroAndLosingTheFocusKeeps) {
  open_number_editor();
  SetWindowTextW(edit(), u"abc");
  // Losing the focus accepts the text as Return does. Text without a leading number counts as 0,
  // which is within the range.
  SetFocus(tree);
  tess::headless::run_until_idle();
  EXPECT_FALSE(IsWindowVisible(edit()));
  EXPECT_NE(find_item(tree, u"Number of recent documents to remember: 0"), nullptr);
}

TEST_F(GeneralPage, ResetThenCancelKeepsTheSettings) {
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_GENERAL_RESET, BN_CLICKED), 0);
  EXPECT_EQ(dialog->modified_count(), 1);
  EXPECT_NE(find_item(tree, u"Number of recent documents to remember: 10"), nullptr);
  SendMessageW(dialog->hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_EQ(general->documentsToRemember, 5);
  // Reset and Cancel together publish one notification, even though the record still holds 5.
  EXPECT_EQ(published, 1);
}

TEST_F(GeneralPage, ResetThenOkWritesEveryDefault) {
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_GENERAL_RESET, BN_CLICKED), 0);
  SendMessageW(dialog->hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  // Whole records are compared, so a field that Reset missed or OK wrote wrongly shows up
  // whichever one it is.
  EXPECT_EQ(*general, general_props{});
  EXPECT_EQ(*notices, notification_props{});
}

TEST_F(GeneralPage, ADpiChangeRebuildsTheImagesAtTheNewSmallIconSize) {
  // Asks the tree for its image list on each call, because the rebuild may have replaced the
  // handle.
  auto icon_width = [this] {
    int cx = 0, cy = 0;
    ImageList_GetIconSize(reinterpret_cast<HIMAGELIST>(SendMessageW(tree, TVM_GETIMAGELIST, TVSIL_NORMAL, 0)),
                          &cx, &cy);
    return cx;
  };
  EXPECT_EQ(icon_width(), GetSystemMetricsForDpi(SM_CXSMICON, 96));
  tess::headless::set_monitor_dpi(0, 144);
  tess::headless::run_until_idle();
  EXPECT_EQ(icon_width(), GetSystemMetricsForDpi(SM_CXSMICON, 144));
  // The rebuilt list has to be complete, with no image lost and none added twice.
  EXPECT_EQ(ImageList_GetImageCount(
                reinterpret_cast<HIMAGELIST>(SendMessageW(tree, TVM_GETIMAGELIST, TVSIL_NORMAL, 0))),
            7);
}

// Without DLGC_WANTALLKEYS the dialog manager would take Enter as a press of the default button,
// and the tree would never get the key.
TEST_F(GeneralPage, EnterInTheTreeIsKeptFromTheDialog) {
  MSG m{tree, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  EXPECT_EQ(SendMessageW(tree, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&m)) & DLGC_WANTALLKEYS,
            DLGC_WANTALLKEYS);
}

}  // namespace
