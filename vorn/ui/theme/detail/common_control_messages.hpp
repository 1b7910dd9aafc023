// The list-view, header and tree-view messages and notification records that the dark-mode
// preparation sends and answers.
#pragma once

#include "platform/base/types.hpp"
#include "platform/window/messages.hpp"

namespace vorn::theme::detail {

// Message numbers are a control's base plus an offset, so LVM_SETEXTENDEDLISTVIEWSTYLE is 0x1000 +
// 54 = 0x1036. They and the record layouts must match the Windows common controls, which interpret
// them.
constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1;
constexpr UINT LVM_GETHEADER = LVM_FIRST + 31;
constexpr UINT LVM_SETTEXTCOLOR = LVM_FIRST + 36;
constexpr UINT LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x00000010;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;
constexpr DWORD LVS_EX_DOUBLEBUFFER = 0x00010000;

constexpr UINT TV_FIRST = 0x1100;
constexpr UINT TVM_SETBKCOLOR = TV_FIRST + 29;
constexpr UINT TVM_SETTEXTCOLOR = TV_FIRST + 30;

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

// Unsigned subtraction wraps to 0xFFFFFFF4, the UINT form of -12, so it compares directly with
// NMHDR::code.
constexpr UINT NM_CUSTOMDRAW = 0u - 12u;
constexpr DWORD CDDS_PREPAINT = 0x00000001;
constexpr DWORD CDDS_ITEM = 0x00010000;
constexpr DWORD CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
constexpr LRESULT CDRF_DODEFAULT = 0x00000000;
constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x00000020;

// hdr must stay first: a handler gets an NMHDR pointer and casts it to this record once code is
// NM_CUSTOMDRAW.
struct NMCUSTOMDRAW {
  NMHDR hdr;
  DWORD dwDrawStage;
  HDC hdc;
  RECT rc;
  DWORD_PTR dwItemSpec;
  UINT uItemState;
  LPARAM lItemlParam;
};

}  // namespace vorn::theme::detail
