// The session settings dialog (IDD_SESSION_SETTINGS of this module's resources).
#pragma once

#include <optional>
#include <string>

#include "platform/base/types.hpp"
#include "vuvurizo/serial/port_settings.hpp"

namespace vuvurizo {

// The module whose resources hold the dialog.
HINSTANCE module_instance();

// Shows the dialog over `owner` with `current` settings and, when not empty, what the driver
// refused; the chosen settings, or nothing when cancelled.
std::optional<port_settings> show_settings_dialog(HWND owner, const std::u16string& port_name,
                                                  const port_settings& current,
                                                  const std::u16string& problem);

// The state a dialog runs with; `chosen` is set by OK.
struct settings_dialog_state {
  std::u16string port_name;
  port_settings current;
  std::u16string problem;
  std::optional<port_settings> chosen;
};
// The dialog procedure (for modeless use in tests: CreateDialogParamW with the state).
INT_PTR settings_dialog_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace vuvurizo
