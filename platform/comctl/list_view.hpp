// The list view control ("SysListView32") in report view: rows of items with a text per column
// (sub-items), a small image, a state image (the check box of LVS_EX_CHECKBOXES: 1 unchecked,
// 2 checked) and an application value, under a "SysHeader32" column bar. Items are selected
// singly (LVS_SINGLESEL) or with Ctrl and Shift; every change of an item's state reaches the
// parent as LVN_ITEMCHANGED. An insert mark shows where a dragged item would go.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/comctl/notify.hpp"
#include "platform/gfx/image_list.hpp"
#include "platform/window/messages.hpp"

// Gives a parent window what it needs to drive the list control: class name, styles, message
// numbers, flags and the structures that travel with them. Requests go down as LVM_ messages,
// often with a pointer to an LVITEMW, LVCOLUMNW or LVHITTESTINFO. Events come back as LVN_ codes
// in an NMHDR that starts a larger structure. The class must be registered before a window of it
// can be created.
TESS_API_BEGIN

inline constexpr const char16_t* WC_LISTVIEWW = u"SysListView32";

constexpr DWORD LVS_REPORT = 0x0001;
constexpr DWORD LVS_SINGLESEL = 0x0004;
constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
// Decides ownership: with this style the image lists stay the caller's to destroy, not the
// control's.
constexpr DWORD LVS_SHAREIMAGELISTS = 0x0040;
constexpr DWORD LVS_ALIGNLEFT = 0x0800;
constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
constexpr DWORD LVS_NOSORTHEADER = 0x8000;

// Extended styles are a separate set with overlapping values: 0x4 here is LVS_SINGLESEL among the
// window styles. They go through LVM_SETEXTENDEDLISTVIEWSTYLE.
constexpr DWORD LVS_EX_CHECKBOXES = 0x00000004;
constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x00000010;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;
constexpr DWORD LVS_EX_DOUBLEBUFFER = 0x00010000;

constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETBKCOLOR = LVM_FIRST + 0;
constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1;
constexpr UINT LVM_GETIMAGELIST = LVM_FIRST + 2;
constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
constexpr UINT LVM_GETITEMRECT = LVM_FIRST + 14;
constexpr UINT LVM_HITTEST = LVM_FIRST + 18;
constexpr UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;
constexpr UINT LVM_SCROLL = LVM_FIRST + 20;
constexpr UINT LVM_DELETECOLUMN = LVM_FIRST + 28;
constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
constexpr UINT LVM_GETHEADER = LVM_FIRST + 31;
constexpr UINT LVM_GETTEXTCOLOR = LVM_FIRST + 35;
constexpr UINT LVM_SETTEXTCOLOR = LVM_FIRST + 36;
constexpr UINT LVM_GETTEXTBKCOLOR = LVM_FIRST + 37;
constexpr UINT LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
constexpr UINT LVM_GETTOPINDEX = LVM_FIRST + 39;
constexpr UINT LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
constexpr UINT LVM_GETITEMW = LVM_FIRST + 75;
constexpr UINT LVM_SETITEMW = LVM_FIRST + 76;
constexpr UINT LVM_INSERTITEMW = LVM_FIRST + 77;
constexpr UINT LVM_INSERTCOLUMNW = LVM_FIRST + 97;
constexpr UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;
constexpr UINT LVM_SETITEMTEXTW = LVM_FIRST + 116;
constexpr UINT LVM_SETINSERTMARK = LVM_FIRST + 166;
constexpr UINT LVM_GETINSERTMARK = LVM_FIRST + 167;

constexpr int LVSIL_NORMAL = 0;
constexpr int LVSIL_SMALL = 1;
constexpr int LVSIL_STATE = 2;

// Zero, so it can't be tested with &; it means that no state filter is applied.
constexpr UINT LVNI_ALL = 0x0000;
constexpr UINT LVNI_FOCUSED = 0x0001;
constexpr UINT LVNI_SELECTED = 0x0002;

constexpr int LVIR_BOUNDS = 0;
constexpr int LVIR_ICON = 1;
constexpr int LVIR_LABEL = 2;

constexpr UINT LVHT_NOWHERE = 0x0001;
constexpr UINT LVHT_ONITEMICON = 0x0002;
constexpr UINT LVHT_ONITEMLABEL = 0x0004;
constexpr UINT LVHT_ONITEMSTATEICON = 0x0008;
// Equals 0x000E. Test it with &, since a hit reports the part it struck, not all three bits.
constexpr UINT LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON;
constexpr UINT LVHT_BELOW = 0x0010;

