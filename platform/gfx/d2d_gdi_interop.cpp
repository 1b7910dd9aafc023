// The GDI companion of render targets: a device context over the target's pixels.
#include "platform/gdi/dc.hpp"
#include "platform/gfx/d2d_render_target.hpp"

class gdi_interop : public ID2D1GdiInteropRenderTarget {
 public:
  explicit gdi_interop(ID2D1RenderTarget* target) : target_(target) {}

  HRESULT GetDC(D2D1_DC_INITIALIZE_MODE mode, HDC* dc) override {
    if (!dc) return E_INVALIDARG;
    *dc = nullptr;
    auto& t = *target_;
    if (!t.cr_ || !t.surface_ || t.gdi_dc_) return D2DERR_WRONG_STATE;
    cairo_surface_flush(t.surface_.get());
    HDC d = tess::create_surface_dc(t.surface_.get());
    if (mode == D2D1_DC_INITIALIZE_MODE_CLEAR) {
      cairo_set_operator(d->cr, CAIRO_OPERATOR_CLEAR);
      cairo_paint(d->cr);
      cairo_set_operator(d->cr, CAIRO_OPERATOR_OVER);
    }
    t.gdi_dc_ = d;
    *dc = d;
    return S_OK;
  }
  HRESULT ReleaseDC(const RECT*) override {
    auto& t = *target_;
    if (!t.gdi_dc_) return D2DERR_WRONG_STATE;
    DeleteDC(t.gdi_dc_);
    t.gdi_dc_ = nullptr;
    cairo_surface_mark_dirty(t.surface_.get());
    return S_OK;
  }

 private:
  tess::com_ptr<ID2D1RenderTarget> target_;
};

IUnknown* ID2D1RenderTarget::query_companion(REFIID riid) {
  if (riid != ID2D1GdiInteropRenderTarget::iid) return nullptr;
  return tess::make_com<gdi_interop>(this).detach();
}
