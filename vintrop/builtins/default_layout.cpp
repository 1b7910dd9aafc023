/*
 * Turns a static table of named lists into live command lists on a site, adds two context menus,
 * and puts a toolbar over the list "#Root". Data runs from the table through list items, which
 * carry command ids, into the site, where the lists are found again by id. A sublist is looked up
 * at the moment its parent is built, so the table's order matters. The toolbar asks for "#Root"
 * without creating it, so the menus have to be built first.
 */
#include "vintrop/builtins/default_layout.hpp"

#include <array>
#include <string>
#include <vector>

#include "vintrop/builtins/builtin_commands.hpp"

namespace vintrop::builtins {

using vorn::commands::list_item;
using vorn::commands::make_command_id;

namespace {

// One entry of a default list: a command, a shared sublist (the list of that name), or a
// separator (empty name).
struct layout_entry {
  // An empty name is what marks a separator, so an entry for a command or sublist needs a name
  // that is not empty.
  std::u16string_view name;
  bool sublist = false;
};

constexpr layout_entry sep{};
constexpr layout_entry cmd(std::u16string_view name) { return {name, false}; }
constexpr layout_entry sub(std::u16string_view name) { return {name, true}; }

struct layout_list {
  std::u16string_view name;
  std::uint32_t kind;
  std::vector<layout_entry> entries;
};

// Order is a rule here: a list stands after the lists it names through sub(), since those are
// fetched without being created. MenuNew therefore precedes MenuFile, and MenuRoot follows its
// five menus. MenuToolWindows has no entries but must still be present, because MenuView refers to
// it.
const std::vector<layout_list>& default_lists() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const std::vector<layout_list> lists = {
      {u"MenuNew", 0, {cmd(u"_NewMenuItemsPlaceholder")}},
      {u"MenuFile",
       0,
       {sub(u"MenuNew"), cmd(u"FileOpen"), cmd(u"_FileMenuPlaceholder"), sep, cmd(u"FileExit")}},
      {u"MenuToolWindows", 0, {}},
      {u"MenuView",
       0,
       {sub(u"MenuToolWindows"), sep, cmd(u"_ViewMenuPlaceholder"), sep, cmd(u"ViewExportConfiguration"),
        cmd(u"ViewImportConfiguration"), cmd(u"ViewResetConfiguration")}},
      {u"MenuTools",
       0,
       {cmd(u"_ToolsSeparatedPlaceholder"), cmd(u"_ToolsPlaceholder"), sep, cmd(u"ToolsSettings")}},
      {u"MenuWindow",
       0,
       {cmd(u"_WindowMenuPlaceholder"), sep, cmd(u"WindowNext"), cmd(u"WindowPrev"), sep,
        cmd(u"WindowClose")}},
      {u"MenuHelp",
       0,
       {cmd(u"_HelpMenuBeginningPlaceholder"), cmd(u"HelpKeyboardMap"), cmd(u"_HelpMenuEndPlaceholder")}},
      {u"MenuRoot",
       0,
       {sub(u"MenuFile"), sub(u"MenuView"), sub(u"MenuTools"), sub(u"MenuWindow"), sub(u"MenuHelp")}},
      {u"#Root", root_list_kind, {cmd(u"_RootToolbarPlaceholder")}},
  };
  return lists;
}

// Repeats the names of default_lists() in the same order; nothing ties the two together, so a list
// added or moved there has to be changed here as well.
constexpr std::array<std::u16string_view, 9> menu_names = {u"MenuNew",  u"MenuFile",  u"MenuToolWindows",
                                                           u"MenuView", u"MenuTools", u"MenuWindow",
                                                           u"MenuHelp", u"MenuRoot",  u"#Root"};

list_item separator() { return {}; }
list_item command_item(std::u16string_view name) { return {{}, {}, make_command_id(name), 0}; }

}  // namespace

std::span<const std::u16string_view> default_menu_names() noexcept { return menu_names; }

void build_default_menus(vorn::commands::ICommandSiteEx& site, const vorn::string_catalog* catalog) {
  for (const auto& list : default_lists()) {
    std::vector<list_item> items;
    for (const auto& e : list.entries) {
      // Tested before the sublist flag, so an entry without a name becomes a separator whatever
      // its flag says.
      if (e.name.empty()) {
        items.push_back(separator());
      } else if (e.sublist) {
        // One id serves twice: it finds the sublist and also names the command that stands for it
        // in the parent list.
        const WORD id = make_command_id(e.name);
        items.push_back({site.GetCommandList(id, false, 0), {}, id, vorn::commands::entry_has_sublist});
      } else {
        items.push_back(command_item(e.name));
      }
    }
    // Here the list may be created, unlike in the lookups with false. The kind is 0 for the menus
    // and root_list_kind for "#Root".
    auto target = site.GetCommandList(make_command_id(list.name), true, list.kind);
    // MenuToolWindows has nothing to insert, but the call above has already made its list.
    if (!items.empty()) target->insert_items(items, 0, true);
  }
  site.CreateMenuFromItems(make_command_id(tool_window_header_menu),
                           {command_item(u"WindowDock"), command_item(u"WindowTabbed"), separator(),
                            command_item(u"WindowClose")});
  site.CreateMenuFromItems(make_command_id(view_header_menu), {command_item(u"WindowClose")});
  // The loop above has just made this list, so a plain lookup is enough.
  auto root = site.GetCommandList(make_command_id(u"#Root"), false, 0);
  root->set_name(catalog_text(catalog, 0xCDAD5F73u, u"Standard"), 0);
}

std::shared_ptr<vorn::commands::vis_list> create_root_toolbar(vorn::commands::ICommandSiteEx& site,
                                                              HWND parent) {
  // "Root" is the id of the toolbar and "#Root" that of the list it shows; they are two different
  // ids.
  return site.CreateToolbarSharingList(parent, make_command_id(u"Root"),
                                       site.GetCommandList(make_command_id(u"#Root"), false, 0),
                                       root_toolbar_options);
}

std::shared_ptr<vorn::commands::vis_list> build_default_layout(vorn::commands::ICommandSiteEx& site,
                                                               HWND toolbar_parent,
                                                               const vorn::string_catalog* catalog) {
  build_default_menus(site, catalog);
  return create_root_toolbar(site, toolbar_parent);
}

}  // namespace vintrop::builtins
