// Render targets: drawing on an image surface (a window's backing store or a bitmap) in DIPs,
// with DPI, transforms, clips, layers, shapes, geometries, bitmaps and text layouts.
#pragma once

#include <cairo.h>

#include <cfloat>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/gdi/c_holders.hpp"
#include "platform/gfx/d2d_bitmap.hpp"
#include "platform/gfx/d2d_brush.hpp"
#include "platform/gfx/d2d_geometry.hpp"
#include "platform/gfx/d2d_stroke_style.hpp"

TESS_API_BEGIN

class IDWriteTextLayout;
class IDWriteTextFormat;
class IDWriteRenderingParams;
class IWICBitmapSource;

class ID2D1Layer : public ID2D1Resource {
 public:
  using base_type = ID2D1Resource;
  static constexpr IID iid = make_guid("{2CD9069B-12E2-11DC-9FED-001143A055F9}");
  explicit ID2D1Layer(D2D1_SIZE_F size) : size_(size) {}
  D2D1_SIZE_F GetSize() const { return size_; }

 private:
  D2D1_SIZE_F size_;
};

struct D2D1_LAYER_PARAMETERS {
  D2D1_RECT_F contentBounds{-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX};
  ID2D1Geometry* geometricMask = nullptr;
  D2D1_ANTIALIAS_MODE maskAntialiasMode = D2D1_ANTIALIAS_MODE_PER_PRIMITIVE;
  D2D1_MATRIX_3X2_F maskTransform;
  FLOAT opacity = 1;
  ID2D1Brush* opacityBrush = nullptr;
  D2D1_LAYER_OPTIONS layerOptions = D2D1_LAYER_OPTIONS_NONE;
};

namespace D2D1 {
inline D2D1_RECT_F InfiniteRect() { return {-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX}; }
inline D2D1_LAYER_PARAMETERS LayerParameters(const D2D1_RECT_F& bounds = InfiniteRect(),
                                             ID2D1Geometry* mask = nullptr,
                                             D2D1_ANTIALIAS_MODE aa = D2D1_ANTIALIAS_MODE_PER_PRIMITIVE,
                                             D2D1_MATRIX_3X2_F mask_transform = {}, FLOAT opacity = 1) {
  return {bounds, mask, aa, mask_transform, opacity, nullptr, D2D1_LAYER_OPTIONS_NONE};
}
}  // namespace D2D1

enum D2D1_DC_INITIALIZE_MODE : UINT32 { D2D1_DC_INITIALIZE_MODE_COPY = 0, D2D1_DC_INITIALIZE_MODE_CLEAR = 1 };

// GDI drawing on a render target's pixels between BeginDraw and EndDraw (layered windows hand
// such a DC to UpdateLayeredWindow).
class ID2D1GdiInteropRenderTarget : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{E0DB51C3-6F77-4BAE-B3D5-E47509B35838}");
  virtual HRESULT GetDC(D2D1_DC_INITIALIZE_MODE mode, HDC* dc) = 0;
  virtual HRESULT ReleaseDC(const RECT* update) = 0;
};

class ID2D1RenderTarget : public ID2D1Resource {
 public:
  using base_type = ID2D1Resource;
  static constexpr IID iid = make_guid("{2CD90694-12E2-11DC-9FED-001143A055F9}");

  // Draws on `surface` (ARGB32; a reference is taken, may be null until bound) at the given DPI.
  ID2D1RenderTarget(cairo_surface_t* surface, FLOAT dpi_x, FLOAT dpi_y);
  ~ID2D1RenderTarget() override;

  // Resources.
  HRESULT CreateSolidColorBrush(const D2D1_COLOR_F& color, const D2D1_BRUSH_PROPERTIES* props,
                                ID2D1SolidColorBrush** brush);
  HRESULT CreateSolidColorBrush(const D2D1_COLOR_F& color, ID2D1SolidColorBrush** brush) {
    return CreateSolidColorBrush(color, nullptr, brush);
  }
  HRESULT CreateGradientStopCollection(const D2D1_GRADIENT_STOP* stops, UINT32 count, D2D1_GAMMA gamma,
                                       D2D1_EXTEND_MODE extend, ID2D1GradientStopCollection** out);
  HRESULT CreateGradientStopCollection(const D2D1_GRADIENT_STOP* stops, UINT32 count,
                                       ID2D1GradientStopCollection** out) {
    return CreateGradientStopCollection(stops, count, D2D1_GAMMA_2_2, D2D1_EXTEND_MODE_CLAMP, out);
  }
  HRESULT CreateLinearGradientBrush(const D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES& props,
                                    const D2D1_BRUSH_PROPERTIES* brush_props,
                                    ID2D1GradientStopCollection* stops, ID2D1LinearGradientBrush** brush);
  HRESULT CreateRadialGradientBrush(const D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES& props,
                                    const D2D1_BRUSH_PROPERTIES* brush_props,
                                    ID2D1GradientStopCollection* stops, ID2D1RadialGradientBrush** brush);
  // A bitmap of `size` pixels, copied from premultiplied BGRA rows at `data` (null: transparent).
  HRESULT CreateBitmap(D2D1_SIZE_U size, const void* data, UINT32 pitch, const D2D1_BITMAP_PROPERTIES& props,
                       ID2D1Bitmap** bitmap);
  HRESULT CreateBitmapFromWicBitmap(IWICBitmapSource* source, const D2D1_BITMAP_PROPERTIES* props,
                                    ID2D1Bitmap** bitmap);
  HRESULT CreateBitmapFromWicBitmap(IWICBitmapSource* source, ID2D1Bitmap** bitmap) {
    return CreateBitmapFromWicBitmap(source, nullptr, bitmap);
  }
  HRESULT CreateLayer(const D2D1_SIZE_F* size, ID2D1Layer** layer);
  HRESULT CreateLayer(ID2D1Layer** layer) { return CreateLayer(nullptr, layer); }

