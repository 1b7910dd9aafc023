/*
 * Passes short documents to read_rich_text and compares the formatted runs it returns, then checks
 * its limits on nesting and size. A table covers control words, skipped groups, character
 * encodings and malformed input, none of which may mark the result as truncated. Oversized input
 * must set that mark and keep the text read before the limit.
 */
#include "platform/controls/rich_text_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tess::controls::read_rich_text;
using tess::controls::rich_text_run;

struct reader_case {
  const char* name;
  // A std::string, so that a case can hold NUL bytes by giving its length.
  std::string input;
  // In each run the first flag is bold and the second italic; left out, they are false.
  std::vector<rich_text_run> runs;
};

TEST(RichTextReader, ReadsTheRtfSubsetAndPlainText) {
  const std::vector<reader_case> cases = {
      {"paragraphs lines and tabs",
       "{\\rtf1 one\\par two\\line three\\tab four}",
       {{u"one\ntwo\nthree\tfour"}}},
      {"raw line ends are not text", "{\\rtf1 a\r\nb\nc}", {{u"abc"}}},
      {"bold and italic switch on and off",
       "{\\rtf1 a\\b b\\i c\\b0 d\\i0 e}",
       {{u"a"}, {u"b", true}, {u"c", true, true}, {u"d", false, true}, {u"e"}}},
      {"groups restore the format", "{\\rtf1 {\\b x}y}", {{u"x", true}, {u"y"}}},
      {"plain resets", "{\\rtf1 \\b\\i x\\plain y}", {{u"x", true, true}, {u"y"}}},
      {"font and colour tables and info are skipped",
       "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}{\\info{\\title T}}body}",
       {{u"body"}}},
      {"starred destinations are skipped", "{\\rtf1{\\*\\generator Pad;}{\\*\\unknown x}text}", {{u"text"}}},
      {"unicode with its fallback skipped",
       "{\\rtf1 \\u8212?\\u-3913? \\uc2\\u233\\'65\\'65!}",
       {{u"\u2014\uF0B7 \u00E9!"}}},
      {"surrogate pairs join, lone ones are replaced",
       "{\\rtf1 \\u-10179?\\u-8704?\\u-10179?x}",
       {{u"\U0001F600\uFFFDx"}}},
      {"hexadecimal characters in Windows-1252, a bad pair shows as text",
       "{\\rtf1 caf\\'e9 \\'93q\\'94 \\'zz}",
       {{u"caf\u00E9 \u201Cq\u201D zz"}}},
      {"escaped symbols", "{\\rtf1 \\\\ \\{ \\} a\\~b\\-c}", {{u"\\ { } a\u00A0bc"}}},
      {"a space after a control word is its delimiter", "{\\rtf1 \\b  x}", {{u" x", true}}},
      {"text after the document's group is ignored", "{\\rtf1 a}b", {{u"a"}}},
      {"an unterminated document shows what it has", "{\\rtf1 {\\b a", {{u"a", true}}},
      {"text that is no RTF is UTF-8", "Terms \xC3\xA9\n\xFF", {{u"Terms \u00E9\n\uFFFD"}}},
      {"a UTF-16 text with its mark",
       std::string("\xFF\xFE"
                   "A\0\xE9\0",
                   6),
       {{u"A\u00E9"}}},
      {"the text ends at its NUL", std::string("{\\rtf1 a}\0junk", 14), {{u"a"}}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    const auto text = read_rich_text(c.input);
    EXPECT_EQ(text.runs, c.runs) << c.name;
    EXPECT_FALSE(text.truncated) << c.name;
  }
}

TEST(RichTextReader, CapsTheNestingAndTheSize) {
  std::string deep = "{\\rtf1 a";
  // Bold groups nest far past the limit, so the "b" inside them is dropped while the earlier "a"
  // stays.
  for (int i = 0; i < 10000; ++i) deep += "{\\b ";
  deep += "b";
  const auto nested = read_rich_text(deep);
  EXPECT_TRUE(nested.truncated);
  EXPECT_EQ(nested.plain(), u"a");

  std::string huge = "{\\rtf1 ";
  huge.append(tess::controls::rich_text_max_bytes, 'x');
  const auto capped = read_rich_text(huge);
  EXPECT_TRUE(capped.truncated);
  // The limit counts input bytes, and the opening "{\rtf1 " uses 7 of them.
  EXPECT_EQ(capped.plain().size(), tess::controls::rich_text_max_bytes - 7);
}

}  // namespace
