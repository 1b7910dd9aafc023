// The main window's routing of WM_COMMAND and "QVX_WM_PROCESSCOMMAND": an accelerator of a
// command that cannot run is consumed, then the shell's own command table is asked, then the
// command site's dispatcher.
#pragma once

#include <functional>
#include <optional>

#include "vintrop/commands/command_site_impl.hpp"

namespace vorn::commands {

// The shell's own commands: true when it took the command.
using own_command_table = std::function<bool(WORD id, WORD code, LPARAM lparam)>;

// The message result when the routing handled the message; nullopt when it did not.
std::optional<LRESULT> route_command(CommandSiteExImpl& site, const own_command_table& own,
                                     bool process_command_message, WPARAM wparam, LPARAM lparam);

}  // namespace vorn::commands
