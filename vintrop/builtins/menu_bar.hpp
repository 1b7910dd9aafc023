// The main menu bar: the toolbar in menu-bar mode over "MenuRoot", the first band of the rebar.
#pragma once

#include <memory>

#include "vintrop/commands/command_site_impl.hpp"

namespace vorn::rebar {
class rebar;
}

namespace vintrop::builtins {

inline constexpr std::uint32_t menu_bar_options = 0x0A;

// Makes the menu bar in the rebar's parent window from the registered list "MenuRoot"
// (item_not_found when it is missing), keeps it as the site's menu bar, lays the rebar out again
// whenever the menu bar changes size, and adds it to the rebar as a band with an empty name.
std::shared_ptr<vorn::commands::vis_list> create_main_menu_bar(vorn::commands::CommandSiteExImpl& site,
                                                               vorn::rebar::rebar& rebar);

}  // namespace vintrop::builtins
