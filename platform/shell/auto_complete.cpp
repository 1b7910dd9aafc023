#include "platform/shell/auto_complete.hpp"

#include "platform/window/windows.hpp"

HRESULT SHAutoComplete(HWND edit, DWORD) noexcept {
  return edit != nullptr && IsWindow(edit) ? S_OK : E_INVALIDARG;
}
