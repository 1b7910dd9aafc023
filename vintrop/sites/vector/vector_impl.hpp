// vorn::VectorImpl<Owner>: the main window's IVectorSite / IVectorSite2 part. It holds the icon
// registry (vicon_registry) as a member and answers both interfaces with the same pointer; it
// needs nothing of its owner.
#pragma once

#include "vintrop/sites/vector/vector_site.hpp"
#include "vintrop/sites/vector/vicon_registry.hpp"

namespace vorn {

namespace detail {
// These functions take the registry instead of the owner, so their bodies can live in one source
// file and need not be templates. A null or empty result means that nothing was made.
HBITMAP render_hbitmap(vicon_registry& icons, svg::imagehash_t hash, int width, int height, icon_style style);
HICON render_hicon(vicon_registry& icons, svg::imagehash_t hash, int width, int height, icon_style style);
// A null target gives a null bitmap without rendering.
tess::com_ptr<ID2D1Bitmap> create_d2d_bitmap(vicon_registry& icons, ID2D1RenderTarget* target,
                                             svg::imagehash_t hash, int width, int height, icon_style style);
icon_strip create_icon_strip(vicon_registry& icons, ID2D1RenderTarget* target,
                             std::span<const svg::imagehash_t> hashes, int width, int height,
                             icon_style style);
// The window only supplies the DPI and may be null.
HICON render_small_icon(vicon_registry& icons, svg::imagehash_t hash, HWND window, icon_style style);
}  // namespace detail

// Forwards each interface call to the registry or to the functions above, adding no locking of its
// own; the registry does that. Owner is only passed on to the COM base.
template <class Owner>
class VectorImpl : public vorn::com::details::intermediate<Owner, IVectorSite2> {
 public:
  // Direct access for code that holds the part itself; the reference is valid as long as the part
  // lives.
  vicon_registry& icons() noexcept { return icons_; }

  bool register_icons(HMODULE module, LPCWSTR name) override { return icons_.register_icons(module, name); }
  HBITMAP render_hbitmap(svg::imagehash_t hash, int width, int height, icon_style style) override {
    return detail::render_hbitmap(icons_, hash, width, height, style);
  }
  HICON render_hicon(svg::imagehash_t hash, int width, int height, icon_style style) override {
    return detail::render_hicon(icons_, hash, width, height, style);
  }
  std::shared_ptr<const svg::surface_t> render_gdiplus_bitmap(svg::imagehash_t hash, int width, int height,
                                                              icon_style style) override {
    // In the cached styles this handle shares its surface with the cache, which is why it is
    // handed out as const: writing to its pixels would change later renders too.
    svg::surface_t image = icons_.render(hash, width, height, style);
    // Returns a null pointer instead of a pointer to an empty surface, so callers can test the
    // pointer alone.
    if (!image) return {};
    return std::make_shared<const svg::surface_t>(std::move(image));
  }
  tess::com_ptr<ID2D1Bitmap> create_d2d_bitmap(ID2D1RenderTarget* target, svg::imagehash_t hash, int width,
                                               int height, icon_style style) override {
    return detail::create_d2d_bitmap(icons_, target, hash, width, height, style);
  }
  icon_strip create_icon_strip(ID2D1RenderTarget* target, std::span<const svg::imagehash_t> hashes, int width,
                               int height, icon_style style) override {
    return detail::create_icon_strip(icons_, target, hashes, width, height, style);
  }
  HICON render_small_icon(svg::imagehash_t hash, HWND window, icon_style style) override {
    return detail::render_small_icon(icons_, hash, window, style);
  }

 protected:
  // Protected and not virtual: the part is destroyed as a piece of its owner, not through a
  // pointer to the part.
  ~VectorImpl() = default;

 private:
  // Holds the collections and their cached renders, so both last as long as the part does.
  vicon_registry icons_;
};

}  // namespace vorn
