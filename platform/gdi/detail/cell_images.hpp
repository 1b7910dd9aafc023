// The pixels of one character cell, its glyph drawn on its background, kept for each look it was
// drawn in: a terminal draws the same characters in the same colours over and over, and copying a
// cell's pixels costs a fraction of compositing its glyph.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gdi/c_holders.hpp"
#include "platform/gdi/dc.hpp"

namespace tess::gdi::detail {

struct cell_look {
  COLORREF text = 0, background = 0;
  int width = 0, height = 0;  // pixels
  cairo_format_t format = CAIRO_FORMAT_RGB24;
  double glyph_x = 0, glyph_y = 0;  // the glyph's origin from the cell's top-left corner

  friend bool operator==(const cell_look&, const cell_look&) = default;
};

// A cell's kept pixels: rows of 32-bit pixels `stride` pixels apart.
struct cell_pixels {
  const std::uint32_t* data = nullptr;
  int stride = 0, width = 0, height = 0;
};

class cell_images {
 public:
  // The cell in `look`, with `glyph` of `font` drawn on it (none: the background alone); no data
  // when the glyph's ink reaches past the cell's sides, where it is drawn over the cells beside
  // it, or when every look kept was asked for by the same `run` (the pixels it has stay). `held`
  // counts the bytes of pixels kept, these among them.
  cell_pixels get(const cell_look& look, cairo_scaled_font_t* font, std::optional<unsigned long> glyph,
                  unsigned run, std::size_t& held);
  std::size_t bytes() const;
  void clear() { entries_.clear(); }

 private:
  struct entry {
    cell_look look;
    surface_holder surface;  // null: the glyph spills
    cell_pixels pixels;
    unsigned run = 0;  // the last to ask for it
  };
  static constexpr std::size_t most = 4;  // looks kept, the most recently used first
  std::vector<entry> entries_;
};

}  // namespace tess::gdi::detail
