/*
 * Splits text into words and reduces each to a stem, so that indexed texts and queries meet under
 * the same key. A word_stemmer picks its language once, and its stem method then composes, lowers
 * and stems one word at a time. Both sides must use the same search_language, or equal words could
 * give different stems.
 */
#include "vintrop/settings_ui/search_words.hpp"

#include <libstemmer.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>

#include "platform/base/utf.hpp"

namespace vorn::settings {

namespace {

bool is_separator(UChar32 c) {
  if (u_isUWhiteSpace(c)) return true;
  const std::int32_t mask = U_MASK(u_charType(c));
  // Letters, marks and digits are what remains as word characters, so "Ctrl+F5" gives "Ctrl" and
  // "F5".
  return (mask & (U_GC_P_MASK | U_GC_S_MASK | U_GC_Z_MASK | U_GC_C_MASK)) != 0;
}

// The output of an ICU conversion of `text` (preflighted once when the buffer is short); the text
// itself when ICU fails.
template <class Convert>
std::u16string icu_converted(std::u16string_view text, Convert&& convert) {
  std::u16string out(text.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode error = U_ZERO_ERROR;
    const std::int32_t n = convert(out.data(), std::int32_t(out.size()), &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU reports the length it needs, and the second attempt uses exactly that. Ten
      // U+0130 lowered for English become 20 units, more than the 18 first reserved. The missing
      // room for a terminator is only a warning, which U_FAILURE does not count.
      out.assign(std::size_t(n), u'\0');
      continue;
    }
    if (U_FAILURE(error)) break;
    out.resize(std::size_t(n));
    return out;
  }
  return std::u16string(text);
}

// Form C of `text`.
std::u16string composed(std::u16string_view text) {
  // Composing first lets "e" followed by U+0301 match the single unit U+00E9. The instance belongs
  // to ICU and is not released.
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&error);
  if (U_FAILURE(error)) return std::u16string(text);
  return icu_converted(text, [&](UChar* out, std::int32_t size, UErrorCode* e) {
    return unorm2_normalize(nfc, text.data(), std::int32_t(text.size()), out, size, e);
  });
}

// Lower case of `text` by the rules of `language`.
std::u16string lowered(std::u16string_view text, const std::string& language) {
  return icu_converted(text, [&](UChar* out, std::int32_t size, UErrorCode* e) {
    return u_strToLower(out, size, text.data(), std::int32_t(text.size()), language.c_str(), e);
  });
}

}  // namespace

// The views point into the caller's text, so they are valid only as long as its storage.
std::vector<std::u16string_view> split_words(std::u16string_view text) {
  std::vector<std::u16string_view> words;
  const auto* units = reinterpret_cast<const UChar*>(text.data());
  const std::int32_t length = std::int32_t(text.size());
  std::int32_t i = 0;
  std::int32_t start = -1;
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c;
    U16_NEXT(units, i, length, c);
    if (is_separator(c)) {
      // In "Tab size: 4" the colon at 8 closes the word begun at 4, giving "size"; the space at 9
      // finds no open word, so no empty one is pushed.
      if (start >= 0) words.push_back(text.substr(std::size_t(start), std::size_t(at - start)));
      start = -1;
    } else if (start < 0) {
      start = at;
    }
  }
  if (start >= 0) words.push_back(text.substr(std::size_t(start)));
  return words;
}

search_language search_locale(std::string_view language_code) {
  const std::size_t end = language_code.find_first_of("-_.@");
  std::string code(language_code.substr(0, end));
  std::transform(code.begin(), code.end(), code.begin(),
                 [](char c) { return char(tess::ascii_lower(char16_t(c))); });
  // The code goes on to name both a stemmer and a locale, so anything but plain letters, such as
  // "x1", becomes English.
  if (code.empty() || !std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
    code = "en";
  return {code};
}

word_stemmer::word_stemmer(const search_language& language) : case_language_(language.code) {
  special_casing_ = case_language_ == "tr" || case_language_ == "az";
  stemmer_language_ = case_language_;
  stemmer_ = sb_stemmer_new(stemmer_language_.c_str(), "UTF_8");
  if (stemmer_ == nullptr) {
    // Only the stemmer falls back to English; lower-casing keeps the rules of the requested
    // language. If this fails too, stem returns the lowered word unstemmed.
    stemmer_language_ = "en";
    stemmer_ = sb_stemmer_new("en", "UTF_8");
  }
}

word_stemmer::~word_stemmer() {
  if (stemmer_ != nullptr) sb_stemmer_delete(stemmer_);
}

std::string word_stemmer::stem(std::u16string_view word) {
  std::string utf8;
  const bool ascii = std::all_of(word.begin(), word.end(), [](char16_t c) { return c < 0x80; });
  // Turkish and Azerbaijani lower "I" to a dotless letter outside ASCII, so even their ASCII words
  // go through ICU.
  if (ascii && !special_casing_) {
    // ASCII text is already composed and lowers as ASCII outside the Turkic languages.
    utf8.reserve(word.size());
    for (const char16_t c : word) utf8 += char(tess::ascii_lower(c));
  } else {
    utf8 = tess::utf16_to_utf8(lowered(composed(word), case_language_));
  }
  if (stemmer_ == nullptr) return utf8;
  const sb_symbol* out =
      sb_stemmer_stem(stemmer_, reinterpret_cast<const sb_symbol*>(utf8.data()), int(utf8.size()));
  if (out == nullptr) return utf8;
  const auto* bytes = reinterpret_cast<const char*>(out);
  const std::size_t n = std::size_t(sb_stemmer_length(stemmer_));
  // The result lies in the stemmer's own buffer, which its next call overwrites, so it is copied
  // out here. This is also why a stemmer cannot be shared between threads.
  return std::string(bytes, ::strnlen(bytes, n));
}

std::vector<std::string> stems_of(word_stemmer& stemmer, std::u16string_view text) {
  std::vector<std::string> stems;
  for (const std::u16string_view word : split_words(text)) stems.push_back(stemmer.stem(word));
  return stems;
}

}  // namespace vorn::settings
