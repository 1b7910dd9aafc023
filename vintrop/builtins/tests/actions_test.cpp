// The main window's own command table over a recording owner and a real docking host.
#include "platform/shell/shell_execute.hpp"
#include "vintrop/builtins/builtin_actions.hpp"
#include "vintrop/builtins/language_combo.hpp"
#include "vintrop/builtins/tests/builtins_fixture.hpp"
#include "vintrop/builtins/tests/fake_owner.hpp"
#include "vorn/docframe/site.hpp"

namespace builtins_test {
namespace {

using strings = std::vector<std::string>;

// Drives builtin_actions against a fake owner that records its calls as strings. The process
// launcher is replaced as well, so opening a web page only adds to `launched`.
struct actions_test : builtins_site {
  void SetUp() override {
    builtins_site::SetUp();
    owner.main = main;
    host = vorn::docframe::create_site(main);
    owner.host = host.get();
    WNDCLASSEXW wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"tess.test.builtins_client";
    RegisterClassExW(&wc);
    // Appends the whole argument vector, program name first, and answers true as if the program
    // had started.
    previous_launcher = tess::shell::set_launcher([this](const std::vector<std::string>& argv) {
      launched.insert(launched.end(), argv.begin(), argv.end());
      return true;
    });
  }
  void TearDown() override {
    // The test launcher captures this fixture, so the previous one is put back before anything is
    // torn down. The actions then go before the host, and the host before the main window it was
    // created on.
    tess::shell::set_launcher(previous_launcher);
    actions.reset();
    host = nullptr;
    builtins_site::TearDown();
  }

  // Adds a client with its own small child window to the named container. The tests pass kind 0
  // for a document and 1 for a tool window; index -1 appends.
  vorn::docframe::client_base* add_client(std::u16string name, int kind, const char16_t* frame) {
    HWND window = CreateWindowExW(0, u"tess.test.builtins_client", u"", WS_CHILD, 0, 0, 10, 10,
                                  host->get_hwnd(), nullptr, nullptr, nullptr);
    auto* c =
        host->create_client(name, name, u"", window, vorn::docframe::icon_source::from_hash(1), kind, true);
    host->find_frame(frame)->add_client(c, -1);
    return c;
  }
  // Calls the action table directly and not through route_command, so the result tells only
  // whether that table took the command.
  bool run(const char16_t* name, WORD code = 0, LPARAM lparam = 0) {
    return actions->handle_own_command(id(name), code, lparam);
  }

