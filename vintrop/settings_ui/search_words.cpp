#include "vintrop/settings_ui/search_words.hpp"

#include <libstemmer.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <boost/locale/conversion.hpp>
#include <boost/locale/generator.hpp>
#include <boost/locale/info.hpp>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/utf.hpp"

namespace vorn::settings {

namespace {

bool is_separator(UChar32 c) {
  if (u_isUWhiteSpace(c)) return true;
  const std::int32_t mask = U_MASK(u_charType(c));
  return (mask & (U_GC_P_MASK | U_GC_S_MASK | U_GC_Z_MASK | U_GC_C_MASK)) != 0;
}

}  // namespace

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
      if (start >= 0) words.push_back(text.substr(std::size_t(start), std::size_t(at - start)));
      start = -1;
    } else if (start < 0) {
      start = at;
    }
  }
  if (start >= 0) words.push_back(text.substr(std::size_t(start)));
  return words;
}

std::locale search_locale(std::string_view language_code) {
  std::string name(language_code.empty() ? std::string_view("en") : language_code);
  for (char& c : name)
    if (c == '-') c = '_';
  // Generating a locale is slow; a name always gives the same locale.
  static std::mutex lock;
  static std::map<std::string, std::locale> made;
  std::lock_guard hold(lock);
  if (const auto it = made.find(name); it != made.end()) return it->second;
  boost::locale::generator generator;
  std::locale locale;
  try {
    locale = generator(name + ".UTF-8");
  } catch (...) {
    locale = generator("en.UTF-8");
  }
  return made.emplace(std::move(name), std::move(locale)).first->second;
}

word_stemmer::word_stemmer(const std::locale& locale) : locale_(locale) {
  if (std::has_facet<boost::locale::info>(locale_))
    language_ = std::use_facet<boost::locale::info>(locale_).language();
  stemmer_ = language_.empty() ? nullptr : sb_stemmer_new(language_.c_str(), "UTF_8");
  special_casing_ = language_ == "tr" || language_ == "az";
  if (stemmer_ == nullptr) {
    language_ = "en";
    stemmer_ = sb_stemmer_new("en", "UTF_8");
  }
}

word_stemmer::~word_stemmer() {
  if (stemmer_ != nullptr) sb_stemmer_delete(stemmer_);
}

std::string word_stemmer::stem(std::u16string_view word) {
  std::string utf8;
  const bool ascii = std::all_of(word.begin(), word.end(), [](char16_t c) { return c < 0x80; });
  if (ascii && !special_casing_) {
    // ASCII text is already composed and lowers as ASCII outside the Turkic languages.
    utf8.reserve(word.size());
    for (const char16_t c : word) utf8 += char(tess::ascii_lower(c));
  } else if (utf8 = tess::utf16_to_utf8(word); std::has_facet<boost::locale::converter<char>>(locale_)) {
    utf8 = boost::locale::normalize(utf8, boost::locale::norm_nfc, locale_);
    utf8 = boost::locale::to_lower(utf8, locale_);
  }
  if (stemmer_ == nullptr) return utf8;
  const sb_symbol* out =
      sb_stemmer_stem(stemmer_, reinterpret_cast<const sb_symbol*>(utf8.data()), int(utf8.size()));
  if (out == nullptr) return utf8;
  const auto* bytes = reinterpret_cast<const char*>(out);
  const std::size_t n = std::size_t(sb_stemmer_length(stemmer_));
  return std::string(bytes, ::strnlen(bytes, n));
}

std::vector<std::string> stems_of(word_stemmer& stemmer, std::u16string_view text) {
  std::vector<std::string> stems;
  for (const std::u16string_view word : split_words(text)) stems.push_back(stemmer.stem(word));
  return stems;
}

}  // namespace vorn::settings
