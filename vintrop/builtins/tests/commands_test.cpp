// The shell's commands as registered: definitions, texts, categories, default shortcuts, and the
// visible and checked states that follow the activation of views and tool windows.
#include "vintrop/builtins/feature_states.hpp"
#include "vintrop/builtins/tests/builtins_fixture.hpp"
#include "vintrop/builtins/tests/fake_owner.hpp"
#include "vintrop/commands/command_routing.hpp"

namespace builtins_test {
namespace {

using commands_test = builtins_site;

// Compares the registered commands with the definition table they were made from. The first and
// last names pin the ends of the table, and the count catches an entry added or lost.
TEST_F(commands_test, the_batch_registers_every_command_in_order_with_its_definition) {
  const auto defs = builtin_definitions();
  ASSERT_EQ(defs.size(), 33u);
  EXPECT_EQ(defs.front().name, u"FileOpen");
  EXPECT_EQ(defs.back().name, u"LangCombo");
  for (const auto& d : defs) {
    SCOPED_TRACE(std::string(d.name.begin(), d.name.end()));
    const command& c = site->GetCommand(id(d.name));
    EXPECT_EQ(c.id, id(d.name));
    EXPECT_EQ(c.category, d.category);
    EXPECT_EQ(c.icon, d.icon);
    EXPECT_EQ(c.flags, d.flags);
    // Placeholders and the control item have no texts; every other command has its catalog text.
    EXPECT_EQ(c.text.empty(), (d.flags & (command_placeholder | command_control_item)) != 0);
    // No frame has been activated and no feature published at this point, so a command with any
    // rule other than `always` cannot run yet. Placeholders cannot run whatever their rules are.
    EXPECT_EQ(site->can_run(id(d.name)),
              !(d.flags & command_placeholder) && d.visible == rule::always && d.enabled == rule::always);
  }
  EXPECT_EQ(site->GetCommand(id(u"FileOpen")).text, u"&Open\u2026");
  EXPECT_EQ(site->GetCommand(id(u"FileOpen")).description, u"Opens an existing file");
  EXPECT_EQ(site->GetCommand(id(u"MenuToolWindows")).text, u"Tool &Windows");
  EXPECT_EQ(site->GetCommand(id(u"MenuFile")).description, u"");
  EXPECT_EQ(site->GetCommand(id(u"LangCombo")).control_width, 110u);
}

// Without a catalog the menus read English, never the raw command names.
TEST(builtin_commands, texts_come_from_the_programs_english_table_without_a_catalog) {
  const auto batch = make_builtin_commands(nullptr, nullptr);
  ASSERT_EQ(batch.size(), 33u);
  EXPECT_EQ(batch[0].text, u"&Open\u2026");
  EXPECT_EQ(batch[0].description, u"Opens an existing file");
  // Looked up by id, so this check does not depend on where the command stands in the batch.
  const auto menu_file =
      std::find_if(batch.begin(), batch.end(), [](const command& c) { return c.id == id(u"MenuFile"); });
  ASSERT_NE(menu_file, batch.end());
  // The raw name "MenuFile" contains "Menu", so finding that word would mean the name had been
  // used as the text.
  EXPECT_EQ(menu_file->text.find(u"Menu"), std::u16string::npos) << tess::utf16_to_utf8(menu_file->text);
  EXPECT_EQ(batch[2].text, u"");  // "_FileMenuPlaceholder"
}

// Both enumerations are expected in alphabetical order, not in the order of registration: FileOpen
// is registered first but listed after FileExit.
TEST_F(commands_test, categories_and_offered_commands_leave_out_placeholders_and_menus) {
  std::vector<std::u16string> categories;
  site->EnumCategories([&](std::u16string_view c) { categories.emplace_back(c); });
  EXPECT_EQ(categories,
            (std::vector<std::u16string>{u"File", u"Help", u"Languages", u"Tools", u"View", u"Window"}));
  std::vector<std::string> offered;
  // The empty category asks for commands of every category. LangCombo is offered although it is a
  // control item; the menu commands and placeholders are left out.
  site->EnumCommands(
      u"", [&](const command& c) { offered.push_back(command_name_utf8(c.id)); }, true);
  EXPECT_EQ(offered, (std::vector<std::string>{"FileExit", "FileOpen", "HelpKeyboardMap", "LangCombo",
                                               "LangMore", "LangOnline", "ToolsSettings",
                                               "ViewExportConfiguration", "ViewImportConfiguration",
                                               "ViewResetConfiguration", "WindowClose", "WindowDock",
                                               "WindowNext", "WindowPrev", "WindowTabbed", "WindowWindows"}));
}

// An empty list means that the command has no default shortcut.
TEST_F(commands_test, default_shortcuts_go_to_their_commands) {
  const struct {
    const char16_t* command;
    std::vector<std::u16string> texts;
  } cases[] = {
      {u"FileOpen", {u"Ctrl+O"}},     {u"FileExit", {u"Alt+F4"}},
      {u"WindowNext", {u"Ctrl+Tab"}}, {u"WindowPrev", {u"Ctrl+Shift+Tab"}},
      {u"WindowClose", {u"Ctrl+F4"}}, {u"WindowDock", {}},
      {u"ToolsSettings", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(site->GetShortcutTexts(id(c.command)), c.texts);
}

// Checks both halves of the key's path: the accelerator table finds the command, and routing then
// decides whether the own table gets to see it.
TEST_F(commands_test, the_close_accelerator_without_a_frame_is_consumed_and_runs_nothing) {
  HACCEL table = nullptr;
  site->build_accelerators(&table);
  EXPECT_EQ(site->FindCommandByAccel(ACCEL{BYTE(FVIRTKEY | FCONTROL), WORD(VK_F4), 0}), id(u"WindowClose"));
  bool asked = false;
  // Notes that it was asked and answers true, so the flag shows whether routing got this far.
  const own_command_table own = [&](WORD, WORD, LPARAM) { return asked = true; };
  // The 1 in the high word marks WM_COMMAND as coming from an accelerator. The command is not
  // visible without a frame, yet routing gives a result of 0 instead of passing the message on.
  const auto result = route_command(*site, own, false, MAKEWPARAM(id(u"WindowClose"), 1), 0);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0);
  EXPECT_FALSE(asked);
  // With a tool window held the same key reaches the own table.
  tool_window_activated(*site, false, 1);
  EXPECT_TRUE(route_command(*site, own, false, MAKEWPARAM(id(u"WindowClose"), 1), 0));
  EXPECT_TRUE(asked);
}

// Visible (v) and checked (c) of the frame commands after a sequence of activations.
TEST_F(commands_test, frame_commands_follow_the_activation_of_views_and_tool_windows) {
  // Each step stands for one activation event; the three tool steps differ only in the
  // presentation value they lead to.
  enum step { view, view_in_tool_presentation, view_deactivate, tool_docked, tool_tabbed, tool_plain };
  const struct {
    const char* name;
    std::vector<step> steps;
    // close_visible is also the expectation for WindowDock and WindowTabbed, which need a held
    // frame of either kind just as WindowClose does.
    bool close_visible, windows_visible, dock_checked, tabbed_checked;
  } cases[] = {
      {"nothing held", {}, false, false, false, false},
      {"a view", {view_in_tool_presentation}, true, true, true, false},
      {"a view without presentation", {view}, true, true, false, false},
      {"a docked tool window", {tool_docked}, true, false, true, false},
      {"a tabbed tool window", {tool_tabbed}, true, false, false, true},
      {"a tool window answering zero", {tool_plain}, true, false, false, false},
      {"a view, then deactivated", {view, view_deactivate}, false, false, false, false},
      {"a tool window, then a view deactivated",
       {tool_docked, view, view_deactivate},
       true,
       false,
       false,
       false},
      {"a view, then a tabbed tool window", {view, tool_tabbed}, true, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one site, so the five shell slots are cleared to keep one row's activations
    // out of the next.
    for (std::size_t s = 0; s < 5; ++s) site->SetState(std::size_t(shell_state_slots[s]), 0);
    // The setters take the state of the other kind of frame from their caller; these two flags
    // keep track of it across the steps.
    bool tool_held = false, document_held = false;
    for (step s : c.steps) {
      switch (s) {
        case view:
        case view_in_tool_presentation:
          view_activated(*site, tool_held, s == view_in_tool_presentation, true);
          document_held = true;
          break;
        case view_deactivate:
          view_deactivated(*site);
          document_held = false;
          break;
        case tool_docked:
        case tool_tabbed:
        case tool_plain:
          // Traced through tool_presentation: docked is (1, 0) and gives 1, tabbed is (1, 1) and
          // gives 2, plain is (0, 0) and gives 0.
          tool_window_activated(*site, document_held,
                                tool_presentation(s == tool_plain ? 0 : 1, s == tool_tabbed ? 1 : 0));
          tool_held = true;
          break;
      }
    }
    EXPECT_EQ(site->can_run(id(u"WindowClose")), c.close_visible);
    // Follows the document frame alone, so it stays true after a view and then a tabbed tool
    // window, but is false for a tool window on its own.
    EXPECT_EQ(site->can_run(id(u"WindowWindows")), c.windows_visible);
    EXPECT_EQ(site->can_run(id(u"WindowDock")), c.close_visible);
    EXPECT_EQ(site->can_run(id(u"WindowTabbed")), c.close_visible);
    // Presentation 1 checks WindowDock and 2 checks WindowTabbed. In the row with a tool window
    // and a deactivated view, docking sets 1, the view sets it back to 0, and deactivation leaves
    // it there. WindowClose is still visible because the tool frame is held, but neither command
    // is checked.
    EXPECT_EQ(site->is_checked(id(u"WindowDock")), c.dock_checked);
    EXPECT_EQ(site->is_checked(id(u"WindowTabbed")), c.tabbed_checked);
  }
}

// Commands of features a build lacks stay disabled (their accelerators run nothing) and turn on
// by themselves once the owner offers the feature.
TEST_F(commands_test, commands_of_missing_features_are_disabled_until_the_owner_offers_them) {
  // Pairs each command with the member of the fake owner that switches its feature on; two
  // commands share the settings dialog.
  const struct {
    const char16_t* command;
    bool fake_owner::*feature;
  } cases[] = {
      {u"ToolsSettings", &fake_owner::settings_dialog},
      {u"LangMore", &fake_owner::settings_dialog},
      {u"HelpKeyboardMap", &fake_owner::keyboard_map},
  };
  fake_owner owner;
  // This owner offers nothing, so publishing writes 0 to the three feature slots.
  publish_features(*site, owner);
  for (const auto& c : cases) EXPECT_FALSE(site->can_run(id(c.command))) << tess::utf16_to_utf8(c.command);
  EXPECT_FALSE(site->can_run(id(u"FileOpen")));
  for (const auto& c : cases) {
    // A new owner for each row offers one feature only, so a command cannot pass because of a
    // feature left over from the row before.
    fake_owner offering;
    offering.*c.feature = true;
    publish_features(*site, offering);
    EXPECT_TRUE(site->can_run(id(c.command))) << tess::utf16_to_utf8(c.command);
  }
  owner.types = {{u"Logs", u"*.log"}};
  // The first owner now has a file type but still no settings dialog. Publishing rewrites every
  // feature slot, so FileOpen turns on and ToolsSettings is off again.
  publish_features(*site, owner);
  EXPECT_TRUE(site->can_run(id(u"FileOpen")));
  EXPECT_FALSE(site->can_run(id(u"ToolsSettings")));
}

// Next and previous window have nothing to switch to until a frame is held.
TEST_F(commands_test, window_switching_needs_a_frame) {
  // Starts from no held frame by clearing the shell's slots; the feature slots are not touched.
  for (std::size_t s = 0; s < 5; ++s) site->SetState(std::size_t(shell_state_slots[s]), 0);
  EXPECT_FALSE(site->can_run(id(u"WindowNext")));
  EXPECT_FALSE(site->can_run(id(u"WindowPrev")));
  // A tool frame alone is enough, with no document frame held.
  tool_window_activated(*site, false, 1);
  EXPECT_TRUE(site->can_run(id(u"WindowNext")));
  EXPECT_TRUE(site->can_run(id(u"WindowPrev")));
}

// Reads the slots back from the site after each rule. The steps build on one another, so their
// order matters.
TEST_F(commands_test, slots_take_the_values_of_the_activation_rules) {
  auto slot = [&](shell_slot s) { return site->GetState(slot_index(s)); };
  view_activated(*site, false, true, true);
  EXPECT_EQ(slot(shell_slot::several_documents), 1u);
  EXPECT_EQ(slot(shell_slot::document_frame_held), 1u);
  EXPECT_EQ(slot(shell_slot::tool_frame_held), 0u);
  EXPECT_EQ(slot(shell_slot::presentation), 1u);
  // Passing true keeps the document frame slot at 1, while the presentation changes from the
  // view's 1 to 2.
  tool_window_activated(*site, true, 2);
  EXPECT_EQ(slot(shell_slot::tool_frame_held), 1u);
  EXPECT_EQ(slot(shell_slot::document_frame_held), 1u);
  EXPECT_EQ(slot(shell_slot::presentation), 2u);
  view_deactivated(*site);
  EXPECT_EQ(slot(shell_slot::document_frame_held), 0u);
  EXPECT_EQ(slot(shell_slot::several_documents), 0u);
  clipboard_changed(*site, true);
  EXPECT_EQ(slot(shell_slot::clipboard_not_empty), 1u);
  // A second registration keeps the indices.
  const auto before = shell_state_slots;
  // Known identifiers must get the same indices again, because predicates and setters find their
  // slots through this shared array.
  register_shell_states(*site);
  EXPECT_EQ(shell_state_slots, before);
}

// Uses sites of its own, since the fixture's site already has the commands registered in SetUp.
TEST_F(commands_test, the_start_up_form_registers_on_the_pool_unless_cancelled_first) {
  auto fresh = [] {
    auto v = vorn::com::details::make_value<CommandSiteExImpl>();
    return tess::com_ptr<CommandSiteExImpl>(v.get());
  };
  auto other = fresh();
  auto done = start_default_commands(*other, &catalog, nullptr, {});
  quarn::details::wait_for_future(done);
  // Waiting only tells that the work has ended; get() would rethrow an exception from it.
  done.get();
  EXPECT_EQ(other->GetShortcutTexts(id(u"FileOpen")), std::vector<std::u16string>{u"Ctrl+O"});
  auto third = fresh();
  quarn::details::cancellation_source cancel;
  // Cancelled before the start, so the outcome does not depend on how quickly the pool picks up
  // the work.
  cancel.cancel();
  auto refused = start_default_commands(*third, &catalog, nullptr, cancel);
  quarn::details::wait_for_future(refused);
  EXPECT_THROW(refused.get(), quarn::details::operation_cancelled);
  // Cancelling stops the commands from being registered, but the state slots can still be read.
  EXPECT_FALSE(third->is_registered(id(u"FileOpen")));
  EXPECT_EQ(third->GetState(slot_index(shell_slot::presentation)), 0u);  // the slots exist
}

}  // namespace
}  // namespace builtins_test
