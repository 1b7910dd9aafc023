/*
 * Tests what the extension adds to the shell's command site: menus, toolbar, command texts,
 * state-driven rules and handlers. The fixture prepares a fake host and a site with the shell's
 * defaults and initialises an extension; a test then calls add_commands_and_menus() to put the
 * extension on the site, after any set-up of its own. The last test needs none of this and calls
 * the rule functions directly with a table of states.
 */
#include "valdrin/commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "quarn/future.hpp"
#include "valdrin/extension.hpp"
#include "valdrin/module.hpp"
#include "valdrin/strings.hpp"
#include "valdrin/tests/fake_host.hpp"
#include "vintrop/builtins/builtin_commands.hpp"
#include "vintrop/builtins/default_layout.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace {

using valdrin::command_id;
using valdrin::extension_t;
using valdrin_test::com_ptr;
using vorn::commands::CommandSiteExImpl;

// The shell's command site with its default commands and menus, and an extension on it.
class Commands : public ::testing::Test {
 protected:
  // Stops short of adding the extension's commands, so that a test can first register commands of
  // its own on the site.
  Commands() {
    valdrin::set_host(host_.get());
    vintrop::builtins::add_default_commands(*site_, nullptr, nullptr);
    vintrop::builtins::build_default_menus(*site_, nullptr);
    extension_ = com_ptr<extension_t>(vorn::com::details::make_value<extension_t>().get());
    extension_->initialise(nullptr, nullptr, {}, nullptr);
  }
  ~Commands() override {
    // Null when a test has already shut the extension down and released it.
    if (extension_) extension_->shutdown();
    // set_host was given a plain pointer, so it is cleared before host_ is destroyed.
    valdrin::set_host(nullptr);
  }

  void add_commands_and_menus() {
    // AddCommands is asynchronous: the test blocks until it is done and takes its result before
    // going on to the menus.
    auto done = extension_->AddCommands(site_.get());
    quarn::details::wait_for_future(done);
    done.await_resume();
    extension_->AddMenus(site_.get());
    extension_->SubscribeStates(site_.get());
    site_->UpdateCommands();
  }
  std::vector<std::string> shown(std::u16string_view name) {
    std::vector<std::string> out;
    // Entries without a command are separators and become "-", so their places can be compared as
    // well.
    for (const auto& e : shown_entries(*site_->GetCommandList(command_id(name), false, 0)))
      out.push_back(e.command ? vorn::commands::command_name_utf8(e.id()) : "-");
    return out;
  }

  // Members are destroyed in reverse order: the extension goes first, then the site, the host and
  // last the folders.
  valdrin_test::mutex_folders folders_;
  com_ptr<valdrin_test::fake_host> host_{vorn::com::details::make_value<valdrin_test::fake_host>()};
  com_ptr<CommandSiteExImpl> site_{vorn::com::details::make_value<CommandSiteExImpl>().get()};
  com_ptr<extension_t> extension_;
};

TEST_F(Commands, MenusGetTheEditMenuAfterFileAndTheExtensionsItems) {
  add_commands_and_menus();
  EXPECT_EQ(shown(u"MenuRoot"), (std::vector<std::string>{"MenuFile", "MenuEdit", "MenuView", "MenuTools",
                                                          "MenuWindow", "MenuHelp"}));
  EXPECT_EQ(shown(u"MenuEdit"),
            (std::vector<std::string>{"EditUndo", "EditRedo", "-", "EditCut", "EditCopy", "EditPaste",
                                      "EditClear", "-", "EditFind", "EditFindNext", "-", "EditGotoLine"}));
  const auto toolbar = site_->GetCommandList(command_id(valdrin::devices_toolbar_name), false, 0);
  ASSERT_TRUE(toolbar);
  EXPECT_EQ(toolbar->get_kind(), valdrin::devices_toolbar_kind);
  EXPECT_EQ(toolbar->get_name(), u"Devices");
  // The menu refers to the toolbar's list, so both show the same devices entries.
  EXPECT_EQ(site_->GetVisList(command_id(valdrin::devices_menu_name))->get_list(), toolbar);
  // The texts come from the extension's table.
  const auto& save = site_->GetCommand(command_id(u"FileSaveAs"));
  EXPECT_EQ(save.text, u"Save &As\u2026");
  EXPECT_EQ(save.description, u"Save the current document under new name");
  EXPECT_EQ(save.icon, 0xB362D450u);
  EXPECT_EQ(save.category, u"File");
}

