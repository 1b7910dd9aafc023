// The default menus, the header context menus and the root toolbar, as the user sees them.
#include "vintrop/builtins/menu_bar.hpp"
#include "vintrop/builtins/tests/builtins_fixture.hpp"
#include "vintrop/commands/menu_items.hpp"

namespace builtins_test {
namespace {

struct layout_test : builtins_site {
  void SetUp() override {
    builtins_site::SetUp();
    root = build_default_layout(*site, main, &catalog);
  }
  std::shared_ptr<vis_list> root;
};

using names = std::vector<std::string>;

TEST_F(layout_test, default_menus_show_their_commands_without_placeholders) {
  const struct {
    const char16_t* list;
    names entries;
  } cases[] = {
      {u"MenuNew", {}},
      {u"MenuFile", {"FileOpen", "-", "FileExit"}},  // "MenuNew" is empty, so hidden
      {u"MenuToolWindows", {}},
      {u"MenuView", {"ViewExportConfiguration", "ViewImportConfiguration", "ViewResetConfiguration"}},
      {u"MenuTools", {"ToolsSettings"}},
      {u"MenuWindow", {"WindowNext", "WindowPrev"}},  // no frame: "WindowClose" hidden
      {u"MenuHelp", {"HelpKeyboardMap"}},
      {u"MenuRoot", {"MenuFile>", "MenuView>", "MenuTools>", "MenuWindow>", "MenuHelp>"}},
      {u"#Root", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(command_name_utf8(id(c.list)));
    EXPECT_EQ(shown(*list(c.list)), c.entries);
  }
  // Every entry as stored, with its sublists shared.
  EXPECT_EQ(list(u"MenuView")->entry_count(), 7u);
  EXPECT_EQ(list(u"MenuRoot")->entries()[0].sublist, list(u"MenuFile"));
  EXPECT_EQ(list(u"MenuFile")->entries()[0].sublist, list(u"MenuNew"));
  EXPECT_EQ(list(u"#Root")->get_kind(), 0x03u);
  EXPECT_EQ(list(u"MenuFile")->get_kind(), 0u);
}

TEST_F(layout_test, menu_items_carry_shortcut_texts_icons_and_states) {
  view_activated(*site, false, false, false);
  const auto items = get_items(shown_entries(*list(u"MenuWindow")));
  ASSERT_EQ(items.size(), 4u);  // placeholder and leading separator left out
  EXPECT_EQ(items[0]->text, u"&Next Window");
  EXPECT_EQ(items[0]->shortcut, u"Ctrl+Tab");
  EXPECT_EQ(items[1]->shortcut, u"Ctrl+Shift+Tab");
  EXPECT_FALSE(items[2]);  // separator
  EXPECT_EQ(items[3]->text, u"&Close");
  EXPECT_EQ(items[3]->shortcut, u"Ctrl+F4");
  EXPECT_EQ(std::get<vorn::svg::imagehash_t>(items[3]->icon), 0x94CF8799u);
  // A tool window appears in the main area: the header menu shows "Tabbed" checked.
  tool_window_activated(*site, true, 2);
  const auto header = get_items(shown_entries(*site->GetVisList(id(tool_window_header_menu))->get_list()));
  ASSERT_EQ(header.size(), 4u);
  EXPECT_EQ(header[0]->flags, 0u);
  EXPECT_EQ(header[1]->flags, std::uint32_t(vorn::menu::item_flags::checked));
  EXPECT_EQ(header[3]->id, id(u"WindowClose"));
  EXPECT_EQ(shown(*site->GetVisList(id(view_header_menu))->get_list()), names{"WindowClose"});
}

TEST_F(layout_test, the_root_toolbar_shows_the_root_list_under_its_catalog_name) {
  ASSERT_TRUE(root);
  EXPECT_EQ(root->get_list_id(), id(u"Root"));
  EXPECT_EQ(root->options(), root_toolbar_options);
  EXPECT_EQ(root->get_list(), list(u"#Root"));
  EXPECT_EQ(list(u"#Root")->get_name(), u"Main toolbar");
  EXPECT_EQ(root->as_toolbar()->button_count(), 0u);  // only the placeholder
  // A component's item before the placeholder becomes a button.
  list(u"#Root")->insert_items({{{}, {}, id(u"FileOpen"), 0}}, id(u"_RootToolbarPlaceholder"), false);
  site->RefreshLists();
  ASSERT_EQ(root->as_toolbar()->button_count(), 1u);
  EXPECT_EQ(root->as_toolbar()->at(0)->id, id(u"FileOpen"));
  // Building the layout twice is refused: the context menus exist.
  EXPECT_THROW(build_default_layout(*site, main, &catalog), item_already_exists);
}

TEST_F(layout_test, the_menu_bar_shows_the_top_level_menus_as_the_first_band) {
  auto menu_bar = create_main_menu_bar(*site, *bar);
  EXPECT_EQ(menu_bar->get_list(), list(u"MenuRoot"));
  EXPECT_EQ(menu_bar->options(), menu_bar_options);
  auto& control = *menu_bar->as_toolbar();
  std::vector<std::string> buttons;
  for (std::size_t i = 0; i < control.button_count(); ++i)
    buttons.push_back(command_name_utf8(WORD(control.at(i)->id)));
  EXPECT_EQ(buttons,
            (std::vector<std::string>{"MenuFile", "MenuView", "MenuTools", "MenuWindow", "MenuHelp"}));
  EXPECT_EQ(control.at(0)->label(), u"&File");
  const auto layout = bar->save_layout();
  ASSERT_FALSE(layout.entries.empty());
  EXPECT_EQ(layout.entries.front().id, u"");
  // Without "MenuRoot" there is no menu bar.
  site->RemoveCommandList(id(u"MenuRoot"));
  site->RemoveVisList(id(u"MenuRoot"));
  EXPECT_THROW(create_main_menu_bar(*site, *bar), item_not_found);
}

}  // namespace
}  // namespace builtins_test
