// The window composition attribute for dark title-bar colours; it sets the same dark frame as
// DWMWA_USE_IMMERSIVE_DARK_MODE (dwm.hpp), which a desktop backend reads.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"
#include "platform/window/dwm.hpp"

TESS_API_BEGIN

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

TESS_API_END
