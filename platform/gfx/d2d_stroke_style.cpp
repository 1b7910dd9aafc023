/*
 * Turns stroke properties into cairo pen settings. The constructor resolves the dash style once
 * into lengths counted in stroke widths, and apply() later scales them by the actual width and
 * sets them on a context together with cap, join and miter limit. Applying draws nothing, so it
 * has to come before the stroke call on the same context.
 */
#include "platform/gfx/d2d_stroke_style.hpp"

#include <algorithm>

namespace {
std::vector<FLOAT> dash_pattern(D2D1_DASH_STYLE style, const FLOAT* dashes, UINT32 count) {
  switch (style) {
    case D2D1_DASH_STYLE_DASH:
      return {2, 2};
    case D2D1_DASH_STYLE_DOT:
      // A dot is a dash of length zero, so its ink comes wholly from the cap: a round cap at width
      // 4 gives a disc 4 across.
      return {0, 2};
    case D2D1_DASH_STYLE_DASH_DOT:
      return {2, 2, 0, 2};
    case D2D1_DASH_STYLE_DASH_DOT_DOT:
      return {2, 2, 0, 2, 0, 2};
    case D2D1_DASH_STYLE_CUSTOM:
      if (dashes && count) return {dashes, dashes + count};
      return {};
    default:
      return {};
  }
}

cairo_line_cap_t cap_of(D2D1_CAP_STYLE c) {
  switch (c) {
    case D2D1_CAP_STYLE_SQUARE:
      return CAIRO_LINE_CAP_SQUARE;
    case D2D1_CAP_STYLE_ROUND:
    case D2D1_CAP_STYLE_TRIANGLE:
      return CAIRO_LINE_CAP_ROUND;
    default:
      return CAIRO_LINE_CAP_BUTT;
  }
}
}  // namespace

ID2D1StrokeStyle::ID2D1StrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES1& p, const FLOAT* dashes,
                                   UINT32 dash_count)
    : props_(p), dashes_(dash_pattern(p.dashStyle, dashes, dash_count)) {}

void ID2D1StrokeStyle::apply(cairo_t* cr, double width) const {
  // Cairo has one cap for every end; dashed lines use the dash cap.
  cairo_set_line_cap(cr, cap_of(dashes_.empty() ? props_.startCap : props_.dashCap));
  switch (props_.lineJoin) {
    case D2D1_LINE_JOIN_BEVEL:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
      break;
    case D2D1_LINE_JOIN_ROUND:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      break;
    default:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
      break;
  }
  // The limit counts half widths here and whole widths in cairo.
  cairo_set_miter_limit(cr, std::max(1.0, props_.miterLimit / 2.0));
  // Cairo puts the context in an error state when every dash is zero, so such a pattern is drawn
  // solid.
  const bool any_length = std::any_of(dashes_.begin(), dashes_.end(), [](FLOAT d) { return d > 0; });
  if (dashes_.empty() || !any_length) {
    cairo_set_dash(cr, nullptr, 0, 0);
    return;
  }
  std::vector<double> d;
  // Negative lengths are also an error in cairo, hence the clamp. At width 3, {2, 2, 0, 2} becomes
  // {6, 6, 0, 6}.
  for (FLOAT v : dashes_) d.push_back(std::max(0.0, double(v) * width));
  cairo_set_dash(cr, d.data(), int(d.size()), props_.dashOffset * width);
}
