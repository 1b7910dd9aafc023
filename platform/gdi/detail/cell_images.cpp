#include "platform/gdi/detail/cell_images.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "platform/gdi/detail/color.hpp"

namespace tess::gdi::detail {
namespace {

std::size_t bytes_of(cairo_surface_t* pixels) {
  return pixels ? std::size_t(cairo_image_surface_get_stride(pixels)) *
                      std::size_t(cairo_image_surface_get_height(pixels))
                : 0;
}

const std::uint32_t* row_of(cairo_surface_t* s, int y) {
  return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                std::ptrdiff_t(y) * cairo_image_surface_get_stride(s));
}

// The cell drawn as text draws it: the background filled, then the glyph over it. Drawn with a
// cell's width free on either side, so that ink past the cell shows; null then.
surface_holder draw_cell(const cell_look& look, cairo_scaled_font_t* font,
                         std::optional<unsigned long> glyph) {
  const int margin = look.width;
  if (glyph) {
    const cairo_glyph_t alone{*glyph, 0, 0};
    cairo_text_extents_t ink;
    cairo_scaled_font_glyph_extents(font, &alone, 1, &ink);
    const double left = look.glyph_x + ink.x_bearing, right = left + ink.width;
    if (ink.width > 0 && (left < 1 - margin || right > look.width + margin - 1)) return nullptr;
  }
  surface_holder scratch(cairo_image_surface_create(look.format, look.width + 2 * margin, look.height));
  cairo_holder cr(cairo_create(scratch.get()));
  set_source(cr.get(), look.background);
  cairo_paint(cr.get());
  cairo_surface_flush(scratch.get());
  const std::uint32_t background = row_of(scratch.get(), 0)[0];
  if (glyph) {
    set_source(cr.get(), look.text);
    cairo_set_scaled_font(cr.get(), font);
    const cairo_glyph_t placed{*glyph, margin + look.glyph_x, look.glyph_y};
    cairo_show_glyphs(cr.get(), &placed, 1);
  }
  cr.reset();
  cairo_surface_flush(scratch.get());
  if (cairo_surface_status(scratch.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  for (int y = 0; y < look.height; ++y) {
    const std::uint32_t* row = row_of(scratch.get(), y);
    const auto plain = [&](int from, int to) {
      return std::all_of(row + from, row + to, [&](std::uint32_t p) { return p == background; });
    };
    if (!plain(0, margin) || !plain(margin + look.width, look.width + 2 * margin)) return nullptr;
  }
  surface_holder pixels(cairo_image_surface_create(look.format, look.width, look.height));
  if (cairo_surface_status(pixels.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(pixels.get());
  for (int y = 0; y < look.height; ++y)
    std::memcpy(const_cast<std::uint32_t*>(row_of(pixels.get(), y)), row_of(scratch.get(), y) + margin,
                std::size_t(look.width) * 4);
  cairo_surface_mark_dirty(pixels.get());
  return pixels;
}

// The bytes of a cell's pixels as cairo lays them out.
std::size_t pixel_bytes(const cell_look& look) {
  const int stride = cairo_format_stride_for_width(look.format, look.width);
  return stride > 0 && look.height > 0 ? std::size_t(stride) * std::size_t(look.height) : 0;
}

std::uint64_t bits_of(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

std::size_t cell_images::key_hash::operator()(const key& k) const noexcept {
  std::uint64_t h = 0;
  const auto mix = [&h](std::uint64_t value) {
    h ^= value + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xFF51AFD7ED558CCDull;
  };
  mix(std::uint64_t(k.look.text) << 32 | k.look.background);
  mix(std::uint64_t(std::uint32_t(k.look.width)) << 32 | std::uint32_t(k.look.height));
  mix(bits_of(k.look.glyph_x) ^ (bits_of(k.look.glyph_y) << 1) ^ std::uint64_t(k.look.format));
  mix(reinterpret_cast<std::uintptr_t>(k.font) ^ (std::uint64_t(k.glyph) << 1) ^ std::uint64_t(k.inked));
  return std::size_t(h ^ (h >> 29));
}

cell_pixels cell_images::get(const cell_look& look, cairo_scaled_font_t* font,
                             std::optional<unsigned long> glyph, unsigned run) {
  const key named{look, glyph ? font : nullptr, glyph.value_or(0), glyph.has_value()};
  const auto found = index_.find(named);
  if (found == index_.end()) {
    // Asked for the first time: only noted. Device text shows many looks once (a word in one of
    // 256 colours), which cost less to draw as text than to draw and keep.
    if (!make_room(bookkeeping, run)) return {};
    entry seen{named, nullptr, nullptr, {}, bookkeeping, run, false};
    if (named.font) seen.font.reset(cairo_scaled_font_reference(named.font));
    order_.push_front(std::move(seen));
    index_.emplace(named, order_.begin());
    bytes_ += bookkeeping;
    check();
    return {};
  }
  entry& e = *found->second;
  order_.splice(order_.begin(), order_, found->second);
  e.run = run;
  if (e.drawn) return e.pixels;
  // Asked again: drawn and kept. A cell whose glyph spills is kept too, without pixels: it is not
  // drawn again to find that out.
  if (!make_room(pixel_bytes(look), run)) return {};
  e.surface = draw_cell(look, font, glyph);
  e.drawn = true;
  ++drawn_;
  if (e.surface) {
    e.pixels = {row_of(e.surface.get(), 0), cairo_image_surface_get_stride(e.surface.get()) / 4, look.width,
                look.height};
    e.bytes += bytes_of(e.surface.get());
    bytes_ += bytes_of(e.surface.get());
    // Past the bound only when cairo lays the pixels out wider than asked: the oldest go.
    if (bytes_ > most_ && !make_room(0, run)) {
      bytes_ -= bytes_of(e.surface.get());
      e.bytes = bookkeeping;
      e.pixels = {};
      e.surface.reset();
    }
  }
  check();
  return e.pixels;
}

bool cell_images::make_room(std::size_t wanted, unsigned run) {
  if (wanted > most_) return false;
  while (bytes_ + wanted > most_) {
    entry& last = order_.back();
    if (last.run == run) return false;  // every look kept was asked for by this run
    bytes_ -= last.bytes;
    index_.erase(last.named);
    order_.pop_back();
  }
  return true;
}

void cell_images::clear() {
  index_.clear();
  order_.clear();
  bytes_ = 0;
}

void cell_images::check() const {
  assert(index_.size() == order_.size() && "a kept look is missing from the index");
  assert(bytes_ <= most_ && "more bytes kept than the bound");
  assert((order_.empty() || bytes_ >= order_.size() * bookkeeping) && "the bytes kept miscounted");
}

}  // namespace tess::gdi::detail
