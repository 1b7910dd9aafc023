/*
 * Checks that stripping, underlining and key lookup read the same markers, first against a table
 * of literal results, then by parsing the generated markup back and comparing it with the stripped
 * text. The round trip covers keys that are brackets or stand next to them, where literal markup
 * would be hard to judge by eye.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/utf.hpp"
#include "vorn/ui/menu/mnemonics.hpp"
#include "vorn/ui/text/markup.hpp"

namespace {

using namespace vorn::menu;

struct mnemonic_case {
  std::u16string_view text;
  std::u16string_view visible;
  std::u16string_view underlined;
  char16_t key;
};

TEST(Mnemonics, AllThreeFormsReadTheMarkersTheSameWay) {
  const mnemonic_case cases[] = {
      {u"&File", u"File", u"[[[uF]]]ile", u'F'},
      {u"E&xit", u"Exit", u"E[[[ux]]]it", u'X'},
      {u"Save && Close", u"Save & Close", u"Save & Close", 0},
      {u"&&&Print", u"&Print", u"&[[[uP]]]rint", u'P'},
      {u"Trailing&", u"Trailing", u"Trailing", 0},
      {u"&", u"", u"", 0},
      {u"&a and &b", u"a and b", u"[[[ua]]] and [[[ub]]]", u'A'},
      {u"Plain", u"Plain", u"Plain", 0},
      {u"Port &1", u"Port 1", u"Port [[[u1]]]", u'1'},
      {u"&\u00e9t\u00e9", u"\u00e9t\u00e9", u"[[[u\u00e9]]]t\u00e9", u'\u00e9'},
      {u"[[[bBold]]] &Item", u"[[[bBold]]] Item", u"[[[bBold]]] [[[uI]]]tem", u'I'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(remove_mnemonics(c.text), c.visible);
    EXPECT_EQ(underline_mnemonics(c.text), c.underlined);
    EXPECT_EQ(mnemonic_of(c.text), c.key);
  }
}

TEST(Mnemonics, CopyWithoutMnemonicsReusesTheTarget) {
  std::u16string target;
  target.reserve(64);
  // The address taken here shows whether the buffer is reused: the reserved 64 characters hold the
  // 11 of "&Open && go", so the copy has no reason to reallocate.
  const auto* storage = target.data();
  copy_without_mnemonics(u"&Open && go", target);
  EXPECT_EQ(target, u"Open & go");
  EXPECT_EQ(target.data(), storage);
  // An empty source must cut the 9 characters left by the first copy down to none.
  copy_without_mnemonics(u"", target);
  EXPECT_TRUE(target.empty());
}

// A key that is itself a markup character, or that follows a literal "[", must still give
// markup in which exactly that one character is underlined and the rest shows unchanged.
TEST(Mnemonics, UnderlinedBracketKeysKeepTheMarkupWellFormed) {
  const std::u16string_view texts[] = {u"&]", u"&[", u"Port [&A]", u"[[&x", u"&:5:x", u"&#[t]#x", u"a&]]]b"};
  for (const auto text : texts) {
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    const std::u16string markup = underline_mnemonics(text);
    std::u16string plain;
    std::vector<vorn::markup_run> runs;
    std::u16string_view view = markup;
    vorn::parse_markup(view, plain, runs);
    const std::u16string visible = remove_mnemonics(text);
    EXPECT_EQ(plain, visible);
    std::vector<vorn::markup_run> underlines;
    for (const auto& r : runs) {
      // Literal brackets may come back as runs of their own with command "["; besides those, the
      // underline is the one command allowed.
      if (r.command == u'u')
        underlines.push_back(r);
      else
        EXPECT_EQ(r.command, u'[');
    }
    ASSERT_EQ(underlines.size(), 1u);
    EXPECT_EQ(underlines[0].length, 1u);
    EXPECT_EQ(underlines[0].first_number, 0u);
    // start indexes the plain text, not the markup: for "Port [&A]" it is 6, the position of "A"
    // once the marker is gone.
    EXPECT_EQ(tess::ascii_upper(plain[underlines[0].start]), mnemonic_of(text));
  }
}

}  // namespace
