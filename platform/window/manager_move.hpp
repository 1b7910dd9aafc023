// A top-level window dragged with the mouse, moved by the display's window manager where one
// runs: under a manager only the manager may move a window it manages (a Wayland compositor's
// X server holds to that), so a drag hands the move over instead of placing the window itself.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

namespace tess::winsys {

// While a window holds the capture with the left button down, asks the window manager to move
// top-level window `hwnd` with the pointer until the button is let go, keeping the point of the
// window where the button went down (`pressed`, screen) under the pointer. The capture window still
// gets the pointer's moves and the button's release (the manager holds the pointer meanwhile),
// and `hwnd` takes the places the manager gives it. False (nothing asked) without a window
// manager that moves windows on request, or for a window it does not manage: the caller moves
// the window itself.
bool move_with_window_manager(HWND hwnd, POINT pressed) noexcept;

}  // namespace tess::winsys

TESS_API_END