  // Drawing state.
  void BeginDraw();
  // The first error of the drawing, D2DERR_RECREATE_TARGET when the device was lost, else S_OK.
  HRESULT EndDraw(UINT64* tag1 = nullptr, UINT64* tag2 = nullptr);
  void Clear(const D2D1_COLOR_F* color = nullptr);
  void Clear(const D2D1_COLOR_F& color) { Clear(&color); }
  void SetTransform(const D2D1_MATRIX_3X2_F& m);
  void GetTransform(D2D1_MATRIX_3X2_F* m) const { *m = transform_; }
  void SetAntialiasMode(D2D1_ANTIALIAS_MODE mode);
  D2D1_ANTIALIAS_MODE GetAntialiasMode() const { return antialias_; }
  void SetDpi(FLOAT dpi_x, FLOAT dpi_y);
  void GetDpi(FLOAT* dpi_x, FLOAT* dpi_y) const {
    *dpi_x = dpi_x_;
    *dpi_y = dpi_y_;
  }
  D2D1_SIZE_F GetSize() const;
  D2D1_SIZE_U GetPixelSize() const;
  D2D1_PIXEL_FORMAT GetPixelFormat() const {
    return {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
  }
  void SetTextRenderingParams(IDWriteRenderingParams* params);
  void GetTextRenderingParams(IDWriteRenderingParams** params) const;

  void PushAxisAlignedClip(const D2D1_RECT_F& rect, D2D1_ANTIALIAS_MODE mode);
  void PopAxisAlignedClip();
  void PushLayer(const D2D1_LAYER_PARAMETERS& params, ID2D1Layer* layer);
  void PopLayer();

  // Shapes.
  void FillRectangle(const D2D1_RECT_F& rect, ID2D1Brush* brush);
  void DrawRectangle(const D2D1_RECT_F& rect, ID2D1Brush* brush, FLOAT width = 1,
                     ID2D1StrokeStyle* style = nullptr);
  void FillRoundedRectangle(const D2D1_ROUNDED_RECT& rect, ID2D1Brush* brush);
  void DrawRoundedRectangle(const D2D1_ROUNDED_RECT& rect, ID2D1Brush* brush, FLOAT width = 1,
                            ID2D1StrokeStyle* style = nullptr);
  void FillEllipse(const D2D1_ELLIPSE& ellipse, ID2D1Brush* brush);
  void DrawEllipse(const D2D1_ELLIPSE& ellipse, ID2D1Brush* brush, FLOAT width = 1,
                   ID2D1StrokeStyle* style = nullptr);
  void DrawLine(D2D1_POINT_2F p0, D2D1_POINT_2F p1, ID2D1Brush* brush, FLOAT width = 1,
                ID2D1StrokeStyle* style = nullptr);
  void FillGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, ID2D1Brush* opacity_brush = nullptr);
  void DrawGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, FLOAT width = 1,
                    ID2D1StrokeStyle* style = nullptr);
  // Draws `source` (null: whole bitmap) of the bitmap into `destination` (null: the bitmap's
  // size in DIPs at the origin).
  void DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* destination = nullptr, FLOAT opacity = 1,
                  D2D1_BITMAP_INTERPOLATION_MODE mode = D2D1_BITMAP_INTERPOLATION_MODE_LINEAR,
                  const D2D1_RECT_F* source = nullptr);
  void DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F& destination, FLOAT opacity = 1,
                  D2D1_BITMAP_INTERPOLATION_MODE mode = D2D1_BITMAP_INTERPOLATION_MODE_LINEAR,
                  const D2D1_RECT_F* source = nullptr) {
    DrawBitmap(bitmap, &destination, opacity, mode, source);
  }

  // Text.
  void DrawTextLayout(D2D1_POINT_2F origin, IDWriteTextLayout* layout, ID2D1Brush* brush,
                      D2D1_DRAW_TEXT_OPTIONS options = D2D1_DRAW_TEXT_OPTIONS_NONE);
  void DrawText(const WCHAR* text, UINT32 length, IDWriteTextFormat* format, const D2D1_RECT_F& rect,
                ID2D1Brush* brush, D2D1_DRAW_TEXT_OPTIONS options = D2D1_DRAW_TEXT_OPTIONS_NONE);

  // The cairo context between BeginDraw and EndDraw (null outside), in DIP user space.
  cairo_t* cairo() const { return cr_.get(); }
  // ID2D1GdiInteropRenderTarget, answered by a companion object.
  IUnknown* query_companion(REFIID riid);

 protected:
  // Called by BeginDraw: the context to draw with (a reference of its own), or null when there
  // is nothing to draw on. This one draws over the target's surface.
  virtual cairo_t* begin_context();
  // Called by EndDraw after the drawing was flushed and the context released.
  virtual void end_context() {}
  virtual D2D1_SIZE_U pixel_size() const;

  tess::gdi::surface_holder surface_;
  POINT origin_{};  // device position of the target's (0, 0)

 private:
  enum class pushed { clip, layer };
  struct layer_entry {
    FLOAT opacity;
  };
  void apply_matrix();
  void apply_antialias();
  void set_error(HRESULT hr) {
    if (SUCCEEDED(error_)) error_ = hr;
  }
  bool drawing() {
    if (cr_) return true;
    set_error(D2DERR_WRONG_STATE);
    return false;
  }
  void fill_current_path(ID2D1Brush* brush, cairo_fill_rule_t rule = CAIRO_FILL_RULE_WINDING);
  void stroke_current_path(ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style);

  tess::gdi::cairo_holder cr_;
  FLOAT dpi_x_, dpi_y_;
  D2D1_MATRIX_3X2_F transform_;
  D2D1_ANTIALIAS_MODE antialias_ = D2D1_ANTIALIAS_MODE_PER_PRIMITIVE;
  std::vector<pushed> stack_;
  std::vector<layer_entry> layers_;
  HRESULT error_ = S_OK;
  unsigned device_generation_;
  friend class gdi_interop;
  HDC gdi_dc_ = nullptr;  // handed out by the GDI companion
  tess::com_ptr<IUnknown> rendering_params_;
};

