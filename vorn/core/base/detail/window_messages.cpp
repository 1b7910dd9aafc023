/*
 * Obtains the window message ids and the atom during dynamic initialisation; until then each
 * constant reads as 0, which matters to initialisers in other source files. The system gives the
 * same id to everyone registering the same string, so changing a string breaks agreement with
 * other users of it.
 */
#include "vorn/core/base/window_messages.hpp"

#include "platform/window/atoms.hpp"
#include "platform/window/messages.hpp"
#include "quarn/ui_return.hpp"

namespace vorn {

// Defined in start-up order; the results are not checked.
const UINT QVX_WM_PROCESSCOMMAND = RegisterWindowMessageW(u"QVX_WM_PROCESSCOMMAND");
const UINT QVX_WM_WANTKEY = RegisterWindowMessageW(u"QVX_WM_WANTKEY");
const UINT QVXWM_CLOSEPROGRESS = RegisterWindowMessageW(u"QVXWM_CLOSEPROGRESS");
const UINT QVXWM_FOCUSPATH = RegisterWindowMessageW(u"QVXWM_FOCUSPATH");
const UINT QVXWM_FOCUSLEAFCHANGE = RegisterWindowMessageW(u"QVXWM_FOCUSLEAFCHANGE");
const UINT QVZWM_EDITITEM = RegisterWindowMessageW(u"QVZWM_EDITITEM");
// Taken from quarn's own function, so both sides use one id.
const UINT QVXWM_UIRETURN = quarn::details::ui_return_message();
const UINT QVXTARVEXWM_DELAYEDPROCESSING = RegisterWindowMessageW(u"QVXTARVEXWM_DELAYEDPROCESSING");
const UINT QVXTARVEXWM_CORODELAYED = RegisterWindowMessageW(u"QVXTARVEXWM_CORODELAYED");
const ATOM dark_mode_atom = AddAtomW(u"QVX dark mode");
const UINT QVXWM_GETTOOLBAR = RegisterWindowMessageW(u"QVXWM_GETTOOLBAR");

}  // namespace vorn
