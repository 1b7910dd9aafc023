/*
 * Carries out Direct2D-style drawing calls with cairo: shapes become cairo paths that a brush
 * fills or strokes, and bitmaps become patterns clipped to their destination. BeginDraw gets a
 * context from begin_context, the drawing calls share it, and EndDraw unwinds what is still
 * pushed, drops the context and reports the error recorded during the frame. Clips and layers
 * share one stack, so they must be popped in the reverse order of their pushes. The transform, DPI
 * and antialias mode are kept in the target and written to the context again whenever it is new or
 * has been restored. The window target has no surface of its own between frames and borrows the
 * window's device context for the length of one frame.
 */
#include "platform/gfx/d2d_render_target.hpp"

#include <algorithm>
#include <cmath>

#include "platform/base/display_units.hpp"
#include "platform/gdi/c_holders.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gfx/detail/surfaces.hpp"
#include "platform/gfx/surface_target.hpp"
#include "platform/gfx/wic_bitmap.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"

namespace {
// With edges at -FLT_MAX and FLT_MAX, right - left would overflow a float, so PushLayer skips its
// bounds clip for such a rectangle.
bool infinite(const D2D1_RECT_F& r) { return r.left <= -FLT_MAX / 2 && r.right >= FLT_MAX / 2; }

cairo_surface_t* new_surface(int w, int h) { return tess::gfx::detail::new_argb_surface(w, h); }
}  // namespace

// Takes its own reference to `surface`, which may be null when a derived target supplies one for
// each frame. The device generation is remembered so that EndDraw can tell whether it has changed
// since.
ID2D1RenderTarget::ID2D1RenderTarget(cairo_surface_t* surface, FLOAT dpi_x, FLOAT dpi_y)
    : surface_(surface ? cairo_surface_reference(surface) : nullptr),
      dpi_x_(dpi_x > 0 ? dpi_x : tess::default_dpi),
      dpi_y_(dpi_y > 0 ? dpi_y : tess::default_dpi),
      device_generation_(tess::gfx::device_generation()) {}

// A GDI device context still held at this point was not released by its user, so it goes with the
// target.
ID2D1RenderTarget::~ID2D1RenderTarget() {
  if (gdi_dc_) DeleteDC(gdi_dc_);
}

// As in the other Create methods, detach hands the new object's reference to the caller, who must
// release it.
HRESULT ID2D1RenderTarget::CreateSolidColorBrush(const D2D1_COLOR_F& color,
                                                 const D2D1_BRUSH_PROPERTIES* props,
                                                 ID2D1SolidColorBrush** brush) {
  if (!brush) return E_POINTER;
  *brush = tess::make_com<ID2D1SolidColorBrush>(color, props).detach();
  return S_OK;
}

// The out pointer is cleared before the stops are checked, so a refused call leaves null there. At
// least one stop is required.
HRESULT ID2D1RenderTarget::CreateGradientStopCollection(const D2D1_GRADIENT_STOP* stops, UINT32 count,
                                                        D2D1_GAMMA gamma, D2D1_EXTEND_MODE extend,
                                                        ID2D1GradientStopCollection** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!stops || count == 0) return E_INVALIDARG;
  *out = tess::make_com<ID2D1GradientStopCollection>(stops, count, gamma, extend).detach();
  return S_OK;
}

// The stop collection is required; when it is null the call fails and `*brush` is left as it was.
HRESULT ID2D1RenderTarget::CreateLinearGradientBrush(const D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES& props,
                                                     const D2D1_BRUSH_PROPERTIES* brush_props,
                                                     ID2D1GradientStopCollection* stops,
                                                     ID2D1LinearGradientBrush** brush) {
  if (!brush || !stops) return E_POINTER;
  *brush = tess::make_com<ID2D1LinearGradientBrush>(props, brush_props, stops).detach();
  return S_OK;
}

HRESULT ID2D1RenderTarget::CreateRadialGradientBrush(const D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES& props,
                                                     const D2D1_BRUSH_PROPERTIES* brush_props,
                                                     ID2D1GradientStopCollection* stops,
                                                     ID2D1RadialGradientBrush** brush) {
  if (!brush || !stops) return E_POINTER;
  *brush = tess::make_com<ID2D1RadialGradientBrush>(props, brush_props, stops).detach();
  return S_OK;
}

