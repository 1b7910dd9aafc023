// Building dialogs from parsed templates and running them modally (shared by the dialog
// functions and the message box).
#pragma once

#include "platform/window/detail/dialog_template.hpp"
#include "platform/window/dialogs.hpp"

namespace tess::winsys::detail {

HWND create_dialog(HINSTANCE instance, const dialog_template& t, HWND parent, DLGPROC proc, LPARAM param, bool modal);
// Disables the owner, shows the dialog and runs its loop until EndDialog (or WM_QUIT, which is
// posted again); then enables the owner and destroys the dialog. Returns EndDialog's value or -1.
INT_PTR run_modal(HWND dialog, HWND owner);

}  // namespace tess::winsys::detail
