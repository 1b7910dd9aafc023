// The header control ("SysHeader32"): a row of column titles with widths, the column bar of a
// list view in report view. Items are painted with the "Header" theme part; each paint asks the
// parent for NM_CUSTOMDRAW (the item stage may change the DC's text colour). Dragging a divider
// changes the width of the column left of it (HDN_ITEMCHANGEDW); a click on a title sends
// HDN_ITEMCLICKW unless the header has no HDS_BUTTONS.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/comctl/notify.hpp"
#include "platform/window/messages.hpp"

TESS_API_BEGIN

inline constexpr const char16_t* WC_HEADERW = u"SysHeader32";

constexpr DWORD HDS_HORZ = 0x0000;
constexpr DWORD HDS_BUTTONS = 0x0002;
constexpr DWORD HDS_HIDDEN = 0x0008;

constexpr UINT HDM_FIRST = 0x1200;
constexpr UINT HDM_GETITEMCOUNT = HDM_FIRST + 0;
constexpr UINT HDM_DELETEITEM = HDM_FIRST + 2;
constexpr UINT HDM_GETITEMRECT = HDM_FIRST + 7;
constexpr UINT HDM_HITTEST = HDM_FIRST + 6;
constexpr UINT HDM_INSERTITEMW = HDM_FIRST + 10;
constexpr UINT HDM_GETITEMW = HDM_FIRST + 11;
constexpr UINT HDM_SETITEMW = HDM_FIRST + 12;

constexpr UINT HDI_WIDTH = 0x0001;
constexpr UINT HDI_TEXT = 0x0002;
constexpr UINT HDI_FORMAT = 0x0004;
constexpr UINT HDI_LPARAM = 0x0008;

constexpr int HDF_LEFT = 0x0000;
constexpr int HDF_RIGHT = 0x0001;
constexpr int HDF_CENTER = 0x0002;
constexpr int HDF_JUSTIFYMASK = 0x0003;

constexpr UINT HHT_NOWHERE = 0x0001;
constexpr UINT HHT_ONHEADER = 0x0002;
constexpr UINT HHT_ONDIVIDER = 0x0004;

constexpr UINT HDN_ITEMCHANGEDW = 0u - 321u;
constexpr UINT HDN_ITEMCLICKW = 0u - 322u;

struct HDITEMW {
  UINT mask = 0;
  int cxy = 0;
  LPWSTR pszText = nullptr;
  HANDLE hbm = nullptr;
  int cchTextMax = 0;
  int fmt = 0;
  LPARAM lParam = 0;
  int iImage = 0;
  int iOrder = 0;
  UINT type = 0;
  void* pvFilter = nullptr;
  UINT state = 0;
};

struct HDHITTESTINFO {
  POINT pt{};
  UINT flags = 0;
  int iItem = -1;
};

struct NMHEADERW {
  NMHDR hdr;
  int iItem = -1;
  int iButton = 0;
  HDITEMW* pitem = nullptr;
};

namespace tess::comctl {
// Registers the class (once per process); InitCommonControlsEx calls it.
bool register_header_class() noexcept;
}  // namespace tess::comctl

TESS_API_END
