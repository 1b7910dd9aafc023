/*
 * Sends a command through recording windows and handlers and compares the order in which they were
 * asked. The fixture builds a small window tree, points the fake frames at two of its windows,
 * registers a runnable and a disabled command and puts one handler on each of four lists. Whoever
 * is asked writes an entry into the shared journal, and the walk ends at the first one that takes
 * the command. Commands must be evaluated before they are dispatched, so the fixture calls
 * UpdateCommands after registering.
 */
#include "vintrop/commands/command_routing.hpp"
#include "vintrop/commands/tests/site_fixture.hpp"

using namespace commands_test;

namespace {

// Plain fields let a test change or clear a frame after attach_window has received the address;
// the next dispatch sees the new value.
struct fake_frames : active_frames {
  HWND document = nullptr;
  HWND tool = nullptr;
  HWND document_frame_window() const override { return document; }
  HWND tool_frame_window() const override { return tool; }
};

struct dispatch_test : ::testing::Test {
  void SetUp() override {
    journal().clear();
    main = windows.create("main", nullptr, false);
    document = windows.create("doc", main);
    editor = windows.create("editor", document);
    tool = windows.create("tool", main);
    frames.document = document;
    frames.tool = tool;
    site->attach_window(main, &frames);
    command own = make_command(u"DsCommand");
    own.handler = [](WORD) {
      journal().push_back("own");
      // False means not taken, so the walk goes on to list 1 and the order test can see the whole
      // route.
      return false;
    };
    register_all(*site, {own, make_command(u"DsDisabled", u"File", false)});
    site->UpdateCommands();
    id = make_command_id(u"DsCommand");
    // Each mask has a single bit, so each handler sits on one list, and its name tells which.
    for (auto [name, mask] : {std::pair{"h8", 8u}, {"h4", 4u}, {"h2", 2u}, {"h1", 1u}}) {
      handlers.push_back(make<recording_handler>(name));
      site->AddHandler(handlers.back().get(), mask);
    }
  }
  // The focus belongs to the thread and not to the fixture, so it is cleared here and the next
  // test starts without one.
  void TearDown() override { SetFocus(nullptr); }

  // Members are destroyed in reverse order: the site goes before the frames it points to and
  // before the windows it is attached to.
  recording_windows windows;
  fake_frames frames;
  tess::com_ptr<CommandSiteExImpl> site = make_site();
  std::vector<tess::com_ptr<recording_handler>> handlers;
  HWND main = nullptr, document = nullptr, editor = nullptr, tool = nullptr;
  WORD id = 0;
};

}  // namespace

TEST_F(dispatch_test, offers_the_command_in_the_written_order) {
  SetFocus(editor);
  ASSERT_EQ(GetFocus(), editor);
  // Nobody takes the command, so the whole route shows. The number after a window name is the code
  // passed here as the second argument; after a handler name it is the list being walked.
  EXPECT_FALSE(site->dispatch_command(id, 1, 0));
  // The focus chain ends below the main window; the document frame is asked twice.
  EXPECT_EQ(journal(), (std::vector<std::string>{"h8:8", "editor:1", "doc:1", "h4:4", "doc:1", "tool:1",
                                                 "h2:2", "own", "h1:1"}));

  journal().clear();
  // The document now takes the command while the focus chain is walked, so list 4 and all later
  // stations stay silent.
  recording_windows::set_takes(document, true);
  EXPECT_TRUE(site->dispatch_command(id, 0, 0));
  EXPECT_EQ(journal(), (std::vector<std::string>{"h8:8", "editor:0", "doc:0"}));
}

TEST_F(dispatch_test, the_focus_chain_follows_owners_and_stops_at_the_main_window) {
  // None of these three windows leads to the main window. The chain goes from field to its parent
  // dialog, on to the owner palette, and ends there because palette has no owner.
  HWND palette = windows.create("palette", nullptr, false);
  HWND dialog = windows.create("dialog", palette, false);  // a top-level window owned by another
  HWND field = windows.create("field", dialog);
  SetFocus(field);
  frames.document = nullptr;
  frames.tool = nullptr;
  site->dispatch_command(id, 0, 0);
  EXPECT_EQ(journal(), (std::vector<std::string>{"h8:8", "field:0", "dialog:0", "palette:0", "h4:4", "h2:2",
                                                 "own", "h1:1"}));
  journal().clear();
  // The main window itself is not part of the chain, so with the focus on it no window is asked.
  SetFocus(main);
  site->dispatch_command(id, 0, 0);
  EXPECT_EQ(journal(), (std::vector<std::string>{"h8:8", "h4:4", "h2:2", "own", "h1:1"}));
}

