// The registered window messages and the atom that the program's windows and threads share,
// registered by static initialisation before the entry function runs (so every number is valid
// before any window exists) and only read afterwards. A registered message has the same number
// in every module of the process that registers the same name.
#pragma once

#include "platform/base/types.hpp"

namespace vorn {

extern const UINT QVX_WM_PROCESSCOMMAND;          // offers a command to a window of the focus chain
extern const UINT QVX_WM_WANTKEY;                 // does the focused window want this key?
extern const UINT QVXWM_CLOSEPROGRESS;            // closes a progress dialog
extern const UINT QVXWM_FOCUSPATH;                // focus-path query between frames
extern const UINT QVXWM_FOCUSLEAFCHANGE;          // focus-leaf notification between frames
extern const UINT QVZWM_EDITITEM;                 // item editing in settings property lists
extern const UINT QVXWM_UIRETURN;                 // thread message: wParam = coroutine to resume
extern const UINT QVXTARVEXWM_DELAYEDPROCESSING;  // runs the main window's deferred calls
extern const UINT QVXTARVEXWM_CORODELAYED;        // runs a deferred coroutine continuation
extern const UINT QVXWM_GETTOOLBAR;               // toolbar query of rebar and toolbar controls

// "QVX dark mode" in the local atom table: the subclass id of controls themed for dark mode.
extern const ATOM dark_mode_atom;

}  // namespace vorn
