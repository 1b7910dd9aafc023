// The drag loop of a list-view row: follows the mouse with the drag image and an insert mark,
// scrolls at the edges, and ends on button release (the drop row), on Escape, the right button or
// lost capture (no drop). WM_QUIT met inside the loop is posted again for the outer loop.
#pragma once

#include <optional>

#include "platform/base/types.hpp"

namespace vorn::settings::detail {

// The drop row: an item the mouse was over (the mark before it), or the row count when the mouse
// was below the last row (the mark after it). Nothing when cancelled or never over the list.
// `step` is the scroll distance in pixels.
std::optional<int> track_list_drag(HWND list, int step);

}  // namespace vorn::settings::detail
