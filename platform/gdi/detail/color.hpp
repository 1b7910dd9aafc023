// COLORREF values as cairo sources.
#pragma once

#include <cairo.h>

#include "platform/gdi/dc.hpp"

namespace tess::gdi::detail {

inline void set_source(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

}  // namespace tess::gdi::detail
