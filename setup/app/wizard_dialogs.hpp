// The wizard's modal dialogs: the licence agreement, the warning before the operation and the
// error dialog for files that stayed locked.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.hpp"

namespace setup::app {

// Shows the licence's bytes (RTF or UTF-8) read-only until the user closes it.
void show_eula_dialog(std::string text, HWND owner);
// The warning with its confirmation check box (`option` replaces its text when not empty);
// true when the user confirmed and continued.
bool show_warning_dialog(HWND owner, std::u16string caption, std::u16string text, std::u16string option);
// Locked files: offers to continue the run of the product `app_id` after log-off or restart;
// returns the button (1011, 1012, 2).
int show_setup_error_dialog(HWND owner, std::u16string_view app_id);
// Each backslash followed by "n" becomes a line feed.
std::u16string convert_line_breaks(std::u16string_view text);

}  // namespace setup::app
