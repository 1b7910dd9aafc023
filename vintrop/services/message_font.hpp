// The message font of the system for a window's DPI, as a font the caller owns (DeleteObject).
#pragma once

#include "platform/base/types.hpp"

namespace vintrop {

// The non-client metrics' message font at the window's DPI; the system DPI when the per-DPI
// query fails; a 9-point font of the default face when both fail.
HFONT create_message_font(HWND hwnd);

}  // namespace vintrop
