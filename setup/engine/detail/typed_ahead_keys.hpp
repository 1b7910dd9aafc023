// The system message box for a question whose answer ends the session: it takes no key that was
// on its way before the box was shown, and a key counts only once it is let go without having
// repeated, so that a key typed ahead or held when the box appears cannot answer it unread.
// Escape answers No where the box has no Cancel button.
#pragma once

#include <string_view>

#include "platform/base/types.hpp"

namespace setup::detail {

int message_box_ignoring_typed_ahead_keys(HWND owner, std::u16string_view text, std::u16string_view caption,
                                          UINT type);

}  // namespace setup::detail