TEST_F(dispatch_test, commands_that_cannot_run_are_refused_and_their_accelerators_consumed) {
  const WORD disabled = make_command_id(u"DsDisabled");
  EXPECT_FALSE(site->dispatch_command(disabled, 0, 0));
  register_all(*site, {make_command(u"DsNotYetEvaluated")});  // always runnable, once evaluated
  EXPECT_FALSE(site->dispatch_command(make_command_id(u"DsNotYetEvaluated"), 0, 0));
  EXPECT_TRUE(journal().empty());

  std::vector<std::string> own_calls;
  // Takes just the disabled command, and just with code 0, while it notes each code it is asked
  // about.
  const own_command_table own = [&](WORD w, WORD code, LPARAM) {
    own_calls.push_back(std::to_string(code));
    return w == disabled && code == 0;
  };
  // A high word of 1 marks an accelerator in WM_COMMAND. The answer 0 means that the message is
  // dealt with, while std::nullopt further down means that nobody took it.
  EXPECT_EQ(route_command(*site, own, false, MAKEWPARAM(disabled, 1), 0), std::optional<LRESULT>(0));
  EXPECT_TRUE(own_calls.empty());  // consumed before the own table
  // With code 0, as from a menu, the own table is asked even though the command cannot run. It
  // takes the message both times, and the third argument decides whether the answer is 1 or 0.
  EXPECT_EQ(route_command(*site, own, true, MAKEWPARAM(disabled, 0), 0), std::optional<LRESULT>(1));
  EXPECT_EQ(route_command(*site, own, false, MAKEWPARAM(disabled, 0), 0), std::optional<LRESULT>(0));
  // Out of the registered range only the own table is asked.
  EXPECT_EQ(route_command(*site, own, false, MAKEWPARAM(0x100, 1), 0), std::nullopt);
  EXPECT_TRUE(journal().empty());
  handlers[0] = make<recording_handler>("taker", std::vector<WORD>{id});
  site->AddHandler(handlers[0].get(), 8);
  EXPECT_EQ(route_command(*site, own, false, MAKEWPARAM(id, 0), 0), std::optional<LRESULT>(0));
}

TEST_F(dispatch_test, handler_lists_follow_masks_and_survive_changes_while_walked) {
  auto all = make<recording_handler>("all");
  // 0x0F covers all four lists. Two additions and one removal leave the handler on each list once,
  // so a removal undoes a single addition.
  site->AddHandler(all.get(), 0x0F);
  site->AddHandler(all.get(), 0x0F);
  site->RemoveHandler(all.get(), 0x0F);
  // The mask also names lists these handlers are not on, which does no harm.
  for (auto& h : handlers) site->RemoveHandler(h.get(), 0x0F);
  site->dispatch_command(id, 0, 0);
  // No window has the focus in this test, so there is no focus chain and the document is asked
  // once, as a frame.
  EXPECT_EQ(journal(),
            (std::vector<std::string>{"all:8", "all:4", "doc:0", "tool:0", "all:2", "own", "all:1"}));

  // A handler that removes itself and the next one while list 8 is walked.
  journal().clear();
  auto next = make<recording_handler>("next");
  site->AddHandler(next.get(), 8);
  // The walk of list 8 still reaches next after its removal, while the later lists no longer
  // contain all: all:4, all:2 and all:1 are missing below.
  all->on_handle = [&] {
    site->RemoveHandler(all.get(), 0x0F);
    site->RemoveHandler(next.get(), 8);
    all->on_handle = nullptr;
  };
  site->dispatch_command(id, 0, 0);
  EXPECT_EQ(journal(), (std::vector<std::string>{"all:8", "next:8", "doc:0", "tool:0", "own"}));
}

TEST_F(dispatch_test, process_and_execute_send_their_messages) {
  recording_windows::set_takes(tool, true);
  // Asks the given window directly, past the lists and the focus chain, so tool:3 is the sole
  // entry; 1 reports that the window took the command.
  EXPECT_EQ(site->ProcessCommand(id, tool, 3), 1);
  EXPECT_EQ(journal(), (std::vector<std::string>{"tool:3"}));
  site->ExecuteCommand(id);  // WM_COMMAND to the main window, which the test class ignores
  EXPECT_EQ(journal().size(), 1u);
}
