// Setup's message boxes: the system message box on a display; without one (TESS_DISPLAY=headless,
// or no DISPLAY) "<caption>: <text>" on standard error and the safe answer (OK; Cancel for
// Retry/Cancel; No for Yes/No) instead of waiting for a user who is not there.
#pragma once

#include <string_view>

#include "platform/base/types.hpp"

namespace setup {

int show_message_box(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type);

}  // namespace setup
