// Render targets over plain image surfaces, and the lost-device simulation used by tests.
// (Window targets come from ID2D1Factory::CreateHwndRenderTarget.)
#pragma once

#include <cairo.h>

#include "platform/base/api.hpp"
#include "platform/gfx/d2d_render_target.hpp"

TESS_API_BEGIN

namespace tess::gfx {

// A render target over any ARGB32 image surface at the given DPI (96: one DIP per pixel).
HRESULT create_surface_render_target(cairo_surface_t* surface, FLOAT dpi, ID2D1RenderTarget** out);

// Makes every render target that exists now report D2DERR_RECREATE_TARGET from its next
// EndDraw (and from every later one); targets created afterwards work normally.
void simulate_device_loss();
unsigned device_generation();

}  // namespace tess::gfx

TESS_API_END
