// Building dialogs from parsed templates and running them modally (shared by the dialog
// functions and the message box).
#pragma once

#include "platform/window/detail/dialog_template.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/dialogs.hpp"

namespace tess::winsys::detail {

HWND create_dialog(HINSTANCE instance, const dialog_template& t, HWND parent, DLGPROC proc, LPARAM param,
                   bool modal);
// Disables the owner, shows the dialog and runs its loop until EndDialog (or WM_QUIT, which is
// posted again); then enables the owner and destroys the dialog. Returns EndDialog's value or -1.
INT_PTR run_modal(HWND dialog, HWND owner);

// The dialog manager's data of a window; null for other windows.
dialog_data* dialog_of(const window_ptr& w);
// The control's WM_GETDLGCODE answer (for `msg` when given).
LRESULT dlg_code(HWND hwnd, const MSG* msg = nullptr);
// Messages whose dialog-procedure answer is the window procedure's result.
bool returns_directly(UINT msg);
// Gives a push button the default look or takes it away.
void set_button_default(HWND button, bool on);
// The dialog's default button id (DM_SETDEFID), 0 when none.
int default_id(HWND dlg);
// Moves the focus to a control and keeps the default-button look in step.
void focus_control(HWND dlg, HWND target);
// The fonts that dialogs of the window tree made from their templates, made again for `dpi`
// (with their base units), and given to the controls that showed them.
void rescale_dialog_fonts(HWND top, UINT dpi);

}  // namespace tess::winsys::detail
