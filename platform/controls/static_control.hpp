// The "Static" class: text labels (with the "&" mnemonic that moves the focus to the next
// control), icons and frames.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

#define WC_STATICW u"Static"

constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT = 0x0002;
constexpr DWORD SS_ICON = 0x0003;
constexpr DWORD SS_BLACKRECT = 0x0004;
constexpr DWORD SS_GRAYRECT = 0x0005;
constexpr DWORD SS_WHITERECT = 0x0006;
constexpr DWORD SS_BLACKFRAME = 0x0007;
constexpr DWORD SS_GRAYFRAME = 0x0008;
constexpr DWORD SS_WHITEFRAME = 0x0009;
constexpr DWORD SS_SIMPLE = 0x000B;
constexpr DWORD SS_LEFTNOWORDWRAP = 0x000C;
// The types above are numbers, not separate bits, so a style must be masked and then compared with
// one of them. SS_ICON (3) has the same bits as SS_CENTER | SS_RIGHT (1 | 2), and a test of single
// bits would mix them up. The styles below lie outside the mask and combine with a type.
constexpr DWORD SS_TYPEMASK = 0x001F;
constexpr DWORD SS_NOPREFIX = 0x0080;
constexpr DWORD SS_NOTIFY = 0x0100;
constexpr DWORD SS_CENTERIMAGE = 0x0200;
constexpr DWORD SS_ENDELLIPSIS = 0x4000;

constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;
constexpr UINT STM_SETIMAGE = 0x0172;
constexpr UINT STM_GETIMAGE = 0x0173;
constexpr WPARAM IMAGE_ICON = 1;

constexpr WORD STN_CLICKED = 0;

TESS_API_END
