#include "platform/gfx/d2d_bitmap.hpp"

#include <algorithm>
#include <cstring>

#include "platform/base/display_units.hpp"

ID2D1Bitmap::ID2D1Bitmap(cairo_surface_t* surface, FLOAT dpi_x, FLOAT dpi_y)
    : surface_(cairo_surface_reference(surface)),
      dpi_x_(dpi_x > 0 ? dpi_x : tess::default_dpi),
      dpi_y_(dpi_y > 0 ? dpi_y : tess::default_dpi) {}

ID2D1Bitmap::~ID2D1Bitmap() = default;

D2D1_SIZE_U ID2D1Bitmap::GetPixelSize() const {
  return {UINT32(cairo_image_surface_get_width(surface_.get())),
          UINT32(cairo_image_surface_get_height(surface_.get()))};
}

D2D1_SIZE_F ID2D1Bitmap::GetSize() const {
  const auto px = GetPixelSize();
  return {px.width * float(tess::default_dpi) / dpi_x_, px.height * float(tess::default_dpi) / dpi_y_};
}

HRESULT ID2D1Bitmap::CopyFromMemory(const D2D1_RECT_U* rect, const void* data, UINT32 pitch) {
  if (!data) return E_POINTER;
  const auto px = GetPixelSize();
  const D2D1_RECT_U r = rect ? *rect : D2D1_RECT_U{0, 0, px.width, px.height};
  if (r.left > r.right || r.top > r.bottom || r.right > px.width || r.bottom > px.height) return E_INVALIDARG;
  cairo_surface_flush(surface_.get());
  unsigned char* dst = cairo_image_surface_get_data(surface_.get());
  const int stride = cairo_image_surface_get_stride(surface_.get());
  const auto* src = static_cast<const unsigned char*>(data);
  for (UINT32 y = r.top; y < r.bottom; ++y) {
    std::memcpy(dst + size_t(y) * stride + size_t(r.left) * 4, src + size_t(y - r.top) * pitch,
                size_t(r.right - r.left) * 4);
  }
  cairo_surface_mark_dirty(surface_.get());
  return S_OK;
}
