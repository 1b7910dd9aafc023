// The modal loop that moves or sizes a window with the mouse (default handling of SC_MOVE and
// SC_SIZE, started by a press on the caption or a sizing border).
#pragma once

#include "platform/base/types.hpp"

namespace tess::winsys::detail {

// `edge` is 0 for moving, else a WMSZ_* value; `origin` is where the button went down (screen).
void run_move_size_loop(HWND hwnd, WPARAM edge, POINT origin);

}  // namespace tess::winsys::detail
