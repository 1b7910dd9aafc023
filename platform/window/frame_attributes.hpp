// Per-window frame attributes that a desktop backend reads when it decorates a top-level
// window: dark title-bar colours (the window composition attribute) and the corner preference
// (DWM window attribute). Both are only recorded here.
#pragma once

#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"

// SetWindowCompositionAttribute.
constexpr DWORD WCA_USEDARKMODECOLORS = 26;
struct WINDOWCOMPOSITIONATTRIBDATA {
  DWORD Attrib = 0;
  PVOID pvData = nullptr;
  SIZE_T cbData = 0;
};
// Only WCA_USEDARKMODECOLORS with a 4-byte BOOL; anything else fails with
// ERROR_INVALID_PARAMETER.
BOOL SetWindowCompositionAttribute(HWND hwnd, WINDOWCOMPOSITIONATTRIBDATA* data) noexcept;

// DwmSetWindowAttribute / DwmGetWindowAttribute: only the corner preference (a 4-byte value
// 0..3); other attributes answer E_INVALIDARG.
constexpr DWORD DWMWA_WINDOW_CORNER_PREFERENCE = 33;
enum DWM_WINDOW_CORNER_PREFERENCE : int {
  DWMWCP_DEFAULT = 0,
  DWMWCP_DONOTROUND = 1,
  DWMWCP_ROUND = 2,
  DWMWCP_ROUNDSMALL = 3,
};
HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD attribute, LPCVOID data, DWORD size) noexcept;
HRESULT DwmGetWindowAttribute(HWND hwnd, DWORD attribute, PVOID data, DWORD size) noexcept;

namespace tess {
// Whether the window asked for dark title-bar colours.
bool window_uses_dark_frame(HWND hwnd) noexcept;
DWM_WINDOW_CORNER_PREFERENCE window_corner_preference(HWND hwnd) noexcept;
}  // namespace tess
