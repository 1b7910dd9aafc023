// Boolean operations on flattened outlines (lists of rings), for combining geometries.
#pragma once

#include <vector>

#include "platform/gfx/d2d_types.hpp"

namespace tess::gfx::detail {

using ring = std::vector<D2D1_POINT_2F>;

// Each operand is the union of its rings (every ring is taken as a filled area of its own).
// The result is a list of closed rings: outer outlines followed by their holes, to be filled
// with the alternate (even-odd) rule.
std::vector<ring> combine_polygons(const std::vector<ring>& a, const std::vector<ring>& b,
                                   D2D1_COMBINE_MODE mode);

}  // namespace tess::gfx::detail
