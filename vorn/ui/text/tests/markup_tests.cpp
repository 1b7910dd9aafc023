/*
 * Tests parse_markup, which splits marked-up text into plain text and a list of runs. A command
 * opens with "[[[" and a letter, may take a text argument or numbers, and closes with "]]]"; its
 * run is added at the closing, with start and length counted in the plain text. The parser
 * advances the caller's view as it reads and appends to the caller's string and vector. Arguments
 * in runs are views, so the parsed text must outlive them.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "vorn/ui/text/markup.hpp"

namespace {

using vorn::markup_run;

struct parsed {
  std::u16string plain;
  std::vector<markup_run> runs;
};

parsed parse(std::u16string_view text) {
  parsed p;
  vorn::parse_markup(text, p.plain, p.runs);
  EXPECT_TRUE(text.empty());
  return p;
}

// Takes the letter third, unlike markup_run itself, where the argument comes third and the letter
// last.
markup_run run(std::uint32_t start, std::uint32_t length, char16_t letter, std::uint64_t first = 0,
               std::uint64_t second = 0, std::u16string_view argument = {}) {
  return markup_run{start, length, argument, first, second, letter};
}

struct markup_case {
  const char* name;
  std::u16string_view text;
  std::u16string_view plain;
  std::vector<markup_run> runs;
};

TEST(MarkupParser, SplitsTextIntoPlainTextAndRunsInClosingOrder) {
  // Some rows in numbers: 18446744073709551617 is 2^64 + 1 and wraps to 1. In "[[[]]]" the first
  // "]" is the command letter, which leaves "]]" as the content of a command that never closes. In
  // "[[[s:12xab]]]" the x ends the number and is swallowed, so only "ab" is shown.
  const markup_case cases[] = {
      {"no commands", u"plain", u"plain", {}},
      {"one command", u"a[[[bB]]]c", u"aBc", {run(1, 1, u'b')}},
      {"inner closes first", u"[[[b[[[s:120:x]]]]]]", u"x", {run(0, 1, u's', 120), run(0, 1, u'b')}},
      {"siblings in text order", u"[[[ba]]]-[[[ib]]]", u"a-b", {run(0, 1, u'b'), run(2, 1, u'i')}},
      {"outer length counts nested text", u"[[[hx[[[by]]]z]]]", u"xyz", {run(1, 1, u'b'), run(0, 3, u'h')}},
      {"empty content", u"[[[b]]]", u"", {run(0, 0, u'b')}},
      {"unterminated command gives no run", u"[[[bopen", u"open", {}},
      {"unterminated outer keeps inner run", u"[[[bx[[[iy]]]", u"xy", {run(1, 1, u'i')}},
      {"first and second number", u"[[[r:7::16: ]]]", u" ", {run(0, 1, u'r', 7, 16)}},
      {"minus is skipped", u"[[[s:-5:x]]]", u"x", {run(0, 1, u's', 5)}},
      {"double colon is content", u"[[[x::y]]]", u"::y", {run(0, 3, u'x')}},
      {"terminator is any unit", u"[[[s:12xab]]]", u"ab", {run(0, 2, u's', 12)}},
      {"colon without digits", u"[[[s:;ab]]]", u"ab", {run(0, 2, u's', 0)}},
      {"number wraps in 64 bits", u"[[[s:18446744073709551617:x]]]", u"x", {run(0, 1, u's', 1)}},
      {"letter may be a bracket", u"[[[]]]", u"]]", {}},
      {"stray closing is shown", u"a]]]b", u"a]]]b", {}},
      {"stray closing after a run", u"[[[bx]]]]]]y", u"x]]]y", {run(0, 1, u'b')}},
      {"text ends inside a number", u"[[[s:12", u"", {}},
      {"text ends after the colon", u"[[[s:", u":", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const parsed p = parse(c.text);
    EXPECT_EQ(p.plain, c.plain);
    EXPECT_EQ(p.runs, c.runs);
  }
}

TEST(MarkupParser, ArgumentsAndSecondNumbersAreInheritedFirstNumbersAreNot) {
  const std::u16string text = u"[[[h#[topic]#:3:see [[[bthis [[[s:150:big]]]]]]]]][[[iz]]]";
  const parsed p = parse(text);
  EXPECT_EQ(p.plain, u"see this bigz");
  ASSERT_EQ(p.runs.size(), 4u);
  // Positions in the plain text: "see " is 0 to 3, "this " 4 to 8, "big" 9 to 11 and "z" 12. The
  // number after the argument of h is its second one, which b and s take over, while s has 150 as
  // its own first.
  EXPECT_EQ(p.runs[0], run(9, 3, u's', 150, 3, u"topic"));
  EXPECT_EQ(p.runs[1], run(4, 8, u'b', 0, 3, u"topic"));
  EXPECT_EQ(p.runs[2], run(0, 12, u'h', 0, 3, u"topic"));
  EXPECT_EQ(p.runs[3], run(12, 1, u'i'));                 // top level again: nothing inherited
  EXPECT_EQ(p.runs[0].argument.data(), text.data() + 6);  // a view into the caller's text
}

TEST(MarkupParser, TextArgumentsNeedTheirClosingMarker) {
  EXPECT_EQ(parse(u"[[[T#[oops]#x]]]").runs, std::vector{run(0, 1, u'T', 0, 0, u"oops")});
  const parsed unclosed = parse(u"[[[h#[no end x]]]");
  EXPECT_EQ(unclosed.plain, u"#[no end x");
  // Without a "]#" the "#[" is ordinary content, so the run covers all ten units shown.
  EXPECT_EQ(unclosed.runs, std::vector{run(0, 10, u'h')});
  // An argument is read raw: commands inside it are not parsed.
  EXPECT_EQ(parse(u"[[[h#[[[[b]#x]]]").runs, std::vector{run(0, 1, u'h', 0, 0, u"[[[b")});
}

TEST(MarkupParser, AppendsToWhatTheCallerAlreadyHas) {
  std::u16string plain = u">>";
  std::vector<markup_run> runs{run(0, 2, u'x')};
  std::u16string_view text = u"[[[bA]]]";
  vorn::parse_markup(text, plain, runs);
  EXPECT_EQ(plain, u">>A");
  // The start counts from the beginning of the caller's string: ">>" puts the A at 2.
  EXPECT_EQ(runs, (std::vector{run(0, 2, u'x'), run(2, 1, u'b')}));
}

TEST(MarkupParser, TextEndingRightAfterOpeningThrowsOnlyOnTheStrictPath) {
  std::u16string plain;
  std::vector<markup_run> runs;
  std::u16string_view text = u"text[[[";
  EXPECT_THROW(vorn::parse_markup(text, plain, runs), std::out_of_range);

  for (std::u16string_view malformed : {u"text[[[", u"[[[b[[[", u"]]][[["}) {
    plain.clear();
    runs.clear();
    std::u16string_view view = malformed;
    EXPECT_NO_THROW(vorn::parse_markup_lenient(view, plain, runs));
    EXPECT_TRUE(view.empty());
    // The dangling opening has no letter and becomes text. In the second text b never closes, so
    // it gives no run either.
    EXPECT_TRUE(plain.ends_with(u"[[[")) << std::string(plain.begin(), plain.end());
    EXPECT_TRUE(runs.empty());
  }
}

TEST(MarkupParser, DeepNestingAndLongTextsStayIterative) {
  std::u16string deep;
  // A parser that called itself for each level would need 200000 nested calls here.
  for (int i = 0; i < 200000; ++i) deep += u"[[[b";
  deep += u"x";
  for (int i = 0; i < 200000; ++i) deep += u"]]]";
  const parsed p = parse(deep);
  EXPECT_EQ(p.plain, u"x");
  ASSERT_EQ(p.runs.size(), 200000u);
  EXPECT_EQ(p.runs.back(), run(0, 1, u'b'));

  // Many openings with a single closing at the end, and many unclosed arguments.
  std::u16string wide;
  // No "]#" ever comes. Searching to the end again for each of the 100000 openings would read
  // about 30 billion units. The one closing added below ends just the innermost command.
  for (int i = 0; i < 100000; ++i) wide += u"[[[h#[";
  EXPECT_EQ(parse(wide + u"]]]").runs.size(), 1u);
}

}  // namespace
