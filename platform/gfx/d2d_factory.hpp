// The 2D drawing factory: geometries, stroke styles and render targets over surfaces, windows
// and bitmaps.
#pragma once

#include "platform/base/api.hpp"
#include "platform/gfx/d2d_render_target.hpp"

TESS_API_BEGIN

class IWICBitmap;

class ID2D1Factory : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{06152247-6F50-465A-9245-118BFD3B6007}");

  HRESULT ReloadSystemMetrics() { return S_OK; }
  // The primary monitor's DPI on both axes.
  void GetDesktopDpi(FLOAT* dpi_x, FLOAT* dpi_y) const;

  HRESULT CreateRectangleGeometry(const D2D1_RECT_F& rect, ID2D1RectangleGeometry** out);
  HRESULT CreateRoundedRectangleGeometry(const D2D1_ROUNDED_RECT& rect, ID2D1RoundedRectangleGeometry** out);
  HRESULT CreateEllipseGeometry(const D2D1_ELLIPSE& ellipse, ID2D1EllipseGeometry** out);
  HRESULT CreatePathGeometry(ID2D1PathGeometry** out);
  HRESULT CreateStrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES& props, const FLOAT* dashes, UINT32 dash_count,
                            ID2D1StrokeStyle** out);
  HRESULT CreateStrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES1& props, const FLOAT* dashes,
                            UINT32 dash_count, ID2D1StrokeStyle1** out);

  // A target that draws into a window (its DPI when the properties give none).
  HRESULT CreateHwndRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES& props,
                                 const D2D1_HWND_RENDER_TARGET_PROPERTIES& window_props,
                                 ID2D1HwndRenderTarget** out);
  // A target that draws into a bitmap of the imaging interfaces (layered windows draw so).
  HRESULT CreateWicBitmapRenderTarget(IWICBitmap* bitmap, const D2D1_RENDER_TARGET_PROPERTIES& props,
                                      ID2D1RenderTarget** out);
};

// ID2D1Factory with stroke styles that carry a transform type.
class ID2D1Factory1 : public ID2D1Factory {
 public:
  using base_type = ID2D1Factory;
  static constexpr IID iid = make_guid("{BB12D362-DAEE-4B9A-AA1D-14BA401CFA1F}");
};

struct D2D1_FACTORY_OPTIONS {
  UINT32 debugLevel = 0;
};

// Creates a factory; `riid` may name ID2D1Factory or ID2D1Factory1.
HRESULT D2D1CreateFactory(D2D1_FACTORY_TYPE type, REFIID riid, const D2D1_FACTORY_OPTIONS* options,
                          void** factory);
template <class T>
HRESULT D2D1CreateFactory(D2D1_FACTORY_TYPE type, T** factory) {
  return D2D1CreateFactory(type, T::iid, nullptr, reinterpret_cast<void**>(factory));
}

TESS_API_END