HRESULT ID2D1RenderTarget::CreateBitmap(D2D1_SIZE_U size, const void* data, UINT32 pitch,
                                        const D2D1_BITMAP_PROPERTIES& props, ID2D1Bitmap** bitmap) {
  if (!bitmap) return E_POINTER;
  *bitmap = nullptr;
  // cairo image surfaces go no further than 32767 pixels a side. The limit also keeps the int
  // casts below and the product width * 4 from overflowing.
  if (size.width > 32767 || size.height > 32767) return E_INVALIDARG;
  // A pixel takes four bytes, so a row of 100 pixels needs a pitch of at least 400; a larger pitch
  // means padding between rows. Without data the pitch does not matter.
  if (data && pitch < size.width * 4) return E_INVALIDARG;
  const tess::gdi::surface_holder s(new_surface(int(size.width), int(size.height)));
  if (!s) return E_OUTOFMEMORY;
  // A DPI of zero or less in `props` means the target's own DPI, decided separately for each axis.
  auto b = tess::make_com<ID2D1Bitmap>(s.get(), props.dpiX > 0 ? props.dpiX : dpi_x_,
                                       props.dpiY > 0 ? props.dpiY : dpi_y_);
  if (data && size.width && size.height) b->CopyFromMemory(nullptr, data, pitch);
  *bitmap = b.detach();
  return S_OK;
}

HRESULT ID2D1RenderTarget::CreateBitmapFromWicBitmap(IWICBitmapSource* source,
                                                     const D2D1_BITMAP_PROPERTIES* props,
                                                     ID2D1Bitmap** bitmap) {
  if (!bitmap) return E_POINTER;
  *bitmap = nullptr;
  if (!source) return E_INVALIDARG;
  const tess::gdi::surface_holder pixels(tess::gfx::surface_from_source(source));
  // A source that yields no pixels is reported as a bad image, while a failed copy below is
  // reported as lack of memory.
  if (!pixels) return WINCODEC_ERR_BADIMAGE;
  // The device bitmap is a copy: later changes of the source do not show.
  const tess::gdi::surface_holder copy(tess::gfx::detail::copy_to_argb(pixels.get()));
  if (!copy) return E_OUTOFMEMORY;
  // Unlike in CreateBitmap, `props` may be null here; the target's DPI then applies.
  const FLOAT dx = props && props->dpiX > 0 ? props->dpiX : dpi_x_;
  const FLOAT dy = props && props->dpiY > 0 ? props->dpiY : dpi_y_;
  *bitmap = tess::make_com<ID2D1Bitmap>(copy.get(), dx, dy).detach();
  return S_OK;
}

// A null size gives a layer of size zero. PushLayer does not depend on it, because cairo's group
// provides the storage.
HRESULT ID2D1RenderTarget::CreateLayer(const D2D1_SIZE_F* size, ID2D1Layer** layer) {
  if (!layer) return E_POINTER;
  *layer = tess::make_com<ID2D1Layer>(size ? *size : D2D1_SIZE_F{}).detach();
  return S_OK;
}

// Null means that there is nothing to draw on, which BeginDraw turns into a request for a new
// target. The caller owns the returned context reference.
cairo_t* ID2D1RenderTarget::begin_context() { return surface_ ? cairo_create(surface_.get()) : nullptr; }

// A second BeginDraw without EndDraw records an error and leaves the running frame, its context
// and its pushes as they are.
void ID2D1RenderTarget::BeginDraw() {
  if (cr_) {
    set_error(D2DERR_WRONG_STATE);
    return;
  }
  // Reset before the context is made, so that an error recorded below for a missing surface lasts
  // until EndDraw.
  error_ = S_OK;
  cr_.reset(begin_context());
  if (!cr_) {
    // Nothing to draw on (the window is gone): draw into a throw-away pixel so that the calls
    // stay harmless, and ask for a new target.
    const tess::gdi::surface_holder s(new_surface(1, 1));
    // The context holds its own reference to the surface, so the pixel outlives the local holder.
    cr_.reset(cairo_create(s.get()));
    set_error(D2DERR_RECREATE_TARGET);
  }
  stack_.clear();
  layers_.clear();
  // Must follow begin_context, which may change origin_. The transform and antialias mode may also
  // have been set before the frame, when there was no context to take them.
  apply_matrix();
  apply_antialias();
}

