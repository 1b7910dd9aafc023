#include "platform/gdi/detail/cell_images.hpp"

#include <algorithm>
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

}  // namespace

cell_pixels cell_images::get(const cell_look& look, cairo_scaled_font_t* font,
                             std::optional<unsigned long> glyph, unsigned run, std::size_t& held) {
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const entry& e) { return e.look == look; });
  if (found == entries_.end()) {
    if (entries_.size() == most) {
      if (entries_.back().run == run) return {};
      held -= std::min(held, bytes_of(entries_.back().surface.get()));
      entries_.pop_back();
    }
    entry made{look, draw_cell(look, font, glyph), {}, run};
    if (made.surface) {
      made.pixels = {row_of(made.surface.get(), 0), cairo_image_surface_get_stride(made.surface.get()) / 4,
                     look.width, look.height};
      held += bytes_of(made.surface.get());
    }
    found = entries_.insert(entries_.begin(), std::move(made));
  } else if (found != entries_.begin()) {
    // One step nearer the front for each use: the looks a cell is drawn in most stay.
    std::iter_swap(found, found - 1);
    --found;
  }
  found->run = run;
  return found->pixels;
}

std::size_t cell_images::bytes() const {
  std::size_t total = 0;
  for (const entry& e : entries_) total += bytes_of(e.surface.get());
  return total;
}

}  // namespace tess::gdi::detail
