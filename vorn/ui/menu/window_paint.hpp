// Small paint steps the drawn menu, toolbar and rebar windows share: following a size change with
// the render target, and filling the background on WM_ERASEBKGND.
#pragma once

#include "platform/gdi/dc.hpp"
#include "platform/gfx/d2d_types.hpp"
#include "vorn/ui/host/d2dsupport.hpp"

namespace vorn::ui {

// Resizes the window's render target to the client size; drops the device resources and
// answers false when that fails. Without a target there is nothing to do (true).
bool resize_render_target(d2d::d2dsupport_base& support, HWND window);

// Fills the client rectangle with the colour (channels x 255, truncated) through the DC.
void fill_client(HDC dc, HWND window, const D2D1_COLOR_F& color);

}  // namespace vorn::ui
