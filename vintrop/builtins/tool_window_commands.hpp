// The "MenuToolWindows" content: one command per docking client ("View" and the client's name
// without spaces), sorted by title, that shows and activates the client.
#pragma once

#include <functional>
#include <string_view>

#include "vintrop/commands/command_site.hpp"

namespace vorn {
class string_catalog;
}
namespace vorn::docframe {
struct ISite;
}

namespace vintrop::builtins {

// "View" followed by the client name with every space removed.
std::u16string tool_window_command_name(std::u16string_view client_name);

// Title order; the default is the user's locale collation.
using title_order = std::function<bool(std::u16string_view, std::u16string_view)>;
bool collated_less(std::u16string_view a, std::u16string_view b);

// Registers a command per client of the host and appends them to "MenuToolWindows" (which must
// exist), then updates the commands. A client whose command name is already a command (a
// built-in one, or another client's with the same name) gets none.
void add_clients_to_menu(vorn::commands::ICommandSiteEx& site, vorn::docframe::ISite& host,
                         const vorn::string_catalog* catalog, const title_order& order = collated_less);

}  // namespace vintrop::builtins
