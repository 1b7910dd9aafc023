// Colour literals of the markup's colour commands: "#rgb", "#rrggbb", "#rrggbbaa" or three or four
// decimal components "r,g,b[,a]" in the range 0 to 1.
#pragma once

#include <string_view>

namespace vorn {

// Four 32-bit float components, 0 to 1 (the memory layout of a D2D1_COLOR_F).
struct color_f {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;
  friend bool operator==(const color_f&, const color_f&) = default;
};

// Never fails: components that cannot be read stay 0, alpha 1 unless a fourth one was read.
color_f parse_color_literal(std::u16string_view literal);

}  // namespace vorn
