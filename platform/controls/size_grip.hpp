// The "ScrollBar" class as a size box or size grip: a corner that answers HTBOTTOMRIGHT so that
// dragging it sizes the top-level window. (Bar-shaped scroll bar controls are not built.)
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

#define WC_SCROLLBARW u"ScrollBar"

constexpr DWORD SBS_HORZ = 0x0000;
constexpr DWORD SBS_VERT = 0x0001;
constexpr DWORD SBS_SIZEBOXTOPLEFTALIGN = 0x0002;
constexpr DWORD SBS_SIZEBOXBOTTOMRIGHTALIGN = 0x0004;
constexpr DWORD SBS_SIZEBOX = 0x0008;
constexpr DWORD SBS_SIZEGRIP = 0x0010;

TESS_API_END
