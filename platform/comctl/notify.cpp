/*
 * Completes the caller's header and sends it synchronously, so the parent's answer comes back, or
 * 0 when there is no parent.
 */
#include "platform/comctl/notify.hpp"

#include "platform/window/windows.hpp"

LRESULT tess::comctl::send_notify(HWND control, UINT code, NMHDR& hdr) noexcept {
  hdr.hwndFrom = control;
  hdr.idFrom = static_cast<UINT_PTR>(GetWindowLongPtrW(control, GWL_ID));
  hdr.code = code;
  HWND parent = GetParent(control);
  if (parent == nullptr) return 0;
  return SendMessageW(parent, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
}
