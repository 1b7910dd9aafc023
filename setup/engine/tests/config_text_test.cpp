// The configuration file reader, property expansion and versions.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/utf.hpp"
#include "quarn/error.hpp"
#include "setup/engine/ini_file.hpp"
#include "setup/engine/properties.hpp"
#include "setup/engine/version.hpp"

using namespace setup;

namespace {

// Feeds literal text to the configuration reader, the property expander and the version parser, so
// the expected values record how each treats odd input. Ini text goes through parse, which hands
// the string's bytes over undecoded, while parse_error turns a refused file into its HRESULT. The
// expansion and version tests walk tables of inputs and outcomes. This helper converts a row's
// UTF-16 input to UTF-8 so that a failing row can be told from the others.
std::string tess_case(std::u16string_view text) { return tess::utf16_to_utf8(text); }

// Views the characters as raw bytes without copying, so the reader has to work out the encoding
// from the bytes alone.
ini_file parse(std::string_view text) {
  return ini_file::parse(std::span(reinterpret_cast<const std::byte*>(text.data()), text.size()));
}

// Only hresult_error is turned into a code; another exception type passes through and fails the
// test.
HRESULT parse_error(std::size_t size) {
  std::string text(size, 'x');
  try {
    parse(text);
  } catch (const quarn::details::hresult_error& e) {
    return e.hresult();
  }
  return S_OK;
}

}  // namespace

TEST(IniFile, ReadsSectionsKeysAndValuesAsWritten) {
  // The Odd header is followed by a space, so dropping the last character of "[Odd] " removes the
  // space and leaves the bracket in the name.
  const auto f = parse(
      "; comment\r\nstray=outside\n[General]\n  \tcomponents=a,,b,\r\r\n[Odd] "
      "\nk=v\n[General]\nk=first\nk=second\n"
      "noequals\nempty=\nq=\" x \"\nn=42abc\nbig=4294967297\n");
  const auto* g = f.find(u"General");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(f.find(u"Odd"), nullptr);  // the name is the line without its last character
  ASSERT_NE(f.find(u"Odd]"), nullptr);
  EXPECT_EQ(f.find(u"Odd]")->get(u"k"), u"v");
  EXPECT_EQ(g->get(u"k"), u"first");  // repeated header continues; first key wins
  EXPECT_FALSE(g->has(u"noequals"));
  // A key with nothing after its equals sign counts as absent.
  EXPECT_FALSE(g->has(u"empty"));
  EXPECT_EQ(g->get(u"q"), u"\" x \"");
  // Three commas make four items, the last one empty; the extra carriage returns at the line's end
  // do not become part of it.
  EXPECT_EQ(g->get_vector(u"components"), (std::vector<std::u16string>{u"a", u"", u"b", u""}));
  EXPECT_TRUE(g->get_vector(u"absent").empty());
  EXPECT_EQ(g->get_number(u"n"), 42u);
  // The value starts with a quote, so no digits are read and the result is 0. The fallback
  // argument is for a missing key.
  EXPECT_EQ(g->get_number(u"q"), 0u);
  // 4294967297 is 2^32 + 1, which leaves 1 in 32 bits.
  EXPECT_EQ(g->get_number(u"big"), 1u);  // wraps
  EXPECT_EQ(g->get_number(u"absent", 7), 7u);
  EXPECT_EQ(g->get(u"stray"), u"");
}

TEST(IniFile, DecodesUtf16WithItsMarkAndOtherTextAsWindows1252) {
  // FF FE marks little-endian UTF-16, so the pair AC 20 is U+20AC; the final 'x' is half a unit.
  const unsigned char utf16[] = {0xFF, 0xFE, '[', 0,   'S', 0,    ']',  0,  '\n',
                                 0,    'k',  0,   '=', 0,   0xAC, 0x20, 'x'};
  const auto f = ini_file::parse(std::span(reinterpret_cast<const std::byte*>(utf16), sizeof utf16));
  EXPECT_EQ(f.find(u"S")->get(u"k"), u"\u20AC");  // the odd last byte is dropped

  const auto ansi = parse("[S]\nk=\xC3\xA9\x80\n");
  EXPECT_EQ(ansi.find(u"S")->get(u"k"), u"\u00C3\u00A9\u20AC");  // UTF-8 read as ANSI
}

