/*
 * Turns images rendered by the icon registry into the handle and bitmap types that callers draw
 * with. Each function asks the registry for a premultiplied surface, stops with an empty result if
 * there is none, and copies the pixels into a new object. Only the plain GDI bitmap is converted
 * to straight alpha; icons, Direct2D bitmaps and strips keep premultiplied pixels. Two local
 * helpers do the creation, one for DIB sections and one for Direct2D bitmaps.
 */
#include <cairo.h>

#include <cstring>
#include <vector>

#include "platform/base/display_units.hpp"
#include "platform/window/monitors.hpp"
#include "vintrop/sites/vector/detail/pixels.hpp"
#include "vintrop/sites/vector/icon_strip_layout.hpp"
#include "vintrop/sites/vector/vector_impl.hpp"

namespace vorn::detail {

namespace {

// A top-down 32-bit DIB section holding `pixels` (rows of width * 4 bytes).
HBITMAP dib_section(int width, int height, const std::uint32_t* pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biWidth = width;
  // A negative height puts row 0 first in memory, the order in which `pixels` is laid out.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return nullptr;
  // The bits are written behind cairo's back, so pending drawing is flushed first and the surface
  // marked dirty afterwards; otherwise cairo could go on using stale contents.
  cairo_surface_flush(bitmap->surface);
  std::memcpy(bits, pixels, std::size_t(width) * std::size_t(height) * 4);
  cairo_surface_mark_dirty(bitmap->surface);
  return bitmap;
}

// `pitch` is the distance between source rows in bytes, so both padded surfaces and packed buffers
// can be passed.
tess::com_ptr<ID2D1Bitmap> bitmap_on(ID2D1RenderTarget* target, std::uint32_t width, std::uint32_t height,
                                     const void* pixels, std::uint32_t pitch) {
  if (!target) return {};
  D2D1_BITMAP_PROPERTIES props;
  props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
  // At 96 DPI one device-independent unit is one pixel, so the bitmap's size in units equals its
  // pixel size.
  props.dpiX = props.dpiY = tess::default_dpi;
  tess::com_ptr<ID2D1Bitmap> bitmap;
  if (FAILED(target->CreateBitmap({width, height}, pixels, pitch, props, bitmap.put()))) return {};
  return bitmap;
}

}  // namespace

HBITMAP render_hbitmap(vicon_registry& icons, svg::imagehash_t hash, int width, int height,
                       icon_style style) {
  const svg::surface_t image = icons.render(hash, width, height, style);
  if (!image) return nullptr;
  const auto pixels = straight_alpha_pixels(image);
  return dib_section(image.width(), image.height(), pixels.data());
}

HICON render_hicon(vicon_registry& icons, svg::imagehash_t hash, int width, int height, icon_style style) {
  const svg::surface_t image = icons.render(hash, width, height, style);
  if (!image) return nullptr;
  // The layer's icons keep their colour image premultiplied, with the alpha as their mask.
  std::vector<std::uint32_t> pixels(std::size_t(image.width()) * std::size_t(image.height()));
  // Copies row by row to drop any stride padding, because dib_section expects packed rows.
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(pixels.data() + std::size_t(y) * std::size_t(image.width()),
                image.data() + std::ptrdiff_t(y) * image.stride(), std::size_t(image.width()) * 4);
  HBITMAP color = dib_section(image.width(), image.height(), pixels.data());
  if (!color) return nullptr;
  ICONINFO info;
  info.fIcon = TRUE;
  info.hbmColor = color;
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect makes its own copy of the bitmap, so this one is released whether or not
  // the icon was made.
  DeleteObject(color);
  return icon;
}

tess::com_ptr<ID2D1Bitmap> create_d2d_bitmap(vicon_registry& icons, ID2D1RenderTarget* target,
                                             svg::imagehash_t hash, int width, int height, icon_style style) {
  if (!target) return {};
  const svg::surface_t image = icons.render(hash, width, height, style);
  if (!image) return {};
  // The surface already has the target format, so it is passed as it is, with its stride as the
  // pitch.
  return bitmap_on(target, std::uint32_t(image.width()), std::uint32_t(image.height()), image.data(),
                   std::uint32_t(image.stride()));
}

icon_strip create_icon_strip(vicon_registry& icons, ID2D1RenderTarget* target,
                             std::span<const svg::imagehash_t> hashes, int width, int height,
                             icon_style style) {
  const icon_strip_layout layout = layout_icon_strip(hashes.size(), width, height);
  // Zero columns covers both an empty list and a size that is not positive.
  if (!target || layout.columns == 0) return {};
  const std::size_t atlas_width = std::size_t(layout.columns) * layout.cell_width;
  const std::size_t atlas_height = std::size_t(layout.rows) * layout.cell_height;
  // Checked before the atlas is allocated. With 20-pixel cells the limit allows 1638 columns.
  if (atlas_width > 32767 || atlas_height > 32767) return {};
  // The zero fill is what leaves the gaps and the skipped cells transparent.
  std::vector<std::uint32_t> atlas(atlas_width * atlas_height, 0);
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    if (hashes[i] == 0) continue;
    const svg::surface_t image = icons.render(hashes[i], width, height, style);
    if (!image) continue;
    // With 2 columns of 20-pixel cells, icon 3 lands at left 20, top 20. The index counts skipped
    // hashes too, so callers can find an icon by its position in the list.
    const std::size_t left = (i % layout.columns) * layout.cell_width;
    const std::size_t top = (i / layout.columns) * layout.cell_height;
    // The rows are not clipped, so the copy relies on the image being no larger than the requested
    // size.
    for (int y = 0; y < image.height(); ++y)
      std::memcpy(atlas.data() + (top + std::size_t(y)) * atlas_width + left,
                  image.data() + std::ptrdiff_t(y) * image.stride(), std::size_t(image.width()) * 4);
  }
  auto bitmap = bitmap_on(target, std::uint32_t(atlas_width), std::uint32_t(atlas_height), atlas.data(),
                          std::uint32_t(atlas_width * 4));
  if (!bitmap) return {};
  return {std::move(bitmap), layout.cell_width, layout.columns};
}

HICON render_small_icon(vicon_registry& icons, svg::imagehash_t hash, HWND window, icon_style style) {
  // A DPI of 0, from a missing window or a failed query, falls back to the default.
  UINT dpi = window ? GetDpiForWindow(window) : 0;
  if (dpi == 0) dpi = tess::default_dpi;
  return render_hicon(icons, hash, GetSystemMetricsForDpi(SM_CXSMICON, dpi),
                      GetSystemMetricsForDpi(SM_CYSMICON, dpi), style);
}

}  // namespace vorn::detail
