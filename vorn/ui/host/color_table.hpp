// The colours the drawn controls read at every paint: a colour scheme's main-colour table of
// entries (custom colour, whether it is set, effective colour) with the system colours and the
// dark and high-contrast flags, and the built-in light and dark tables used where no theme site
// hands out the shell's table. The theme code (vorn/ui/theme) computes the effective colours.
#pragma once

#include "platform/gfx/d2d_types.hpp"

namespace vorn::theme::details {

struct color_entry {
  D2D1_COLOR_F custom{};
  bool has_custom = false;
  D2D1_COLOR_F effective{};
};

struct color_triple {
  color_entry fill, stroke, text;
};

struct color_pair {
  color_entry fill, stroke;
};

// The system colours in their order: background, foreground and the accent shades from
// AccentDark3 to AccentLight3.
enum system_color_index : int {
  sys_background = 0,
  sys_foreground = 1,
  sys_accent_dark3 = 2,
  sys_accent = 5,
  sys_accent_light3 = 8,
  system_color_count = 9,
};

struct default_colors {
  color_entry background;
  color_entry background_shade;  // the bar background; not persisted
  color_entry control_background, text, disabled, hyperlink;
  color_triple hover, selected;
};

struct menu_colors {
  color_entry background, text, separator, disabled_text, checked, checked_disabled;
  color_entry background_shade;  // the menu border; not persisted
  color_triple hover, disabled_hover;
};

struct rebar_colors {
  color_entry background;
  color_pair chevron;
};

struct toolbar_colors {
  color_entry background, text, disabled, separator;
  color_triple hover, pressed;
  color_pair disabled_pressed;
};

struct frame_surfaces {
  color_entry background, client_background, document_frame_background, border;
};

struct frame_header_colors {
  color_pair inactive, active;
};

struct frame_nav_colors {
  color_entry shadow, background, highlight, header, frame;
};

struct frame_colors {
  frame_surfaces frame;
  frame_header_colors header;
  color_triple hover;
  color_entry title_text;
  frame_nav_colors nav;
};

struct listview_selection_colors {
  color_triple inactive, active;
};

struct listview_colors {
  color_pair normal, header;
  listview_selection_colors selected;
  color_pair hover;
  color_entry grid, hyperlink, alternate_background;
};

struct balloon_colors {
  color_triple balloon;
  color_entry dontDisplay;
};

struct color_table {
  D2D1_COLOR_F system_colors[system_color_count]{};
  default_colors defaults;
  bool dark = false;
  bool high_contrast = false;
  menu_colors menu;
  rebar_colors rebar;
  toolbar_colors toolbar;
  frame_colors frame;
  listview_colors listview;
  balloon_colors balloon;
};

const color_table& light_color_table() noexcept;
const color_table& dark_color_table() noexcept;

}  // namespace vorn::theme::details
