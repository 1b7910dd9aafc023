// The colours of the docking visuals: the "frame" group of a colour scheme, with built-in
// light and dark tables and the set the program hands out.
#pragma once

#include "platform/gfx/d2d_types.hpp"

namespace vorn::docframe::impl {

// The docking guides' colours (frame.nav.*), each about 60 % opaque.
struct nav_colors {
  D2D1_COLOR_F shadow;  // the guides' background
  D2D1_COLOR_F background;
  D2D1_COLOR_F highlight;  // the part where a frame would go
  D2D1_COLOR_F header;
  D2D1_COLOR_F frame;
};

struct frame_colors {
  D2D1_COLOR_F background;                 // frame.background
  D2D1_COLOR_F client_background;          // frame.client_background
  D2D1_COLOR_F document_frame_background;  // frame.document_frame_background
  D2D1_COLOR_F border;                     // frame.border
  D2D1_COLOR_F header_inactive_fill;
  D2D1_COLOR_F header_inactive_stroke;
  D2D1_COLOR_F header_active_fill;
  D2D1_COLOR_F header_active_stroke;
  D2D1_COLOR_F hover_fill;
  D2D1_COLOR_F hover_text;
  D2D1_COLOR_F title_text;
  nav_colors nav;
};

const frame_colors& light_frame_colors() noexcept;
const frame_colors& dark_frame_colors() noexcept;

// The set docking hosts paint with from their creation or next settings change on (the program's
// colour table); null restores the built-in light set.
void set_frame_colors(const frame_colors* colors) noexcept;
const frame_colors& current_frame_colors() noexcept;

}  // namespace vorn::docframe::impl
