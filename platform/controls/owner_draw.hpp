// Owner-drawn controls: the records of WM_MEASUREITEM and WM_DRAWITEM that list boxes with
// LBS_OWNERDRAWFIXED and buttons with BS_OWNERDRAW send their parent, which paints them.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/gdi/dc.hpp"

TESS_API_BEGIN

constexpr UINT ODT_LISTBOX = 2;
constexpr UINT ODT_BUTTON = 4;

constexpr UINT ODA_DRAWENTIRE = 0x0001;
constexpr UINT ODA_SELECT = 0x0002;
constexpr UINT ODA_FOCUS = 0x0004;

constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_FOCUS = 0x0010;

struct MEASUREITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemWidth = 0;
  UINT itemHeight = 0;
  ULONG_PTR itemData = 0;
};

struct DRAWITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemAction = 0;
  UINT itemState = 0;
  HWND hwndItem = nullptr;
  HDC hDC = nullptr;
  RECT rcItem{};
  ULONG_PTR itemData = 0;
};

TESS_API_END
