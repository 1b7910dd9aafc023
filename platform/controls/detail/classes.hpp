// The window procedures of the control classes, for their registration.
#pragma once

#include "platform/window/messages.hpp"

namespace tess::controls {
WNDPROC button_window_proc();
WNDPROC static_window_proc();
WNDPROC edit_window_proc();
WNDPROC listbox_window_proc();
WNDPROC combolbox_window_proc();
WNDPROC combobox_window_proc();
WNDPROC size_grip_window_proc();
}  // namespace tess::controls
