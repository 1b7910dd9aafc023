// The modal loop that moves or sizes a window with the mouse (default handling of SC_MOVE and
// SC_SIZE, started by a press on the caption or a sizing border), and the step that every
// modal loop tracking the mouse under a capture takes.
#pragma once

#include "platform/base/types.hpp"
#include "platform/window/messages.hpp"

namespace tess::winsys::detail {

// `edge` is 0 for moving, else a WMSZ_* value; `origin` is where the button went down (screen).
void run_move_size_loop(HWND hwnd, WPARAM edge, POINT origin);
// The next message while `hwnd` holds the capture; false once the capture or the window is gone
// or the queue ends (a quit is posted again for the loop outside).
bool next_tracked_message(HWND hwnd, MSG& m);

}  // namespace tess::winsys::detail
