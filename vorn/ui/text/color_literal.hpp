// Colour literals of the markup's colour commands: "#rgb", "#rrggbb", "#rrggbbaa" or three or four
// decimal components "r,g,b[,a]" in the range 0 to 1.
#pragma once

#include <string_view>

#include "platform/gfx/d2d_types.hpp"

namespace vorn {

// Red, green, blue and alpha, 0 to 1. Never fails: components that cannot be read stay 0,
// alpha 1 unless a fourth one was read.
D2D1_COLOR_F parse_color_literal(std::u16string_view literal);

}  // namespace vorn
