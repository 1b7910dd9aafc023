// What a device context reports about its device (GetDeviceCaps) and the objects selected
// into it (GetCurrentObject).
#pragma once

#include "platform/base/types.hpp"

constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

// LOGPIXELSX/Y: the DPI of the DC's window (the primary monitor's for memory and screen DCs);
// BITSPIXEL: 32; PLANES: 1; other indexes 0.
int GetDeviceCaps(HDC dc, int index) noexcept;

constexpr UINT OBJ_PEN = 1;
constexpr UINT OBJ_BRUSH = 2;
constexpr UINT OBJ_FONT = 6;
constexpr UINT OBJ_BITMAP = 7;

// The object of that kind selected into the DC; null when none is (or for another kind).
HGDIOBJ GetCurrentObject(HDC dc, UINT type) noexcept;
