// Small helpers for ARGB32 image surfaces shared by the drawing and imaging code.
#pragma once

#include <cairo.h>

namespace tess::gfx::detail {

// A new ARGB32 surface of the given size (0 allowed), or null when it cannot be made.
cairo_surface_t* new_argb_surface(int width, int height);
// A new ARGB32 surface with a copy of `source`'s pixels (any image format), or null.
cairo_surface_t* copy_to_argb(cairo_surface_t* source);

}  // namespace tess::gfx::detail
