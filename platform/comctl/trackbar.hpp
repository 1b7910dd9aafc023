// The trackbar control ("msctls_trackbar32"): a thumb on a channel that picks a position in a
// range, with tick marks (TBS_AUTOTICKS: one per position; TBS_NOTICKS: none; TBS_BOTH: on both
// sides). Every move by the user reaches the parent as WM_HSCROLL (WM_VSCROLL with TBS_VERT)
// with a TB_* code and the trackbar as lParam: arrows step a line, Page Up/Down and clicks on
// the channel a page, Home/End go to the ends, dragging the thumb tracks; TB_ENDTRACK ends each.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/window/messages.hpp"

TESS_API_BEGIN

inline constexpr const char16_t* TRACKBAR_CLASSW = u"msctls_trackbar32";

constexpr DWORD TBS_AUTOTICKS = 0x0001;
constexpr DWORD TBS_VERT = 0x0002;
constexpr DWORD TBS_HORZ = 0x0000;
constexpr DWORD TBS_TOP = 0x0004;
constexpr DWORD TBS_BOTTOM = 0x0000;
constexpr DWORD TBS_BOTH = 0x0008;
constexpr DWORD TBS_NOTICKS = 0x0010;

constexpr UINT TBM_GETPOS = WM_USER;
constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
constexpr UINT TBM_SETPOS = WM_USER + 5;
constexpr UINT TBM_SETRANGE = WM_USER + 6;
constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
constexpr UINT TBM_SETPAGESIZE = WM_USER + 21;
constexpr UINT TBM_GETPAGESIZE = WM_USER + 22;
constexpr UINT TBM_SETLINESIZE = WM_USER + 23;
constexpr UINT TBM_GETLINESIZE = WM_USER + 24;
constexpr UINT TBM_GETTHUMBRECT = WM_USER + 25;
constexpr UINT TBM_GETCHANNELRECT = WM_USER + 26;

constexpr WORD TB_LINEUP = 0;
constexpr WORD TB_LINEDOWN = 1;
constexpr WORD TB_PAGEUP = 2;
constexpr WORD TB_PAGEDOWN = 3;
constexpr WORD TB_THUMBPOSITION = 4;
constexpr WORD TB_THUMBTRACK = 5;
constexpr WORD TB_TOP = 6;
constexpr WORD TB_BOTTOM = 7;
constexpr WORD TB_ENDTRACK = 8;

namespace tess::comctl {
// Registers the class (once per process); InitCommonControlsEx calls it.
bool register_trackbar_class() noexcept;
}  // namespace tess::comctl

TESS_API_END
