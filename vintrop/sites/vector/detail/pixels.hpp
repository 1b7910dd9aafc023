// Pixel conversions of the vector icon site: premultiplied BGRA rows to straight alpha.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vorn/ui/svg/surface.hpp"

namespace vorn::detail {

// One premultiplied 0xAARRGGBB pixel with straight alpha: each colour channel times 255 divided
// by alpha; a pixel with alpha 0 becomes 0.
constexpr std::uint32_t unpremultiply(std::uint32_t p) noexcept {
  const std::uint32_t a = p >> 24;
  if (a == 0) return 0;
  const auto channel = [&](int shift) { return std::uint32_t(((p >> shift) & 0xFF) * 255 / a) & 0xFF; };
  return a << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

// The image's pixels, row after row without padding, with straight alpha.
std::vector<std::uint32_t> straight_alpha_pixels(const svg::surface_t& image);

}  // namespace vorn::detail
