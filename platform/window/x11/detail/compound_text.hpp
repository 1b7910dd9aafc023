// Text of the X11 compound text encoding (the COMPOUND_TEXT selection type): ISO 2022 with
// ISO 8859-1 at the start, the ISO 8859 sets and the Chinese, Japanese and Korean sets designated
// by escape sequences, and UTF-8 segments.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/api.hpp"

namespace tess::x11::detail {

// The text as UTF-8. Characters of sets it does not know become U+FFFD; controls other than tab
// and newline are left out.
TESS_API std::string compound_text_to_utf8(std::string_view bytes);

}  // namespace tess::x11::detail
