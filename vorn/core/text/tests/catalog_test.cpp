/*
 * Checks text ids, block parsing and catalog lookups by installing small blocks built in memory
 * and comparing the text that comes back. Two tests read the generated built-in block from disk
 * instead. Two more run a reader thread while the table is replaced or the chain is extended,
 * since lookups do not take the catalog's lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/scoped_registration.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/core/text/format.hpp"
#include "vorn/core/text/language_pack_service.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/core/text/string_id.hpp"
#include "vorn/core/text/tests/block_builder.hpp"

using namespace vorn;
using text_test::entry;
using text_test::make_block;

namespace {

// A file that cannot be opened gives an empty vector, which the callers' checks then report.
text_test::bytes read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr std::uint32_t id_save = string_id_of(std::string_view("Save"));
constexpr std::uint32_t id_open = string_id_of(std::string_view("Open"));
constexpr std::uint32_t id_msg = string_id_of(std::string_view("Message"));

// English table: Save (v0), Open (v1), a format message (v0) and a two-form entry.
text_test::bytes english() {
  // The block starts with the magic, so it must be installed with the check on; otherwise the
  // magic's first bytes would be read as the locale name's length.
  return make_block({{id_save, 0, u"Save"},
                     {id_open, 1, u"Open"},
                     {id_msg, 0, u"File {0} has {1} lines"},
                     {0x1234, 0, u"", {u"&Copy", u"Copies the selection"}}},
                    true);
}

}  // namespace

TEST(StringId, FoldsOnlyAsciiLettersAndSignExtendsBytes) {
  EXPECT_EQ(string_id_of(u"OK"), string_id_of(u"ok"));
  EXPECT_EQ(string_id_of(u"Ok"), string_id_of(u"ok"));
  // The low bytes 0xC4 and 0xE4 lie outside "A".."Z", so these two letters keep different ids.
  EXPECT_NE(string_id_of(u"\u00C4pfel"), string_id_of(u"\u00E4pfel"));
  // Fixed values pin the hash itself: blocks store ids, so a changed hash would no longer find
  // their entries.
  EXPECT_EQ(string_id_of(u"Settings group.Visual"), 0xD56CC493u);
  EXPECT_EQ(string_id_of(u"Close"), 0x27CB3B23u);
  EXPECT_EQ(string_id_of(std::string_view("Settings group.Visual")), 0xD56CC493u);
  // U+00E4: low byte 0xE4 is sign-extended before the XOR.
  EXPECT_EQ(string_id_of(u"\u00E4"), (0x811C9DC5u ^ 0xFFFFFFE4u) * 0x01000193u);
  // Only the low byte of a unit counts.
  EXPECT_EQ(string_id_of(u"\u0161"), string_id_of(u"a"));
  // The low byte is 0x41, the same as "A", but folding looks at the whole unit, so 0x41 is hashed
  // and not 0x61.
  EXPECT_NE(string_id_of(u"\u0141"), string_id_of(u"a"));  // U+0141 is not in "A".."Z"
}

TEST(StringCatalog, GeneratedBuiltInTableIsReadBack) {
  const auto block = read_file(STRINGS_BLOCK_FILE);
  ASSERT_FALSE(block.empty());
  string_catalog catalog;
  ASSERT_TRUE(install_string_table(catalog, block, true));
  EXPECT_TRUE(catalog.current_table()->table_built());
  EXPECT_EQ(catalog.current_table()->language_code(), "en");
  EXPECT_EQ(lookup_source_text(catalog, u"Close").text, u"Close");
  // The source text here is a key whose entry holds a different text; its lower-case spelling also
  // shows that ids ignore case.
  EXPECT_EQ(lookup_source_text_utf8(catalog, "settings group.visual").text, u"Visual");
  EXPECT_EQ(get_string(catalog, 0x11190D33).text, u"Continue\u2026");
  const string_entry& open = lookup_source_text(catalog, u"FileOpen");
  EXPECT_EQ(open.variant(0), u"&Open\u2026");
  EXPECT_EQ(open.variant(1), u"Opens an existing file");
  // A third form reads as an empty text, not as an exception.
  EXPECT_EQ(open.variant(2), u"");
  EXPECT_TRUE(catalog.current_table()->check_invariants());
}

TEST(StringCatalog, EveryBuiltInTextIsAValidFormat) {
  const auto block = read_file(STRINGS_BLOCK_FILE);
  const auto parsed = parse_strings_block(block, true);
  ASSERT_TRUE(parsed);
  EXPECT_GT(parsed->entries.size(), 50u);
  auto text_at = [&](const block_text& t) {
    std::u16string s(t.length, u'\0');
    // Copied bytewise because a text may start at an odd offset in the block.
    std::memcpy(s.data(), block.data() + t.offset, t.length * 2u);
    return s;
  };
  for (const block_entry& e : parsed->entries) {
    std::vector<std::u16string> texts;
    if (e.has_variants)
      for (const auto& v : e.variants) texts.push_back(text_at(v.second));
    else
      texts.push_back(text_at(e.text));
    // Constructing the format must not throw; on failure the entry's id is printed in hex.
    for (const auto& t : texts) EXPECT_NO_THROW(ts_printf::compiled_format{t}) << std::hex << e.id;
  }
}

TEST(StringCatalog, TranslationsFallBackToTheTablesBelow) {
  const auto en = english();
  const auto de = make_block({{id_save, 0, u"Speichern"},
                              {id_open, 0, u"\u00D6ffnen (alt)"},  // version 0 translates an older text
                              {id_save, 0, u"Zweites Speichern"},  // a second entry of one id is ignored
                              {id_msg, 0, u"Datei {0} hat {1} Zeilen"}},
                             false, "DEU", "de");
  string_catalog catalog;
  install_string_table(catalog, en, true);
  install_string_table(catalog, de, false);
  EXPECT_EQ(get_string(catalog, id_save).text, u"Speichern");
  // The translation has version 0 while the English entry has version 1, so the English text wins.
  EXPECT_EQ(get_string(catalog, id_open).text, u"Open");
  EXPECT_EQ(get_string(catalog, id_msg).text, u"Datei {0} hat {1} Zeilen");
  // The German block lacks this id, so the lookup goes on to the English table.
  EXPECT_EQ(get_string(catalog, 0x1234).variant(1), u"Copies the selection");
  // Of the four German entries, the outdated Open and the second Save are dropped, leaving Save
  // and Message.
  EXPECT_EQ(catalog.current_table()->entry_count(), 2u);
  EXPECT_EQ(catalog.current_table()->language_code(), "de");
  EXPECT_TRUE(catalog.current_table()->check_invariants());
  // A try block instead of EXPECT_THROW, because the message is checked as well.
  try {
    get_string(catalog, 0x99);
    FAIL();
  } catch (const no_string_exception& e) {
    EXPECT_STREQ(e.what(), "string not found");
  }
  EXPECT_TRUE(install_string_table(catalog, nullptr, 0, false));  // null installs nothing
}

TEST(StringCatalog, TranslationWithUnfitFormatItemsIsNotUsed) {
  const auto en = english();
  string_catalog catalog;
  install_string_table(catalog, en, true);
  // The first text leaves a brace open, the second uses item 2, which the English text lacks, and
  // the third adds a format suffix and drops item 1.
  for (const char16_t* bad : {u"Datei {0} hat {1 Zeilen", u"Datei {0} hat {2} Zeilen", u"Datei {0:x}"}) {
    const auto de = make_block({{id_msg, 0, bad}}, false, "DEU", "de");
    // These tables pile up in the chain, so later rounds also look through the earlier ones.
    install_string_table(catalog, de, false);
    EXPECT_EQ(get_string(catalog, id_msg).text, u"File {0} has {1} lines");
  }
  // Changing the order is allowed, since both items are still used.
  const auto reordered = make_block({{id_msg, 0, u"{1} Zeilen in {0}"}}, false, "DEU", "de");
  install_string_table(catalog, reordered, false);
  EXPECT_EQ(get_string(catalog, id_msg).text, u"{1} Zeilen in {0}");
}

TEST(StringCatalog, BrokenBlocksAreSkippedWhole) {
  const auto en = english();
  string_catalog catalog;
  install_string_table(catalog, en, true);
  auto bad_magic = en;
  bad_magic[0] ^= 1;
  install_string_table(catalog, bad_magic, true);
  // The broken table is on top but unbuilt, so it must not hide the table below.
  EXPECT_FALSE(catalog.current_table()->table_built());
  EXPECT_EQ(get_string(catalog, id_save).text, u"Save");  // falls through to the table below
  // Every cut-short block is rejected, never read past its end.
  const auto de = make_block({{id_save, 0, u"Speichern"}, {0x1234, 0, u"", {u"Kopieren", u"x"}}}, false);
  // Tries each proper prefix, from no bytes to one byte short, so the cut falls inside every field
  // in turn.
  for (std::size_t n = 0; n < de.size(); ++n) {
    const text_test::bytes cut(de.begin(), de.begin() + std::ptrdiff_t(n));
    EXPECT_FALSE(parse_strings_block(cut, false)) << n;
  }
  // Counts beyond the bytes present.
  auto huge = make_block({{id_save, 0, u"x"}}, false);
  // Bytes 14 to 17 hold the count, low byte first, so 1 becomes 0x7F000001, far more than the
  // bytes left can hold.
  huge[17] = 0x7F;  // entry count's high byte
  EXPECT_FALSE(parse_strings_block(huge, false));
  // The uncut block parses, so the failures above come from the cutting alone.
  EXPECT_TRUE(parse_strings_block(de, false));
}

TEST(StringCatalog, MisalignedTextsAreReadSafely) {
  auto block = make_block({{id_save, 0, u"Speichern"}}, false, "DEU", "de");
  // One byte in front moves the text from offset 28 of the block to offset 29 of the buffer, an
  // odd address for UTF-16 units.
  text_test::bytes shifted(1, 0);
  shifted.insert(shifted.end(), block.begin(), block.end());
  string_catalog catalog;
  install_string_table(catalog, std::span<const std::uint8_t>(shifted).subspan(1), false);
  EXPECT_EQ(get_string(catalog, id_save).text, u"Speichern");
}

TEST(StringCatalog, CorrectionsTakePrecedenceWhileActive) {
  const auto en = english();
  string_catalog catalog;
  install_string_table(catalog, en, true);
  catalog.add_correction(u"Save", u"Sichern");
  EXPECT_EQ(lookup_source_text(catalog, u"Save").text, u"Save");  // mode off
  catalog.corrections_active = true;
  EXPECT_EQ(lookup_source_text(catalog, u"Save").text, u"Sichern");
  EXPECT_EQ(lookup_source_text_utf8(catalog, "Save").text, u"Sichern");
  EXPECT_EQ(translate_literal(catalog, "Save").text, u"Sichern");
  // A lookup by id has no source text to match, so it passes over the corrections.
  EXPECT_EQ(get_string(catalog, id_save).text, u"Save");
  EXPECT_EQ(lookup_source_text(catalog, u"Open").text, u"Open");
  // The catalog's destructor calls export_corrections, which finds the mode off here.
  catalog.corrections_active = false;
}

TEST(StringCatalog, LiteralLookupsAreCachedPerTable) {
  const auto en = english();
  string_catalog catalog;
  install_string_table(catalog, en, true);
  // The cache is keyed by address, so the same array has to serve both the lookup and the check
  // below.
  static const char literal[] = "Open";
  const string_entry& first = translate_literal(catalog, literal);
  EXPECT_EQ(first.text, u"Open");
  // Comparing addresses shows that the cache holds the table's own entry and not a copy.
  EXPECT_EQ(catalog.current_table()->cached_literal(literal), &first);
  EXPECT_THROW(translate_literal(catalog, "No such text"), no_string_exception);
}

TEST(StringCatalog, ServiceReplacesTheTableWhileOtherThreadsLookUp) {
  const auto en = english();
  const auto de = make_block({{id_save, 0, u"Speichern"}}, false, "DEU", "de");
  string_catalog catalog;
  install_string_table(catalog, en, true);
  auto base = catalog.current_table();
  // Built over `base` but not published yet; the requests below switch between the two.
  auto german = std::make_shared<details::LanguagePack>(base);
  german->parse(de, false);

  com::details::value_on_stack<services::ServicesImpl> registry;
  services::IServices* services = &registry;
  auto handle = register_language_pack_service(*services, catalog);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      const auto text = get_string(catalog, id_save).text;
      // Mismatches are counted in an atomic and judged after the join, so the reader thread makes
      // no assertions itself.
      if (text != u"Save" && text != u"Speichern") ++bad;
    }
  });
  // Even rounds install the German table and odd ones the English; round 1999 leaves the English
  // one.
  for (int i = 0; i < 2000; ++i) request_language_pack(*services, (i % 2) ? base : german);
  stop = true;
  reader.join();
  EXPECT_EQ(bad, 0);
  // Registered after the catalog's handler, so it is called only if that handler does not end the
  // walk.
  int later_registration_calls = 0;
  services::scoped_registration later(*services, set_language_pack_request_id, [&](void*, void*) {
    ++later_registration_calls;
    return true;
  });
  int catalog_offers = 0;  // the offer id carries string_catalog**, never a table
  services::scoped_registration offer(*services, string_catalog_offer_request_id, [&](void*, void*) {
    ++catalog_offers;
    return true;
  });
  request_language_pack(*services, german);
  EXPECT_EQ(get_string(catalog, id_save).text, u"Speichern");
  EXPECT_EQ(later_registration_calls, 1);  // the handler lets the walk go on
  EXPECT_EQ(catalog_offers, 0);
  // A null table is accepted and empties the catalog; lookups then throw instead of reading
  // through null.
  request_language_pack(*services, nullptr);
  EXPECT_EQ(catalog.current_table(), nullptr);
  EXPECT_THROW(get_string(catalog, id_save), no_string_exception);
  services->unregister_service(handle);
}

TEST(StringCatalog, AppendedChainAnswersBelowTheOwnTablesAndNeverClosesACycle) {
  const auto en = english();
  // Save is also in the catalog's own table, which shows who wins; 0x777 exists only here.
  const auto ext = make_block({{id_save, 0, u"Sichern"}, {0x777, 0, u"Extension text"}}, true);
  string_catalog catalog;
  install_string_table(catalog, en, true);
  auto offered = std::make_shared<details::LanguagePack>(nullptr);
  offered->parse(ext, true);

  std::atomic<bool> stop{false};
  // The reader walks the chain while the link is made. Its result is dropped, as it may run before
  // or after the link.
  std::thread reader([&] {
    while (!stop) (void)find_in_parent_packs(catalog.current_table().get(), 0x777);
  });
  EXPECT_TRUE(catalog.append_chain(offered));
  stop = true;
  reader.join();
  EXPECT_EQ(get_string(catalog, 0x777).text, u"Extension text");
  EXPECT_EQ(get_string(catalog, id_save).text, u"Save");  // the own tables come first

  // An offer already in the chain, or one that leads back into it, links nothing.
  EXPECT_FALSE(catalog.append_chain(offered));
  EXPECT_FALSE(catalog.append_chain(catalog.current_table()));
  // This table is not in the chain itself, but the tables below it are, so checking only the head
  // of an offer would miss the cycle.
  auto over_own = std::make_shared<details::LanguagePack>(catalog.current_table());
  EXPECT_FALSE(catalog.append_chain(over_own));
  // An unknown id walks the chain to its end; with a cycle the lookup would not come back.
  EXPECT_THROW(get_string(catalog, 0x999), no_string_exception);

  // Without a table there is no bottom to link below.
  string_catalog empty;
  EXPECT_FALSE(empty.append_chain(offered));
}
