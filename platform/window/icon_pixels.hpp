// The pixels of an icon, for a display that shows window icons. Icons are made by the drawing
// layer above the window system, which tells it how to read them when it makes its first icon.
#pragma once

#include <cairo.h>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

namespace tess::winsys {

// Returns the icon's premultiplied ARGB32 image (no reference added), or null.
using icon_pixels_reader = cairo_surface_t* (*)(HICON icon) noexcept;
void set_icon_pixels_reader(icon_pixels_reader reader) noexcept;
// Null when no reader is set or the icon is not a live one.
cairo_surface_t* icon_pixels(HICON icon) noexcept;

}  // namespace tess::winsys

TESS_API_END