TEST_F(Commands, TheNewMenuShowsTheTerminalComponentsNewSessionAboveItsPlaceholder) {
  // The terminal component's commands come before the menus.
  std::vector<vorn::commands::command> outside(1);
  // Stands in for a command that another component registers; the constant 1 makes it visible and
  // enabled whatever the states are.
  outside[0].id = command_id(u"VuvurizoNewSession");
  outside[0].text = u"Session";
  outside[0].visible = outside[0].enabled = vorn::commands::state_value(1);
  site_->RegisterCommands(outside);
  add_commands_and_menus();
  const auto menu = site_->GetCommandList(command_id(u"MenuNew"), false, 0);
  std::vector<std::string> entries;
  // Uses the list's raw entries here, because the placeholder is looked up by name; shown() is
  // used at the end for what the menu displays.
  for (const auto& e : menu->entries()) entries.push_back(vorn::commands::command_name_utf8(e.id()));
  const auto at = std::find(entries.begin(), entries.end(), "VuvurizoNewSession");
  ASSERT_NE(at, entries.end());
  // Needed before the next line, which would otherwise read past the end if the command were the
  // last entry.
  ASSERT_NE(at + 1, entries.end());
  EXPECT_EQ(*(at + 1), "_NewMenuItemsPlaceholder");
  EXPECT_EQ(shown(u"MenuNew").front(), "VuvurizoNewSession");
}

TEST_F(Commands, RulesReadTheExtensionsSlotsOnTheSite) {
  add_commands_and_menus();
  const auto& slots = valdrin::command_state_slots();
  auto enabled = [&](std::u16string_view name) {
    const auto& c = site_->GetCommand(command_id(name));
    // The site decides which slot each of the extension's states gets, so the copy must reach the
    // highest one: slots 3, 7 and 5 would need 8 values.
    std::vector<vorn::commands::state_value> values(*std::max_element(slots.begin(), slots.end()) + 1);
    // Copies the states at every call, so a SetState between two checks shows up at once.
    for (std::size_t slot = 0; slot < values.size(); ++slot) values[slot] = site_->GetState(slot);
    return vorn::commands::evaluate(c.enabled, vorn::commands::state_table(values)) != 0;
  };
  EXPECT_FALSE(enabled(u"EditPaste"));
  site_->SetState(slots[valdrin::paste_state], 1);
  EXPECT_FALSE(enabled(u"EditPaste"));  // also needs something on the clipboard
  site_->SetState(slots[valdrin::clipboard_state], 3);
  EXPECT_TRUE(enabled(u"EditPaste"));
  EXPECT_TRUE(enabled(u"HelpAbout"));
}

TEST_F(Commands, HandlersOfAReleasedExtensionDoNothing) {
  add_commands_and_menus();
  // A reference to the EditColors command inside the site. It stays usable below because site_ is
  // still alive after the extension has been released.
  const auto& about = site_->GetCommand(command_id(u"EditColors"));
  ASSERT_TRUE(about.handler);
  // Shows that the handler works while the extension lives; otherwise the false at the end would
  // prove nothing.
  EXPECT_TRUE(about.handler(about.id));
  extension_->shutdown();
  extension_ = nullptr;  // the site outlives the module object
  // The handler is still registered, so it has to notice that its extension is gone and report the
  // command as not handled.
  EXPECT_FALSE(about.handler(about.id));
}

TEST(CommandRules, SessionCommandsFollowSelectionAndRunningSession) {
  struct row {
    bool selected, running, start_visible, start_enabled, stop_enabled, edit_visible;
  };
  // The four combinations of selection and running session. A selected device alone enables
  // SessionStart; with its session running, SessionStart disappears and SessionStop and
  // SessionEdit take over. A running session without a selection gives the same results as
  // neither.
  for (const auto& r :
       {row{false, false, true, false, false, false}, row{true, false, true, true, false, false},
        row{false, true, true, false, false, false}, row{true, true, false, false, true, true}}) {
    // The other states stay zero, so the results depend on these two. The state numbers index the
    // array directly here, without the slot mapping that the site needs.
    std::array<std::uintptr_t, 16> s{};
    s[valdrin::device_selected_state] = r.selected;
    s[valdrin::session_running_state] = r.running;
    EXPECT_EQ(valdrin::command_visible(u"SessionStart", s), r.start_visible);
    EXPECT_EQ(valdrin::command_enabled(u"SessionStart", s), r.start_enabled);
    EXPECT_EQ(valdrin::command_enabled(u"SessionStop", s), r.stop_enabled);
    EXPECT_EQ(valdrin::command_visible(u"SessionEdit", s), r.edit_visible);
  }
}

}  // namespace
