// Image sources and bitmaps of the imaging interfaces: 32-bit premultiplied BGRA pixels.
#pragma once

#include <cairo.h>

#include "platform/base/api.hpp"
#include "platform/base/display_units.hpp"
#include "platform/gdi/c_holders.hpp"
#include "platform/gfx/com_query.hpp"

TESS_API_BEGIN

struct WICRect {
  INT X = 0, Y = 0, Width = 0, Height = 0;
};
using WICPixelFormatGUID = GUID;
using REFWICPixelFormatGUID = const GUID&;

inline constexpr GUID GUID_WICPixelFormat32bppPBGRA = make_guid("{6FDDC324-4E03-4BFE-B185-3D77768DC910}");
inline constexpr GUID GUID_WICPixelFormat32bppBGRA = make_guid("{6FDDC324-4E03-4BFE-B185-3D77768DC90F}");

inline constexpr HRESULT WINCODEC_ERR_WRONGSTATE = make_hresult(0x88982F04);
inline constexpr HRESULT WINCODEC_ERR_VALUEOUTOFRANGE = make_hresult(0x88982F05);
inline constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT = make_hresult(0x88982F80);
inline constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = make_hresult(0x88982F50);
inline constexpr HRESULT WINCODEC_ERR_BADIMAGE = make_hresult(0x88982F60);
inline constexpr HRESULT WINCODEC_ERR_NOTINITIALIZED = make_hresult(0x88982F0C);

class IWICBitmapSource : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{00000120-A8F2-4877-BA0A-FD2B6645FB94}");
  virtual HRESULT GetSize(UINT* width, UINT* height) = 0;
  virtual HRESULT GetPixelFormat(WICPixelFormatGUID* format) = 0;
  virtual HRESULT GetResolution(double* dpi_x, double* dpi_y) = 0;
  // Copies the pixels of `rect` (null: all) as 32-bit premultiplied BGRA rows of `stride` bytes.
  virtual HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT buffer_size, BYTE* buffer) = 0;
};

// A bitmap in memory, which a render target can also draw into.
class IWICBitmap : public IWICBitmapSource {
 public:
  using base_type = IWICBitmapSource;
  static constexpr IID iid = make_guid("{00000121-A8F2-4877-BA0A-FD2B6645FB94}");

  // Takes a reference to an ARGB32 image surface.
  explicit IWICBitmap(cairo_surface_t* surface);
  ~IWICBitmap() override;

  HRESULT GetSize(UINT* width, UINT* height) override;
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override;
  HRESULT GetResolution(double* dpi_x, double* dpi_y) override;
  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT buffer_size, BYTE* buffer) override;
  HRESULT SetResolution(double dpi_x, double dpi_y);

  // The pixels (premultiplied BGRA in native byte order).
  cairo_surface_t* surface() const { return surface_.get(); }

 private:
  tess::gdi::surface_holder surface_;
  double dpi_x_ = tess::default_dpi, dpi_y_ = tess::default_dpi;
};

namespace tess::gfx {
// Copies `rect` (null: all) of an ARGB32 surface into `buffer`; the common part of CopyPixels.
HRESULT copy_surface_pixels(cairo_surface_t* surface, const WICRect* rect, UINT stride, UINT buffer_size,
                            BYTE* buffer);
// A new ARGB32 surface holding all pixels of `source`, or null.
cairo_surface_t* surface_from_source(IWICBitmapSource* source);
}  // namespace tess::gfx

TESS_API_END
