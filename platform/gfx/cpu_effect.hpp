// Effects computed on the CPU: a per-pixel function fills a bitmap that is drawn like an
// effect's output. The pixels are kept for the last size until the inputs change.
#pragma once

#include <cairo.h>

#include <functional>

#include "platform/base/api.hpp"
#include "platform/gdi/c_holders.hpp"
#include "platform/gfx/d2d_render_target.hpp"

TESS_API_BEGIN

namespace tess::gfx {

class cpu_effect {
 public:
  // The colour (straight alpha, 0..1) at scene position (x, y): device pixels from the output's
  // top-left corner, at the pixel's centre (x + 0.5, y + 0.5).
  using pixel_function = std::function<D2D1_COLOR_F(float x, float y)>;

  explicit cpu_effect(pixel_function function) : function_(std::move(function)) {}
  ~cpu_effect();
  cpu_effect(const cpu_effect&) = delete;
  cpu_effect& operator=(const cpu_effect&) = delete;

  // The inputs of the function changed: the next use computes the pixels again.
  void invalidate();
  // The output of `pixel_size` device pixels as a bitmap of `target` at the target's DPI.
  HRESULT get_bitmap(ID2D1RenderTarget* target, D2D1_SIZE_U pixel_size, ID2D1Bitmap** bitmap);
  // Draws the output with its top-left corner at `offset` (DIPs), pixel for pixel.
  void draw(ID2D1RenderTarget* target, D2D1_POINT_2F offset, D2D1_SIZE_U pixel_size);
  // How many times the pixels were computed (for tests and diagnostics).
  unsigned computations() const { return computations_; }

 private:
  bool fill(D2D1_SIZE_U size);

  pixel_function function_;
  tess::gdi::surface_holder pixels_;
  D2D1_SIZE_U size_{};
  bool stale_ = true;
  unsigned computations_ = 0;
  // The device bitmap and what it was made for.
  com_ptr<ID2D1Bitmap> bitmap_;
  ID2D1RenderTarget* bitmap_target_ = nullptr;
  FLOAT bitmap_dpi_ = 0;
  unsigned bitmap_computation_ = 0;
};

}  // namespace tess::gfx

TESS_API_END
