// The "VuvurizoNewSession" command of the shell's File ▸ New menu: a terminal session on the
// port of the Devices pane's selected row, with the settings the user chooses first in the
// session dialog. It is enabled while a row is selected.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "vintrop/commands/command_site.hpp"

namespace vuvurizo {

inline constexpr std::u16string_view new_session_command_name = u"VuvurizoNewSession";
// "A device row is selected": the state key valdrin's Devices pane sets.
inline constexpr std::uint32_t device_selected_state_key = 0x872F6392u;

// Registers the state key and the command on `site`; `run` executes the command (UI thread).
void register_new_session_command(vorn::commands::ICommandSiteEx& site, std::function<void()> run);

}  // namespace vuvurizo
