// The colours of the shell's drawn controls (menus, toolbars, rebar, docking frames) taken from
// one colour table: the main window derives them after every refresh of its table and hands them
// out, so a committed colour or theme change reaches every control at its next paint.
#pragma once

#include "vorn/docframe/frame_colors.hpp"
#include "vorn/ui/host/color_table.hpp"
#include "vorn/ui/menu/menu_colors.hpp"
#include "vorn/ui/rebar/rebar.hpp"
#include "vorn/ui/toolbar/toolbar.hpp"

namespace vintrop::shell::detail {

struct shell_palette {
  vorn::menu::menu_colors menu{};
  vorn::toolbar::toolbar_colors toolbar{};
  vorn::rebar::rebar_colors rebar{};
  vorn::docframe::impl::frame_colors frame{};
};

shell_palette derive_palette(const vorn::theme::details::color_table& table) noexcept;

}  // namespace vintrop::shell::detail
