// Brushes of the 2D drawing interfaces: solid colour, linear and radial gradients.
#pragma once

#include <cairo.h>

#include <vector>

#include "platform/base/api.hpp"
#include "platform/gfx/com_query.hpp"
#include "platform/gfx/d2d_types.hpp"

TESS_API_BEGIN

class ID2D1Resource : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{2CD90691-12E2-11DC-9FED-001143A055F9}");
};

class ID2D1Brush : public ID2D1Resource {
 public:
  using base_type = ID2D1Resource;
  static constexpr IID iid = make_guid("{2CD906A8-12E2-11DC-9FED-001143A055F9}");

  void SetOpacity(FLOAT opacity) { opacity_ = opacity; }
  FLOAT GetOpacity() const { return opacity_; }
  void SetTransform(const D2D1_MATRIX_3X2_F& m) { transform_ = m; }
  void GetTransform(D2D1_MATRIX_3X2_F* m) const { *m = transform_; }

  // Makes this brush the source of `cr`, in the user space in effect.
  virtual void set_source(cairo_t* cr) const = 0;

 protected:
  explicit ID2D1Brush(const D2D1_BRUSH_PROPERTIES* p) {
    if (p) {
      opacity_ = p->opacity;
      transform_ = p->transform;
    }
  }
  // Applies the brush transform to a pattern made in brush space.
  void apply_transform(cairo_pattern_t* pattern) const;

  FLOAT opacity_ = 1;
  D2D1_MATRIX_3X2_F transform_;
};

class ID2D1SolidColorBrush : public ID2D1Brush {
 public:
  using base_type = ID2D1Brush;
  static constexpr IID iid = make_guid("{2CD906A9-12E2-11DC-9FED-001143A055F9}");

  ID2D1SolidColorBrush(const D2D1_COLOR_F& c, const D2D1_BRUSH_PROPERTIES* p) : ID2D1Brush(p), color_(c) {}
  void SetColor(const D2D1_COLOR_F& c) { color_ = c; }
  D2D1_COLOR_F GetColor() const { return color_; }
  void set_source(cairo_t* cr) const override;

 private:
  D2D1_COLOR_F color_;
};

class ID2D1GradientStopCollection : public ID2D1Resource {
 public:
  using base_type = ID2D1Resource;
  static constexpr IID iid = make_guid("{2CD906A7-12E2-11DC-9FED-001143A055F9}");

  ID2D1GradientStopCollection(const D2D1_GRADIENT_STOP* stops, UINT32 count, D2D1_GAMMA gamma,
                              D2D1_EXTEND_MODE extend)
      : stops_(stops, stops + count), gamma_(gamma), extend_(extend) {}
  UINT32 GetGradientStopCount() const { return UINT32(stops_.size()); }
  void GetGradientStops(D2D1_GRADIENT_STOP* out, UINT32 count) const;
  D2D1_GAMMA GetColorInterpolationGamma() const { return gamma_; }
  D2D1_EXTEND_MODE GetExtendMode() const { return extend_; }
  // Adds the stops to a cairo gradient, alpha scaled by `opacity`.
  void fill_pattern(cairo_pattern_t* pattern, FLOAT opacity) const;

 private:
  std::vector<D2D1_GRADIENT_STOP> stops_;
  D2D1_GAMMA gamma_;
  D2D1_EXTEND_MODE extend_;
};

class ID2D1LinearGradientBrush : public ID2D1Brush {
 public:
  using base_type = ID2D1Brush;
  static constexpr IID iid = make_guid("{2CD906AB-12E2-11DC-9FED-001143A055F9}");

  ID2D1LinearGradientBrush(const D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES& g, const D2D1_BRUSH_PROPERTIES* p,
                           ID2D1GradientStopCollection* stops)
      : ID2D1Brush(p), props_(g), stops_(stops) {}
  void SetStartPoint(D2D1_POINT_2F p) { props_.startPoint = p; }
  void SetEndPoint(D2D1_POINT_2F p) { props_.endPoint = p; }
  D2D1_POINT_2F GetStartPoint() const { return props_.startPoint; }
  D2D1_POINT_2F GetEndPoint() const { return props_.endPoint; }
  void set_source(cairo_t* cr) const override;

 private:
  D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES props_;
  tess::com_ptr<ID2D1GradientStopCollection> stops_;
};

class ID2D1RadialGradientBrush : public ID2D1Brush {
 public:
  using base_type = ID2D1Brush;
  static constexpr IID iid = make_guid("{2CD906AC-12E2-11DC-9FED-001143A055F9}");

  ID2D1RadialGradientBrush(const D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES& g, const D2D1_BRUSH_PROPERTIES* p,
                           ID2D1GradientStopCollection* stops)
      : ID2D1Brush(p), props_(g), stops_(stops) {}
  void SetCenter(D2D1_POINT_2F c) { props_.center = c; }
  void SetGradientOriginOffset(D2D1_POINT_2F o) { props_.gradientOriginOffset = o; }
  void SetRadiusX(FLOAT r) { props_.radiusX = r; }
  void SetRadiusY(FLOAT r) { props_.radiusY = r; }
  void set_source(cairo_t* cr) const override;

 private:
  D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES props_;
  tess::com_ptr<ID2D1GradientStopCollection> stops_;
};

TESS_API_END
