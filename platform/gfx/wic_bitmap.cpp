/*
 * Moves 32-bit premultiplied pixels between cairo surfaces and caller buffers. Reading goes
 * through copy_surface_pixels, which checks the rectangle and buffer before touching memory;
 * surface_from_source goes the other way and fills a surface through a source's own CopyPixels.
 * IWICBitmap ties the two together: it holds a reference to one surface and serves its size and
 * pixels from it.
 */
#include "platform/gfx/wic_bitmap.hpp"

#include <cstring>
#include <vector>

#include "platform/gdi/c_holders.hpp"

namespace tess::gfx {

HRESULT copy_surface_pixels(cairo_surface_t* surface, const WICRect* rect, UINT stride, UINT buffer_size,
                            BYTE* buffer) {
  if (!buffer) return E_POINTER;
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  // A null rect stands for the whole surface, so the checks below cover both cases.
  const WICRect r = rect ? *rect : WICRect{0, 0, w, h};
  if (r.X < 0 || r.Y < 0 || r.Width < 0 || r.Height < 0 || r.X + r.Width > w || r.Y + r.Height > h) {
    return E_INVALIDARG;
  }
  const size_t row = size_t(r.Width) * 4;
  if (stride < row) return E_INVALIDARG;
  // The last row needs no padding after it: 10 pixels by 3 rows at stride 64 need 64 * 2 + 40 =
  // 168 bytes, not 192. The height test keeps Height - 1 from wrapping when the rectangle is
  // empty.
  if (r.Height > 0 && size_t(stride) * (r.Height - 1) + row > buffer_size) return E_INVALIDARG;
  // Cairo requires a flush before its pixel memory is read directly, so that pending drawing is
  // included.
  cairo_surface_flush(surface);
  const unsigned char* src = cairo_image_surface_get_data(surface);
  const int src_stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < r.Height; ++y) {
    std::memcpy(buffer + size_t(y) * stride, src + size_t(r.Y + y) * src_stride + size_t(r.X) * 4, row);
  }
  return S_OK;
}

cairo_surface_t* surface_from_source(IWICBitmapSource* source) {
  if (!source) return nullptr;
  // A bitmap's own surface is returned with an added reference, so its pixels are shared, not
  // copied. The caller releases the result in either case.
  if (auto bitmap = query<IWICBitmap>(source)) return cairo_surface_reference(bitmap->surface());
  UINT w = 0, h = 0;
  // Cairo images are limited to 32767 pixels a side. At that limit the byte count below is 131068
  // * 32767 = 4294705156, which still fits 32 bits.
  if (FAILED(source->GetSize(&w, &h)) || w > 32767 || h > 32767) return nullptr;
  tess::gdi::surface_holder s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h)));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  if (FAILED(source->CopyPixels(nullptr, UINT(stride), UINT(stride) * h,
                                cairo_image_surface_get_data(s.get())))) {
    return nullptr;
  }
  // Tells cairo that the pixels were changed behind its back.
  cairo_surface_mark_dirty(s.get());
  return s.release();
}

}  // namespace tess::gfx

// Adds a reference of its own; the caller keeps, and must still release, the one it passed in.
IWICBitmap::IWICBitmap(cairo_surface_t* surface) : surface_(cairo_surface_reference(surface)) {}
IWICBitmap::~IWICBitmap() = default;

HRESULT IWICBitmap::GetSize(UINT* width, UINT* height) {
  if (!width || !height) return E_POINTER;
  *width = UINT(cairo_image_surface_get_width(surface_.get()));
  *height = UINT(cairo_image_surface_get_height(surface_.get()));
  return S_OK;
}
HRESULT IWICBitmap::GetPixelFormat(WICPixelFormatGUID* format) {
  if (!format) return E_POINTER;
  *format = GUID_WICPixelFormat32bppPBGRA;
  return S_OK;
}
HRESULT IWICBitmap::GetResolution(double* dpi_x, double* dpi_y) {
  if (!dpi_x || !dpi_y) return E_POINTER;
  *dpi_x = dpi_x_;
  *dpi_y = dpi_y_;
  return S_OK;
}
// Both values are checked before either is stored, so a refused call keeps the old pair. The
// pixels are not affected.
HRESULT IWICBitmap::SetResolution(double dpi_x, double dpi_y) {
  if (dpi_x <= 0 || dpi_y <= 0) return E_INVALIDARG;
  dpi_x_ = dpi_x;
  dpi_y_ = dpi_y;
  return S_OK;
}
HRESULT IWICBitmap::CopyPixels(const WICRect* rect, UINT stride, UINT buffer_size, BYTE* buffer) {
  return tess::gfx::copy_surface_pixels(surface_.get(), rect, stride, buffer_size, buffer);
}