// Negative, so neither request can be mistaken for a width in pixels.
constexpr int LVSCW_AUTOSIZE = -1;
constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;

constexpr UINT LVIF_TEXT = 0x0001;
constexpr UINT LVIF_IMAGE = 0x0002;
constexpr UINT LVIF_PARAM = 0x0004;
constexpr UINT LVIF_STATE = 0x0008;

constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;
// Puts an index into bits 12 to 15: 1 gives 0x1000 and 2 gives 0x2000. An index above 15 falls
// outside LVIS_STATEIMAGEMASK. To read it back, mask the state and shift right by 12.
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i) { return i << 12; }

// An explicit value is needed because 0 is a real image index, and also the default of iImage.
constexpr int I_IMAGENONE = -2;

constexpr UINT LVCF_FMT = 0x0001;
constexpr UINT LVCF_WIDTH = 0x0002;
constexpr UINT LVCF_TEXT = 0x0004;
constexpr UINT LVCF_SUBITEM = 0x0008;
constexpr int LVCFMT_LEFT = 0x0000;
constexpr int LVCFMT_RIGHT = 0x0001;
constexpr int LVCFMT_CENTER = 0x0002;

constexpr DWORD LVIM_AFTER = 0x00000001;

// Unsigned wraparound gives 0xFFFFFF9B, which compares with an unsigned notification code without
// mixing signs.
constexpr UINT LVN_ITEMCHANGED = 0u - 101u;
constexpr UINT LVN_BEGINDRAG = 0u - 109u;
constexpr UINT LVN_KEYDOWN = 0u - 155u;

struct LVITEMW {
  // LVIF_ bits name the members that count; with the default 0, a filled-in text or image is
  // ignored.
  UINT mask = 0;
  int iItem = 0;
  int iSubItem = 0;
  UINT state = 0;
  // Picks which bits of state apply: state 0 with stateMask LVIS_SELECTED deselects, and other
  // bits stay as they are.
  UINT stateMask = 0;
  LPWSTR pszText = nullptr;
  // Capacity of pszText in characters, not bytes, when text is read into the caller's buffer.
  int cchTextMax = 0;
  int iImage = 0;
  LPARAM lParam = 0;
  int iIndent = 0;
  int iGroupId = 0;
  UINT cColumns = 0;
  UINT* puColumns = nullptr;
  int* piColFmt = nullptr;
  int iGroup = 0;
};

struct LVCOLUMNW {
  // Takes LVCF_ bits, not LVIF_ ones: LVIF_TEXT is 1, which here would mean LVCF_FMT.
  UINT mask = 0;
  int fmt = 0;
  int cx = 0;
  LPWSTR pszText = nullptr;
  int cchTextMax = 0;
  int iSubItem = 0;
  int iImage = 0;
  int iOrder = 0;
  int cxMin = 0;
  int cxDefault = 0;
  int cxIdeal = 0;
};

struct LVHITTESTINFO {
  POINT pt{};
  UINT flags = 0;
  // Stays -1 when no row is hit; 0 is the first row.
  int iItem = -1;
  int iSubItem = 0;
  int iGroup = 0;
};

struct LVINSERTMARK {
  UINT cbSize = sizeof(LVINSERTMARK);
  DWORD dwFlags = 0;
  int iItem = -1;
  DWORD dwReserved = 0;
};

struct NMLISTVIEW {
  // Must stay first, so that a handler can check the code through NMHDR and then cast to the full
  // structure.
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
  UINT uNewState = 0;
  // Compare with uNewState to see what changed: 0x1000 before and 0x2000 after means a box became
  // checked.
  UINT uOldState = 0;
  UINT uChanged = 0;
  POINT ptAction{};
  LPARAM lParam = 0;
};

struct NMITEMACTIVATE {
  // The members up to lParam match NMLISTVIEW in type and order; keep both in step.
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
  UINT uNewState = 0;
  UINT uOldState = 0;
  UINT uChanged = 0;
  POINT ptAction{};
  LPARAM lParam = 0;
  UINT uKeyFlags = 0;
};

// Carries no item index, so a handler finds the row with LVM_GETNEXTITEM and LVNI_FOCUSED or
// LVNI_SELECTED.
struct NMLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey = 0;
  UINT flags = 0;
};

namespace tess::comctl {
// Registers the class (once per process); InitCommonControlsEx calls it.
bool register_list_view_class() noexcept;
}  // namespace tess::comctl

TESS_API_END
