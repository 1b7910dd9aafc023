#include "vuvurizo/sessions/view_menu.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/atoms.hpp"

namespace vuvurizo {
namespace {

// A command's id is the atom of its name, as the shell's command site makes it.
WORD command_id(std::u16string_view name) { return AddAtomW(std::u16string(name).c_str()); }

}  // namespace

void add_view_menu(vorn::commands::ICommandSiteEx& site) {
  // Empty names are separators; one is kept only between two commands.
  constexpr std::u16string_view names[] = {
      u"EditCopy",      u"EditPaste",  u"", u"EditSelectAll", u"EditSelectNone", u"",
      u"EditClearView", u"EditExport", u"", u"EditFind"};
  std::vector<vorn::commands::list_item> items;
  bool separate = false;
  for (std::u16string_view name : names) {
    if (name.empty()) {
      separate = !items.empty();
      continue;
    }
    const WORD id = command_id(name);
    if (!vorn::commands::has_command(site, id)) continue;
    if (std::exchange(separate, false)) items.push_back({});
    items.push_back({{}, {}, id, 0});
  }
  if (!items.empty()) site.CreateMenuFromItems(command_id(view_menu_name), items);
}

void show_view_menu(vorn::commands::ICommandSiteEx& site, POINT at) {
  std::shared_ptr<vorn::commands::vis_list> menu;
  try {
    menu = site.GetVisList(command_id(view_menu_name));
  } catch (const vorn::commands::item_not_found&) {
    return;  // the site had none of its commands
  }
  if (menu) site.ShowContextMenu(menu, at.x, at.y, 0, 0);
}

}  // namespace vuvurizo
