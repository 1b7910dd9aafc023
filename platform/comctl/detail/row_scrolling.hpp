// Vertical scrolling by whole rows, shared by the tree view and the list view: the scroll bar of
// `count` rows showing `page` from `top` (the row a request asks for is
// tess::scroll_request_target).
#pragma once

#include <algorithm>

#include "platform/window/scrollbar.hpp"
#include "platform/window/windows.hpp"

namespace tess::comctl::detail {

// Shows the bar when the rows do not fit (or the window asked for one with WS_VSCROLL).
inline void update_row_scroll_bar(HWND hwnd, int count, int page, int top) {
  const bool has_bar = GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VSCROLL;
  if (!has_bar && count <= page) return;
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = std::max(0, count - 1);
  si.nPage = static_cast<UINT>(page);
  si.nPos = top;
  SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

}  // namespace tess::comctl::detail
