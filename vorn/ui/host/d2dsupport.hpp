// The Direct2D side of a drawn window: its DPI scale, a render target made on the first paint
// (text rendering mode by scale), its brush and one extra device resource, dropped together
// when the device is lost; the factory holder and the program's DirectWrite factory.
#pragma once

#include "platform/base/com_ptr.hpp"
#include "platform/gfx/d2d_factory.hpp"
#include "platform/gfx/dwrite_factory.hpp"
#include "platform/gfx/wic_imaging.hpp"

namespace vorn::d2d {

template <class T>
using com_ptr = tess::com_ptr<T>;

// The service under which the program publishes the DirectWrite factory of its icon font.
inline constexpr std::uint32_t dwrite_factory_service = 0xFB548C31;

// The published factory when there is one, else the shared one (thrown when that fails).
com_ptr<IDWriteFactory> get_dwrite_factory(bool use_published = true);

// The rendering mode of text at a horizontal scale.
DWRITE_RENDERING_MODE rendering_mode_for_scale(float scale_x) noexcept;

class d2dsupport_base {
 public:
  float scale_x = 1.0f;  // DPI / 96; starts at 1 so nothing divides by zero before the first read
  float scale_y = 1.0f;
  com_ptr<IUnknown> extra_resource;
  com_ptr<ID2D1RenderTarget> render_target;
  com_ptr<ID2D1SolidColorBrush> brush;

  // Reads the window's DPI into the scale (a DPI of 0 counts as 96).
  void get_dpi_scale(HWND window, ID2D1Factory* factory);
  // The window's target, made when there is none; null when it cannot be made (the next paint
  // tries again).
  com_ptr<ID2D1HwndRenderTarget> create_render_target(ID2D1Factory* factory, IDWriteFactory* dwrite,
                                                      HWND window);
  void discard_render_target();
  // Applies the monitor's rendering parameters with the mode for the scale.
  static void apply_text_rendering(ID2D1RenderTarget* target, IDWriteFactory* dwrite, HWND window,
                                   float scale_x);

  ~d2dsupport_base() {
    brush.reset();
    render_target.reset();
    extra_resource.reset();
  }
};

template <class T>
class d2dsupport : public d2dsupport_base {};

class d2d_factory_holder {
 public:
  d2d_factory_holder();
  com_ptr<ID2D1Factory> d2d_factory;
};
template <int>
class dwrite_factory_holder {
 public:
  dwrite_factory_holder() : dwrite_factory(get_dwrite_factory(true)) {}
  com_ptr<IDWriteFactory> dwrite_factory;
};
class wic_factory_holder {
 public:
  wic_factory_holder();
  com_ptr<IWICImagingFactory> wic_factory;
};

template <int D2D, int DWrite, int Wic>
class factory_holder : public d2d_factory_holder,
                       public dwrite_factory_holder<DWrite>,
                       public wic_factory_holder {
 public:
  ~factory_holder() {
    wic_factory.reset();
    this->dwrite_factory.reset();
    d2d_factory.reset();
  }
};

}  // namespace vorn::d2d
