/*
 * Turns pixels into icon handles and keeps a registry of the live ones, so that a handle is looked
 * up before it is dereferenced. Pixels come from a caller's array, a colour bitmap, another icon
 * or the bytes of a resource image. Each route ends by passing a cairo surface to adopt_icon,
 * which takes it over and registers the new handle. icon_surface lends the pixels out without a
 * reference, and DestroyIcon unregisters the handle before freeing it.
 */
#include "platform/gfx/icon.hpp"

#include <cstring>

#include "platform/base/hresult.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gfx/detail/handle_registry.hpp"
#include "platform/gfx/detail/icon_handles.hpp"
#include "platform/gfx/detail/png_codec.hpp"
#include "platform/gfx/detail/surfaces.hpp"
#include "platform/window/icon_pixels.hpp"

namespace {
tess::gfx::detail::handle_registry<HICON>& icons() {
  static tess::gfx::detail::handle_registry<HICON> r;
  return r;
}

std::uint32_t read32(const BYTE* p) {
  return std::uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
}  // namespace

// Takes ownership of `image` on success and on failure alike, so callers pass a fresh surface and
// must not destroy it afterwards. A null or zero-sized image gives a null handle, which lets
// callers hand over a failed decode or copy unchecked.
HICON tess::gfx::detail::adopt_icon(cairo_surface_t* image, bool is_icon, POINT hotspot) {
  if (!image || cairo_image_surface_get_width(image) == 0 || cairo_image_surface_get_height(image) == 0) {
    if (image) cairo_surface_destroy(image);
    return nullptr;
  }
  // A desktop display reads window icons through this.
  tess::winsys::set_icon_pixels_reader(&tess::gfx::icon_surface);
  auto* icon = new HICON__;
  icon->image = image;
  icon->is_icon = is_icon;
  icon->hotspot = hotspot;
  return icons().add(icon);
}

using tess::gfx::detail::adopt_icon;

HICON__::~HICON__() {
  if (image) cairo_surface_destroy(image);
}

namespace tess::gfx {

// The registry is asked before the handle is dereferenced, so a destroyed handle yields null. The
// surface belongs to the icon and lasts no longer than it.
cairo_surface_t* icon_surface(HICON icon) noexcept { return icons().contains(icon) ? icon->image : nullptr; }

HICON create_icon(int width, int height, std::span<const std::uint32_t> pixels) noexcept {
  // The size limits come first, which keeps width * height small before it is compared with the
  // span's length.
  if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || pixels.size() < size_t(width) * height) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  cairo_surface_t* s = tess::gfx::detail::new_argb_surface(width, height);
  if (!s) return nullptr;
  cairo_surface_flush(s);
  auto* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  // Rows are copied one at a time because cairo's stride may be larger than width * 4.
  for (int y = 0; y < height; ++y)
    std::memcpy(data + y * stride, pixels.data() + size_t(y) * width, size_t(width) * 4);
  cairo_surface_mark_dirty(s);
  return adopt_icon(s, true, {});
}

}  // namespace tess::gfx

HICON CreateIconIndirect(const ICONINFO* info) noexcept {
  if (!info || !info->hbmColor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The window system keeps DIB sections as ARGB32 surfaces.
  cairo_surface_t* color = info->hbmColor->surface;
  if (!color || cairo_surface_get_type(color) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(color) != CAIRO_FORMAT_ARGB32) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // adopt_icon will own the surface it gets, so it is given a copy and not the bitmap's own
  // surface.
  return adopt_icon(tess::gfx::detail::copy_to_argb(color), info->fIcon != FALSE,
                    {LONG(info->xHotspot), LONG(info->yHotspot)});
}

HICON CopyIcon(HICON icon) noexcept {
  cairo_surface_t* src = tess::gfx::icon_surface(icon);
  if (!src) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return adopt_icon(tess::gfx::detail::copy_to_argb(src), icon->is_icon, icon->hotspot);
}

BOOL DestroyIcon(HICON icon) noexcept {
  // Unregistering comes before the delete, so a second call with the same handle fails here and
  // does not free twice.
  if (!icons().remove(icon)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete icon;
  return TRUE;
}

HICON CreateIconFromResourceEx(const BYTE* bits, DWORD size, BOOL is_icon, DWORD, int, int, UINT) noexcept {
  if (!bits || size < 40) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  POINT hotspot{};
  // The four hotspot bytes are skipped before the format test, since the PNG or DIB begins after
  // them. Bytes 5, 0, 7, 0 give the hotspot (5, 7).
  if (!is_icon) {
    // A cursor image starts with its hotspot.
    hotspot = {LONG(bits[0] | bits[1] << 8), LONG(bits[2] | bits[3] << 8)};
    bits += 4;
    size -= 4;
  }
  if (tess::gfx::detail::is_png({bits, size})) {
    return adopt_icon(tess::gfx::detail::decode_png({bits, size}), is_icon != FALSE, hotspot);
  }
  // BITMAPINFOHEADER, the XOR image (bottom-up, height counts both images), the AND mask.
  const std::uint32_t header = read32(bits);
  const std::int32_t w = std::int32_t(read32(bits + 4)), h2 = std::int32_t(read32(bits + 8));
  const int bpp = bits[14] | bits[15] << 8;
  const std::uint32_t compression = read32(bits + 16);
  const std::int32_t h = h2 / 2;
  if (header < 40 || header > size || w <= 0 || h <= 0 || w > 1024 || h > 1024 || compression != 0 ||
      (bpp != 32 && bpp != 24)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // Rows are padded to 32 bits. For w = 17 at 24 bpp, (408 + 31) / 32 * 4 = 52 bytes; the 1-bit
  // mask row takes (17 + 31) / 32 * 4 = 4.
  const size_t xor_stride = ((size_t(w) * bpp + 31) / 32) * 4;
  const size_t and_stride = ((size_t(w) + 31) / 32) * 4;
  const size_t needed = header + xor_stride * h + and_stride * h;
  // Nothing past the header is read until both images are known to fit in the input.
  if (needed > size) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  const BYTE* xor_bits = bits + header;
  const BYTE* and_bits = xor_bits + xor_stride * h;
  // A 32-bit image whose alpha bytes are all zero would come out invisible, so in that case, as
  // for 24 bpp, the AND mask decides.
  bool any_alpha = false;
  if (bpp == 32) {
    for (int y = 0; y < h && !any_alpha; ++y) {
      for (int x = 0; x < w; ++x) any_alpha |= xor_bits[y * xor_stride + x * 4 + 3] != 0;
    }
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(s);
  auto* out = cairo_image_surface_get_data(s);
  const int out_stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    // Row 0 of the surface is the last stored row: with h = 16, y = 0 reads row 15.
    const BYTE* row = xor_bits + size_t(h - 1 - y) * xor_stride;
    const BYTE* mask = and_bits + size_t(h - 1 - y) * and_stride;
    auto* dst = reinterpret_cast<std::uint32_t*>(out + y * out_stride);
    for (int x = 0; x < w; ++x) {
      const BYTE* p = row + x * (bpp / 8);
      // A set mask bit means transparent, leftmost pixel in the highest bit: x = 10 tests bit 5 of
      // mask[1].
      unsigned a = any_alpha ? p[3] : ((mask[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255);
      // Premultiplies as the icon's format requires: a channel of 200 at alpha 128 becomes 200 *
      // 128 / 255 = 100.
      const unsigned b = p[0] * a / 255, g = p[1] * a / 255, r = p[2] * a / 255;
      dst[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  cairo_surface_mark_dirty(s);
  return adopt_icon(s, is_icon != FALSE, hotspot);
}
