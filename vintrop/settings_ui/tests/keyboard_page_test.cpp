// The Keyboard page over the shell's own commands: categories, the hot-key field's keys, Assign
// with its limit and conflict question, Remove, Reset All, cancel, and which keys need Ctrl or
// Alt.
#include "vintrop/settings_ui/keyboard_page.hpp"

#include <gtest/gtest.h>

#include "platform/comctl/hot_key.hpp"
#include "platform/comctl/list_view.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/edit.hpp"
#include "platform/controls/listbox.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/subclass.hpp"
#include "vintrop/commands/shortcuts.hpp"
#include "vintrop/settings_ui/detail/page_support.hpp"
#include "vintrop/settings_ui/tests/command_pages_fixture.hpp"

namespace {

using namespace settings_test;
namespace sd = vorn::settings::detail;

// Runs the Keyboard page directly under the main window, with a recording sheet in place of the
// Settings dialog. Helpers set the hot-key field and press Assign; results are read twice, from
// the page's list by current_keys and from the command site by shortcuts_of, because a change must
// reach both.
class KeyboardPage : public CommandPagesFixture {
 protected:
  void SetUp() override {
    CommandPagesFixture::SetUp();
    page =
        vorn::com::details::make_value<vorn::settings::keyboard_page>(site.get(), &environment().catalog());
    // Installed before any action, so that questions and errors land in the shown list and take
    // their replies from answers instead of waiting for a user.
    page->set_message_box(recording_box());
    window = page->create(main, &sheet);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    tess::headless::run_until_idle();
    commands = GetDlgItem(window, IDC_KEYS_COMMANDS);
    keys = GetDlgItem(window, IDC_KEYS_CURRENT);
    hot_key = GetDlgItem(window, IDC_KEYS_HOTKEY);
  }
  void TearDown() override {
    // The window is destroyed while the page behind it still exists; only then is the page
    // released.
    DestroyWindow(window);
    page.reset();
    CommandPagesFixture::TearDown();
  }

  void select_command(std::u16string_view name) {
    for (int row = 0; row < sd::list_count(commands); ++row) {
      // Each row's data holds the command id, so the row is found by command name and not by its
      // display text.
      if (vorn::commands::id_name(WORD(sd::list_data(commands, row))) == name) {
        sd::select_list_row(commands, row);
        // Lets the page react to the selection before the test goes on.
        tess::headless::run_until_idle();
        return;
      }
    }
    FAIL() << tess::utf16_to_utf8(name);
  }
  void set_hot_key(BYTE modifiers, BYTE vk) {
    // The low byte is the key and the high byte the modifiers: Ctrl+K is 0x4B with 0x02 above it,
    // 0x024B. The change notification is then sent by hand so that the page looks at the new
    // value.
    SendMessageW(hot_key, HKM_SETHOTKEY, WPARAM(vk | (modifiers << 8)), 0);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_KEYS_HOTKEY, EN_CHANGE),
                 reinterpret_cast<LPARAM>(hot_key));
  }
  std::vector<std::string> current_keys() {
    std::vector<std::string> out;
    const auto count = SendMessageW(keys, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      // LB_GETTEXT takes no buffer size, so each text has to fit in 64 characters with its
      // terminator.
      char16_t buffer[64]{};
      SendMessageW(keys, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buffer));
      out.push_back(tess::utf16_to_utf8(buffer));
    }
    return out;
  }
  std::vector<std::string> shortcuts_of(std::u16string_view name) {
    std::vector<std::string> out;
    // Reads the site, not the page, and so shows what is in force for the command.
    for (const auto& t : site->GetShortcutTexts(vorn::commands::make_command_id(name)))
      out.push_back(tess::utf16_to_utf8(t));
    return out;
  }
  bool assign_enabled() { return IsWindowEnabled(GetDlgItem(window, IDC_KEYS_ASSIGN)) != FALSE; }
  // Calls the handler directly, so it works even when the Assign button is disabled. Tests that
  // care about the button check assign_enabled.
  void assign(BYTE modifiers, BYTE vk) {
    set_hot_key(modifiers, vk);
    page->on_assign();
  }

  // make_value is not called here; decltype only names the type it returns.
  decltype(vorn::com::details::make_value<vorn::settings::keyboard_page>(nullptr, nullptr)) page;
  HWND window = nullptr, commands = nullptr, keys = nullptr, hot_key = nullptr;
};

