// The colours a popup menu paints with, and the built-in light and dark sets used until the
// program hands out its own.
#pragma once

#include "platform/gfx/d2d_types.hpp"

namespace vorn::menu {

struct state_colors {
  D2D1_COLOR_F fill, stroke, text;
};

struct menu_colors {
  D2D1_COLOR_F background, text, separator, disabled_text, checked, checked_disabled, border;
  state_colors hover, disabled_hover;
  bool dark = false;
};

const menu_colors& light_menu_colors() noexcept;
const menu_colors& dark_menu_colors() noexcept;

// The set menus paint with from their next creation or DPI change on; null restores the light set.
void set_menu_colors(const menu_colors* colors) noexcept;
const menu_colors& current_menu_colors() noexcept;

}  // namespace vorn::menu
