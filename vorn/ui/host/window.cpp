#include "vorn/ui/host/window.hpp"

#include "platform/base/hresult.hpp"

namespace vorn::windows::impl {

ATOM register_window_class(const class_params& p, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = p.style;
  wc.lpfnWndProc = proc;
  wc.hIcon = p.icon;
  wc.hCursor = p.cursor;
  wc.hbrBackground = p.background;
  wc.lpszMenuName = p.menu_name;
  wc.lpszClassName = p.class_name;
  wc.hIconSm = p.small_icon;
  // Without CS_GLOBALCLASS the class is this module's: another module may register the same
  // name over its own window procedure.
  wc.hInstance = tess::this_module();
  if (ATOM atom = RegisterClassExW(&wc)) return atom;
  const DWORD error = GetLastError();
  if (error == ERROR_CLASS_ALREADY_EXISTS) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    return static_cast<ATOM>(GetClassInfoExW(tess::this_module(), p.class_name, &existing));
  }
  throw std::system_error(static_cast<int>(error), std::system_category(), "RegisterClassEx failed");
}

}  // namespace vorn::windows::impl
