// A context's clip as whole pixels, for drawing that writes an image's pixels itself.
#pragma once

#include <cairo.h>

#include <cmath>

namespace tess::gdi::detail {

inline bool whole_number(double v) { return v == std::trunc(v) && std::abs(v) < 0x10000; }

// The clip of `cr` as rectangles of whole units (user space), for the caller to destroy; null
// when it is not that (a path, fractions, or no clip at all).
inline cairo_rectangle_list_t* whole_pixel_clip(cairo_t* cr) {
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  bool usable = clip->status == CAIRO_STATUS_SUCCESS;
  for (int i = 0; usable && i < clip->num_rectangles; ++i) {
    const cairo_rectangle_t& r = clip->rectangles[i];
    usable = whole_number(r.x) && whole_number(r.y) && whole_number(r.width) && whole_number(r.height);
  }
  if (usable) return clip;
  cairo_rectangle_list_destroy(clip);
  return nullptr;
}

}  // namespace tess::gdi::detail
