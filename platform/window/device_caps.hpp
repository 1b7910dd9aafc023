// What a device context reports about its device (GetDeviceCaps) and the objects selected
// into it (GetCurrentObject).
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int PHYSICALWIDTH = 110;
constexpr int PHYSICALHEIGHT = 111;
constexpr int PHYSICALOFFSETX = 112;
constexpr int PHYSICALOFFSETY = 113;

// LOGPIXELSX/Y: the DPI of the DC's window (the primary monitor's for memory and screen DCs);
// BITSPIXEL: 32; PLANES: 1; other indexes 0. A printer DC (platform/gdi/printing.hpp) answers
// with its page: HORZRES/VERTRES and PHYSICALWIDTH/HEIGHT in dots, LOGPIXELSX/Y its resolution.
int GetDeviceCaps(HDC dc, int index) noexcept;

constexpr UINT OBJ_PEN = 1;
constexpr UINT OBJ_BRUSH = 2;
constexpr UINT OBJ_FONT = 6;
constexpr UINT OBJ_BITMAP = 7;

// The object of that kind selected into the DC; null when none is (or for another kind).
HGDIOBJ GetCurrentObject(HDC dc, UINT type) noexcept;

TESS_API_END