// Ends the frame and returns its recorded error. The tags are reported as zero, and a call without
// BeginDraw returns D2DERR_WRONG_STATE directly without recording it.
HRESULT ID2D1RenderTarget::EndDraw(UINT64* tag1, UINT64* tag2) {
  if (tag1) *tag1 = 0;
  if (tag2) *tag2 = 0;
  if (!cr_) return D2DERR_WRONG_STATE;
  if (gdi_dc_) set_error(D2DERR_WRONG_STATE);  // the GDI device context was not released
  if (!stack_.empty()) {
    set_error(D2DERR_PUSH_POP_UNBALANCED);
    // Unwinds from the innermost push outwards. A layer did cairo_save and then cairo_push_group,
    // so its group has to be popped and painted before the restore; a clip did just the save.
    // Leftover saves would otherwise stay on a context borrowed from a window.
    while (!stack_.empty()) {
      if (stack_.back() == pushed::layer) {
        cairo_pop_group_to_source(cr_.get());
        cairo_paint_with_alpha(cr_.get(), layers_.back().opacity);
        layers_.pop_back();
      }
      cairo_restore(cr_.get());
      stack_.pop_back();
    }
  }
  // Pending drawing has to reach the surface before others read its pixels.
  cairo_surface_flush(cairo_get_target(cr_.get()));
  // The frame's context reference goes first, because end_context may release the device context
  // it came from.
  cr_.reset();
  end_context();
  // A changed device generation takes precedence over the recorded error, since the caller has to
  // rebuild the target in either case.
  if (device_generation_ != tess::gfx::device_generation()) return D2DERR_RECREATE_TARGET;
  return error_;
}

// Builds the full matrix from three steps. cairo_matrix_multiply applies its first operand first,
// so a point goes through the world transform in DIPs, then the DPI scale, then the origin in
// device pixels. With a translation of 10, twice the default DPI and an origin of 100, x = 5
// becomes 15, then 30, then 130. Scaling after the origin would move the origin as well.
void ID2D1RenderTarget::apply_matrix() {
  if (!cr_) return;
  cairo_matrix_t m;
  cairo_matrix_init(&m, transform_._11, transform_._12, transform_._21, transform_._22, transform_._31,
                    transform_._32);
  cairo_matrix_t dpi;
  cairo_matrix_init_scale(&dpi, dpi_x_ / double(tess::default_dpi), dpi_y_ / double(tess::default_dpi));
  cairo_matrix_t scaled, full;
  cairo_matrix_multiply(&scaled, &m, &dpi);
  cairo_matrix_t origin;
  cairo_matrix_init_translate(&origin, origin_.x, origin_.y);
  cairo_matrix_multiply(&full, &scaled, &origin);
  cairo_set_matrix(cr_.get(), &full);
}

// Outside a frame there is no context, and the stored mode waits for BeginDraw.
void ID2D1RenderTarget::apply_antialias() {
  if (cr_) {
    cairo_set_antialias(cr_.get(), antialias_ == D2D1_ANTIALIAS_MODE_ALIASED ? CAIRO_ANTIALIAS_NONE
                                                                             : CAIRO_ANTIALIAS_DEFAULT);
  }
}

void ID2D1RenderTarget::Clear(const D2D1_COLOR_F* color) {
  if (!drawing()) return;
  cairo_save(cr_.get());
  // SOURCE replaces the pixels, alpha included; with the usual OVER operator, clearing to a
  // transparent colour would change nothing. A pushed clip still limits the area, and a null
  // colour means transparent black.
  cairo_set_operator(cr_.get(), CAIRO_OPERATOR_SOURCE);
  if (color) {
    cairo_set_source_rgba(cr_.get(), color->r, color->g, color->b, color->a);
  } else {
    cairo_set_source_rgba(cr_.get(), 0, 0, 0, 0);
  }
  cairo_paint(cr_.get());
  cairo_restore(cr_.get());
}

void ID2D1RenderTarget::SetTransform(const D2D1_MATRIX_3X2_F& m) {
  transform_ = m;
  apply_matrix();
}

void ID2D1RenderTarget::SetAntialiasMode(D2D1_ANTIALIAS_MODE mode) {
  antialias_ = mode;
  apply_antialias();
}