  fake_owner owner;
  vorn::com::details::com_ptr<vorn::docframe::ISite> host;
  std::unique_ptr<builtin_actions> actions = std::make_unique<builtin_actions>(owner, &catalog);
  tess::shell::launcher previous_launcher;
  strings launched;
};

// With no document, tool window or file type set up, the window commands are handled without a
// call to the owner, and the open dialog gets no filters.
TEST_F(actions_test, each_command_asks_the_owner_for_its_action) {
  const struct {
    const char16_t* command;
    bool handled;
    strings calls;
  } cases[] = {
      {u"HelpKeyboardMap", true, {"keyboard_map"}},
      {u"LangMore", true, {"settings:main:Language"}},
      {u"ToolsSettings", true, {"settings:none:"}},
      {u"ViewResetConfiguration", true, {"reset"}},
      {u"ViewImportConfiguration", true, {"import"}},
      {u"ViewExportConfiguration", true, {"export"}},
      {u"FileOpen", true, {"open_dialog:main"}},
      {u"WindowNext", true, {}},
      {u"WindowPrev", true, {}},
      {u"WindowTabbed", true, {}},  // no tool frame: nothing moves
      {u"WindowDock", true, {}},
      {u"WindowClose", true, {}},
      {u"LangOnline", true, {}},
      {u"FileExit", true, {}},
      {u"WindowWindows", false, {}},
      {u"ViewLayouts", false, {}},
      {u"LangCombo", false, {}},  // only its selection change
  };
  // Calls are cleared for each row, while `launched` and sent() gather over the whole loop and are
  // checked after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(command_name_utf8(id(c.command)));
    owner.calls.clear();
    EXPECT_EQ(run(c.command), c.handled);
    EXPECT_EQ(owner.calls, c.calls);
  }
  // Only LangOnline starts a program, so its two arguments are the whole record.
  EXPECT_EQ(launched, (strings{"xdg-open", "https://translate.example/tessaline"}));
  // The main window's procedure records WM_CLOSE and returns 0, so the window survives FileExit
  // and the test can go on.
  EXPECT_EQ(sent(), strings{"close"});  // FileExit
  // A page no program opened is reported through the owner.
  tess::shell::set_launcher([](const std::vector<std::string>&) { return false; });
  owner.calls.clear();
  EXPECT_TRUE(run(u"LangOnline"));
  EXPECT_EQ(owner.calls, strings{"unopened:https://translate.example/tessaline"});
}

TEST_F(actions_test, open_offers_all_supported_files_first_and_hands_the_paths_on) {
  // Two types, one of them with two patterns: the combined filter must join them to
  // *.log;*.cap;*.pcap and stand before the separate ones.
  owner.types = {{u"Logs", u"*.log"}, {u"Captures", u"*.cap;*.pcap"}};
  // The 1 is the dialog's answer next to the paths; it comes back unchanged in "open:1:".
  owner.dialog_answer = open_dialog_result{{u"/tmp/a.log", u"/tmp/b.log"}, 1};
  EXPECT_TRUE(run(u"FileOpen"));
  EXPECT_EQ(
      owner.calls,
      (strings{"open_dialog:main:All supported files=*.log;*.cap;*.pcap:Logs=*.log:Captures=*.cap;*.pcap",
               "open:1:/tmp/a.log:/tmp/b.log"}));
  owner.calls.clear();
  owner.dialog_answer.reset();  // cancelled
  run(u"FileOpen");
  // The one call is the dialog itself; without an answer nothing is opened.
  EXPECT_EQ(owner.calls.size(), 1u);
}

TEST_F(actions_test, the_language_combo_changes_the_language_of_its_selection) {
  language_combo_maker maker(owner);
  // The factory captures the maker's address, so the maker has to stay alive while the factory is
  // used.
  auto factory = maker.factory();
  HWND combo = factory(main, 110, 0);
  ASSERT_TRUE(combo);
  // Mode 1 is any mode other than 0: the window passed in comes back, and the new width is not
  // applied by the maker.
  EXPECT_EQ(factory(combo, 140, 1), combo);  // placing keeps the window
  EXPECT_EQ(GetDlgCtrlID(combo), int(id(u"LangCombo")));
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(combo, WM_GETFONT, 0, 0)), maker.font());
  EXPECT_EQ(owner.calls, strings{"combo_created"});
  const struct {
    const char* name;
    int selection;
    WORD code;
    bool accept;
    strings calls;
  } cases[] = {
      {"no selection is ignored", -1, CBN_SELCHANGE, true, {}},
      {"another notification is not taken", 1, CBN_SETFOCUS, true, {}},
      {"an accepted change offers a restart",
       1,
       CBN_SELCHANGE,
       true,
       {"change_language:de-DE",
        "restart:Tessaline needs to be restarted to change the language. Do you want to restart now?"}},
      {"a refused change offers nothing", 0, CBN_SELCHANGE, false, {"change_language:en-US"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    owner.calls.clear();
    owner.accept_language = c.accept;
    // CB_SETCURSEL sends no CBN_SELCHANGE to the parent, so the notification is passed by hand in
    // the next step. Selection -1 clears the combo box.
    SendMessageW(combo, CB_SETCURSEL, WPARAM(c.selection), 0);
    // A selection change counts as handled even when nothing is selected or the owner refuses;
    // another code is left to others.
    EXPECT_EQ(run(u"LangCombo", c.code, reinterpret_cast<LPARAM>(combo)), c.code == CBN_SELCHANGE);
    EXPECT_EQ(owner.calls, c.calls);
  }
  // An accelerator of the command has the same code and no combo box.
  owner.calls.clear();
  EXPECT_TRUE(run(u"LangCombo", 1, 0));
  EXPECT_TRUE(owner.calls.empty());
  // Destroyed while the maker still exists, so the font outlives the window that uses it.
  DestroyWindow(combo);
}

TEST_F(actions_test, a_tool_window_goes_to_the_main_area_and_back_to_its_place) {
  // The tool window is placed between two others, so that a return to index 1 differs from being
  // appended, which would give index 2.
  add_client(u"first", 1, u"default");
  auto* tool = add_client(u"serial", 1, u"default");
  add_client(u"third", 1, u"default");
  auto home = tool->get_frame();
  ASSERT_EQ(home->index_of(tool), 1);
  owner.tool = tool;
  run(u"WindowTabbed");
  EXPECT_EQ(tool->get_frame(), host->find_frame(u"main"));
  EXPECT_EQ(GetFocus(), tool->client_window);  // activated
  run(u"WindowTabbed");                        // already there: nothing changes
  EXPECT_EQ(tool->get_frame(), host->find_frame(u"main"));
  // Moves the focus away, so the check after docking shows that WindowDock itself activates the
  // client.
  SetFocus(main);
  run(u"WindowDock");
  EXPECT_EQ(GetFocus(), tool->client_window);
  EXPECT_EQ(tool->get_frame(), home);
  EXPECT_EQ(home->index_of(tool), 1);
  run(u"WindowDock");  // docked already: nothing changes
  EXPECT_EQ(home->index_of(tool), 1);
}

TEST_F(actions_test, a_tool_window_put_into_the_main_area_otherwise_docks_to_the_default_container) {
  // Created directly in the main area, this client has no earlier container to go back to. Docking
  // falls back to "default" and appends it after "other", hence index 1.
  auto* tool = add_client(u"serial", 1, u"main");
  add_client(u"other", 1, u"default");
  owner.tool = tool;
  run(u"WindowDock");
  EXPECT_EQ(tool->get_frame(), host->find_frame(u"default"));
  EXPECT_EQ(tool->get_frame()->index_of(tool), 1);
}

TEST_F(actions_test, close_closes_the_document_window_or_else_hides_the_tool_window) {
  auto* document = add_client(u"doc", 0, u"main");
  // The handle is copied first because closing the document removes its client from the host, and
  // the pointer must not be used afterwards.
  HWND window = document->client_window;
  auto* tool = add_client(u"serial", 1, u"default");
  owner.document = document;
  owner.tool = tool;
  // Both windows are held, and the document comes first: this run leaves the tool window visible.
  run(u"WindowClose");
  EXPECT_EQ(owner.calls, strings{"forget_document"});
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(host->find_client(u"doc"), nullptr);
  EXPECT_TRUE(tool->is_visible());
  // The document has been forgotten, so the same command now reaches the tool window. It is
  // hidden, not destroyed, and can still be asked for its visibility.
  run(u"WindowClose");
  EXPECT_FALSE(tool->is_visible());
}

}  // namespace
}  // namespace builtins_test
