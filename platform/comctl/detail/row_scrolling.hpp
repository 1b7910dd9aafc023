// Vertical scrolling by whole rows, shared by the tree view and the list view: the row a
// WM_VSCROLL request asks for, and the scroll bar of `count` rows showing `page` from `top`.
#pragma once

#include <algorithm>
#include <optional>

#include "platform/window/scrollbar.hpp"
#include "platform/window/windows.hpp"

namespace tess::comctl::detail {

// The first row a WM_VSCROLL request asks for; nullopt for requests that move nothing.
inline std::optional<int> scroll_request_target(HWND hwnd, WORD request, int top, int page, int count) {
  switch (request) {
    case SB_LINEUP:
      return top - 1;
    case SB_LINEDOWN:
      return top + 1;
    case SB_PAGEUP:
      return top - page;
    case SB_PAGEDOWN:
      return top + page;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO si;
      si.fMask = SIF_TRACKPOS;
      GetScrollInfo(hwnd, SB_VERT, &si);
      return si.nTrackPos;
    }
    case SB_TOP:
      return 0;
    case SB_BOTTOM:
      return count;
    default:
      return std::nullopt;
  }
}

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