// Two zeros select the default DPI. Otherwise both values must be positive or the call is ignored
// as a whole: (0, 120) changes neither axis.
void ID2D1RenderTarget::SetDpi(FLOAT dpi_x, FLOAT dpi_y) {
  if (dpi_x == 0 && dpi_y == 0) dpi_x = dpi_y = tess::default_dpi;
  if (dpi_x <= 0 || dpi_y <= 0) return;
  dpi_x_ = dpi_x;
  dpi_y_ = dpi_y;
  apply_matrix();
}

D2D1_SIZE_U ID2D1RenderTarget::GetPixelSize() const { return pixel_size(); }

D2D1_SIZE_U ID2D1RenderTarget::pixel_size() const {
  if (!surface_) return {};
  return {UINT32(cairo_image_surface_get_width(surface_.get())),
          UINT32(cairo_image_surface_get_height(surface_.get()))};
}

// The size in DIPs: 300 pixels at twice the default DPI give 150.
D2D1_SIZE_F ID2D1RenderTarget::GetSize() const {
  const auto px = GetPixelSize();
  return {px.width * float(tess::default_dpi) / dpi_x_, px.height * float(tess::default_dpi) / dpi_y_};
}

void ID2D1RenderTarget::SetTextRenderingParams(IDWriteRenderingParams* params) {
  rendering_params_ = tess::com_ptr<IUnknown>(reinterpret_cast<IUnknown*>(params));
}

// The caller gets a reference of its own to release, or null when no parameters are set.
void ID2D1RenderTarget::GetTextRenderingParams(IDWriteRenderingParams** params) const {
  if (!params) return;
  if (rendering_params_) rendering_params_->AddRef();
  *params = reinterpret_cast<IDWriteRenderingParams*>(rendering_params_.get());
}

