// Registration of the common control classes. Programs call InitCommonControlsEx (or
// InitCommonControls) before creating the controls or dialogs that use them.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

struct INITCOMMONCONTROLSEX {
  DWORD dwSize = sizeof(INITCOMMONCONTROLSEX);
  DWORD dwICC = 0;
};

constexpr DWORD ICC_LISTVIEW_CLASSES = 0x00000001;
constexpr DWORD ICC_TREEVIEW_CLASSES = 0x00000002;
constexpr DWORD ICC_BAR_CLASSES = 0x00000004;
constexpr DWORD ICC_TAB_CLASSES = 0x00000008;
constexpr DWORD ICC_UPDOWN_CLASS = 0x00000010;
constexpr DWORD ICC_PROGRESS_CLASS = 0x00000020;
constexpr DWORD ICC_HOTKEY_CLASS = 0x00000040;
constexpr DWORD ICC_ANIMATE_CLASS = 0x00000080;
constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;
constexpr DWORD ICC_USEREX_CLASSES = 0x00000200;
constexpr DWORD ICC_STANDARD_CLASSES = 0x00004000;
constexpr DWORD ICC_LINK_CLASS = 0x00008000;

// Registers every control class this layer has (tooltips, progress bars, tree and list views
// with their header, up-down, trackbar and hot key controls), whatever the flags ask for: the
// classes that tooltips serve (list views, toolbars) need them anyway.
// FALSE for a null structure or a wrong size.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) noexcept;
void InitCommonControls() noexcept;

TESS_API_END
