// The pixels of character cells, each glyph drawn on its background in the look it was drawn in,
// kept for drawing it again: a terminal draws the same characters in the same colours over and
// over, and copying a cell's pixels costs a fraction of compositing its glyph. Device output
// comes in many colours and attributes, so the looks are kept up to a number of bytes for all
// characters together, the least recently used let go of first.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>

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

class TESS_API cell_images {
 public:
  // What a kept look costs beyond its pixels: its surface and its places in the order and index.
  static constexpr std::size_t bookkeeping = 512;

  explicit cell_images(std::size_t most_bytes) : most_(most_bytes) {}

  // The cell in `look`, with `glyph` of `font` drawn on it (none: the background alone), from
  // the second time it is asked for on; no data the first time, when the glyph's ink reaches past
  // the cell's sides, where it is drawn over the cells beside it, or when it cannot be kept
  // without letting go of a cell asked for by the same `run` (the pixels those have stay until
  // another run asks).
  cell_pixels get(const cell_look& look, cairo_scaled_font_t* font, std::optional<unsigned long> glyph,
                  unsigned run);
  // The bytes kept, pixels and bookkeeping; never more than the bound.
  std::size_t bytes() const { return bytes_; }
  std::size_t looks() const { return order_.size(); }
  // The cells drawn so far.
  std::size_t drawn() const { return drawn_; }
  void clear();

 private:
  struct key {
    cell_look look;
    cairo_scaled_font_t* font = nullptr;  // held by the entry: the address names no other font
    unsigned long glyph = 0;
    bool inked = false;

    friend bool operator==(const key&, const key&) = default;
  };
  struct key_hash {
    std::size_t operator()(const key& k) const noexcept;
  };
  struct entry {
    key named;
    scaled_font_holder font;
    surface_holder surface;  // null: the glyph spills
    cell_pixels pixels;
    std::size_t bytes = 0;
    unsigned run = 0;   // the last to ask for it
    bool drawn = true;  // false: asked for once, not drawn yet
  };
  using order = std::list<entry>;

  // Lets go of the least recently used until `wanted` more bytes fit; false when a look the
  // run asked for would have to go.
  bool make_room(std::size_t wanted, unsigned run);
  void check() const;

  std::size_t most_, bytes_ = 0, drawn_ = 0;
  order order_;  // the most recently used first
  std::unordered_map<key, order::iterator, key_hash> index_;
};

}  // namespace tess::gdi::detail
