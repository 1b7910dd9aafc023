// Test helpers: an image surface with a render target, and pixel reads.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <ostream>

#include "platform/gfx/surface_target.hpp"

namespace tess::gfx::test {

struct pixel {
  int r = 0, g = 0, b = 0, a = 0;
  pixel() = default;
  pixel(int r_, int g_, int b_, int a_) : r(r_), g(g_), b(b_), a(a_) {}
  // Tested on premultiplied values: an untouched pixel reads (0,0,0,0), so without the alpha test
  // blank transparent areas would count as dark.
  bool dark() const { return a > 128 && r < 128 && g < 128 && b < 128; }
  friend bool operator==(const pixel&, const pixel&) = default;
  friend std::ostream& operator<<(std::ostream& o, const pixel& p) {
    return o << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
  }
};

// Premultiplied pixel of an ARGB32 surface.
inline pixel read_pixel(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  // The stride is in bytes, so the row is found on the byte pointer before the cast to 32-bit
  // pixels.
  const auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x];
  return {int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff), int(v >> 24)};
}

struct canvas {
  cairo_surface_t* surface;
  com_ptr<ID2D1RenderTarget> target;
  canvas(int w, int h, float dpi) : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {
    create_surface_render_target(surface, dpi, target.put());
  }
  ~canvas() {
    // The target goes before the surface it draws on. Left to the member destructor, it would be
    // released only after cairo_surface_destroy.
    target.reset();
    cairo_surface_destroy(surface);
  }
  pixel at(int x, int y) const { return read_pixel(surface, x, y); }
};

}  // namespace tess::gfx::test
