// What the desktop's compositor offers windows: whether it blends layered windows, and dark
// window frames for windows that ask for them.
#pragma once

#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"

constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE = 20;

// TRUE when layered windows blend with what is below them (the headless display always does;
// an X display when a compositing manager runs). Without it, fades should jump to their end.
HRESULT DwmIsCompositionEnabled(BOOL* enabled) noexcept;
// Only DWMWA_USE_IMMERSIVE_DARK_MODE (a BOOL): the window manager draws the frame dark.
HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD attribute, LPCVOID value, DWORD size) noexcept;
HRESULT DwmGetWindowAttribute(HWND hwnd, DWORD attribute, PVOID value, DWORD size) noexcept;
