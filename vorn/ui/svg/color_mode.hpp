// How a render colours an icon: as designed, light or dark grey, or one replacement colour.
#pragma once

#include <cstdint>
#include <variant>

#include "vorn/ui/svg/model.hpp"

namespace svg {

// Alternative 0: 0 = stored colours, 1 = light grey, other = dark grey.
// Alternative 1: every colour becomes this one, alpha included.
using color_mode = std::variant<std::uint32_t, color>;

color apply_color_mode(const color& c, const color_mode& mode) noexcept;

}  // namespace svg
