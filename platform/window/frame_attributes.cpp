/*
 * Checks a composition-attribute request and passes the one accepted attribute to
 * tess::set_window_dark_frame, so this call and DwmSetWindowAttribute end in the same window
 * property; each refusal sets the last error.
 */
#include "platform/window/frame_attributes.hpp"

#include <cstring>

#include "platform/window/windows.hpp"

BOOL SetWindowCompositionAttribute(HWND hwnd, WINDOWCOMPOSITIONATTRIBDATA* data) noexcept {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (data == nullptr || data->Attrib != WCA_USEDARKMODECOLORS || data->pvData == nullptr ||
      data->cbData != sizeof(BOOL)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BOOL dark = FALSE;
  std::memcpy(&dark, data->pvData, sizeof dark);
  return tess::set_window_dark_frame(hwnd, dark != FALSE) ? TRUE : FALSE;
}
