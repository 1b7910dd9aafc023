// The words of the settings search: a text is split at Unicode separators (white space and the
// punctuation, symbol, separator and other categories), each word is put into normalisation form
// C and lower case for the search language, and reduced to its Snowball stem in that language
// (English when the language has no stemmer).
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct sb_stemmer;

namespace vorn::settings {

// The maximal runs of word characters of `text`, in order.
std::vector<std::u16string_view> split_words(std::u16string_view text);

// The language of a user-interface language code ("en", "de-CH", "pt_BR"): its language part in
// lower case, "en" when there is none.
struct search_language {
  std::string code;
};
search_language search_locale(std::string_view language_code);

// One thread's stemmer for a search language.
class word_stemmer {
 public:
  explicit word_stemmer(const search_language& language);
  ~word_stemmer();
  word_stemmer(const word_stemmer&) = delete;
  word_stemmer& operator=(const word_stemmer&) = delete;

  // The stem of one word (UTF-8 bytes up to the stemmer's first zero byte).
  std::string stem(std::u16string_view word);
  // The language whose stemmer is used.
  const std::string& language() const noexcept { return stemmer_language_; }

 private:
  std::string case_language_;  // the locale of the lower-case conversion
  std::string stemmer_language_;
  sb_stemmer* stemmer_ = nullptr;
  bool special_casing_ = false;  // the language lowers "I" other than ASCII does
};

// The stems of every word of `text`, in order.
std::vector<std::string> stems_of(word_stemmer& stemmer, std::u16string_view text);

}  // namespace vorn::settings
