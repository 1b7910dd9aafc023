// The "Window list" popup of a document tab strip: the frame's visible clients in tab order as
// items of the drawn popup menu, the selected tab's checked; the chosen client is selected
// (brought to the front of the strip when its tab did not fit) and given the keyboard focus.
#pragma once

#include <cstdint>

#include "vorn/ui/menu/item.hpp"

namespace vorn::docframe::impl {

class child_frame_t;
struct rect_f_anchor;

// The command id of the first tab; tab n has first_window_list_id + n.
inline constexpr std::uint16_t first_window_list_id = 1000;

// One item per visible client: its id, its title (an "&" in it shows as itself) and its icon; the
// selected tab's item is checked.
// Throws std::bad_variant_access for a client without an icon.
vorn::menu::item_list window_list_items(const child_frame_t& frame);

// Shows the list under the list button whose bottom-right corner is `anchor` (DIPs of the window
// that draws the frame) and acts on the choice; true when the tabs were reordered.
bool show_window_list(child_frame_t& frame, const rect_f_anchor& anchor);

}  // namespace vorn::docframe::impl
