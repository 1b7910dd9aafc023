// The rich edit control's class name, styles and messages. The class itself is registered by
// the rich view layer (vorn/ui/text/rich_edit_control.hpp), which draws the text.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/controls/edit.hpp"
#include "platform/window/messages.hpp"

TESS_API_BEGIN

namespace tess::controls {

inline constexpr const char16_t* rich_edit_class = u"RichEdit20W";

}  // namespace tess::controls

constexpr UINT EM_SETTEXTEX = WM_USER + 97;

constexpr DWORD ST_DEFAULT = 0;
constexpr DWORD ST_KEEPUNDO = 1;
constexpr DWORD ST_SELECTION = 2;

// lParam of EM_SETTEXTEX: here always the bytes of a NUL-terminated text, RTF or UTF-8,
// whatever `codepage` says.
struct SETTEXTEX {
  DWORD flags;
  UINT codepage;
};

TESS_API_END
