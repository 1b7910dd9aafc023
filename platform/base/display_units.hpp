// Display units: logical units (DIPs) are 1/96 inch, so at the default DPI one logical unit is
// one pixel; a DPI scales lengths by its ratio to that default.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

namespace tess {

// Logical units per inch; a window or bitmap that does not know its DPI uses this one.
inline constexpr UINT default_dpi = 96;

// The scale factor of `dpi` (dpi / default_dpi); a DPI of 0 (not known yet) counts as the default.
constexpr float scale_of(UINT dpi) noexcept {
  return dpi == 0 ? 1.0f : static_cast<float>(dpi) / static_cast<float>(default_dpi);
}

// The width or height of a text layout box that never wraps or clips what it holds.
inline constexpr float unbounded_extent = 10000.0f;

}  // namespace tess

TESS_API_END
