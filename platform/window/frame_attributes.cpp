#include "platform/window/frame_attributes.hpp"

#include <cstring>

#include "platform/window/windows.hpp"

namespace {
// Window properties hold the values (nonzero means set), so they go with the window.
constexpr const char16_t* dark_frame_property = u"tess.frame.dark";
constexpr const char16_t* corner_property = u"tess.frame.corner";
}  // namespace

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
  if (dark) return SetPropW(hwnd, dark_frame_property, reinterpret_cast<HANDLE>(1));
  RemovePropW(hwnd, dark_frame_property);
  return TRUE;
}

HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD attribute, LPCVOID data, DWORD size) noexcept {
  if (!IsWindow(hwnd)) return E_HANDLE;
  if (attribute != DWMWA_WINDOW_CORNER_PREFERENCE || data == nullptr || size != sizeof(int))
    return E_INVALIDARG;
  int value = 0;
  std::memcpy(&value, data, sizeof value);
  if (value < DWMWCP_DEFAULT || value > DWMWCP_ROUNDSMALL) return E_INVALIDARG;
  return SetPropW(hwnd, corner_property, reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value) + 1))
             ? S_OK
             : E_FAIL;
}

HRESULT DwmGetWindowAttribute(HWND hwnd, DWORD attribute, PVOID data, DWORD size) noexcept {
  if (!IsWindow(hwnd)) return E_HANDLE;
  if (attribute != DWMWA_WINDOW_CORNER_PREFERENCE || data == nullptr || size != sizeof(int))
    return E_INVALIDARG;
  const int value = tess::window_corner_preference(hwnd);
  std::memcpy(data, &value, sizeof value);
  return S_OK;
}

bool tess::window_uses_dark_frame(HWND hwnd) noexcept {
  return GetPropW(hwnd, dark_frame_property) != nullptr;
}

DWM_WINDOW_CORNER_PREFERENCE tess::window_corner_preference(HWND hwnd) noexcept {
  const auto stored = reinterpret_cast<std::uintptr_t>(GetPropW(hwnd, corner_property));
  return stored == 0 ? DWMWCP_DEFAULT : static_cast<DWM_WINDOW_CORNER_PREFERENCE>(stored - 1);
}
