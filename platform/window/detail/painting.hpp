// Backing stores and clipping for window painting; they work on the locked window table.
#pragma once

#include "platform/window/detail/state.hpp"

namespace tess::winsys::detail {

// The top-level window's backing surface at its window size. Pixels not painted yet (a new
// surface, the part a window gains by growing) are its unpainted colour, or transparent for a
// layered window.
cairo_surface_t* backing_of(window_record& top);
// The colour of a top-level window where it has not painted yet: its class's background brush,
// otherwise the dialog face or window colour; a light one is dark for a window with a dark frame.
COLORREF unpainted_colour(const window_record& top);
// Whether the window asked for a dark frame.
bool has_dark_frame(const window_record& w);
// The part of the window's client area that its own drawing may touch, in coordinates of the
// top-level window (window rectangle origin).
region_ptr visible_client_region(const window_table& t, const window_record& w);
// The client origin relative to the top-level window's origin.
POINT offset_in_top(const window_table& t, const window_record& w);
// Creates a DC over the top-level backing store for the window, clipped to the visible
// client area and, when given, to `clip` (client coordinates).
HDC make_window_dc(const window_table& t, window_record& w, const cairo_region_t* clip);

}  // namespace tess::winsys::detail
