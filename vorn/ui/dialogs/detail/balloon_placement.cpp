/*
 * Turns a balloon's DIP size, the scale, the work area and the anchor into a window rectangle, an
 * arrow and a content area. place_balloon settles the arrowless cases first, then tries the four
 * sides in an order set by the placement bits and takes the first with room. The arrow enlarges
 * the window along that side's axis, and centred_offset keeps it inside the work area along the
 * other.
 */
#include "vorn/ui/dialogs/detail/balloon_placement.hpp"

#include <array>
#include <cmath>
#include <utility>

namespace vorn::ui::detail {
namespace {

// Centres a length `pixels` on `centre` along one axis within [low, high); returns the offset
// of `centre` from the window's start, in pixels.
LONG centred_offset(LONG centre, float dips, float scale, LONG pixels, LONG low, LONG high) {
  LONG f = LONG(std::ceil(dips * 0.5f * scale));
  if (centre - f < low) {
    f = centre - low;
  } else if (centre + f > high) {
    // Aligns the window's end with `high`: centre 1900, 300 pixels and high 1920 give 280, so it
    // spans 1620 to 1920.
    f = centre - high + pixels;
  }
  return f;
}

}  // namespace

balloon_geometry place_balloon(const balloon_placement_input& in, std::uint32_t& placement) {
  balloon_geometry g;
  g.width = in.width;
  g.height = in.height;
  LONG w = LONG(in.width * in.scale_x), h = LONG(in.height * in.scale_y);
  const RECT& work = in.work;
  if ((placement & 1) != 0 || in.anchor == nullptr) {
    POINT p{(work.left + work.right) / 2, (work.top + work.bottom) / 2};
    if (in.anchor != nullptr)
      p = {(in.anchor->left + in.anchor->right) / 2, (in.anchor->top + in.anchor->bottom) / 2};
    // The bit can be clear here only without an anchor, so p is the work area's centre.
    if ((placement & 1) == 0) p = {p.x - w / 2, p.y - h / 2};
    g.content = {3, 3, g.width - 3, g.height - 3};
    g.window = {p.x, p.y, p.x + w, p.y + h};
    return g;
  }
  const RECT& a = *in.anchor;
  const LONG arrow = LONG(std::ceil(in.scale_y * balloon_arrow_dips));
  const LONG middle_y = (a.top + a.bottom) / 2;
  // At scale 1 this catches an anchor middle less than 60 pixels from either edge. The bit is set
  // in the caller's variable.
  if ((placement & 2) == 0 && ((middle_y > work.top && middle_y - work.top < 2 * arrow) ||
                               (middle_y < work.bottom && work.bottom - middle_y < 2 * arrow)))
    placement |= 2;
  std::array<int, 4> order{0, 2, 1, 3};
  if ((placement & 4) != 0) std::swap(order[0], order[1]);
  if ((placement & 8) != 0) std::swap(order[2], order[3]);
  // The swaps work on fixed pairs, so the pairs trade places last: bits 2 and 8 together give 3,
  // 1, 0, 2.
  if ((placement & 2) != 0) order = {order[2], order[3], order[0], order[1]};

  constexpr float A = balloon_arrow_dips;
  LONG left = 0, top = 0;
  g.side = balloon_side_none;
  // Sizes grow only inside the accepted branch, so a rejected side leaves them unchanged for the
  // next test.
  for (const int side : order) {
    if (side == 0 && a.right + w + arrow < work.right) {
      left = a.right;
      g.width += A;
      w += arrow;
      g.arrow = {0, 0, A, 0};
      g.content = {A, 3, g.width - 3, g.height - 3};
    } else if (side == 1 && a.bottom + h + arrow < work.bottom) {
      top = a.bottom;
      g.height += A;
      h += arrow;
      g.arrow = {0, 0, 0, A};
      g.content = {3, A, g.width - 3, g.height - 3};
    } else if (side == 2 && a.left - arrow - w > work.left) {
      g.width += A;
      w += arrow;
      left = a.left - w;
      g.arrow = {g.width - A, 0, g.width, 0};
      g.content = {3, 3, g.width - A, g.height - 3};
    } else if (side == 3 && a.top - h - arrow > work.top) {
      g.height += A;
      h += arrow;
      top = a.top - h;
      g.arrow = {0, g.height - A, 0, g.height};
      g.content = {3, 3, g.width - 3, g.height - A};
    } else {
      continue;
    }
    g.side = side;
    break;
  }
  if (g.side == balloon_side_none) {
    g.fits = false;
    return g;
  }
  if (g.side == 1 || g.side == 3) {
    const LONG f = centred_offset((a.left + a.right) / 2, g.width, in.scale_x, w, work.left, work.right);
    left = (a.left + a.right) / 2 - f;
    // The arrow follows the anchor's centre even when the window was shifted: f = 280 at scale 1
    // gives 265 to 295.
    g.arrow.left = float(f) / in.scale_x - A / 2;
    g.arrow.right = float(f) / in.scale_x + A / 2;
  } else {
    const LONG f = centred_offset(middle_y, g.height, in.scale_y, h, work.top, work.bottom);
    top = middle_y - f;
    g.arrow.top = float(f) / in.scale_y - A / 2;
    g.arrow.bottom = float(f) / in.scale_y + A / 2;
  }
  g.window = {left, top, left + w, top + h};
  return g;
}

}  // namespace vorn::ui::detail
