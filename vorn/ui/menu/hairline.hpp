// The stroke style of lines that stay one device pixel wide at any scale (separators, borders).
#pragma once

#include "platform/base/com_ptr.hpp"
#include "platform/gfx/d2d_factory.hpp"

namespace vorn::ui {

// Flat caps, miter join (limit 10), solid; null when the factory cannot make it.
tess::com_ptr<ID2D1StrokeStyle1> create_hairline_style(ID2D1Factory* factory);

}  // namespace vorn::ui
