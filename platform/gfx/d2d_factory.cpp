#include "platform/gfx/d2d_factory.hpp"

#include <atomic>

#include "platform/base/display_units.hpp"
#include "platform/gfx/surface_target.hpp"
#include "platform/gfx/wic_bitmap.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/windows.hpp"

namespace tess::gfx {
namespace {
std::atomic<unsigned> generation{0};
}  // namespace

void simulate_device_loss() { ++generation; }
unsigned device_generation() { return generation; }

HRESULT create_surface_render_target(cairo_surface_t* surface, FLOAT dpi, ID2D1RenderTarget** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
    return E_INVALIDARG;
  }
  *out = make_com<ID2D1DeviceContext>(surface, dpi, dpi).detach();
  return S_OK;
}
}  // namespace tess::gfx

void ID2D1Factory::GetDesktopDpi(FLOAT* dpi_x, FLOAT* dpi_y) const {
  const FLOAT dpi = FLOAT(GetDpiForSystem());
  if (dpi_x) *dpi_x = dpi;
  if (dpi_y) *dpi_y = dpi;
}

HRESULT ID2D1Factory::CreateRectangleGeometry(const D2D1_RECT_F& rect, ID2D1RectangleGeometry** out) {
  if (!out) return E_POINTER;
  *out = tess::make_com<ID2D1RectangleGeometry>(rect).detach();
  return S_OK;
}
HRESULT ID2D1Factory::CreateRoundedRectangleGeometry(const D2D1_ROUNDED_RECT& rect,
                                                     ID2D1RoundedRectangleGeometry** out) {
  if (!out) return E_POINTER;
  *out = tess::make_com<ID2D1RoundedRectangleGeometry>(rect).detach();
  return S_OK;
}
HRESULT ID2D1Factory::CreateEllipseGeometry(const D2D1_ELLIPSE& ellipse, ID2D1EllipseGeometry** out) {
  if (!out) return E_POINTER;
  *out = tess::make_com<ID2D1EllipseGeometry>(ellipse).detach();
  return S_OK;
}
HRESULT ID2D1Factory::CreatePathGeometry(ID2D1PathGeometry** out) {
  if (!out) return E_POINTER;
  *out = tess::make_com<ID2D1PathGeometry>().detach();
  return S_OK;
}

HRESULT ID2D1Factory::CreateStrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES& p, const FLOAT* dashes,
                                        UINT32 dash_count, ID2D1StrokeStyle** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (p.dashStyle == D2D1_DASH_STYLE_CUSTOM && (!dashes || dash_count == 0)) return E_INVALIDARG;
  const D2D1_STROKE_STYLE_PROPERTIES1 p1{
      p.startCap,   p.endCap,    p.dashCap,    p.lineJoin,
      p.miterLimit, p.dashStyle, p.dashOffset, D2D1_STROKE_TRANSFORM_TYPE_NORMAL};
  *out = tess::make_com<ID2D1StrokeStyle>(p1, dashes, dash_count).detach();
  return S_OK;
}

HRESULT ID2D1Factory::CreateStrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES1& p, const FLOAT* dashes,
                                        UINT32 dash_count, ID2D1StrokeStyle1** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (p.dashStyle == D2D1_DASH_STYLE_CUSTOM && (!dashes || dash_count == 0)) return E_INVALIDARG;
  *out = tess::make_com<ID2D1StrokeStyle1>(p, dashes, dash_count).detach();
  return S_OK;
}

HRESULT ID2D1Factory::CreateHwndRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES& props,
                                             const D2D1_HWND_RENDER_TARGET_PROPERTIES& window_props,
                                             ID2D1HwndRenderTarget** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsWindow(window_props.hwnd)) return E_INVALIDARG;
  FLOAT dx = props.dpiX, dy = props.dpiY;
  if (dx <= 0 || dy <= 0) {
    const UINT dpi = GetDpiForWindow(window_props.hwnd);
    dx = dy = dpi ? FLOAT(dpi) : tess::default_dpi;
  }
  *out = tess::make_com<ID2D1HwndRenderTarget>(window_props.hwnd, window_props.pixelSize, dx, dy).detach();
  return S_OK;
}

HRESULT ID2D1Factory::CreateWicBitmapRenderTarget(IWICBitmap* bitmap,
                                                  const D2D1_RENDER_TARGET_PROPERTIES& props,
                                                  ID2D1RenderTarget** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!bitmap) return E_INVALIDARG;
  *out = tess::make_com<ID2D1DeviceContext>(bitmap->surface(), props.dpiX, props.dpiY).detach();
  return S_OK;
}

HRESULT D2D1CreateFactory(D2D1_FACTORY_TYPE, REFIID riid, const D2D1_FACTORY_OPTIONS*, void** factory) {
  if (!factory) return E_POINTER;
  *factory = nullptr;
  if (riid != ID2D1Factory::iid && riid != ID2D1Factory1::iid && riid != IID_IUnknown) return E_NOINTERFACE;
  auto f = tess::make_com<ID2D1Factory1>();
  return f->QueryInterface(riid, factory);
}
