// The Commands page over a toolbar of the command site: rows with a hidden entry, the edit
// buttons, New and Delete of toolbars of the user's own with their refusals, drops from either
// list, the button size and cancel.
#include "vintrop/settings_ui/commands_page.hpp"

#include <gtest/gtest.h>

#include "platform/comctl/list_view.hpp"
#include "platform/comctl/trackbar.hpp"
#include "platform/controls/button.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/window/atoms.hpp"
#include "platform/window/messages.hpp"
#include "vintrop/settings_ui/detail/list_drag.hpp"
#include "vintrop/settings_ui/detail/page_support.hpp"
#include "vintrop/settings_ui/tests/command_pages_fixture.hpp"

namespace {

using namespace settings_test;
namespace sd = vorn::settings::detail;
using vorn::commands::make_command_id;

// Fills a five-entry toolbar list, opens the page on it and then drives the page's handlers
// directly, comparing the visible rows with the list kept by the site. Modal parts are replaced by
// queues and values: names for the name prompt, answers for message boxes and a row for the drag
// tracker, so a test sets these before it calls a handler. The second entry gets no row, so row
// numbers and entry indexes differ from there on, which the textual form of the rows makes
// visible.
class CommandsPage : public CommandPagesFixture {
 protected:
  void SetUp() override {
    CommandPagesFixture::SetUp();
    auto list = site->GetCommandList(make_command_id(u"cmdlist-Main"), true, 0x3);
    list->set_name(u"Main", 0);
    std::vector<vorn::commands::list_item> items(5);
    items[0].id = make_command_id(u"FileOpen");
    items[1].id = make_command_id(u"_RootToolbarPlaceholder");
    items[2].id = make_command_id(u"FileExit");
    items[3].id = vorn::commands::separator_id;
    items[4].id = make_command_id(u"WindowNext");
    list->insert_items(items, 0, true);
    // The toolbar shares `list`, so edits made through the page and reads through the site meet in
    // the same entries. It stands before the page opens, so the first fill already shows it.
    site->AddToolbarBand(site->CreateToolbarSharingList(main, make_command_id(u"tb-Main"), list, 5));
    site->UpdateCommands();
    open_page();
  }
  // The page window is a child of `main` and the page works on `site`, so both go before the base
  // class tears those down.
  void TearDown() override {
    DestroyWindow(window);
    page.reset();
    CommandPagesFixture::TearDown();
  }
  void open_page() {
    page =
        vorn::com::details::make_value<vorn::settings::commands_page>(site.get(), &environment().catalog());
    page->set_message_box(recording_box());
    // An empty queue gives no name, as a dismissed prompt would.
    page->set_name_prompt([this](HWND) -> std::optional<std::u16string> {
      if (names.empty()) return std::nullopt;
      auto name = names.front();
      names.pop_front();
      return name;
    });
    // Reads `drop` when the drag happens, so a test can change it between drags without reopening
    // the page.
    page->set_drag_tracker([this](HWND) { return drop; });
    window = page->create(main, &sheet);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    tess::headless::run_until_idle();
    entries = GetDlgItem(window, IDC_CMDS_ENTRIES);
    all = GetDlgItem(window, IDC_CMDS_ALL);
    toolbars = GetDlgItem(window, IDC_CMDS_TOOLBAR);
  }

