/*
 * Does the scroll arithmetic for a list of equal-height rows, holding a position as a whole row
 * plus DIPs inside it, so that long lists keep their precision. Moves and offsets are split into
 * whole rows and a remainder, then kept between the top and the last position. The thumb functions
 * convert a position to 32-bit scroll bar values and back, and must switch mappings at the same
 * total.
 */
#include "vorn/listview/control/scroll_position.hpp"

#include <algorithm>
#include <cmath>

namespace vorn::windows::new_controls::listview::impl {
namespace {

// The small addend keeps a value just short of a whole pixel through rounding, such as
// 2.9999999999, from dropping a pixel.
double floor_to_pixels(double v, double scale) { return std::floor(v * scale + 1e-9) / scale; }

// Whole-row multiples of the viewport, and the remainder.
struct viewport_rows {
  std::uint64_t rows;
  double rest;
};
viewport_rows split_viewport(const row_geometry& g) {
  if (g.viewport <= 0 || g.row_height <= 0) return {0, 0};
  const double n = std::floor(g.viewport / g.row_height);
  return {std::uint64_t(n), g.viewport - n * g.row_height};
}

}  // namespace

// With 10 rows of 20 DIPs and a viewport of 50, two rows fit and 10 DIPs remain: row 7, 10 DIPs in
// (150 + 50 = 200).
row_position row_geometry::max_position() const {
  const viewport_rows v = split_viewport(*this);
  if (rows <= v.rows) return {};
  const std::uint64_t beyond = rows - v.rows;  // rows that do not fit
  if (v.rest <= 0) return {beyond, 0};
  // The last `v.rows` whole rows plus `rest` DIPs of the row before them are in view.
  return {beyond - 1, row_height - v.rest};
}

row_position row_geometry::clamp(row_position p) const {
  // The negated test also turns NaN into 0.
  if (!(p.within >= 0)) p.within = 0;
  if (p.within >= row_height) {
    const double whole = std::floor(p.within / row_height);
    p.row += std::uint64_t(whole);
    p.within -= whole * row_height;
  }
  p.within = std::max(floor_to_pixels(p.within, scale), 0.0);
  const row_position m = max_position();
  // The maximum may lie between device pixels, so it is floored too.
  if (m < p) {
    p = m;
    p.within = floor_to_pixels(p.within, scale);
  }
  return p;
}

row_position row_geometry::moved(row_position p, double dips) const {
  if (row_height <= 0) return {};
  const double target = p.within + dips;
  const double whole = std::floor(target / row_height);
  // From row 5, 4 DIPs in, with rows of 20, moving by -10 gives -6: one row up, 14 DIPs in.
  if (whole < 0) {
    const double up = -whole;
    if (up > double(p.row)) return clamp({0, 0});
    p.row -= std::uint64_t(up);
  } else {
    // Saturates instead of wrapping round to the top; the clamp then gives the end.
    p.row = (double(UINT64_MAX - p.row) <= whole) ? UINT64_MAX : p.row + std::uint64_t(whole);
  }
  p.within = target - whole * row_height;
  return clamp(p);
}

row_position row_geometry::at_offset(double offset) const {
  if (!(offset > 0) || row_height <= 0) return clamp({0, 0});
  const double whole = std::floor(offset / row_height);
  // Converting a double this large to 64 bits would be undefined.
  if (whole >= 18446744073709551615.0) return max_position();
  return clamp({std::uint64_t(whole), offset - whole * row_height});
}

thumb_state thumb_for(const row_geometry& g, row_position p) {
  const double total = g.total();
  if (total < large_total) {
    return {int(total), unsigned(std::max(g.viewport, 0.0)), int(g.offset_of(p))};
  }
  thumb_state t;
  t.max = thumb_range_max;
  const long double range = (long double)thumb_range_max + 1;
  t.page = unsigned(std::max<long double>(1, std::floor(range * std::max(g.viewport, 0.0) / total)));
  const long double span = range - t.page;  // positions 0 .. span
  const row_position m = g.max_position();
  const long double end = (long double)m.row + m.within / g.row_height;
  const long double at = (long double)p.row + p.within / g.row_height;
  // Scaling by the last position, not the total, puts the thumb exactly at `span` when the list is
  // at its end.
  t.pos = end > 0 ? int(std::min(span, std::floor(at / end * span + 0.5L))) : 0;
  return t;
}

row_position position_for_thumb(const row_geometry& g, int track) {
  const double total = g.total();
  if (total < large_total) return g.at_offset(double(std::max(track, 0)));
  // Only the page is used, and it does not depend on the position.
  const thumb_state t = thumb_for(g, {});
  const long double span = (long double)thumb_range_max + 1 - t.page;
  const row_position m = g.max_position();
  const long double end = (long double)m.row + m.within / g.row_height;
  const long double at = end * std::clamp<long double>(track, 0, span) / span;
  const long double row = std::floor(at);
  return g.clamp({std::uint64_t(row), double((at - row) * g.row_height)});
}

}  // namespace vorn::windows::new_controls::listview::impl
