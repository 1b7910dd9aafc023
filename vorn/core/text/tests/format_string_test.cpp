/*
 * Checks how a format text is parsed into format_item records and which arguments those records
 * pick. Some tests read the items directly through items_of, others call run(), which formats
 * seven one-letter strings so that the output shows the indexes used. The later tests cover the
 * storage reserved for items and require literals parsed at compile time to give the same items as
 * run-time compilation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/utf.hpp"
#include "vorn/core/text/format.hpp"

using namespace ts_printf;
using namespace ts_printf::literals;

namespace {

// Copies the items out, because the compiled format is local and its storage ends with the call.
std::vector<format_item> items_of(std::u16string_view text) {
  compiled_format f{text};
  return {f.items.begin(), f.items.end()};
}

// Arguments 0 to 6 are the letters A to G, so "CD" means that items 2 and 3 were picked.
std::u16string run(std::u16string_view text) {
  compiled_format f{text};
  return format(f, std::u16string(u"A"), std::u16string(u"B"), std::u16string(u"C"), std::u16string(u"D"),
                std::u16string(u"E"), std::u16string(u"F"), std::u16string(u"G"));
}

// Takes _tsf literals through their view, so both ways of compiling can be compared as plain
// vectors.
std::vector<format_item> items_of(basic_format_view<char16_t> v) { return {v.items.begin(), v.items.end()}; }

}  // namespace

// An item without a number takes the previous item's index plus one, not a running count: in
// {1}{0}{} the last item follows 0 and picks 1, giving "BAB".
TEST(FormatString, AutomaticIndexFollowsThePreviousItem) {
  const struct {
    const char16_t* text;
    std::u16string expected;
  } cases[] = {
      {u"{}{}", u"AB"},     {u"{2}{}", u"CD"},      {u"{1}{0}{}", u"BAB"},
      {u"{}{5}{}", u"AFG"}, {u"x{}y{}z", u"xAyBz"}, {u"{65537}", u"B"},  // index modulo 65536
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.text), c.expected) << tess::utf16_to_utf8(c.text);
}

TEST(FormatString, LiteralTextAndEscapes) {
  EXPECT_TRUE(items_of(u"").empty());
  EXPECT_EQ(run(u""), u"");
  EXPECT_EQ(run(u"{{}"), u"{}");
  EXPECT_EQ(run(u"a}b"), u"a}b");
  // The first two braces make a literal "{", {0} gives A, and both remaining closing braces are
  // kept, since "}}" is not an escape.
  EXPECT_EQ(run(u"{{{0}}}"), u"{A}}");
  EXPECT_EQ(run(u"x{{y{{z"), u"x{y{z");
  // The items are the run "a{{b", the argument and the run "c". The escaped mark records that the
  // first run still holds a doubled brace, which must be written as one.
  const auto items = items_of(u"a{{b{}c");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].flags, flag_literal | flag_literal_escaped);
  EXPECT_EQ(items[2].flags, flag_literal);  // the mark does not carry over to the next run
}

TEST(FormatString, InvalidTextsThrow) {
  for (const char16_t* text : {u"{", u"ab{", u"{0", u"{0 }", u"{a}", u"{:x}", u"{?}", u"{?x}", u"{t}",
                               u"{t(%H}", u"{t(%H", u"{w", u"{b16", u"{1f"}) {
    compiled_format f;
    // Setting the text by hand leaves the format unparsed, so the exception comes from the
    // parse_format call under test.
    f.text = text;
    EXPECT_THROW(parse_format(f), bad_extended_format_string);
    // The same error must also be catchable as generic_exception.
    EXPECT_THROW(parse_format(f), generic_exception);
  }
}

// Options that are absent leave base 10, a space as fill and zero elsewhere. The letter p depends
// on its context: with digits it sets the precision, after base 16 it asks for zero padding, and
// after base 10 it changes nothing. An explicit x or X clears the default-case flag that plain b16
// carries. An unknown alignment letter falls back to left, and the character after f is taken as
// it is, so in {f}} the first closing brace is the fill and the second ends the item.
TEST(FormatString, OptionsCompileToTheirFields) {
  struct expect {
    const char16_t* text;
    std::uint32_t flags;
    std::uint8_t base;
    std::uint16_t alignment, min_width, max_width, precision;
    char16_t fill;
  };
  const expect cases[] = {
      {u"{b16xw2arf0}", flag_hex_lower, 16, align_right, 2, 0, 0, u'0'},
      {u"{0b016x}", flag_hex_lower | flag_hex_prefix, 16, 0, 0, 0, 0, u' '},
      {u"{aq}", 0, 10, align_left, 0, 0, 0, u' '},
      {u"{f}}", 0, 10, 0, 0, 0, 0, u'}'},
      {u"{b8}", 0, 8, 0, 0, 0, 0, u' '},
      {u"{b0}", flag_hex_prefix, 0, 0, 0, 0, 0, u' '},
      {u"{b16xp}", flag_hex_lower | flag_hex_pad, 16, 0, 0, 0, 0, u' '},
      {u"{b16}", flag_hex_default_case, 16, 0, 0, 0, 0, u' '},
      {u"{b16X}", 0, 16, 0, 0, 0, 0, u' '},
      {u"{b10p}", 0, 10, 0, 0, 0, 0, u' '},
      {u"{p3}", 0, 10, 0, 0, 0, 3, u' '},
      {u"{w,12}", 0, 10, 0, 0, 12, 0, u' '},
      {u"{w5,}", 0, 10, 0, 5, 0, 0, u' '},
      {u"{w5,7ace+}", flag_ellipsis | flag_plus, 10, align_centre, 5, 7, 0, u' '},
      {u"{lnu}", flag_grouping | flag_invariant_decimal | flag_unsigned, 10, 0, 0, 0, 0, u' '},
      {u"{s}", flag_exponent_always, 10, 0, 0, 0, 0, u' '},
      {u"{sa}", flag_exponent_auto, 10, 0, 0, 0, 0, u' '},
      {u"{?<}", 0x900, 10, 0, 0, 0, 0, u' '},
      {u"{?|}", 0xC00, 10, 0, 0, 0, 0, u' '},
      {u"{?>}", 0xA00, 10, 0, 0, 0, 0, u' '},
  };
  for (const auto& c : cases) {
    const auto items = items_of(c.text);
    // Must be an ASSERT, because items[0] is read next.
    ASSERT_EQ(items.size(), 1u);
    const format_item& it = items[0];
    const std::string name = tess::utf16_to_utf8(c.text);
    EXPECT_EQ(it.flags, c.flags) << name;
    EXPECT_EQ(it.base, c.base) << name;
    EXPECT_EQ(it.alignment, c.alignment) << name;
    EXPECT_EQ(it.min_width, c.min_width) << name;
    EXPECT_EQ(it.max_width, c.max_width) << name;
    EXPECT_EQ(it.precision, c.precision) << name;
    EXPECT_EQ(it.fill, c.fill) << name;
  }
}

TEST(FormatString, TimePatternIsRecordedByOffsets) {
  const auto items = items_of(u"x{1t(%H:%M)}");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].flags, flag_time);
  EXPECT_EQ(items[1].argument_index, 1);
  // Offsets count from the start of the whole text: "%" stands at 5 and the closing parenthesis at
  // 10, so the end is exclusive and the pattern has five characters.
  EXPECT_EQ(items[1].start, 5u);
  EXPECT_EQ(items[1].end, 10u);
}

TEST(FormatString, RunTimeStorageIsInlineUpToNineItems) {
  // Twice the number of opening braces plus one is enough: each brace can bring one item and a
  // literal run before it, and one more run may follow the last.
  compiled_format small{u"{}-{}-{}-{}"};  // 4 braces: 9 items reserved
  EXPECT_EQ(small.items.capacity(), compiled_format::inline_items);
  // Ten braces need 2 * 10 + 1 = 21 places, more than the nine held inline.
  compiled_format big{u"{}{}{}{}{}{}{}{}{}{}"};  // 10 braces: 21 items reserved once
  EXPECT_GE(big.items.capacity(), 21u);
}

TEST(FormatString, LiteralFormatsMatchRunTimeCompilation) {
  EXPECT_EQ(items_of(u"{}.{}.{}.lpack"_tsf), items_of(u"{}.{}.{}.lpack"));
  EXPECT_EQ(items_of(u"{b16xw2arf0}{b16xw2arf0}{b16xw2arf0}"_tsf),
            items_of(u"{b16xw2arf0}{b16xw2arf0}{b16xw2arf0}"));
  EXPECT_EQ(items_of(u"{0}{1?<}\t{2}{1?>}"_tsf), items_of(u"{0}{1?<}\t{2}{1?>}"));
  EXPECT_EQ(items_of(u"{0}.{1t(%Y%m%d-%H%M%S)}.xml"_tsf), items_of(u"{0}.{1t(%Y%m%d-%H%M%S)}.xml"));
  EXPECT_EQ(items_of(u"a{{b{}c}"_tsf), items_of(u"a{{b{}c}"));
  // Three arguments and the runs ".", "." and ".lpack" make six; static_assert also proves that
  // parsing happens at compile time.
  static_assert(u"{}.{}.{}.lpack"_tsf.items.size() == 6);
  static_assert(u""_tsf.items.size() == 0);
  EXPECT_EQ(format(u"{}.{}.{}.lpack"_tsf, std::u16string(u"de"), std::u16string(u"Deutsch"), 3u),
            u"de.Deutsch.3.lpack");
  std::string narrow = format("{}/{}/{}"_tsf, std::string("a"), std::string("b"), std::string("c"));
  EXPECT_EQ(narrow, "a/b/c");
}
