// The default menus, the two frame-header context menus and the root toolbar "Root" over the
// list "#Root", built once when the main window builds its user interface.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "vintrop/commands/command_site.hpp"

namespace vorn {
class string_catalog;
}

namespace vintrop::builtins {

// The default menu lists in the order they are built.
std::span<const std::u16string_view> default_menu_names() noexcept;

inline constexpr std::u16string_view tool_window_header_menu = u"CM-Editor-Tool Window Header";
inline constexpr std::u16string_view view_header_menu = u"CM-Editor-View Header";
inline constexpr std::uint32_t root_toolbar_options = 0x07;
inline constexpr std::uint32_t root_list_kind = 0x03;

// Builds the menu lists, the context menus and "#Root" with its display name. Every built-in
// command must be registered.
void build_default_menus(vorn::commands::ICommandSiteEx& site, const vorn::string_catalog* catalog);
// The toolbar "Root" over "#Root" in `parent`.
std::shared_ptr<vorn::commands::vis_list> create_root_toolbar(vorn::commands::ICommandSiteEx& site,
                                                              HWND parent);

// The menus, then the root toolbar in `toolbar_parent`; answers that toolbar.
std::shared_ptr<vorn::commands::vis_list> build_default_layout(vorn::commands::ICommandSiteEx& site,
                                                               HWND toolbar_parent,
                                                               const vorn::string_catalog* catalog);

}  // namespace vintrop::builtins
