// PNG reading and writing for the imaging layer, with the size checks done before decoding.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/api.hpp"

namespace tess::gfx::detail {

// Largest image the layer decodes (pixels), so that a small file cannot ask for a huge buffer.
inline constexpr std::uint64_t max_png_pixels = 64ull << 20;

bool is_png(std::span<const std::uint8_t> bytes);
// The width and height from the header, or false when the header is not a sane PNG header.
bool png_size(std::span<const std::uint8_t> bytes, std::uint32_t& width, std::uint32_t& height);
// A premultiplied ARGB32 surface, or null for a damaged, truncated or too large image.
TESS_API cairo_surface_t* decode_png(std::span<const std::uint8_t> bytes);

}  // namespace tess::gfx::detail
