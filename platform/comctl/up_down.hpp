// The up-down control ("msctls_updown32"): a pair of arrows that step a position within a
// 32-bit range. With UDS_AUTOBUDDY the window before it in Z order (an edit) becomes its buddy;
// UDS_ALIGNRIGHT puts the arrows at the buddy's right edge inside it; UDS_SETBUDDYINT writes the
// position into the buddy as a number (and reads it back from there); UDS_ARROWKEYS makes Up and
// Down in the buddy step too. Every step asks the parent with UDN_DELTAPOS (a non-zero answer
// refuses it), then sends it WM_VSCROLL (WM_HSCROLL with UDS_HORZ) with SB_THUMBPOSITION.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/comctl/notify.hpp"
#include "platform/window/messages.hpp"

TESS_API_BEGIN

inline constexpr const char16_t* UPDOWN_CLASSW = u"msctls_updown32";

constexpr DWORD UDS_WRAP = 0x0001;
constexpr DWORD UDS_SETBUDDYINT = 0x0002;
constexpr DWORD UDS_ALIGNRIGHT = 0x0004;
constexpr DWORD UDS_ALIGNLEFT = 0x0008;
constexpr DWORD UDS_AUTOBUDDY = 0x0010;
constexpr DWORD UDS_ARROWKEYS = 0x0020;
constexpr DWORD UDS_HORZ = 0x0040;
constexpr DWORD UDS_NOTHOUSANDS = 0x0080;

constexpr UINT UDM_SETRANGE = WM_USER + 101;
constexpr UINT UDM_GETRANGE = WM_USER + 102;
constexpr UINT UDM_SETPOS = WM_USER + 103;
constexpr UINT UDM_GETPOS = WM_USER + 104;
constexpr UINT UDM_SETBUDDY = WM_USER + 105;
constexpr UINT UDM_GETBUDDY = WM_USER + 106;
constexpr UINT UDM_SETRANGE32 = WM_USER + 111;
constexpr UINT UDM_GETRANGE32 = WM_USER + 112;
constexpr UINT UDM_SETPOS32 = WM_USER + 113;
constexpr UINT UDM_GETPOS32 = WM_USER + 114;

constexpr UINT UDN_DELTAPOS = 0u - 722u;

struct NMUPDOWN {
  NMHDR hdr;
  int iPos = 0;
  int iDelta = 0;
};

namespace tess::comctl {
// Registers the class (once per process); InitCommonControlsEx calls it.
bool register_up_down_class() noexcept;
}  // namespace tess::comctl

TESS_API_END
