// Popup menu items from command list entries: the text, shortcut text, icon and state of each
// command, and submenus that read their sublist when they open.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vintrop/commands/command_list.hpp"
#include "vorn/ui/menu/item.hpp"

namespace vorn::commands {

// The command's shortcuts as text, joined with ", "; empty when it has none.
std::u16string shortcut_text(const detail::command_holder& holder);

// A separator (or an entry without command) gives an empty optional.
std::optional<vorn::menu::item> make_menu_item(const list_entry& entry);

// One item per entry, in order; callers pass the shown entries of a list.
vorn::menu::item_list get_items(const std::vector<list_entry>& entries);

}  // namespace vorn::commands
