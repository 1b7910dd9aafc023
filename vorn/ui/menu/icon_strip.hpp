// Vector icons rendered in one strip bitmap per menu or toolbar: the program's renderer (its
// vector icon site) draws the given icon hashes at a pixel size into cells of a strip.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/com_ptr.hpp"
#include "platform/gfx/d2d_render_target.hpp"

namespace vorn::ui {

// The bitmap is made at 96 DPI, so that cells are addressed in pixels.
struct icon_strip {
  tess::com_ptr<ID2D1Bitmap> bitmap;
  int pitch = 0;    // cell pitch in pixels
  int columns = 0;  // cells per row; 0 means no icons

  bool usable() const { return bitmap && columns > 0 && pitch > 0; }
  // The source rectangle of cell `index`, pixels.
  D2D1_RECT_F cell(int index, int icon_px) const {
    const float x = float(pitch * (index % columns)), y = float(pitch * (index / columns));
    return {x, y, x + float(icon_px), y + float(icon_px)};
  }
};

// Colour options of a strip: 0 normal, 1 disabled on light, 3 disabled on dark.
class icon_strip_renderer {
 public:
  virtual ~icon_strip_renderer() = default;
  virtual icon_strip render_strip(ID2D1RenderTarget* target, const std::vector<std::uint32_t>& hashes,
                                  int icon_px, int color_option) = 0;
};

// The program's renderer, or null (vector icons are then not drawn).
void set_icon_strip_renderer(icon_strip_renderer* renderer) noexcept;
icon_strip_renderer* get_icon_strip_renderer() noexcept;

}  // namespace vorn::ui
