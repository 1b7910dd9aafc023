/*
 * Converts text between UTF-8 and UTF-16 and folds or compares it by ASCII case. Both converters
 * decode one code point at a time, put a replacement where the input is malformed and go on, so
 * they have no failure result. The case functions change the 26 ASCII letters only, and the
 * comparisons fold unit by unit without building copies.
 */
#include "platform/base/utf.hpp"

namespace tess {
namespace {

// Expects a code point already checked to be at most 0x10FFFF and no surrogate. U+1F600 less
// 0x10000 is 0xF600: its top ten bits 0x3D give 0xD83D, its low ten bits 0x200 give 0xDE00.
void append_utf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(char16_t(cp));
  } else {
    cp -= 0x10000;
    out.push_back(char16_t(0xD800 + (cp >> 10)));
    out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view in, char16_t replacement) {
  std::u16string out;
  // Enough for any input, since no byte yields more than one unit: four bytes become two units,
  // and a replacement uses up at least one byte.
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(char16_t(c));
      ++i;
      continue;
    }
    int len;
    char32_t cp;
    char32_t min;
    // 0xC0 and 0xC1 could only begin overlong forms and 0xF5 upward only values past 0x10FFFF, so
    // they fall to the last branch together with stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      out.push_back(replacement);
      ++i;
      continue;
    }
    // Consume the longest valid prefix; a broken sequence yields one replacement.
    std::size_t j = 1;
    bool ok = true;
    for (; j < std::size_t(len); ++j) {
      // The bounds test must come before the read, as the input may end inside a sequence. For E2
      // 82 41 the loop stops at j = 2: one replacement is written and 41 is then read afresh as
      // "A".
      if (i + j >= n || (s[i + j] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (s[i + j] & 0x3F);
    }
    // `min` refuses overlong forms: E0 80 80 decodes to 0, below 0x800. A complete but forbidden
    // sequence is skipped whole and gives one replacement.
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(replacement);
      i += ok ? std::size_t(len) : j;
      continue;
    }
    append_utf16(out, cp);
    i += std::size_t(len);
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view utf8) { return utf8_to_utf16(utf8, u'\uFFFD'); }

std::string utf16_to_utf8(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    // D83D DE00 joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate without its
    // partner uses up only itself, so the next unit is still converted.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // U+20AC becomes E2 82 AC.
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string ascii_to_lower(std::u16string_view s) {
  std::u16string r(s);
  for (auto& c : r) c = ascii_lower(c);
  return r;
}

std::u16string ascii_to_upper(std::u16string_view s) {
  std::u16string r(s);
  for (auto& c : r) c = ascii_upper(c);
  return r;
}

// Bytes from 0x80 up stay as they are, so UTF-8 text remains valid.
std::string ascii_to_lower(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return r;
}

bool ascii_iequals(std::u16string_view a, std::u16string_view b) noexcept {
  return a.size() == b.size() && ascii_icompare(a, b) == 0;
}

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(char16_t(static_cast<unsigned char>(a[i]))) !=
        ascii_lower(char16_t(static_cast<unsigned char>(b[i]))))
      return false;
  return true;
}

// A text that is a prefix of the other sorts first: "ab" comes before "ABC". Folding is to lower
// case, so "_" sorts before the letters.
int ascii_icompare(std::u16string_view a, std::u16string_view b) noexcept {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = ascii_lower(a[i]), y = ascii_lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A null pointer counts as empty.
std::size_t u16_length(const char16_t* s) noexcept {
  std::size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

}  // namespace tess
