// The extended combo box ("ComboBoxEx32"): a combo box inside a frame window that takes its
// items as records (CBEM_INSERTITEMW), hands out its inner combo box and edit, forwards the
// combo box messages to the inner one and re-sends the inner combo box's notifications to its
// own parent with its own id and handle.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/window/messages.hpp"

TESS_API_BEGIN

inline constexpr const char16_t* WC_COMBOBOXEXW = u"ComboBoxEx32";

constexpr UINT CBEM_INSERTITEMW = WM_USER + 11;
constexpr UINT CBEM_GETCOMBOCONTROL = WM_USER + 6;
constexpr UINT CBEM_GETEDITCONTROL = WM_USER + 7;
constexpr UINT CBEM_GETITEMW = WM_USER + 13;
constexpr UINT CBEM_SETITEMW = WM_USER + 12;
constexpr UINT CBEM_DELETEITEM = 0x0144;  // CB_DELETESTRING

constexpr UINT CBEIF_TEXT = 0x00000001;
constexpr UINT CBEIF_IMAGE = 0x00000002;
constexpr UINT CBEIF_SELECTEDIMAGE = 0x00000004;
constexpr UINT CBEIF_OVERLAY = 0x00000008;
constexpr UINT CBEIF_INDENT = 0x00000010;
constexpr UINT CBEIF_LPARAM = 0x00000020;

struct COMBOBOXEXITEMW {
  UINT mask = 0;
  INT_PTR iItem = 0;
  LPWSTR pszText = nullptr;
  int cchTextMax = 0;
  int iImage = 0;
  int iSelectedImage = 0;
  int iOverlay = 0;
  int iIndent = 0;
  LPARAM lParam = 0;
};

namespace tess::comctl {
bool register_combo_box_ex_class() noexcept;
}  // namespace tess::comctl

TESS_API_END
