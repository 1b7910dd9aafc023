/*
 * Computes the strip's grid in integers alone, so no floating-point root can round wrongly.
 */
#include "vintrop/sites/vector/icon_strip_layout.hpp"

namespace vorn {

icon_strip_layout layout_icon_strip(std::size_t count, int width, int height) noexcept {
  if (count == 0 || width <= 0 || height <= 0 || count > 0xFFFFFFFFu) return {};
  std::uint64_t columns = 1;
  while ((columns + 1) * (columns + 1) <= count) ++columns;
  // Rounds up: 5 icons in 2 columns give (5 + 1) / 2 = 3 rows.
  const std::uint64_t rows = (count + columns - 1) / columns;
  return {std::uint32_t(columns), std::uint32_t(rows), std::uint32_t(width) + 4, std::uint32_t(height) + 4};
}

}  // namespace vorn