  // The rows as "Name" (command names) or "-" (separators), with their entry index when it
  // differs from the row number.
  std::string rows() {
    // Row text ends in the command name in brackets, and the last opening bracket is taken because
    // a label may hold one too. For "Exit (FileExit)" the bracket is at 5 and the length is 15, so
    // 8 characters from 6 give FileExit. A row 1 that holds entry 2 then reads "FileExit@2".
    std::string out;
    for (int r = 0; r < sd::list_count(entries); ++r) {
      const std::u16string text = sd::list_text(entries, r);
      if (text == vorn::settings::separator_row_text) {
        out += "-";
      } else {
        const auto open = text.rfind(u'(');
        out += tess::utf16_to_utf8(text.substr(open + 1, text.size() - open - 2));
      }
      if (sd::list_data(entries, r) != r) out += "@" + std::to_string(sd::list_data(entries, r));
      out += " ";
    }
    return out;
  }
  // Lists the combo box in its own order, with a star after the selected toolbar.
  std::string toolbar_names() {
    std::string out;
    for (LRESULT i = 0; i < SendMessageW(toolbars, CB_GETCOUNT, 0, 0); ++i) {
      char16_t buffer[300]{};
      SendMessageW(toolbars, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buffer));
      out += tess::utf16_to_utf8(buffer) + (SendMessageW(toolbars, CB_GETCURSEL, 0, 0) == i ? "*" : "") + " ";
    }
    return out;
  }
  void select_toolbar(std::u16string_view name) {
    const std::u16string text(name);
    const auto at =
        SendMessageW(toolbars, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(text.c_str()));
    ASSERT_GE(at, 0);
    SendMessageW(toolbars, CB_SETCURSEL, WPARAM(at), 0);
    // CB_SETCURSEL sends no notification, so the page is told of the change by hand, as if the
    // user had picked the toolbar.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_CMDS_TOOLBAR, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(toolbars));
  }
  // Finds the row by the command id in its item data, so the shown label does not matter; a
  // command that is not offered fails the test.
  void select_offered(std::u16string_view name) {
    for (int r = 0; r < sd::list_count(all); ++r)
      if (vorn::commands::id_name(WORD(sd::list_data(all, r))) == name) {
        sd::select_list_row(all, r);
        tess::headless::run_until_idle();
        return;
      }
    FAIL() << tess::utf16_to_utf8(name);
  }
  void select_row(int row) {
    // Clearing first makes the selection change even when the wanted row was already selected.
    sd::select_list_row(entries, -1);
    sd::select_list_row(entries, row);
    tess::headless::run_until_idle();
  }
  bool enabled(int id) { return IsWindowEnabled(GetDlgItem(window, id)) != FALSE; }
  // Read from the site and not from the page, with separators and the hidden entry included.
  std::vector<WORD> stored() {
    return site->GetCommandList(make_command_id(u"cmdlist-Main"), false, 0)->get_command_ids(true);
  }

  decltype(vorn::com::details::make_value<vorn::settings::commands_page>(nullptr, nullptr)) page;
  HWND window = nullptr, entries = nullptr, all = nullptr, toolbars = nullptr;
  std::deque<std::u16string> names;
  // The row to insert before; the row count means below the last row, and no value means a
  // cancelled drag.
  std::optional<int> drop;
};

TEST_F(CommandsPage, RowsSkipHiddenEntriesAndEditButtonsFollowTheSelection) {
  EXPECT_EQ(toolbar_names(), "Main* ");
  EXPECT_EQ(rows(), "FileOpen FileExit@2 -@3 WindowNext@4 ");
  EXPECT_FALSE(enabled(IDC_CMDS_REMOVE));
  EXPECT_FALSE(enabled(IDC_CMDS_ADD));
  const struct {
    int row;
    bool up, down;
  } cases[] = {{0, false, true}, {2, true, true}, {3, true, false}};
  // The first row cannot go up and the last cannot go down, while a separator row such as row 2
  // moves like a command.
  for (const auto& c : cases) {
    select_row(c.row);
    EXPECT_TRUE(enabled(IDC_CMDS_REMOVE)) << c.row;
    EXPECT_TRUE(enabled(IDC_CMDS_GROUP)) << c.row;
    EXPECT_EQ(enabled(IDC_CMDS_UP), c.up) << c.row;
    EXPECT_EQ(enabled(IDC_CMDS_DOWN), c.down) << c.row;
  }
  // Up from the row after the hidden entry swaps with the row above, not the hidden entry.
  select_row(1);
  // FileExit, entry 2, changes places with FileOpen, entry 0, and the placeholder keeps entry 1.
  // The selection follows the moved command to row 0.
  page->on_move(-1);
  EXPECT_EQ(rows(), "FileExit FileOpen@2 -@3 WindowNext@4 ");
  EXPECT_EQ(stored()[1], make_command_id(u"_RootToolbarPlaceholder"));
  EXPECT_EQ(sd::list_selection(entries), 0);
  EXPECT_EQ(sheet.modified_reports, 1);
}

