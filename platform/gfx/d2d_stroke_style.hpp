// Stroke styles: caps, joins, miter limit, dashes and how the width follows the transform.
#pragma once

#include <cairo.h>

#include <vector>

#include "platform/base/api.hpp"
#include "platform/gfx/d2d_brush.hpp"

TESS_API_BEGIN

class ID2D1StrokeStyle : public ID2D1Resource {
 public:
  using base_type = ID2D1Resource;
  static constexpr IID iid = make_guid("{2CD9069D-12E2-11DC-9FED-001143A055F9}");

  ID2D1StrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES1& p, const FLOAT* dashes, UINT32 dash_count);

  D2D1_CAP_STYLE GetStartCap() const { return props_.startCap; }
  D2D1_CAP_STYLE GetEndCap() const { return props_.endCap; }
  D2D1_CAP_STYLE GetDashCap() const { return props_.dashCap; }
  FLOAT GetMiterLimit() const { return props_.miterLimit; }
  D2D1_LINE_JOIN GetLineJoin() const { return props_.lineJoin; }
  FLOAT GetDashOffset() const { return props_.dashOffset; }
  D2D1_DASH_STYLE GetDashStyle() const { return props_.dashStyle; }
  UINT32 GetDashesCount() const { return UINT32(dashes_.size()); }
  D2D1_STROKE_TRANSFORM_TYPE GetStrokeTransformType() const { return props_.transformType; }

  // Sets caps, join, miter limit and dashes on `cr` for a line `width` units wide (dash lengths
  // are multiples of the width).
  void apply(cairo_t* cr, double width) const;

 private:
  D2D1_STROKE_STYLE_PROPERTIES1 props_;
  std::vector<FLOAT> dashes_;  // in stroke widths
};

// The stroke style with a transform type; created by ID2D1Factory1.
class ID2D1StrokeStyle1 : public ID2D1StrokeStyle {
 public:
  using base_type = ID2D1StrokeStyle;
  static constexpr IID iid = make_guid("{10A72A66-E91C-43F4-993F-DDF4B82B0B4A}");
  using ID2D1StrokeStyle::ID2D1StrokeStyle;
};

TESS_API_END
