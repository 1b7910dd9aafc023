// Message-only windows that belong to the calling thread: the help viewer's stand-in and the
// window that receives the reports of a thread's openers.
#pragma once

#include "platform/window/messages.hpp"

namespace tess::shell::detail {

// The window kept in `slot` (a thread_local of the caller), made again when it is gone; its
// class `class_name` is registered with `proc` on first use.
HWND thread_window(HWND& slot, const char16_t* class_name, WNDPROC proc) noexcept;

}  // namespace tess::shell::detail
