// The text a tooltip shows for a tool's text: without TTS_NOPREFIX it ends at the first tab
// and loses its mnemonic ampersands ("&&" stays one "&").
#pragma once

#include <string>
#include <string_view>

#include "platform/base/api.hpp"

namespace tess::comctl::detail {
TESS_API std::u16string tooltip_display_text(std::u16string_view text, bool no_prefix);
}  // namespace tess::comctl::detail
