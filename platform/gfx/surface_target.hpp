// Hooks between the drawing layer and its surroundings: the window system's backing stores,
// targets over plain surfaces, and the lost-device simulation used by tests.
#pragma once

#include <cairo.h>

#include <functional>

#include "platform/gfx/d2d_render_target.hpp"

namespace tess::gfx {

// What the window system tells the drawing layer about a window.
struct window_surface_hooks {
  // The window's backing store (ARGB32) or null; asked at every BeginDraw. The drawing layer
  // takes its own reference for the duration of the drawing.
  std::function<cairo_surface_t*(HWND)> surface;
  // The window's DPI (0: unknown).
  std::function<UINT(HWND)> dpi;
  // Called after EndDraw has flushed the drawing into the backing store.
  std::function<void(HWND)> present;
};

// Installs the window system's hooks (replacing earlier ones).
void set_window_surface_hooks(window_surface_hooks hooks);
const window_surface_hooks& get_window_surface_hooks();

// The desktop DPI reported by ID2D1Factory::GetDesktopDpi (96 by default).
void set_desktop_dpi(FLOAT dpi);
FLOAT desktop_dpi();

// A render target over any ARGB32 image surface at the given DPI (96: one DIP per pixel).
HRESULT create_surface_render_target(cairo_surface_t* surface, FLOAT dpi, ID2D1RenderTarget** out);

// Makes every render target that exists now report D2DERR_RECREATE_TARGET from its next
// EndDraw (and from every later one); targets created afterwards work normally.
void simulate_device_loss();
unsigned device_generation();

}  // namespace tess::gfx