TEST(IniFile, RefusesFilesAboveTwoMebibytes) {
  // The limit is inclusive, and a single huge line without an equals sign is no error.
  EXPECT_EQ(parse_error(ini_file::max_size), S_OK);
  EXPECT_EQ(parse_error(ini_file::max_size + 1), E_INVALIDARG);
}

TEST(Properties, ExpandsReferencesWithTheirSyntaxRules) {
  const property_map map{{u"a", u"A"},          {u"nested", u"<$(a)>"}, {u"self", u"$(self)"},
                         {u"ping", u"$(pong)"}, {u"pong", u"$(ping)"},  {u"bad", u"$(x"}};
  // A doubled dollar keeps its reference as literal text, yet a later single one still expands. A
  // broken nested value replaces just its own reference, which is why the brackets around $(bad)
  // survive.
  const struct {
    std::u16string_view text, expected;
  } cases[] = {
      {u"plain", u"plain"},
      {u"x$(A)y", u"xAy"},
      {u"$(NESTED)", u"<A>"},
      {u"$(missing)!", u"!"},
      {u"$$(a)", u"$$(a)"},
      {u"$$(a)$(a)", u"$$(a)A"},
      {u"$(a", invalid_property_syntax},
      {u"$()", invalid_property_syntax},
      {u"x$(", invalid_property_syntax},
      {u"[$(bad)]", u"[{Invalid property syntax}]"},
      {u"$(self)", invalid_property_syntax},
      {u"$(ping)", invalid_property_syntax},
  };
  for (const auto& c : cases)
    EXPECT_EQ(expand_properties(map, c.text, false), c.expected) << tess_case(c.text);
}

TEST(Properties, DeepChainsEndAsInvalidInsteadOfRecursing) {
  property_map map;
  // Builds p00 -> p01 -> ... -> p39, where p39 holds "end".
  for (int i = 0; i < 40; ++i)
    map[u"p" + std::u16string(1, char16_t(u'0' + i / 10)) + std::u16string(1, char16_t(u'0' + i % 10))] =
        i == 39 ? u"end"
                : u"$(p" + std::u16string(1, char16_t(u'0' + (i + 1) / 10)) +
                      std::u16string(1, char16_t(u'0' + (i + 1) % 10)) + u")";
  // From p00 the chain takes 40 lookups, from p20 only 20; the depth limit must lie between the
  // two.
  EXPECT_NE(expand_properties(map, u"$(p00)", false).find(invalid_property_syntax), std::u16string::npos);
  EXPECT_EQ(expand_properties(map, u"$(p20)", false), u"end");
}

TEST(Properties, PathModeUsesSlashesAndCollapsesDoubledOnes) {
  const property_map map{{u"dir", u"/opt/x/"}};
  EXPECT_EQ(expand_properties(map, u"$(dir)\\bin", true), u"/opt/x/bin");
  EXPECT_EQ(expand_properties(map, u"//server//share", true), u"//server/share");
  // Each pair becomes one slash in a single pass, so three slashes leave two.
  EXPECT_EQ(expand_properties(map, u"a///b", true), u"a//b");
  EXPECT_EQ(expand_properties(map, u"\\", true), u"/");
  // The accented capital keeps its case.
  EXPECT_EQ(property_name(u"InstallDIR_Ä"), u"installdir_Ä");
}

TEST(Version, ReadsStrictDottedFormElseThePackedNumber) {
  // Without a strict four-part form, the leading digits are read as one decimal number and split:
  // 2023061234 gives 20, 23, 06 and 1234, while "1.2.3" reads as just 1.
  const struct {
    std::u16string_view text;
    version_t expected;
  } cases[] = {
      {u"1.2.3.4", {1, 2, 3, 4}},
      {u"4294967295.0.0.1", {4294967295u, 0, 0, 1}},
      {u"2023061234", {20, 23, 6, 1234}},
      {u"1.2.3", {0, 0, 0, 1}},
      {u"1.2.3.4.5", {0, 0, 0, 1}},
      {u"1.2.3.x", {0, 0, 0, 1}},
      {u"4294967296.0.0.0", {0, 0, 0, 0}},  // not strict; the leading number wraps
      {u"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.expected) << tess_case(c.text);
  // The second and third parts are padded to two digits.
  EXPECT_EQ((version_t{3, 5, 1, 1234}).display_text(), u"3.05.01.1234");
  EXPECT_EQ(version_t::from_packed((version_t{3, 5, 1, 1234}).packed()), (version_t{3, 5, 1, 1234}));
  EXPECT_FALSE((version_t{1, 65536, 0, 0}).fits_packed());
}
