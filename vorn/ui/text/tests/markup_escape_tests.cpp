#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/ui/text/markup.hpp"
#include "vorn/ui/text/markup_escape.hpp"

namespace {

using vorn::markup_run;

// Hostile texts: whole and half commands, markers of arguments and numbers, numbers that look
// like addresses, and brackets at the edges where they meet the surrounding markup.
const std::u16string_view hostile_texts[] = {
    u"[[[bbold]]]",
    u"[[[I:140737488355328: ]]]",
    u"[[[r:94371520012368::16: ]]]",
    u":140737488355328:x",
    u"#[evil]#payload",
    u"#[t]#:5:x",
    u"half [[[h#[topic]#",
    u"close ]]] early",
    u"]]]",
    u"[[[",
    u"[",
    u"]",
    u"][",
    u"[[[[[[]]]]]]",
    u"]#",
    u"#",
    u":",
    u"::",
    u"a]#b#[c",
    u"COM3 (USB [serial])",
    u"",
};

std::u16string parse_plain(const std::u16string& markup, std::vector<markup_run>& runs) {
  std::u16string plain;
  std::u16string_view view = markup;
  vorn::parse_markup(view, plain, runs);
  return plain;
}

TEST(MarkupEscape, HostileTextsShowLiterallyInAnyCommandPosition) {
  // Templates in which outside text typically lands: plain content, content directly after a
  // letter, after a text argument, next to literal brackets of the template, nested commands.
  const std::u16string_view templates[][2] = {
      {u"", u""},           {u"[[[b", u"]]]"},   {u"[[[h#[topic]#", u"]]]"},
      {u"[[[r:7:", u"]]]"}, {u"Device [", u"]"}, {u"[[[b[[[i", u"]]]!]]]"},
  };
  for (const auto& text : hostile_texts) {
    for (const auto& t : templates) {
      const std::u16string before(t[0]), after(t[1]);
      SCOPED_TRACE(std::string(text.begin(), text.end()) + " in " +
                   std::string(before.begin(), before.end()));
      std::vector<markup_run> reference_runs;
      const std::u16string reference_markup = before + u"Z" + after;
      const std::u16string reference = parse_plain(reference_markup, reference_runs);
      std::vector<markup_run> runs;
      const std::u16string markup = before + vorn::escape_markup(text) + after;
      const std::u16string shown = parse_plain(markup, runs);

      // The text appears where the stand-in "Z" appeared, unchanged.
      std::u16string expected = reference;
      expected.replace(reference.find(u'Z'), 1, text);
      EXPECT_EQ(shown, expected);

      // The template's own commands keep their letters, numbers and arguments and now span the
      // text; everything else is an inert "[" command inside the text.
      std::vector<markup_run> template_runs;
      for (const auto& r : runs) {
        if (r.command != u'[') template_runs.push_back(r);
      }
      ASSERT_EQ(template_runs.size(), reference_runs.size());
      for (std::size_t i = 0; i < template_runs.size(); ++i) {
        EXPECT_EQ(template_runs[i].command, reference_runs[i].command);
        EXPECT_EQ(template_runs[i].argument, reference_runs[i].argument);
        EXPECT_EQ(template_runs[i].first_number, reference_runs[i].first_number);
        EXPECT_EQ(template_runs[i].second_number, reference_runs[i].second_number);
        EXPECT_EQ(template_runs[i].start, reference_runs[i].start);
        EXPECT_EQ(template_runs[i].length, reference_runs[i].length - 1 + text.size());
      }
    }
  }
}

TEST(MarkupEscape, TextWithoutMarkupCharactersIsUnchanged) {
  EXPECT_EQ(vorn::escape_markup(u"COM3 - USB Serial Device #2: ok"), u"COM3 - USB Serial Device #2: ok");
  std::u16string markup = u"[[[b";
  vorn::append_markup_literal(markup, u"name");
  EXPECT_EQ(markup, u"[[[bname");
}

TEST(MarkupEscape, ArgumentsMustNotHoldTheirClosingMarker) {
  EXPECT_TRUE(vorn::is_safe_markup_argument(u"misc.helptip"));
  EXPECT_TRUE(vorn::is_safe_markup_argument(u"a]b#[[[c]]]"));
  EXPECT_FALSE(vorn::is_safe_markup_argument(u"topic]#[[[I:1: ]]]"));
}

}  // namespace
