/*
 * Makes and keeps the Direct2D resources that a window draws with. The DPI scale has to be read
 * first, because a new render target takes its DPI from scale_x and scale_y. The target and its
 * brush then stay until they are discarded, and the next request makes them again. Failures go two
 * ways: a factory that cannot be made throws its HRESULT, while a target that cannot be made is
 * returned as null.
 */
#include "vorn/ui/host/d2dsupport.hpp"

#include "platform/base/display_units.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/monitors.hpp"
#include "quarn/error.hpp"
#include "vorn/core/base/services/process_services.hpp"

namespace vorn::d2d {

com_ptr<IDWriteFactory> get_dwrite_factory(bool use_published) {
  if (use_published && services::process_services) {
    IDWriteFactory* published = nullptr;
    services::process_services->query_service(dwrite_factory_service, nullptr, &published);
    if (published) return com_ptr<IDWriteFactory>::adopt(published);
  }
  IUnknown* shared = nullptr;
  const HRESULT hr = DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, IDWriteFactory::iid, &shared);
  if (FAILED(hr)) quarn::details::throw_hresult(hr);
  return com_ptr<IDWriteFactory>::adopt(static_cast<IDWriteFactory*>(shared));
}

// The bound itself belongs to the symmetric mode: 120 DPI gives 1.25 and natural, 144 DPI gives
// 1.5 and natural symmetric.
DWRITE_RENDERING_MODE rendering_mode_for_scale(float scale_x) noexcept {
  return scale_x < 1.5f ? DWRITE_RENDERING_MODE_NATURAL : DWRITE_RENDERING_MODE_NATURAL_SYMMETRIC;
}

void d2dsupport_base::get_dpi_scale(HWND window, ID2D1Factory* factory) {
  UINT dpi = GetDpiForWindow(window);
  float x = float(dpi), y = float(dpi);
  // GetDpiForWindow returns 0 for an invalid window. Without a factory the zeros reach the checks
  // below, which put in the default, so the scale is never zero.
  if (dpi == 0 && factory) factory->GetDesktopDpi(&x, &y);
  if (x <= 0) x = tess::default_dpi;
  if (y <= 0) y = tess::default_dpi;
  scale_x = x / tess::default_dpi;
  scale_y = y / tess::default_dpi;
}

void d2dsupport_base::apply_text_rendering(ID2D1RenderTarget* target, IDWriteFactory* dwrite, HWND window,
                                           float scale_x) {
  com_ptr<IDWriteRenderingParams> monitor;
  // On failure the target keeps the text parameters it already has, since text can still be drawn
  // with them.
  if (FAILED(dwrite->CreateMonitorRenderingParams(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY),
                                                  monitor.put())) ||
      !monitor)
    return;
  com_ptr<IDWriteRenderingParams> custom;
  // Only the ClearType level (1.0) and the rendering mode are chosen here; gamma, contrast and
  // pixel geometry stay those of the monitor.
  if (SUCCEEDED(dwrite->CreateCustomRenderingParams(monitor->GetGamma(), monitor->GetEnhancedContrast(), 1.0f,
                                                    monitor->GetPixelGeometry(),
                                                    rendering_mode_for_scale(scale_x), custom.put())))
    target->SetTextRenderingParams(custom.get());
}

com_ptr<ID2D1HwndRenderTarget> d2dsupport_base::create_render_target(ID2D1Factory* factory,
                                                                     IDWriteFactory* dwrite, HWND window) {
  if (!render_target && factory) {
    RECT rc{};
    GetClientRect(window, &rc);
    D2D1_RENDER_TARGET_PROPERTIES props =
        D2D1::RenderTargetProperties(D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(),
                                     scale_x * tess::default_dpi, scale_y * tess::default_dpi);
    // The sizes are clamped before the cast because a negative LONG would become a huge UINT32.
    D2D1_HWND_RENDER_TARGET_PROPERTIES window_props{
        window,
        D2D1::SizeU(UINT32(std::max<LONG>(0, rc.right - rc.left)),
                    UINT32(std::max<LONG>(0, rc.bottom - rc.top))),
        D2D1_PRESENT_OPTIONS_IMMEDIATELY};
    com_ptr<ID2D1HwndRenderTarget> target;
    if (FAILED(factory->CreateHwndRenderTarget(props, window_props, target.put())) || !target) return nullptr;
    if (dwrite) apply_text_rendering(target.get(), dwrite, window, scale_x);
    com_ptr<ID2D1SolidColorBrush> b;
    if (FAILED(target->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 1), b.put()))) return nullptr;
    // The members are set only once both target and brush exist, so a failed brush leaves no
    // half-made state and the next call starts afresh.
    render_target = target;
    brush = b;
  }
  return com_ptr<ID2D1HwndRenderTarget>(static_cast<ID2D1HwndRenderTarget*>(render_target.get()));
}

// Clearing render_target is what makes create_render_target build a new one. It does not refill
// extra_resource, so whoever set that has to make it again.
void d2dsupport_base::discard_render_target() {
  extra_resource.reset();
  brush.reset();
  render_target.reset();
}

d2d_factory_holder::d2d_factory_holder() {
  const HRESULT hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, d2d_factory.put());
  if (FAILED(hr)) quarn::details::throw_hresult(hr);
}

wic_factory_holder::wic_factory_holder() {
  const HRESULT hr = tess::gfx::create_imaging_factory(wic_factory.put());
  if (FAILED(hr)) quarn::details::throw_hresult(hr);
}

}  // namespace vorn::d2d
