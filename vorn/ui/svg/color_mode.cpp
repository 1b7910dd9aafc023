#include "vorn/ui/svg/color_mode.hpp"

#include <algorithm>

namespace svg {

color apply_color_mode(const color& c, const color_mode& mode) noexcept {
  if (const color* replacement = std::get_if<color>(&mode)) return *replacement;
  const std::uint32_t m = std::get<std::uint32_t>(mode);
  if (m == 0) return c;
  const double mean = (c.r + c.g + c.b) / 3;
  double v;
  if (m == 1)
    v = (std::max({c.r, c.g, c.b}) + mean) * 0.3137254901960784 + 0.3764705882352941;
  else
    v = (std::min({c.r, c.g, c.b}) + mean) * 0.18627450980392157 + 0.12941176470588237;
  return {v, v, v, c.a};
}

}  // namespace svg
