// The balloon of an edit field (EM_SHOWBALLOONTIP): a top-most, non-activating layered popup
// whose tail points up at the caret, with a bold title, a text and a coloured mark for the info,
// warning or error kind.
#pragma once

#include <string>

#include "platform/base/types.hpp"

namespace tess::controls {
// Shows the balloon for `edit` with its tail's tip at `caret` (screen pixels, the caret's
// foot); null when it could not be made.
HWND show_balloon_tip(HWND edit, POINT caret, std::u16string title, std::u16string text, int icon);
}  // namespace tess::controls
