// The inline objects of rich text: a gap, a raster icon drawn pixel for pixel, and a vector
// icon (with an optional overlay) rendered by the vector icon site.
#pragma once

#include "vorn/core/base/com/object.hpp"
#include "vorn/ui/text/rich_text_layout.hpp"

namespace vorn::d2d::details {

class gap_object : public com::details::object<gap_object, IDWriteInlineObject> {
 public:
  explicit gap_object(float width) : width(width) {}
  HRESULT Draw(void*, IDWriteTextRenderer*, FLOAT, FLOAT, BOOL, BOOL, IUnknown*) override { return S_OK; }
  HRESULT GetMetrics(DWRITE_INLINE_OBJECT_METRICS* m) override;
  HRESULT GetOverhangMetrics(DWRITE_OVERHANG_METRICS* o) override;
  HRESULT GetBreakConditions(DWRITE_BREAK_CONDITION* before, DWRITE_BREAK_CONDITION* after) override;
  float width;
};

// One vector icon rendered for one render target, and where it is drawn.
struct icon_bitmap {
  std::uint32_t hash = 0;        // 0: no icon
  std::uint64_t generation = 0;  // the site's generation when rendered
  float scale_x = 1, scale_y = 1;
  std::uint32_t pixel_size = 0;
  float dip_size = 0;
  D2D1_RECT_F source_rect{};
  com_ptr<ID2D1Bitmap> bitmap;

  // Renders the icon for `target` as a square of `size` DIPs in colour `mode`; a failed
  // rendering leaves no bitmap.
  void prepare(vector_icon_site* site, ID2D1RenderTarget* target, float size, int mode);
  // Draws it with its corner on the device pixel nearest to (x, y).
  void draw(ID2D1RenderTarget* target, float x, float y) const;
  // True when `site` renders the icon differently from the rendering held.
  bool stale(const vector_icon_site* site) const {
    return hash != 0 && site && site->generation() != generation;
  }
};

class raster_icon_object
    : public com::details::object<raster_icon_object, IDWriteInlineObject, IRenderTargetTarget> {
 public:
  // `overlay`: a vector icon drawn over the raster icon (0 none), rendered by `site`.
  raster_icon_object(IWICImagingFactory* factory, HICON icon, float size, float baseline,
                     vector_icon_site* site = nullptr, std::uint32_t overlay = 0);
  HRESULT Draw(void*, IDWriteTextRenderer*, FLOAT x, FLOAT y, BOOL, BOOL, IUnknown*) override;
  HRESULT GetMetrics(DWRITE_INLINE_OBJECT_METRICS* m) override;
  HRESULT GetOverhangMetrics(DWRITE_OVERHANG_METRICS* o) override;
  HRESULT GetBreakConditions(DWRITE_BREAK_CONDITION* before, DWRITE_BREAK_CONDITION* after) override;
  void set_render_target(ID2D1RenderTarget* t, std::uint8_t) override { target = t; }

  HICON icon;
  float size, baseline;
  vector_icon_site* site;
  icon_bitmap overlay;
  com_ptr<IWICBitmapSource> source;
  com_ptr<ID2D1Bitmap> bitmap;
  ID2D1RenderTarget* target = nullptr;
  ID2D1RenderTarget* bitmaps_target = nullptr;
  D2D1_RECT_F destination{}, source_rect{};

 private:
  void draw_raster(float x, float y);
};

class vector_icon_object
    : public com::details::object<vector_icon_object, IDWriteInlineObject, IRenderTargetTarget> {
 public:
  using slot = icon_bitmap;
  vector_icon_object(vector_icon_site* site, std::uint32_t hash, std::uint32_t overlay, float size,
                     float baseline, bool themed);
  HRESULT Draw(void*, IDWriteTextRenderer*, FLOAT x, FLOAT y, BOOL, BOOL, IUnknown*) override;
  HRESULT GetMetrics(DWRITE_INLINE_OBJECT_METRICS* m) override;
  HRESULT GetOverhangMetrics(DWRITE_OVERHANG_METRICS* o) override;
  HRESULT GetBreakConditions(DWRITE_BREAK_CONDITION* before, DWRITE_BREAK_CONDITION* after) override;
  void set_render_target(ID2D1RenderTarget* t, std::uint8_t flag) override {
    target = t;
    icon_flag = flag;
  }

  vector_icon_site* site;
  ID2D1RenderTarget* target = nullptr;
  ID2D1RenderTarget* bitmaps_target = nullptr;
  slot icons[2];
  float size, baseline;
  bool themed;
  std::uint8_t icon_flag = 0;
  std::uint8_t bitmaps_flag = 0;
};

}  // namespace vorn::d2d::details
