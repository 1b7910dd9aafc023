// Command list content as saved in the command bar layout, and back: entries become item
// records by command name, and item records are resolved against the registered commands.
#pragma once

#include <vector>

#include "vintrop/commands/command_list.hpp"
#include "vintrop/commands/toolbars_dto.hpp"

namespace vorn::commands {

// The list's entries as records; a list filled at run time gives none. Named sublists carry
// their content, anonymous ones do not (the command's default sub-items rebuild them).
std::vector<details::item_record> list_to_records(const command_list_impl& list);

// Replaces the list's entries by the records when `version` is the list's version (false
// otherwise). Records naming unknown commands are dropped, and so are records whose sublist is
// the list itself or a list it is loaded into, or nests deeper than max_sublist_depth. Listeners
// are not notified.
bool load_items(command_list_impl& list, const std::vector<details::item_record>& records,
                std::uint32_t version, detail::command_lookup& site);

}  // namespace vorn::commands
