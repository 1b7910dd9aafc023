// The vertical position of a list of uniform rows kept exact at any row count: the first row as
// an integer plus an offset inside it, and the mapping of that position to a 32-bit scroll bar.
#pragma once

#include <cstdint>

namespace vorn::windows::new_controls::listview::impl {

struct row_position {
  std::uint64_t row = 0;  // first visible row
  double within = 0;      // DIPs of that row above the viewport, 0 <= within < row height

  friend bool operator==(const row_position&, const row_position&) = default;
  friend bool operator<(const row_position& a, const row_position& b) {
    return a.row != b.row ? a.row < b.row : a.within < b.within;
  }
};

// The list's vertical geometry: row count, row height and viewport height, in DIPs.
struct row_geometry {
  std::uint64_t rows = 0;
  double row_height = 1;
  double viewport = 0;
  double scale = 1;  // device pixels per DIP

  // Total height in DIPs (inexact above 2^53 DIPs; positions never go through it).
  double total() const { return double(rows) * row_height; }
  // The last position: the list's end at the viewport's bottom, or 0 when everything fits.
  row_position max_position() const;
  // `p` clamped to 0 .. max_position(), the offset inside the row floored to device pixels.
  row_position clamp(row_position p) const;
  // `p` moved by `dips` (negative: up), clamped.
  row_position moved(row_position p, double dips) const;
  // The position whose top is `offset` DIPs (exact below 2^53), clamped.
  row_position at_offset(double offset) const;
  double offset_of(row_position p) const { return double(p.row) * row_height + p.within; }
};

// Totals from here on (DIPs) use the proportional 32-bit thumb mapping.
inline constexpr double large_total = 2147483647.0;
// The thumb range of large lists: 0 .. thumb_range_max.
inline constexpr int thumb_range_max = 0x7FFFFFFF;

struct thumb_state {
  int max = 0;        // range 0 .. max
  unsigned page = 0;  // at least 1 for large lists
  int pos = 0;
};

// The vertical scroll bar for position `p`. Below large_total: range 0 .. total, page the
// viewport, position the offset (all truncated). From large_total on: the fixed range, a page
// proportional to viewport / total (at least 1) and a position proportional to p / max.
thumb_state thumb_for(const row_geometry& g, row_position p);
// The position a thumb dragged to `track` stands for (inverse of thumb_for).
row_position position_for_thumb(const row_geometry& g, int track);

}  // namespace vorn::windows::new_controls::listview::impl
