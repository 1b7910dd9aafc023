// The "RichEdit20W" window class: a read-only control that shows a licence or similar document
// (the RTF subset of tess::controls::read_rich_text, else UTF-8) through a rich view that fills
// its client area and scrolls.
#pragma once

#include <string>

#include "platform/base/types.hpp"
#include "platform/controls/rich_edit.hpp"

namespace vorn::ui {

// Registers the class for this process (again: nothing happens). Answers EM_SETTEXTEX
// (bytes), WM_SETTEXT (plain text), WM_GETTEXT/WM_GETTEXTLENGTH (the shown text), EM_SETSEL
// (back to the start) and EM_SETREADONLY (it stays read-only).
void register_rich_edit_class();

// The rich view child that draws a rich edit control's text, or null.
HWND rich_edit_view(HWND rich_edit);

}  // namespace vorn::ui
