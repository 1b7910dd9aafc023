// What the desktop's compositor offers windows: whether it blends layered windows, dark window
// frames and the corner preference of windows that ask for them. The values are kept with the
// window; a desktop backend reads them when it decorates a top-level window.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

constexpr DWORD DWMWA_CLOAKED = 14;
constexpr DWORD DWM_CLOAKED_SHELL = 0x2;
constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE = 20;
constexpr DWORD DWMWA_WINDOW_CORNER_PREFERENCE = 33;
enum DWM_WINDOW_CORNER_PREFERENCE : int {
  DWMWCP_DEFAULT = 0,
  DWMWCP_DONOTROUND = 1,
  DWMWCP_ROUND = 2,
  DWMWCP_ROUNDSMALL = 3,
};

// TRUE when layered windows blend with what is below them (the headless display always does;
// an X display when a compositing manager runs). Without it, fades should jump to their end.
HRESULT DwmIsCompositionEnabled(BOOL* enabled) noexcept;
// DWMWA_USE_IMMERSIVE_DARK_MODE (a BOOL: the frame is drawn dark) and
// DWMWA_WINDOW_CORNER_PREFERENCE (a 4-byte value 0..3); other attributes answer E_INVALIDARG.
HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD attribute, LPCVOID value, DWORD size) noexcept;
// Those, and DWMWA_CLOAKED (a DWORD: DWM_CLOAKED_SHELL while the display does not show the
// window's top-level window, set_display_cloaked; else 0).
HRESULT DwmGetWindowAttribute(HWND hwnd, DWORD attribute, PVOID value, DWORD size) noexcept;

namespace tess {
// Whether the window asked for a dark frame (through DWM or the composition attribute).
bool window_uses_dark_frame(HWND hwnd) noexcept;
// Turns the dark frame on or off and tells the display with a frame change.
bool set_window_dark_frame(HWND hwnd, bool dark) noexcept;
DWM_WINDOW_CORNER_PREFERENCE window_corner_preference(HWND hwnd) noexcept;
}  // namespace tess

TESS_API_END
