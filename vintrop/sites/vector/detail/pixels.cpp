/*
 * Copies a rendered image into a tightly packed pixel vector, undoing the alpha premultiplication
 * pixel by pixel.
 */
#include "vintrop/sites/vector/detail/pixels.hpp"

#include <cstring>

namespace vorn::detail {

std::vector<std::uint32_t> straight_alpha_pixels(const svg::surface_t& image) {
  const int width = image.width(), height = image.height(), stride = image.stride();
  std::vector<std::uint32_t> out(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < height; ++y) {
    // Rows are located through the stride, so padding after width * 4 bytes stays out of the
    // result.
    const std::uint8_t* row = image.data() + std::ptrdiff_t(y) * stride;
    for (int x = 0; x < width; ++x) {
      std::uint32_t p;
      std::memcpy(&p, row + std::ptrdiff_t(x) * 4, 4);
      out[std::size_t(y) * std::size_t(width) + std::size_t(x)] = unpremultiply(p);
    }
  }
  return out;
}

}  // namespace vorn::detail