TEST_F(KeyboardPage, ListsCategoriesSortedWithAllCommandsAndSelectsNoCommand) {
  HWND combo = GetDlgItem(window, IDC_KEYS_CATEGORY);
  std::string items;
  for (LRESULT i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
    char16_t buffer[64]{};
    SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buffer));
    items += tess::utf16_to_utf8(buffer) + "|";
  }
  EXPECT_EQ(items, "All commands|File|Help|Languages|Tools|View|Window|");
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
  EXPECT_GT(sd::list_count(commands), 10);
  // No row is selected at first, although the list is filled.
  EXPECT_EQ(sd::list_selection(commands), -1);
  EXPECT_EQ(tess::utf16_to_utf8(sd::list_text(commands, 0)).find("File \xC2\xBB "), 0u);

  // CB_SETCURSEL sends no notification, so CBN_SELCHANGE follows by hand. Entry 1 is File, after
  // "All commands".
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_KEYS_CATEGORY, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
  for (int row = 0; row < sd::list_count(commands); ++row)
    EXPECT_EQ(tess::utf16_to_utf8(sd::list_text(commands, row)).rfind("File ", 0), 0u) << row;
  select_command(u"FileOpen");
  EXPECT_TRUE(IsWindowEnabled(hot_key));
  EXPECT_EQ(current_keys(), (std::vector<std::string>{"Ctrl+O"}));
}

TEST_F(KeyboardPage, TheFieldTakesEditingKeysWithTheirModifiers) {
  select_command(u"FileOpen");
  SetFocus(hot_key);
  const struct {
    int vk;
    std::vector<int> modifiers;
    // Key in the low byte, HOTKEYF flags in the high byte. The shift binds tighter than the
    // bitwise or, so Ctrl+Esc is 0x1B | 0x0200 = 0x021B.
    WORD expected;
  } cases[] = {
      {VK_ESCAPE, {VK_CONTROL}, WORD(VK_ESCAPE | HOTKEYF_CONTROL << 8)},
      {VK_ESCAPE, {VK_SHIFT}, WORD(VK_ESCAPE | HOTKEYF_SHIFT << 8)},
      {VK_RETURN, {VK_MENU}, WORD(VK_RETURN | HOTKEYF_ALT << 8)},
      {VK_SPACE, {VK_CONTROL}, WORD(VK_SPACE | HOTKEYF_CONTROL << 8)},
      {VK_BACK, {VK_MENU}, WORD(VK_BACK | HOTKEYF_ALT << 8)},
      {VK_DELETE, {}, WORD(VK_DELETE)},
  };
  for (const auto& c : cases) {
    // The field reads the modifiers while it handles the key.
    for (const int m : c.modifiers) tess::headless::key_down(m);
    tess::headless::key_down(c.vk);
    tess::headless::run_until_idle();
    tess::headless::key_up(c.vk);
    for (const int m : c.modifiers) tess::headless::key_up(m);
    tess::headless::run_until_idle();
    EXPECT_EQ(WORD(SendMessageW(hot_key, HKM_GETHOTKEY, 0, 0)), c.expected) << c.vk;
    // A key that the field did not take could move the focus elsewhere.
    EXPECT_EQ(GetFocus(), hot_key) << c.vk;
  }
}

