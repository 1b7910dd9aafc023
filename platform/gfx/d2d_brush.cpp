#include "platform/gfx/d2d_brush.hpp"

#include <algorithm>

#include "platform/gdi/c_holders.hpp"

void ID2D1Brush::apply_transform(cairo_pattern_t* pattern) const {
  cairo_matrix_t m;
  cairo_matrix_init(&m, transform_._11, transform_._12, transform_._21, transform_._22, transform_._31,
                    transform_._32);
  if (cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS) cairo_pattern_set_matrix(pattern, &m);
}

void ID2D1SolidColorBrush::set_source(cairo_t* cr) const {
  cairo_set_source_rgba(cr, color_.r, color_.g, color_.b, std::clamp(color_.a * opacity_, 0.f, 1.f));
}

void ID2D1GradientStopCollection::GetGradientStops(D2D1_GRADIENT_STOP* out, UINT32 count) const {
  std::copy_n(stops_.begin(), std::min<size_t>(count, stops_.size()), out);
}

void ID2D1GradientStopCollection::fill_pattern(cairo_pattern_t* pattern, FLOAT opacity) const {
  auto sorted = stops_;
  std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.position < b.position; });
  for (auto& s : sorted) {
    cairo_pattern_add_color_stop_rgba(pattern, s.position, s.color.r, s.color.g, s.color.b,
                                      std::clamp(s.color.a * opacity, 0.f, 1.f));
  }
  cairo_pattern_set_extend(pattern, extend_ == D2D1_EXTEND_MODE_WRAP     ? CAIRO_EXTEND_REPEAT
                                    : extend_ == D2D1_EXTEND_MODE_MIRROR ? CAIRO_EXTEND_REFLECT
                                                                         : CAIRO_EXTEND_PAD);
}

void ID2D1LinearGradientBrush::set_source(cairo_t* cr) const {
  const tess::gdi::pattern_holder p(cairo_pattern_create_linear(props_.startPoint.x, props_.startPoint.y,
                                                                props_.endPoint.x, props_.endPoint.y));
  if (stops_) stops_->fill_pattern(p.get(), opacity_);
  apply_transform(p.get());
  cairo_set_source(cr, p.get());
}

void ID2D1RadialGradientBrush::set_source(cairo_t* cr) const {
  // Built on a unit circle and stretched to the two radii.
  const double rx = std::max(props_.radiusX, 1e-6f), ry = std::max(props_.radiusY, 1e-6f);
  const double fx = props_.gradientOriginOffset.x / rx, fy = props_.gradientOriginOffset.y / ry;
  const tess::gdi::pattern_holder p(cairo_pattern_create_radial(fx, fy, 0, 0, 0, 1));
  if (stops_) stops_->fill_pattern(p.get(), opacity_);
  cairo_matrix_t unit;  // brush space -> unit space
  cairo_matrix_init(&unit, rx, 0, 0, ry, props_.center.x, props_.center.y);
  cairo_matrix_t brush;
  cairo_matrix_init(&brush, transform_._11, transform_._12, transform_._21, transform_._22, transform_._31,
                    transform_._32);
  cairo_matrix_t user_from_unit;
  cairo_matrix_multiply(&user_from_unit, &unit, &brush);
  if (cairo_matrix_invert(&user_from_unit) == CAIRO_STATUS_SUCCESS)
    cairo_pattern_set_matrix(p.get(), &user_from_unit);
  cairo_set_source(cr, p.get());
}
