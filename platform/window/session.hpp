// The end of the desktop session as the process's windows see it: a logout, SIGTERM or the loss
// of the display asks every top-level window to end (WM_QUERYENDSESSION, then WM_ENDSESSION),
// so that programs save what they would save when closed, and then ends the message loops.
#pragma once

#include "platform/base/types.hpp"

// lParam of WM_QUERYENDSESSION and WM_ENDSESSION: the program is asked to close.
constexpr LPARAM ENDSESSION_CLOSEAPP = 0x00000001;

namespace tess::winsys {

// Sends WM_QUERYENDSESSION and WM_ENDSESSION (wParam TRUE) to every top-level window, on the
// windows' threads, then posts WM_QUIT to the threads that still have windows. Any thread.
void end_session() noexcept;

// From now on SIGTERM and SIGHUP end the session (end_session on a thread of its own) instead
// of ending the process at once; a second signal ends it the usual way. Once per process.
void end_session_on_termination_signals() noexcept;

}  // namespace tess::winsys
