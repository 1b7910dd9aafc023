/*
 * Reads the size from a PNG header first, so that the limits apply before cairo allocates pixels.
 * decode_png() then feeds the bytes to cairo through read_chunk() and returns an ARGB32 surface
 * that the caller owns.
 */
#include "platform/gfx/detail/png_codec.hpp"

#include <cstring>

#include "platform/gdi/c_holders.hpp"
#include "platform/gfx/detail/surfaces.hpp"

namespace tess::gfx::detail {
namespace {
constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

struct reader {
  std::span<const std::uint8_t> bytes;
  size_t at = 0;
};

// `at` never passes the size, so the subtraction cannot wrap. A request beyond the end fails
// whole, which turns a truncated image into a cairo error.
cairo_status_t read_chunk(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<reader*>(closure);
  if (length > r->bytes.size() - r->at) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes.data() + r->at, length);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

bool is_png(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 8 && std::memcmp(bytes.data(), signature, 8) == 0;
}

bool png_size(std::span<const std::uint8_t> bytes, std::uint32_t& width, std::uint32_t& height) {
  // Signature, then the IHDR chunk: length 13, "IHDR", width, height.
  if (bytes.size() < 33 || !is_png(bytes) || be32(bytes.data() + 8) != 13 ||
      std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
    return false;
  }
  // Eight signature bytes, four of length and four of type put the width at 16 and the height at
  // 20, both big-endian.
  width = be32(bytes.data() + 16);
  height = be32(bytes.data() + 20);
  return width > 0 && height > 0 && width <= 32767 && height <= 32767;
}

cairo_surface_t* decode_png(std::span<const std::uint8_t> bytes) {
  std::uint32_t w = 0, h = 0;
  // Multiplied in 64 bits: 8192 x 8192 is exactly the limit and passes, 8193 x 8192 does not.
  if (!png_size(bytes, w, h) || std::uint64_t(w) * h > max_png_pixels) return nullptr;
  reader r{bytes};
  gdi::surface_holder s(cairo_image_surface_create_from_png_stream(read_chunk, &r));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Opaque and grey images come in other formats: bring them to ARGB32.
  if (cairo_image_surface_get_format(s.get()) != CAIRO_FORMAT_ARGB32) s.reset(copy_to_argb(s.get()));
  return s.release();
}

}  // namespace tess::gfx::detail
