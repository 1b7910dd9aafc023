// The colours the drawn controls read at every paint: a colour scheme's table of entries
// (custom colour, whether it is set, effective colour) with its dark flag, and the built-in
// light and dark tables used where no theme site hands out the shell's table.
#pragma once

#include "platform/gfx/d2d_types.hpp"

namespace vorn::theme::details {

struct color_entry {
  D2D1_COLOR_F custom{};
  bool has_custom = false;
  D2D1_COLOR_F effective{};
};

// The entries of the group `default_colors` that the toolkit's text controls read.
struct default_colors {
  color_entry background, text, selected, selected_text, disabled_text, link;
};

struct color_table {
  default_colors defaults;
  bool dark = false;
  bool high_contrast = false;
};

const color_table& light_color_table() noexcept;
const color_table& dark_color_table() noexcept;

}  // namespace vorn::theme::details