TEST_F(CommandsPage, AddGroupRemoveAndClearEditTheToolbarList) {
  select_offered(u"ToolsSettings");
  EXPECT_TRUE(enabled(IDC_CMDS_ADD));
  page->on_add();  // nothing selected: appended
  EXPECT_EQ(rows(), "FileOpen FileExit@2 -@3 WindowNext@4 ToolsSettings@5 ");
  // Row 2 is the separator at entry 3. The new command takes that index and the selection stays on
  // row 2, so the group added next lands before the new command.
  select_row(2);
  page->on_add();  // before the selected row
  EXPECT_EQ(rows(), "FileOpen FileExit@2 ToolsSettings@3 -@4 WindowNext@5 ToolsSettings@6 ");
  EXPECT_EQ(sd::list_selection(entries), 2);
  page->on_new_group();
  EXPECT_EQ(rows(), "FileOpen FileExit@2 -@3 ToolsSettings@4 -@5 WindowNext@6 ToolsSettings@7 ");
  // The last row. Removing it leaves nothing after it, so the selection falls back to the new last
  // row, 5.
  select_row(6);
  page->on_remove();
  EXPECT_EQ(rows(), "FileOpen FileExit@2 -@3 ToolsSettings@4 -@5 WindowNext@6 ");
  EXPECT_EQ(sd::list_selection(entries), 5);
  // Six rows and the hidden entry.
  EXPECT_EQ(stored().size(), 7u);
  // Clearing takes the hidden entry too, which the empty stored list shows.
  page->on_clear();
  EXPECT_EQ(rows(), "");
  EXPECT_TRUE(stored().empty());
  page->on_add();  // an empty toolbar: appended
  EXPECT_EQ(rows(), "ToolsSettings ");
}

TEST_F(CommandsPage, NewToolbarRefusesTakenNamesAndDeleteRemovesOnlyUserToolbars) {
  // This list is called Kept and is not in the combo box, yet its id is built from Ghost. The name
  // Ghost is refused for the id alone, since accepting it would take over this list.
  const WORD ghost = AddAtomW(u"cmdlist-Ghost");
  site->GetCommandList(ghost, true, 0)->set_name(u"Kept", 0);
  const struct {
    std::u16string name;
    const char* message;
  } refused[] = {
      {u"main", "The toolbar with the name you specified already exists."},
      {u"#9", "Invalid toolbar name. Valid name must start with a letter."},
      {u"Ghost", "The toolbar with the name you specified already exists."},
  };
  // "main" is refused beside Main, so case does not count. "#9" has the form that the atom
  // functions read as integer atom 9 and not as a string.
  for (const auto& c : refused) {
    shown.clear();
    names = {c.name};
    page->on_new_toolbar();
    ASSERT_EQ(shown.size(), 1u) << tess::utf16_to_utf8(c.name);
    EXPECT_EQ(shown[0], c.message);
  }
  EXPECT_EQ(site->GetCommandList(ghost, false, 0)->get_name(), u"Kept");
  EXPECT_EQ(toolbar_names(), "Main* ");

  shown.clear();
  // A leading digit is accepted in spite of the wording of the refusal above.
  names = {u"1st"};
  page->on_new_toolbar();
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(toolbar_names(), "Main 1st* ");
  EXPECT_EQ(rows(), "");
  EXPECT_TRUE(enabled(IDC_CMDS_DELETE));
  const WORD made = make_command_id(u"cmdlist-1st");
  EXPECT_EQ(site->GetCommandList(made, false, 0)->get_kind(), 0x13u);

  page->on_delete_toolbar();
  EXPECT_EQ(toolbar_names(), "Main* ");
  // The toolbar's atom must be gone as well, otherwise the same name would still count as taken
  // when it is used again below.
  EXPECT_EQ(FindAtomW(u"tb-1st"), 0);
  names = {u"1st"};
  page->on_new_toolbar();  // the same name again
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(toolbar_names(), "Main 1st* ");

  // Main's list was made in SetUp with 0x3, while New makes lists of kind 0x13.
  select_toolbar(u"Main");
  page->on_delete_toolbar();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "This toolbar cannot be deleted.");
  EXPECT_EQ(toolbar_names(), "Main* 1st ");
}

TEST_F(CommandsPage, DeletingAUserListWithoutAToolbarRemovesTheList) {
  const WORD orphan = make_command_id(u"cmdlist-Orphan");
  site->GetCommandList(orphan, true, 0x13)->set_name(u"Orphan", 0);
  // The list was added behind the page's back, so the page must reload before the combo box can
  // offer it.
  page->refresh();
  select_toolbar(u"Orphan");
  page->on_delete_toolbar();
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(toolbar_names(), "Main* ");
  // With false as the second argument a missing list is not created but reported by an exception.
  EXPECT_THROW(site->GetCommandList(orphan, false, 0), vorn::commands::item_not_found);
}

