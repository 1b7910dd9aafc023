// Small window-system helpers shared by the dialogs: DPI, icon sizes, window and combo texts,
// cue banners, the system's message texts and guards of handles and selected GDI objects.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/handle.hpp"
#include "platform/base/types.hpp"
#include "platform/gdi/dc.hpp"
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
// Sets the grey hint a combo box shows while nothing is chosen.
void set_combo_cue_banner(HWND combo, const std::u16string& text);
// The system's text for a Win32 error code or HRESULT without blanks, tabs and line breaks at
// either end; empty when the system has none.
std::u16string format_system_message(DWORD code);

// Closes its kernel handle unless it is null or INVALID_HANDLE_VALUE.
using handle_guard = tess::unique_handle;

// Selects the object that was selected before back into the DC, unless it is null.
class select_object_restore {
 public:
  select_object_restore(HDC dc, HGDIOBJ previous) noexcept : dc_(dc), previous_(previous) {}
  ~select_object_restore() {
    if (previous_ != nullptr) SelectObject(dc_, previous_);
  }
  select_object_restore(const select_object_restore&) = delete;
  select_object_restore& operator=(const select_object_restore&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

}  // namespace vorn::windows
