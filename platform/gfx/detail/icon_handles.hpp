// Making icon handles from images, shared by the icon functions and image copies.
#pragma once

#include <cairo.h>

#include "platform/base/types.hpp"

namespace tess::gfx::detail {

// A new icon (or cursor) handle that takes `image` (ARGB32, premultiplied) over; null, with the
// image destroyed, when it is null or empty.
HICON adopt_icon(cairo_surface_t* image, bool is_icon, POINT hotspot);

}  // namespace tess::gfx::detail
