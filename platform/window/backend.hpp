// The seam between the window system and a display. The headless backend (the default) needs
// nothing from it; a desktop backend is told about top-level windows and their pixels, and
// feeds input and monitor changes through the functions of headless.hpp (mouse_move,
// key_down, set_monitors...), which do not depend on the backend.
#pragma once

#include <cairo.h>

#include "platform/base/types.hpp"

namespace tess::winsys {

class display_backend {
 public:
  virtual ~display_backend() = default;
  // A top-level window was created, moved, resized, shown or hidden (screen rectangle).
  virtual void window_changed(HWND hwnd, const RECT& rect, bool visible) = 0;
  virtual void window_destroyed(HWND hwnd) = 0;
  // Painting changed `dirty` (window coordinates) of the window's pixels.
  virtual void window_painted(HWND hwnd, cairo_surface_t* pixels, const RECT& dirty) = 0;
};

// Installs a backend (null: headless only). Not owned; calls come on the windows' threads,
// without the window system's lock held.
void set_display_backend(display_backend* backend) noexcept;

}  // namespace tess::winsys
