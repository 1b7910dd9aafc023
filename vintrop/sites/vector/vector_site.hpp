// IVectorSite and IVectorSite2: the registry of the system's vector icons ("VICON2" resources,
// icons named by a 32-bit hash) and its renderer front end, handing icons out as GDI bitmaps,
// icon handles, shared images, Direct2D bitmaps and icon strips.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/base/com_ptr.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gfx/d2d_bitmap.hpp"
#include "platform/gfx/d2d_render_target.hpp"
#include "platform/gfx/icon.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/ui/svg/model.hpp"
#include "vorn/ui/svg/surface.hpp"

namespace vorn {

// How an icon is coloured: low 32 bits 0 its own colours, 1 light grey, 2 the single colour
// whose red, green and blue lie in bits 32-39, 40-47 and 48-55, anything else dark grey.
using icon_style = std::uint64_t;

constexpr icon_style icon_style_colour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) noexcept {
  return 2u | std::uint64_t(red) << 32 | std::uint64_t(green) << 40 | std::uint64_t(blue) << 48;
}

// Several icons in one bitmap: icon i sits at the top-left of cell (i mod columns, i div columns);
// cells are `cell_width` wide. Empty (null, 0, 0) for no icons or when the bitmap is not made.
struct icon_strip {
  tess::com_ptr<ID2D1Bitmap> bitmap;
  std::uint32_t cell_width = 0;
  std::uint32_t columns = 0;
};

struct IVectorSite : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{9960A7FF-CF22-4418-8C88-79DDD1D87FA0}");

  // Registers the icons of the module's "VICON2" resource; false when it has no such resource.
  // A hash that is already registered keeps its first collection.
  virtual bool register_icons(HMODULE module, LPCWSTR name) = 0;
  // A 32-bit DIB section with straight (not premultiplied) alpha, owned by the caller; null for
  // an unknown hash.
  virtual HBITMAP render_hbitmap(svg::imagehash_t hash, int width, int height, icon_style style) = 0;
  // An icon handle owned by the caller; null for an unknown hash.
  virtual HICON render_hicon(svg::imagehash_t hash, int width, int height, icon_style style) = 0;
  // The rendered image (premultiplied BGRA) kept alive while the caller holds it; empty for an
  // unknown hash.
  virtual std::shared_ptr<const svg::surface_t> render_gdiplus_bitmap(svg::imagehash_t hash, int width,
                                                                      int height, icon_style style) = 0;
  // A bitmap made on the target (premultiplied BGRA, 96 DPI), or null.
  virtual tess::com_ptr<ID2D1Bitmap> create_d2d_bitmap(ID2D1RenderTarget* target, svg::imagehash_t hash,
                                                       int width, int height, icon_style style) = 0;

 protected:
  ~IVectorSite() = default;
};

// Answered with the same interface as IVectorSite.
struct IVectorSite2 : vorn::com::details::extends<IVectorSite> {
  static constexpr IID iid = make_guid("{B64BED29-2688-4C68-B279-E8806573B668}");

  // floor(sqrt(n)) columns of (width + 4) by (height + 4) cells; a zero hash leaves its cell
  // empty.
  virtual icon_strip create_icon_strip(ID2D1RenderTarget* target, std::span<const svg::imagehash_t> hashes,
                                       int width, int height, icon_style style) = 0;
  // render_hicon at the small-icon size of the window's DPI.
  virtual HICON render_small_icon(svg::imagehash_t hash, HWND window, icon_style style) = 0;

 protected:
  ~IVectorSite2() = default;
};

}  // namespace vorn