// Keys through the dialog manager, as the Settings dialog's loop hands them over.
LRESULT count_buttons(HWND window, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR clicks) {
  // Counts the presses of OK and Cancel that Enter and Escape would cause, then passes the message
  // on unchanged. The reference data is the address of the test's counter.
  if (msg == WM_COMMAND && (LOWORD(wp) == IDCANCEL || LOWORD(wp) == IDOK)) ++*reinterpret_cast<int*>(clicks);
  return DefSubclassProc(window, msg, wp, lp);
}

TEST_F(KeyboardPage, TabEnterAndEscapeBecomeTheShortcutAndKeepTheDialogOpen) {
  select_command(u"FileOpen");
  int clicks = 0;
  SetWindowSubclass(window, count_buttons, 1, reinterpret_cast<DWORD_PTR>(&clicks));
  const struct {
    int vk;
    std::vector<int> modifiers;
    WORD expected;
  } cases[] = {
      {VK_ESCAPE, {}, WORD(VK_ESCAPE)},
      {VK_TAB, {}, WORD(VK_TAB)},
      {VK_TAB, {VK_SHIFT}, WORD(VK_TAB | HOTKEYF_SHIFT << 8)},
      {VK_TAB, {VK_CONTROL, VK_SHIFT}, WORD(VK_TAB | (HOTKEYF_CONTROL | HOTKEYF_SHIFT) << 8)},
      {VK_RETURN, {}, WORD(VK_RETURN)},
      {VK_SPACE, {}, WORD(VK_SPACE)},
      {VK_BACK, {}, WORD(VK_BACK)},
  };
  auto pump = [&] {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      // The dialog manager sees each message first and would use Tab, Enter and Escape itself
      // unless the field claims them. Only what it leaves is translated and dispatched.
      if (!IsDialogMessageW(window, &m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
    }
  };
  for (const auto& c : cases) {
    SetFocus(hot_key);
    // Every case starts from Ctrl+K, which none of them expects, so a key that had no effect
    // cannot pass on the value of the case before.
    set_hot_key(HOTKEYF_CONTROL, 'K');
    for (const int m : c.modifiers) tess::headless::key_down(m);
    tess::headless::key_down(c.vk);
    // Runs while the modifiers are still down; after their release the field would record the key
    // alone.
    pump();
    tess::headless::key_up(c.vk);
    for (const int m : c.modifiers) tess::headless::key_up(m);
    pump();
    EXPECT_EQ(WORD(SendMessageW(hot_key, HKM_GETHOTKEY, 0, 0)), c.expected) << c.vk;
    EXPECT_EQ(GetFocus(), hot_key) << c.vk;
    EXPECT_EQ(clicks, 0) << c.vk;
    // Pending: Assign is offered with the command that has the shortcut now.
    EXPECT_TRUE(assign_enabled()) << c.vk;
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, IDC_KEYS_ASSIGNED_LABEL))) << c.vk;
  }
  // The subclass must go before the counter does, or messages sent while the window is destroyed
  // could write to a dead variable.
  RemoveWindowSubclass(window, count_buttons, 1);
}

TEST_F(KeyboardPage, TheAssignedToTextShowsOnlyWithAPendingShortcut) {
  // Hides the fixture's list of message texts, also called shown, for the rest of this test.
  auto shown = [&] {
    return std::pair{IsWindowVisible(GetDlgItem(window, IDC_KEYS_ASSIGNED_LABEL)) != FALSE,
                     IsWindowVisible(GetDlgItem(window, IDC_KEYS_ASSIGNED)) != FALSE};
  };
  EXPECT_EQ(shown(), std::pair(false, false));
  select_command(u"FileOpen");
  EXPECT_EQ(shown(), std::pair(false, false));
  set_hot_key(HOTKEYF_CONTROL, 'K');
  EXPECT_EQ(shown(), std::pair(true, true));
  char16_t owner[120]{};
  GetDlgItemTextW(window, IDC_KEYS_ASSIGNED, owner, 120);
  EXPECT_EQ(std::u16string(owner), u"[unassigned]");
  page->on_assign();
  // Assigning uses up the pending shortcut, so the label and the owner's name disappear again.
  EXPECT_EQ(shown(), std::pair(false, false));
}

