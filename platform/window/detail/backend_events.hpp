// Telling the display backend, if any, about activation, capture, the cursor and key text.
// Call without the window system's lock.
#pragma once

#include <string>

#include "platform/base/types.hpp"

namespace tess::winsys::detail {

void backend_window_activated(HWND hwnd);
void backend_capture_changed(HWND hwnd);
void backend_cursor_changed(HCURSOR cursor);
bool backend_key_text(LPARAM extra, std::u16string& text);

}  // namespace tess::winsys::detail
