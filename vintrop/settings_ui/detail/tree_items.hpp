// Small tree-view helpers shared by the Settings dialog and the General page.
#pragma once

#include <string>

#include "platform/comctl/tree_view.hpp"
#include "platform/window/windows.hpp"

namespace vorn::settings::detail {

// Appends an item under `parent`; image < 0 sets no image, state 0 sets no state.
inline HTREEITEM insert_tree_item(HWND tree, HTREEITEM parent, const std::u16string& text, LPARAM data,
                                  int image = -1, UINT state = 0) {
  TVINSERTSTRUCTW in;
  in.hParent = parent;
  in.hInsertAfter = TVI_LAST;
  in.itemex.mask = TVIF_TEXT | TVIF_PARAM | (image >= 0 ? TVIF_IMAGE | TVIF_SELECTEDIMAGE : 0u) |
                   (state != 0 ? TVIF_STATE : 0u);
  in.itemex.pszText = const_cast<LPWSTR>(text.c_str());
  in.itemex.iImage = in.itemex.iSelectedImage = image;
  in.itemex.lParam = data;
  in.itemex.state = in.itemex.stateMask = state;
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
}

inline HTREEITEM next_tree_item(HWND tree, UINT how, HTREEITEM item) {
  return reinterpret_cast<HTREEITEM>(
      SendMessageW(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
}

// The item's data; 0 when it cannot be read.
inline LPARAM tree_item_data(HWND tree, HTREEITEM item) {
  TVITEMW record;
  record.mask = TVIF_PARAM | TVIF_HANDLE;
  record.hItem = item;
  if (SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record)) == 0) return 0;
  return record.lParam;
}

}  // namespace vorn::settings::detail