// Narrows the current clip by `rect`. cairo can't widen a clip again, so the state is saved first
// and PopAxisAlignedClip restores it.
void ID2D1RenderTarget::PushAxisAlignedClip(const D2D1_RECT_F& rect, D2D1_ANTIALIAS_MODE mode) {
  if (!drawing()) return;
  cairo_save(cr_.get());
  stack_.push_back(pushed::clip);
  if (mode == D2D1_ANTIALIAS_MODE_ALIASED) {
    // Snapped to whole device pixels.
    double x1 = rect.left, y1 = rect.top, x2 = rect.right, y2 = rect.bottom;
    cairo_user_to_device(cr_.get(), &x1, &y1);
    cairo_user_to_device(cr_.get(), &x2, &y2);
    // The transform may mirror the rectangle, so the corners are put in order before rounding.
    // Device edges at 10.4 and 20.6 become 10 and 21.
    const double l = std::round(std::min(x1, x2)), r = std::round(std::max(x1, x2));
    const double t = std::round(std::min(y1, y2)), b = std::round(std::max(y1, y2));
    // The rounded edges are device pixels, so the rectangle must be added under the identity
    // matrix; apply_matrix puts the drawing transform back after the clip.
    cairo_identity_matrix(cr_.get());
    cairo_new_path(cr_.get());
    cairo_rectangle(cr_.get(), l, t, r - l, b - t);
    cairo_clip(cr_.get());
    apply_matrix();
  } else {
    cairo_new_path(cr_.get());
    cairo_rectangle(cr_.get(), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    // cairo_clip uses the context's antialias setting, so the clip's mode is set just for this
    // call and the target's own mode is put back after it.
    cairo_set_antialias(cr_.get(), CAIRO_ANTIALIAS_DEFAULT);
    cairo_clip(cr_.get());
    apply_antialias();
  }
}

// When the innermost push is not a clip, the error is recorded and the stack is left alone, so a
// matching PopLayer can still succeed.
void ID2D1RenderTarget::PopAxisAlignedClip() {
  if (!drawing()) return;
  if (stack_.empty() || stack_.back() != pushed::clip) {
    set_error(D2DERR_PUSH_POP_UNBALANCED);
    return;
  }
  stack_.pop_back();
  cairo_restore(cr_.get());
  // The transform and antialias mode are not part of what a clip saves.
  apply_matrix();
  apply_antialias();
}

// Redirects drawing into a cairo group until PopLayer paints it back. The bounds and the mask
// become clips on the state outside the group, so they take effect when the group is painted.
void ID2D1RenderTarget::PushLayer(const D2D1_LAYER_PARAMETERS& params, ID2D1Layer*) {
  if (!drawing()) return;
  cairo_save(cr_.get());
  stack_.push_back(pushed::layer);
  // The opacity is kept for PopLayer, as it applies to the finished group and not to the single
  // drawing calls.
  layers_.push_back({std::clamp(params.opacity, 0.f, 1.f)});
  if (!infinite(params.contentBounds)) {
    const auto& r = params.contentBounds;
    cairo_new_path(cr_.get());
    cairo_rectangle(cr_.get(), r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_clip(cr_.get());
  }
  if (params.geometricMask) {
    // cairo's path is not part of the saved state and is held in device coordinates. The inner
    // restore therefore undoes the mask transform but keeps the mask's path for the clip below.
    cairo_save(cr_.get());
    cairo_matrix_t m;
    cairo_matrix_init(&m, params.maskTransform._11, params.maskTransform._12, params.maskTransform._21,
                      params.maskTransform._22, params.maskTransform._31, params.maskTransform._32);
    // Multiplies onto the current matrix, so mask points go through the mask transform first and
    // the target's transform after it.
    cairo_transform(cr_.get(), &m);
    cairo_new_path(cr_.get());
    params.geometricMask->append_to(cr_.get());
    cairo_restore(cr_.get());
    // cairo_clip follows the context's fill rule, so the rule must be that of the mask, or its
    // holes could come out filled.
    cairo_set_fill_rule(cr_.get(), params.geometricMask->path().fill_mode == D2D1_FILL_MODE_WINDING
                                       ? CAIRO_FILL_RULE_WINDING
                                       : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_antialias(cr_.get(), params.maskAntialiasMode == D2D1_ANTIALIAS_MODE_ALIASED
                                       ? CAIRO_ANTIALIAS_NONE
                                       : CAIRO_ANTIALIAS_DEFAULT);
    cairo_clip(cr_.get());
    apply_antialias();
  }
  // Has to come last: the clips set above belong to the outer state, which popping the group
  // brings back.
  cairo_push_group(cr_.get());
}

// Composes the group as one image. At opacity 0.5, two overlapping opaque shapes drawn in the
// layer do not show through each other, because the half strength is applied once to the finished
// picture.
void ID2D1RenderTarget::PopLayer() {
  if (!drawing()) return;
  if (stack_.empty() || stack_.back() != pushed::layer) {
    set_error(D2DERR_PUSH_POP_UNBALANCED);
    return;
  }
  stack_.pop_back();
  cairo_pop_group_to_source(cr_.get());
  // Painted before cairo_restore, while the layer's bounds and mask clips are still in force.
  cairo_paint_with_alpha(cr_.get(), layers_.back().opacity);
  layers_.pop_back();
  cairo_restore(cr_.get());
  // cairo_restore brought back the matrix and antialias mode from the time of the push; values set
  // inside the layer stay valid after it.
  apply_matrix();
  apply_antialias();
}

// Fills the path the caller has built and uses it up. Without a brush the path is dropped, so that
// it can't join the next shape.
void ID2D1RenderTarget::fill_current_path(ID2D1Brush* brush, cairo_fill_rule_t rule) {
  if (!brush) {
    cairo_new_path(cr_.get());
    return;
  }
  brush->set_source(cr_.get());
  cairo_set_fill_rule(cr_.get(), rule);
  cairo_fill(cr_.get());
}

// Strokes the path the caller has built, with the pen width measured in the space that the style's
// transform type selects. The path was already turned into device coordinates when it was added,
// so changing the matrix here alters the pen and not the outline.
void ID2D1RenderTarget::stroke_current_path(ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style) {
  if (!brush) {
    cairo_new_path(cr_.get());
    return;
  }
  // cairo ties a source to the matrix in force when it is set. Setting it before the switch to the
  // identity matrix keeps gradients and bitmap brushes in the shape's coordinates.
  brush->set_source(cr_.get());
  const auto kind = style ? style->GetStrokeTransformType() : D2D1_STROKE_TRANSFORM_TYPE_NORMAL;
  cairo_save(cr_.get());
  double w = width;
  if (kind == D2D1_STROKE_TRANSFORM_TYPE_HAIRLINE) {
    // One device pixel whatever the transform and DPI.
    cairo_identity_matrix(cr_.get());
    w = 1;
  } else if (kind == D2D1_STROKE_TRANSFORM_TYPE_FIXED) {
    // Scaled by the DPI, not by the world transform.
    cairo_identity_matrix(cr_.get());
    // A width of 2 at twice the default DPI gives 4 device pixels.
    w = width * dpi_x_ / double(tess::default_dpi);
  }
  cairo_set_line_width(cr_.get(), w);
  if (style) {
    style->apply(cr_.get(), w);
  } else {
    // These are set explicitly because the context may come from a window with other settings, and
    // because cairo's own miter limit is 10.
    cairo_set_line_cap(cr_.get(), CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_.get(), CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr_.get(), 5);
  }
  cairo_stroke(cr_.get());
  cairo_restore(cr_.get());
}

void ID2D1RenderTarget::FillRectangle(const D2D1_RECT_F& rect, ID2D1Brush* brush) {
  if (!drawing()) return;
  cairo_new_path(cr_.get());
  cairo_rectangle(cr_.get(), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  fill_current_path(brush);
}

void ID2D1RenderTarget::DrawRectangle(const D2D1_RECT_F& rect, ID2D1Brush* brush, FLOAT width,
                                      ID2D1StrokeStyle* style) {
  if (!drawing()) return;
  cairo_new_path(cr_.get());
  cairo_rectangle(cr_.get(), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  stroke_current_path(brush, width, style);
}

void ID2D1RenderTarget::FillRoundedRectangle(const D2D1_ROUNDED_RECT& rect, ID2D1Brush* brush) {
  if (!drawing()) return;
  tess::gfx::path_data p;
  // The corners become cubic curves in user coordinates, which append_path then passes to cairo
  // under the current matrix.
  tess::gfx::add_rounded_rect(p, rect);
  cairo_new_path(cr_.get());
  tess::gfx::append_path(cr_.get(), p);
  fill_current_path(brush);
}

void ID2D1RenderTarget::DrawRoundedRectangle(const D2D1_ROUNDED_RECT& rect, ID2D1Brush* brush, FLOAT width,
                                             ID2D1StrokeStyle* style) {
  if (!drawing()) return;
  tess::gfx::path_data p;
  tess::gfx::add_rounded_rect(p, rect);
  cairo_new_path(cr_.get());
  tess::gfx::append_path(cr_.get(), p);
  stroke_current_path(brush, width, style);
}

void ID2D1RenderTarget::FillEllipse(const D2D1_ELLIPSE& ellipse, ID2D1Brush* brush) {
  if (!drawing()) return;
  tess::gfx::path_data p;
  tess::gfx::add_ellipse(p, ellipse);
  cairo_new_path(cr_.get());
  tess::gfx::append_path(cr_.get(), p);
  fill_current_path(brush);
}

void ID2D1RenderTarget::DrawEllipse(const D2D1_ELLIPSE& ellipse, ID2D1Brush* brush, FLOAT width,
                                    ID2D1StrokeStyle* style) {
  if (!drawing()) return;
  tess::gfx::path_data p;
  tess::gfx::add_ellipse(p, ellipse);
  cairo_new_path(cr_.get());
  tess::gfx::append_path(cr_.get(), p);
  stroke_current_path(brush, width, style);
}

void ID2D1RenderTarget::DrawLine(D2D1_POINT_2F p0, D2D1_POINT_2F p1, ID2D1Brush* brush, FLOAT width,
                                 ID2D1StrokeStyle* style) {
  if (!drawing()) return;
  cairo_new_path(cr_.get());
  cairo_move_to(cr_.get(), p0.x, p0.y);
  cairo_line_to(cr_.get(), p1.x, p1.y);
  stroke_current_path(brush, width, style);
}

void ID2D1RenderTarget::FillGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, ID2D1Brush*) {
  if (!drawing() || !geometry) return;
  cairo_new_path(cr_.get());
  // Hollow figures take no part in filling.
  tess::gfx::path_data filled;
  // A new path_data starts as ALTERNATE, so the geometry's own mode has to be carried over by
  // hand.
  filled.fill_mode = geometry->path().fill_mode;
  for (auto& f : geometry->path().figures) {
    if (f.filled) filled.figures.push_back(f);
  }
  tess::gfx::append_path(cr_.get(), filled);
  fill_current_path(
      brush, filled.fill_mode == D2D1_FILL_MODE_WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
}

// Strokes the geometry's whole path, including the hollow figures that FillGeometry leaves out.
void ID2D1RenderTarget::DrawGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, FLOAT width,
                                     ID2D1StrokeStyle* style) {
  if (!drawing() || !geometry) return;
  cairo_new_path(cr_.get());
  geometry->append_to(cr_.get());
  stroke_current_path(brush, width, style);
}

// Maps the source rectangle of the bitmap onto the destination by way of a pattern matrix, then
// paints the pattern through a clip of the destination's shape. Without a destination the bitmap
// is drawn at the origin in its own DIP size.
void ID2D1RenderTarget::DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* destination, FLOAT opacity,
                                   D2D1_BITMAP_INTERPOLATION_MODE mode, const D2D1_RECT_F* source) {
  if (!drawing() || !bitmap) return;
  const auto px = bitmap->GetPixelSize();
  const auto size = bitmap->GetSize();
  const D2D1_RECT_F dst = destination ? *destination : D2D1_RECT_F{0, 0, size.width, size.height};
  // The source rectangle is in DIPs of the bitmap.
  FLOAT bdx, bdy;
  bitmap->GetDpi(&bdx, &bdy);
  D2D1_RECT_F src = source ? *source : D2D1_RECT_F{0, 0, size.width, size.height};
  // Converts DIPs of the bitmap to its pixels: at twice the default DPI, a source edge at 25 is
  // pixel 50. The clamps below keep the edges within the bitmap.
  const double sx = bdx / double(tess::default_dpi), sy = bdy / double(tess::default_dpi);
  double l = std::clamp(src.left * sx, 0.0, double(px.width)),
         t = std::clamp(src.top * sy, 0.0, double(px.height));
  double r = std::clamp(src.right * sx, 0.0, double(px.width)),
         b = std::clamp(src.bottom * sy, 0.0, double(px.height));
  // Empty rectangles end here, which also keeps the divisions for the scale from dividing by zero.
  // A destination whose right is less than its left passes, and gives a negative scale that
  // mirrors the image.
  if (r <= l || b <= t || dst.right == dst.left || dst.bottom == dst.top) return;
  // A whole-pixel source rectangle keeps the filter from reading the pixels around it.
  double ox = l, oy = t;
  const bool whole = l == std::floor(l) && t == std::floor(t) && r == std::floor(r) && b == std::floor(b);
  tess::gdi::surface_holder part;
  if (whole) {
    part.reset(cairo_surface_create_for_rectangle(bitmap->surface(), l, t, r - l, b - t));
    // The part has its own origin at its first pixel, so the source offset is already accounted
    // for.
    ox = oy = 0;
  }
  const tess::gdi::pattern_holder owned_pattern(
      cairo_pattern_create_for_surface(whole ? part.get() : bitmap->surface()));
  cairo_pattern_t* pattern = owned_pattern.get();
  cairo_matrix_t m;  // user space -> bitmap pixels
  const double kx = (r - l) / (dst.right - dst.left), ky = (b - t) / (dst.bottom - dst.top);
  // A cairo pattern matrix runs from user space to the pattern, the reverse of placing an image.
  // For a 100-pixel part drawn from x = 20 to 70, kx is 2 and the offset is 0 - 20 * 2 = -40, so x
  // = 20 reads pixel 0 and x = 70 reads pixel 100.
  cairo_matrix_init(&m, kx, 0, 0, ky, ox - dst.left * kx, oy - dst.top * ky);
  cairo_pattern_set_matrix(pattern, &m);
  cairo_pattern_set_filter(pattern, mode == D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR
                                        ? CAIRO_FILTER_NEAREST
                                        : CAIRO_FILTER_BILINEAR);
  // Repeats the border pixels outwards, so that filtering at the edges does not blend with
  // transparency. The padded pattern has no end, which is why the clip below is needed to bound
  // the paint.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_save(cr_.get());
  cairo_new_path(cr_.get());
  cairo_rectangle(cr_.get(), dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top);
  cairo_clip(cr_.get());
  cairo_set_source(cr_.get(), pattern);
  cairo_paint_with_alpha(cr_.get(), std::clamp(opacity, 0.f, 1.f));
  cairo_restore(cr_.get());
}

// Starts without a surface; begin_context attaches the window's at the start of a frame.
ID2D1HwndRenderTarget::ID2D1HwndRenderTarget(HWND window, D2D1_SIZE_U pixel_size, FLOAT dpi_x, FLOAT dpi_y)
    : ID2D1DeviceContext(nullptr, dpi_x, dpi_y), window_(window), pixel_size_(pixel_size) {}

// A device context is still held here when the target goes away between BeginDraw and EndDraw, as
// end_context clears it.
ID2D1HwndRenderTarget::~ID2D1HwndRenderTarget() {
  if (dc_ && !painting_) ReleaseDC(window_, dc_);  // a paint DC may be gone with its paint
}

// Just records the size: there is no buffer to reallocate, because a frame draws on the window's
// device context.
HRESULT ID2D1HwndRenderTarget::Resize(const D2D1_SIZE_U& size) {
  pixel_size_ = size;
  return S_OK;
}

cairo_t* ID2D1HwndRenderTarget::begin_context() {
  // Within the window's paint, only the part being painted is drawn and shown again.
  dc_ = tess::painting_dc(window_);
  painting_ = dc_ != nullptr;
  if (!dc_) dc_ = GetDC(window_);
  // On failure a context from GetDC is given back, while a paint's context belongs to that paint
  // and is merely forgotten. The null result makes BeginDraw use its throw-away pixel.
  if (!dc_ || !dc_->cr || !IsWindow(window_)) {
    if (dc_ && !painting_) ReleaseDC(window_, dc_);
    dc_ = nullptr;
    painting_ = false;
    return nullptr;
  }
  // The window DC's context carries the clip to the window's visible part; the paint DC's
  // context gets its own state back for the paint's GDI drawing.
  if (painting_) cairo_save(dc_->cr);
  // The holder takes over one reference, so one is added for it and the device context keeps its
  // own.
  surface_.reset(cairo_surface_reference(dc_->target));
  // apply_matrix adds this offset last, which places the target's (0, 0) at the window's position
  // on the shared surface.
  origin_ = dc_->origin;
  // The extra reference is the one EndDraw drops; the device context's own remains.
  return cairo_reference(dc_->cr);
}

// Undoes begin_context after EndDraw has unwound the pushes, so this restore meets the save made
// for the paint. Neither the device context nor the surface is kept for the next frame.
void ID2D1HwndRenderTarget::end_context() {
  if (dc_ && painting_) cairo_restore(dc_->cr);
  if (dc_ && !painting_) ReleaseDC(window_, dc_);
  dc_ = nullptr;
  painting_ = false;
  surface_.reset();
}

// Draws part of an image at its natural size in DIPs. The source (10, 10, 30, 20) at offset (5, 5)
// goes to (5, 5, 25, 15); the offset places the part's corner and not that of the whole image.
void ID2D1DeviceContext::DrawImage(ID2D1Bitmap* image, const D2D1_POINT_2F* offset,
                                   const D2D1_RECT_F* image_rect, D2D1_INTERPOLATION_MODE mode,
                                   D2D1_COMPOSITE_MODE composite) {
  if (!image) return;
  const D2D1_SIZE_F size = image->GetSize();
  const D2D1_RECT_F src = image_rect ? *image_rect : D2D1_RECT_F{0, 0, size.width, size.height};
  const D2D1_POINT_2F at = offset ? *offset : D2D1_POINT_2F{};
  const D2D1_RECT_F dst{at.x, at.y, at.x + (src.right - src.left), at.y + (src.bottom - src.top)};
  // With SOURCE, transparent image pixels replace what is below them. DrawBitmap's clip confines
  // this to the destination rectangle, and the same test after the call pairs the save with its
  // restore.
  if (composite == D2D1_COMPOSITE_MODE_SOURCE_COPY && cairo()) {
    cairo_save(cairo());
    cairo_set_operator(cairo(), CAIRO_OPERATOR_SOURCE);
  }
  DrawBitmap(image, &dst, 1,
             mode == D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR
                 ? D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR
                 : D2D1_BITMAP_INTERPOLATION_MODE_LINEAR,
             &src);
  if (composite == D2D1_COMPOSITE_MODE_SOURCE_COPY && cairo()) cairo_restore(cairo());
}
