// Where a balloon goes: the side of its anchor that has room, the arrow towards the anchor and
// the content rectangle inside the grown window, kept within the work area.
#pragma once

#include <cstdint>

#include "platform/base/types.hpp"
#include "platform/gfx/d2d_types.hpp"

namespace vorn::ui::detail {

inline constexpr int balloon_side_none = -1;  // no arrow
inline constexpr float balloon_arrow_dips = 30.0f;

struct balloon_geometry {
  float width = 0, height = 0;  // DIPs, arrow included
  D2D1_RECT_F content{}, arrow{};
  RECT window{};                 // screen pixels
  int side = balloon_side_none;  // 0 right of the anchor, 1 below, 2 left, 3 above
  bool fits = true;              // false: no side has room and the balloon closes
};

struct balloon_placement_input {
  float width = 0, height = 0;  // the content's size in DIPs
  float scale_x = 1, scale_y = 1;
  RECT work{};                   // the owner's work area
  const RECT* anchor = nullptr;  // null: none
};

// Places the balloon; `placement` gains the vertical-first bit when the anchor sits near the
// top or bottom of the work area. Without an anchor the balloon has no arrow: centred in the
// work area, or with its top-left at the work area's centre when the no-arrow bit is set.
balloon_geometry place_balloon(const balloon_placement_input& in, std::uint32_t& placement);

}  // namespace vorn::ui::detail
