// How the parts of a combo box find each other: its edit and its popup list.
#pragma once

#include "platform/base/types.hpp"

namespace tess::controls {
// The combo box whose edit this is, or null.
HWND combo_of_edit(HWND edit);
bool combo_dropped(HWND combo);
// Keys the combo box takes from its edit (F4, Alt+Down, arrows, and Enter or Esc when dropped).
bool combo_wants_key(HWND combo, WPARAM vk);
// From the popup list: a choice was made by mouse (true) or the list closes without one.
void combo_list_done(HWND combo, bool chosen);
// The combo box a popup list belongs to, or null for a plain list box.
HWND combo_of_list(HWND list);
}  // namespace tess::controls
