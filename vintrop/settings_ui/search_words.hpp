// The words of the settings search: a text is split at Unicode separators (white space and the
// punctuation, symbol, separator and other categories), each word is put into normalisation form
// C and lower case by the index locale, and reduced to its Snowball stem in the locale's language
// (English when the language has no stemmer).
#pragma once

#include <locale>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sb_stemmer;

namespace vorn::settings {

// The maximal runs of word characters of `text`, in order.
std::vector<std::u16string_view> split_words(std::u16string_view text);

// The Boost.Locale locale of a language code ("en", "de-CH"), as "<code>.UTF-8"; the classic
// "en.UTF-8" locale when the name cannot be generated.
std::locale search_locale(std::string_view language_code);

// One thread's stemmer for the language of a search locale.
class word_stemmer {
 public:
  explicit word_stemmer(const std::locale& locale);
  ~word_stemmer();
  word_stemmer(const word_stemmer&) = delete;
  word_stemmer& operator=(const word_stemmer&) = delete;

  // The stem of one word (UTF-8 bytes up to the stemmer's first zero byte).
  std::string stem(std::u16string_view word);
  const std::string& language() const noexcept { return language_; }

 private:
  const std::locale& locale_;
  std::string language_;
  sb_stemmer* stemmer_ = nullptr;
  bool special_casing_ = false;  // the language lowers "I" other than ASCII does
};

// The stems of every word of `text`, in order.
std::vector<std::string> stems_of(word_stemmer& stemmer, std::u16string_view text);

}  // namespace vorn::settings