TEST_F(CommandsPage, DropsOfToolbarRowsMoveOrSeparateAndOfferedRowsInsert) {
  const struct {
    int row;
    std::optional<int> drop;
    const char* after;
  } moves[] = {
      {1, 2, "FileOpen -@2 FileExit@3 -@4 WindowNext@5 "},         // just after itself: a separator before it
      {1, 1, "FileOpen FileExit@2 -@3 WindowNext@4 "},             // onto itself: nothing
      {3, 1, "FileOpen WindowNext@2 FileExit@3 -@4 "},             // before another row
      {0, 4, "FileExit@1 -@2 WindowNext@3 FileOpen@4 "},           // below the last row
      {3, 4, "FileOpen FileExit@2 -@3 -@4 WindowNext@5 "},         // the last row below itself
      {2, std::nullopt, "FileOpen FileExit@2 -@3 WindowNext@4 "},  // cancelled
  };
  // The empty text stands for the separator, which has an id of its own and is not made from a
  // name.
  const std::u16string_view names_in_order[] = {u"FileOpen", u"_RootToolbarPlaceholder", u"FileExit", u"",
                                                u"WindowNext"};
  for (const auto& c : moves) {
    // Every case starts from the same five entries. In the first, row 1 dropped before row 2 is
    // already in place, so a separator goes in at entry 2 and FileExit moves to 3. In the third,
    // WindowNext leaves entry 4 for entry 2, pushing FileExit to 3 and the separator to 4.
    auto list = site->GetCommandList(make_command_id(u"cmdlist-Main"), false, 0);
    list->clear();
    for (std::size_t i = 0; i < 5; ++i)
      list->insert_command_at(
          names_in_order[i].empty() ? vorn::commands::separator_id : make_command_id(names_in_order[i]), i);
    page->refresh();
    drop = c.drop;
    select_row(c.row);
    page->on_begin_drag(entries, c.row);
    EXPECT_EQ(rows(), c.after) << c.row << " onto " << (c.drop ? *c.drop : -1);
  }
  // Continues from the cancelled last case, which left the starting entries untouched.
  select_offered(u"ToolsSettings");
  drop = 1;
  page->on_begin_drag(all, sd::list_selection(all));
  EXPECT_EQ(rows(), "FileOpen ToolsSettings@2 FileExit@3 -@4 WindowNext@5 ");
  // Five rows by now, so 5 means below the last one; with the hidden entry counted, the command
  // becomes entry 6.
  drop = sd::list_count(entries);
  page->on_begin_drag(all, sd::list_selection(all));
  EXPECT_EQ(rows(), "FileOpen ToolsSettings@2 FileExit@3 -@4 WindowNext@5 ToolsSettings@6 ");
}

TEST_F(CommandsPage, ButtonSizeWrapModeAndCancelOfNewAndDelete) {
  HWND size = GetDlgItem(window, IDC_CMDS_SIZE);
  site->SetToolbarScale(1.3f);
  page->refresh();
  // The track bar has whole steps, so 1.3 lands on the nearby step 21, and that step reads back as
  // 1.294 below.
  EXPECT_EQ(SendMessageW(size, TBM_GETPOS, 0, 0), 21);
  // The scroll message does not move the thumb; it makes the page apply the position that the
  // refresh set.
  SendMessageW(window, WM_HSCROLL, 0, reinterpret_cast<LPARAM>(size));
  EXPECT_FLOAT_EQ(site->GetToolbarScale(), 1.294f);

  names = {u"Mine"};
  page->on_new_toolbar();
  EXPECT_EQ(toolbar_names(), "Main Mine* ");
  // Cancel also takes back a toolbar that New had already created in the site.
  page->cancel();
  bool mine = false;
  site->EnumCommandLists(
      [&](std::u16string_view, WORD, const auto& l) { mine = mine || l->get_name() == u"Mine"; }, 0x3);
  EXPECT_FALSE(mine);
}

TEST(ListDrag, AQuitMetInsideTheLoopIsPostedAgain) {
  // This test has no fixture, so it resets the headless state itself.
  tess::headless::reset();
  WNDCLASSEXW wc;
  wc.lpfnWndProc = &DefWindowProcW;
  wc.lpszClassName = u"tess.test.list_drag_host";
  RegisterClassExW(&wc);
  HWND host = CreateWindowExW(0, wc.lpszClassName, u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 300,
                              nullptr, nullptr, nullptr, nullptr);
  HWND list = CreateWindowExW(0, u"SysListView32", u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 200, 200,
                              host, nullptr, nullptr, nullptr);
  // The quit is queued before the drag starts, so the drag's own message loop meets it. That loop
  // must end without a drop and put the message back with its exit code, or the program's outer
  // loop would never learn of it.
  PostQuitMessage(7);
  EXPECT_FALSE(vorn::settings::detail::track_list_drag(list, 16));
  MSG msg;
  // Taking the message out also keeps it from ending a later message loop.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_QUIT));
  EXPECT_EQ(msg.wParam, WPARAM(7));
  EXPECT_EQ(GetCapture(), nullptr);
  DestroyWindow(host);
}

}  // namespace
