#include "platform/window/dwm.hpp"

#include "platform/window/geometry.hpp"
#include "platform/window/windows.hpp"
#include "platform/window/x11/display.hpp"

namespace {

constexpr const char16_t* dark_frame_property = u"tess.dark_frame";

}  // namespace

HRESULT DwmIsCompositionEnabled(BOOL* enabled) noexcept {
  if (enabled == nullptr) return E_INVALIDARG;
  *enabled = !tess::x11::running() || tess::x11::compositing();
  return S_OK;
}

HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD attribute, LPCVOID value, DWORD size) noexcept {
  if (!IsWindow(hwnd)) return E_HANDLE;
  if (attribute != DWMWA_USE_IMMERSIVE_DARK_MODE || value == nullptr || size != sizeof(BOOL)) return E_INVALIDARG;
  bool dark = *static_cast<const BOOL*>(value) != FALSE;
  if (dark) {
    SetPropW(hwnd, dark_frame_property, reinterpret_cast<HANDLE>(1));
  } else {
    RemovePropW(hwnd, dark_frame_property);
  }
  // The display learns of it with the frame change.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return S_OK;
}

HRESULT DwmGetWindowAttribute(HWND hwnd, DWORD attribute, PVOID value, DWORD size) noexcept {
  if (!IsWindow(hwnd)) return E_HANDLE;
  if (attribute != DWMWA_USE_IMMERSIVE_DARK_MODE || value == nullptr || size != sizeof(BOOL)) return E_INVALIDARG;
  *static_cast<BOOL*>(value) = GetPropW(hwnd, dark_frame_property) != nullptr;
  return S_OK;
}
