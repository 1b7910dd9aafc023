// Small window-system helpers shared by the dialogs: DPI, icon sizes, window and combo texts,
// cue banners and the system's message texts.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.hpp"
#include "platform/window/monitors.hpp"

namespace vorn::windows {

// The window's DPI; 96 when the window is gone.
inline UINT dpi_for_window(HWND hwnd) noexcept {
  const UINT dpi = GetDpiForWindow(hwnd);
  return dpi == 0 ? 96u : dpi;
}
// Width of a small icon at `dpi`.
inline int small_icon_size_for_dpi(UINT dpi) noexcept { return GetSystemMetricsForDpi(SM_CXSMICON, dpi); }

// Whether the window's class name is `name`, ignoring ASCII case.
bool class_name_is(HWND hwnd, std::u16string_view name);
// The window's whole text.
std::u16string window_text(HWND hwnd);
// The text of item `index` of a combo box; empty when there is none.
std::u16string combo_item_text(HWND combo, int index);
// Sets the grey hint an empty edit control shows.
void set_cue_banner(HWND edit, const std::u16string& text);
// The system's text for an error code, without the trailing line break.
std::u16string system_message_text(DWORD code);

}  // namespace vorn::windows
