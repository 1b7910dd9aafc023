// The terminal views' context menu: Copy, Paste, Select All, Select None, Clear, Export… and Find…
// on the shell's command site. The Edit commands are registered by another module, so the menu is
// made once every module has added its commands, and holds those the site has.
#pragma once

#include <string_view>

#include "platform/window/geometry.hpp"
#include "vintrop/commands/command_site.hpp"

namespace vuvurizo {

inline constexpr std::u16string_view view_menu_name = u"SessionMenu";

void add_view_menu(vorn::commands::ICommandSiteEx& site);
// Shows the menu with its top left at the screen point and runs the chosen command; nothing when
// it was not made.
void show_view_menu(vorn::commands::ICommandSiteEx& site, POINT at);

}  // namespace vuvurizo
