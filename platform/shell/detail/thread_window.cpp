/*
 * Hands back one lasting message-only window per caller-held slot: a live one is reused, a missing
 * or destroyed one is made anew, its class registered only while the name is unknown.
 */
#include "platform/shell/detail/thread_window.hpp"

#include "platform/window/windows.hpp"

namespace tess::shell::detail {

HWND thread_window(HWND& slot, const char16_t* class_name, WNDPROC proc) noexcept {
  if (slot != nullptr && IsWindow(slot)) return slot;
  WNDCLASSEXW existing;
  if (!GetClassInfoExW(nullptr, class_name, &existing)) {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = class_name;
    RegisterClassExW(&wc);
  }
  slot = CreateWindowExW(0, class_name, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  return slot;
}

}  // namespace tess::shell::detail
