#include "vorn/ui/svg/surface.hpp"

#include <cairo.h>

#include <cstring>

namespace svg {

void surface_t::deleter::operator()(cairo_surface_t* s) const noexcept { cairo_surface_destroy(s); }

surface_t::surface_t(cairo_surface_t* owned) : surface_(owned, deleter{}) {}

int surface_t::width() const noexcept { return surface_ ? cairo_image_surface_get_width(surface_.get()) : 0; }
int surface_t::height() const noexcept {
  return surface_ ? cairo_image_surface_get_height(surface_.get()) : 0;
}
int surface_t::stride() const noexcept {
  return surface_ ? cairo_image_surface_get_stride(surface_.get()) : 0;
}

const std::uint8_t* surface_t::data() const noexcept {
  if (!surface_) return nullptr;
  cairo_surface_flush(surface_.get());
  return cairo_image_surface_get_data(surface_.get());
}

std::uint32_t surface_t::pixel(int x, int y) const noexcept {
  if (!surface_ || x < 0 || y < 0 || x >= width() || y >= height()) return 0;
  std::uint32_t v;
  std::memcpy(&v, data() + std::size_t(y) * std::size_t(stride()) + std::size_t(x) * 4, 4);
  return v;
}

bool surface_t::write_png(const std::string& path) const {
  return surface_ && cairo_surface_write_to_png(surface_.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace svg
