// The grid of an icon strip: floor(sqrt(n)) columns, as many rows as the icons need, cells four
// pixels larger than the icon in both directions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

struct icon_strip_layout {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::uint32_t cell_width = 0;
  std::uint32_t cell_height = 0;
  friend bool operator==(const icon_strip_layout&, const icon_strip_layout&) = default;
};

// All zero for no icons or a size that is not positive.
icon_strip_layout layout_icon_strip(std::size_t count, int width, int height) noexcept;

}  // namespace vorn
