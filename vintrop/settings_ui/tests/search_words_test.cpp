// Word separation at Unicode separators, normalisation and stemming of the settings search.
#include "vintrop/settings_ui/search_words.hpp"

#include <gtest/gtest.h>

#include "platform/base/utf.hpp"

namespace {

using vorn::settings::search_locale;
using vorn::settings::split_words;
using vorn::settings::stems_of;
using vorn::settings::word_stemmer;

// Checks the two steps that turn text into search terms: split_words() cuts it into words, and
// stems_of() also normalises and stems them with a word_stemmer made for one locale. Results are
// joined into one string, here with spaces and in the splitting test with bars, so that one
// comparison covers the words, their number and their order.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

TEST(SearchWords, SplitsAtUnicodeSeparatorsAndKeepsLettersMarksAndDigits) {
  struct split_case {
    const char16_t* text;
    const char16_t* words;
  };
  const split_case cases[] = {
      {u"Export Settings\u2026", u"Export|Settings"},
      {u"&New\u2026", u"New"},
      {u"  ,.;!? ", u""},
      {u"COM3 9600 baud", u"COM3|9600|baud"},
      {u"drag-and-drop C++ user's", u"drag|and|drop|C|user|s"},
      {u"Stra\u00DFe cafe\u0301\u00A0na\u00EFve", u"Stra\u00DFe|cafe\u0301|na\u00EFve"},
      {u"\u00AB\u0442\u0435\u043C\u0430\u00BB \u2014 \u4E2D\u6587", u"\u0442\u0435\u043C\u0430|\u4E2D\u6587"},
      {u"tab\tnew\nline\u2028end", u"tab|new|line|end"},
  };
  // Hyphen, plus sign and apostrophe all separate, so "user's" gives two words. The combining
  // accent in the decomposed "cafe" is a mark and stays with its word.
  for (const auto& c : cases) {
    std::u16string out;
    for (const auto word : split_words(c.text)) out += (out.empty() ? u"" : u"|") + std::u16string(word);
    EXPECT_EQ(out, c.words) << tess::utf16_to_utf8(c.text);
  }
}

TEST(SearchWords, StemsInTheLocaleLanguageAndFallsBackToEnglish) {
  struct stem_case {
    const char* language;
    const char16_t* text;
    const char* stems;
  };
  const stem_case cases[] = {
      {"en", u"Export Settings\u2026", "export set"},
      {"en", u"WINDOWS window Windows", "window window window"},
      {"en", u"Restore position positions", "restor posit posit"},
      {"de", u"Einstellungen Farben", "einstell farb"},
      {"de-CH", u"Farben", "farb"},
      {"PT_br", u"Configura\u00E7\u00F5es", "configur"},
      {"xx", u"Settings", "set"},
      {"", u"Languages", "languag"},
  };
  // The region, the letter case and the underscore in a language name do not matter: "PT_br" stems
  // as Portuguese. An unknown or empty language stems as English.
  for (const auto& c : cases) {
    word_stemmer stemmer(search_locale(c.language));
    EXPECT_EQ(joined(stems_of(stemmer, c.text)), c.stems) << c.language << " " << tess::utf16_to_utf8(c.text);
  }
}

TEST(SearchWords, NormalisesToComposedLowerCaseBeforeStemming) {
  word_stemmer stemmer(search_locale("fr"));
  // "É" decomposed and composed give one stem.
  EXPECT_EQ(stemmer.stem(u"E\u0301T\u00C9"), stemmer.stem(u"\u00E9t\u00E9"));
  // Turkish lowers an ASCII "I" to a dotless i.
  word_stemmer turkish_stemmer(search_locale("tr"));
  EXPECT_EQ(turkish_stemmer.stem(u"KIRMIZI"), turkish_stemmer.stem(u"k\u0131rm\u0131z\u0131"));
  EXPECT_NE(turkish_stemmer.stem(u"KIRMIZI"), turkish_stemmer.stem(u"kirmizi"));
}

}  // namespace
