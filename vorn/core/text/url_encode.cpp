/*
 * Builds link text byte by byte, so a character of several UTF-8 bytes gives several escapes: "é"
 * (C3 A9) becomes "%C3%A9".
 */
#include "vorn/core/text/url_encode.hpp"

namespace ts_printf {

void url_percent_encode(std::u16string& out, std::string_view utf8) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out.clear();
  for (const char ch : utf8) {
    // Where char is signed, 0xC3 would be negative and index outside the table.
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(char16_t(c));
    } else {
      out.push_back(u'%');
      out.push_back(char16_t(hex[c >> 4]));
      out.push_back(char16_t(hex[c & 0xF]));
    }
  }
}

}  // namespace ts_printf
