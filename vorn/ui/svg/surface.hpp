// The pixels of a rendered icon: premultiplied 32-bit BGRA, stride width × 4, rows top to bottom.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace svg {

class surface_t {
 public:
  struct deleter {
    void operator()(cairo_surface_t* s) const noexcept;
  };

  surface_t() = default;
  explicit surface_t(cairo_surface_t* owned);

  explicit operator bool() const noexcept { return surface_ != nullptr; }
  cairo_surface_t* get() const noexcept { return surface_.get(); }
  int width() const noexcept;
  int height() const noexcept;
  int stride() const noexcept;
  const std::uint8_t* data() const noexcept;
  // The premultiplied pixel at (x, y) as 0xAARRGGBB.
  std::uint32_t pixel(int x, int y) const noexcept;
  // Writes the surface as a PNG file; false on failure or when there is no surface.
  bool write_png(const std::string& path) const;

 private:
  std::shared_ptr<cairo_surface_t> surface_;
};

}  // namespace svg
