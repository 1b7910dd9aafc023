// The text a tooltip shows for a tool's text: without TTS_NOPREFIX it ends at the first tab
// and loses its mnemonic ampersands ("&&" stays one "&").
#pragma once

#include <string>
#include <string_view>

namespace tess::comctl::detail {
std::u16string tooltip_display_text(std::u16string_view text, bool no_prefix);
}  // namespace tess::comctl::detail
