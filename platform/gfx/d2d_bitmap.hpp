// Device bitmaps of the 2D drawing interfaces: premultiplied BGRA pixels with a DPI.
#pragma once

#include <cairo.h>

#include "platform/base/api.hpp"
#include "platform/gdi/c_holders.hpp"
#include "platform/gfx/d2d_brush.hpp"

TESS_API_BEGIN

class ID2D1Bitmap : public ID2D1Resource {
 public:
  using base_type = ID2D1Resource;
  static constexpr IID iid = make_guid("{A2296057-EA42-4099-983B-539FB6505426}");

  // Takes a reference to an ARGB32 image surface.
  ID2D1Bitmap(cairo_surface_t* surface, FLOAT dpi_x, FLOAT dpi_y);
  ~ID2D1Bitmap() override;

  D2D1_SIZE_F GetSize() const;
  D2D1_SIZE_U GetPixelSize() const;
  D2D1_PIXEL_FORMAT GetPixelFormat() const {
    return {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
  }
  void GetDpi(FLOAT* dpi_x, FLOAT* dpi_y) const {
    *dpi_x = dpi_x_;
    *dpi_y = dpi_y_;
  }
  // Copies premultiplied BGRA rows into `rect` (null: all) of the bitmap.
  HRESULT CopyFromMemory(const D2D1_RECT_U* rect, const void* data, UINT32 pitch);

  cairo_surface_t* surface() const { return surface_.get(); }

 private:
  tess::gdi::surface_holder surface_;
  FLOAT dpi_x_, dpi_y_;
};

TESS_API_END
