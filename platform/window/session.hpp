// The end of the desktop session as the process's windows see it: a logout, SIGTERM or the loss
// of the display asks every top-level window to end (WM_QUERYENDSESSION, then WM_ENDSESSION),
// so that programs save what they would save when closed, and then ends the message loops. A
// session manager may also ask for a save without an end.
#pragma once

#include <functional>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

// lParam of WM_QUERYENDSESSION and WM_ENDSESSION: the program is asked to close.
constexpr LPARAM ENDSESSION_CLOSEAPP = 0x00000001;

namespace tess::winsys {

// Hands every thread that has top-level windows the end: it sends WM_QUERYENDSESSION and then
// WM_ENDSESSION (wParam TRUE) to its windows, top first, and posts itself WM_QUIT when it still
// has windows. The caller waits for no other thread (its own windows are told at once). From
// then on the session has ended: modal dialogs end at once without an answer (-1), and a display
// still being opened is given up. Any thread.
void end_session() noexcept;

// Whether the session has ended (end_session was called): a program that starts its windows or
// its message loop later closes at once. Any thread.
bool session_ended() noexcept;

// Runs `work` on a thread of its own and waits for it to return, unless the session ends first:
// false then, and the work goes on unwaited (it must not use the caller's frame). Any thread.
bool run_unless_session_ends(std::function<void()> work) noexcept;

// The registered message ("TessSessionSave") a session manager's save request sends to every
// top-level window: save what a close would save, and keep running. The answer is ignored.
UINT session_save_message() noexcept;

// Hands session_save_message to every top-level window, on the windows' threads, without
// waiting for them (the caller's own windows get it at once). `saved` runs, on one of those
// threads or the caller's, once each window has had it or has gone. Any thread.
void save_session(std::function<void()> saved = {}) noexcept;

// Joins the desktop's session manager (XSMP, named by SESSION_MANAGER) when there is one: its
// save requests become save_session() and its order to end end_session(). The connection is
// served on a thread of its own. False when there is no manager or it could not be reached;
// later calls answer the first call's result.
bool join_session_manager() noexcept;

// From now on SIGTERM and SIGHUP end the session (end_session on a thread of its own) instead
// of ending the process at once; a second signal ends it the usual way. Once per process.
void end_session_on_termination_signals() noexcept;

}  // namespace tess::winsys

TESS_API_END
