// The balloon of an edit field (EM_SHOWBALLOONTIP): a top-most, non-activating popup under the
// field with a bold title, a text and a coloured mark for the info, warning or error kind.
#pragma once

#include <string>

#include "platform/base/types.hpp"

namespace tess::controls {
// Shows the balloon for `edit`; null when it could not be made.
HWND show_balloon_tip(HWND edit, std::u16string title, std::u16string text, int icon);
}  // namespace tess::controls
