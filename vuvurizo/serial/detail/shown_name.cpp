/*
 * Decodes a name as UTF-8 and rebuilds it from the code points whose Unicode general category is
 * fit for display.
 */
#include "vuvurizo/serial/detail/shown_name.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vuvurizo::detail {

std::string shown_name(std::string_view raw) {
  const auto text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(raw.data(), static_cast<int32_t>(raw.size())));
  icu::UnicodeString kept;
  // Steps by code point, not by UTF-16 unit; otherwise a character beyond U+FFFF could be met as a
  // lone surrogate and dropped.
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    const UChar32 c = text.char32At(i);
    switch (u_charType(c)) {
      case U_CONTROL_CHAR:
      case U_FORMAT_CHAR:
      case U_LINE_SEPARATOR:
      case U_PARAGRAPH_SEPARATOR:
      case U_SURROGATE:
        break;
      default:
        kept.append(c);
    }
  }
  std::string out;
  kept.toUTF8String(out);
  return out;
}

}  // namespace vuvurizo::detail