enum D2D1_INTERPOLATION_MODE : UINT32 {
  D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR = 0,
  D2D1_INTERPOLATION_MODE_LINEAR = 1,
  D2D1_INTERPOLATION_MODE_CUBIC = 2,
  D2D1_INTERPOLATION_MODE_MULTI_SAMPLE_LINEAR = 3,
  D2D1_INTERPOLATION_MODE_ANISOTROPIC = 4,
  D2D1_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC = 5
};
enum D2D1_COMPOSITE_MODE : UINT32 {
  D2D1_COMPOSITE_MODE_SOURCE_OVER = 0,
  D2D1_COMPOSITE_MODE_SOURCE_COPY = 5
};

// The drawing context interface that every target of the layer also answers. Effects are not
// run here: their outputs come as bitmaps (see cpu_effect.hpp) and are drawn with DrawImage.
class ID2D1DeviceContext : public ID2D1RenderTarget {
 public:
  using base_type = ID2D1RenderTarget;
  static constexpr IID iid = make_guid("{E8F7FE7A-191C-466D-AD95-975678BDA998}");
  using ID2D1RenderTarget::ID2D1RenderTarget;

  // Draws `image_rect` (image DIPs; null: all) of the image with its top-left corner at
  // `offset` (null: the origin).
  void DrawImage(ID2D1Bitmap* image, const D2D1_POINT_2F* offset = nullptr,
                 const D2D1_RECT_F* image_rect = nullptr,
                 D2D1_INTERPOLATION_MODE mode = D2D1_INTERPOLATION_MODE_LINEAR,
                 D2D1_COMPOSITE_MODE composite = D2D1_COMPOSITE_MODE_SOURCE_OVER);
};

// A render target bound to a window: it draws into the top-level window's backing store
// through a window DC (client origin and visible part) taken at BeginDraw and released at
// EndDraw, which tells the window system what was painted.
class ID2D1HwndRenderTarget : public ID2D1DeviceContext {
 public:
  using base_type = ID2D1DeviceContext;
  static constexpr IID iid = make_guid("{2CD90698-12E2-11DC-9FED-001143A055F9}");

  ID2D1HwndRenderTarget(HWND window, D2D1_SIZE_U pixel_size, FLOAT dpi_x, FLOAT dpi_y);
  ~ID2D1HwndRenderTarget() override;
  HWND GetHwnd() const { return window_; }
  // Follows a new client size.
  HRESULT Resize(const D2D1_SIZE_U& size);

 protected:
  cairo_t* begin_context() override;
  void end_context() override;
  D2D1_SIZE_U pixel_size() const override { return pixel_size_; }

 private:
  HWND window_;
  D2D1_SIZE_U pixel_size_;
  HDC dc_ = nullptr;
  bool painting_ = false;  // dc_ is the window's paint DC, which EndPaint releases
};

TESS_API_END