TEST_F(KeyboardPage, AssignIsOfferedOnlyForKeysThatLeaveTypingAlone) {
  select_command(u"FileOpen");
  const struct {
    BYTE modifiers;
    BYTE vk;
    bool offered;
  } cases[] = {
      {HOTKEYF_CONTROL, 0, false},  // modifiers alone
      {0, 'K', false},              // a bare letter
      {HOTKEYF_SHIFT, 'K', false},  // Shift still types
      {HOTKEYF_SHIFT, VK_OEM_1, false},
      {0, VK_SPACE, true},  // the keys the field takes itself, alone or with modifiers
      {0, VK_RETURN, true},
      {HOTKEYF_SHIFT, VK_TAB, true},
      {0, VK_ESCAPE, true},
      {0, VK_BACK, true},
      {HOTKEYF_CONTROL, 'K', true},
      {HOTKEYF_ALT, VK_RETURN, true},
      {0, VK_F5, true},  // F-keys alone
      {0, VK_HOME, true},
      {0, VK_DELETE, true},
      {HOTKEYF_SHIFT, 0x7A, true},
  };
  for (const auto& c : cases) {
    set_hot_key(c.modifiers, c.vk);
    EXPECT_EQ(assign_enabled(), c.offered) << int(c.modifiers) << " " << int(c.vk);
    // The owner's text follows the same rule as the button, so both are checked against one
    // column.
    EXPECT_EQ(IsWindowVisible(GetDlgItem(window, IDC_KEYS_ASSIGNED)) != FALSE, c.offered);
  }
  // Ctrl+K was offered above; without a selected command even that is refused.
  sd::select_list_row(commands, -1);
  tess::headless::run_until_idle();
  set_hot_key(HOTKEYF_CONTROL, 'K');
  EXPECT_FALSE(assign_enabled());
}

TEST_F(KeyboardPage, AssignedShortcutsWorkAtOnceUpToFivePerCommand) {
  select_command(u"ToolsSettings");
  assign(0, VK_F1);
  assign(0, 0x7A);
  EXPECT_EQ(current_keys(), (std::vector<std::string>{"F1", "F11"}));
  // The site finds the new accelerator right after Assign, without any apply step.
  EXPECT_EQ(site->FindCommandByAccel({FVIRTKEY, 0x7A, 0}), vorn::commands::make_command_id(u"ToolsSettings"));
  assign(HOTKEYF_CONTROL, 'J');
  assign(HOTKEYF_CONTROL, 'K');
  assign(HOTKEYF_CONTROL, 'K');  // already there: nothing
  assign(HOTKEYF_CONTROL, 'L');
  EXPECT_TRUE(shown.empty());
  // F1, F11, Ctrl+J, Ctrl+K and Ctrl+L make five; the repeated Ctrl+K did not count. This sixth
  // one is refused with a message.
  assign(HOTKEYF_CONTROL, 'M');
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "You cannot assign more than 5 shortcuts to a command.");
  EXPECT_EQ(shortcuts_of(u"ToolsSettings").size(), 5u);
  // The refused shortcut stays in the field.
  EXPECT_EQ(WORD(SendMessageW(hot_key, HKM_GETHOTKEY, 0, 0)), WORD(HOTKEYF_CONTROL << 8 | 'M'));
  // Only the five successful assignments were reported, not the repeat or the refusal.
  EXPECT_EQ(sheet.modified_reports, 5);
}

