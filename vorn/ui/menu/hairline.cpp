/*
 * Describes a solid stroke to Direct2D and returns the style object it makes.
 */
#include "vorn/ui/menu/hairline.hpp"

#include "platform/gfx/com_query.hpp"

namespace vorn::ui {

tess::com_ptr<ID2D1StrokeStyle1> create_hairline_style(ID2D1Factory* factory) {
  tess::com_ptr<ID2D1StrokeStyle1> style;
  if (!factory) return style;
  D2D1_STROKE_STYLE_PROPERTIES1 props{};
  props.startCap = props.endCap = props.dashCap = D2D1_CAP_STYLE_FLAT;
  props.lineJoin = D2D1_LINE_JOIN_MITER;
  props.miterLimit = 10;
  props.dashStyle = D2D1_DASH_STYLE_SOLID;
  // The hairline type ignores both the transform and the width passed when drawing, which keeps
  // lines one pixel wide.
  props.transformType = D2D1_STROKE_TRANSFORM_TYPE_HAIRLINE;
  factory->CreateStrokeStyle(props, nullptr, 0, style.put());
  return style;
}

}  // namespace vorn::ui