TEST_F(KeyboardPage, AShortcutOfAnotherCommandIsTakenOverSharedOrLeftByTheAnswer) {
  // Cancel changes nothing, No lets both commands have the shortcut, and Yes takes it away from
  // the first one.
  const struct {
    std::int32_t answer;
    std::vector<std::string> exit_keys;
    std::vector<std::string> settings_keys;
  } cases[] = {
      {IDCANCEL, {"Alt+F4"}, {}},
      {IDNO, {"Alt+F4"}, {"Alt+F4"}},
      {IDYES, {}, {"Alt+F4"}},
  };
  for (const auto& c : cases) {
    select_command(u"ToolsSettings");
    // Gives Alt+F4 back to FileExit alone, so each answer starts from the same conflict.
    page->on_reset_all();
    set_hot_key(HOTKEYF_ALT, VK_F4);
    char16_t owner[120]{};
    GetDlgItemTextW(window, IDC_KEYS_ASSIGNED, owner, 120);
    EXPECT_EQ(std::u16string(owner), u"FileExit");
    // Cleared just before Assign, so that the count below covers only its question.
    shown.clear();
    answers = {c.answer};
    page->on_assign();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "This shortcut is already defined for FileExit. Do you want to redefine it?");
    EXPECT_EQ(shortcuts_of(u"FileExit"), c.exit_keys) << c.answer;
    EXPECT_EQ(shortcuts_of(u"ToolsSettings"), c.settings_keys) << c.answer;
  }
}

TEST_F(KeyboardPage, RemoveResetAllAndCancelRestoreTheShortcuts) {
  select_command(u"FileOpen");
  assign(HOTKEYF_CONTROL | HOTKEYF_SHIFT, 'O');
  // LB_SETCURSEL sends no notification either, so the page is told by hand and can enable Remove.
  SendMessageW(keys, LB_SETCURSEL, 0, 0);
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_KEYS_CURRENT, LBN_SELCHANGE),
               reinterpret_cast<LPARAM>(keys));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, IDC_KEYS_REMOVE)));
  // Read from the list and not assumed, because the list sorts its texts and the added shortcut
  // need not come second.
  const std::string first = current_keys()[0];
  page->on_remove();
  EXPECT_EQ(current_keys().size(), 1u);
  EXPECT_EQ(shortcuts_of(u"FileOpen").size(), 1u);
  EXPECT_NE(shortcuts_of(u"FileOpen")[0], first);
  // Removing the entry leaves none selected, so there is nothing more to remove.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, IDC_KEYS_REMOVE)));

  page->on_reset_all();
  // The default returns whichever of the two shortcuts was removed.
  EXPECT_EQ(current_keys(), (std::vector<std::string>{"Ctrl+O"}));
  assign(0, 0x76);
  EXPECT_EQ(site->FindCommandByAccel({FVIRTKEY, 0x76, 0}), vorn::commands::make_command_id(u"FileOpen"));
  // Assignments already work in the site, so cancel has to withdraw them there as well as in the
  // list. Afterwards the accelerator belongs to no command, which the lookup reports as 0.
  page->cancel();
  EXPECT_EQ(shortcuts_of(u"FileOpen"), (std::vector<std::string>{"Ctrl+O"}));
  EXPECT_EQ(current_keys(), (std::vector<std::string>{"Ctrl+O"}));
  EXPECT_EQ(site->FindCommandByAccel({FVIRTKEY, 0x76, 0}), 0);
}

TEST_F(KeyboardPage, EscapeWithoutModifiersPrintsItsName) {
  // Accelerators mark Ctrl with FCONTROL and the field uses HOTKEYF_CONTROL; both routes must end
  // in the same text.
  EXPECT_EQ(vorn::commands::accel_to_text({FVIRTKEY | FCONTROL, VK_ESCAPE, 0}), u"Ctrl+Esc");
  select_command(u"FileOpen");
  assign(HOTKEYF_CONTROL, VK_ESCAPE);
  // The current-keys list sorts its texts; the command gets them in that order.
  EXPECT_EQ(shortcuts_of(u"FileOpen"), (std::vector<std::string>{"Ctrl+Esc", "Ctrl+O"}));
}

}  // namespace
