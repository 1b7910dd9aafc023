#include "vuvurizo/terminal/terminal_search.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>

namespace vuvurizo {
namespace {

// Two rows, so that the first three lines are in the scrollback:
//   0 "alpha beta"   1 "Beta gamma"   2 "betamax beta"   3 "日本 beta_x" (wide)   4 "BETA."
struct SearchFixture : ::testing::Test {
  terminal_screen screen{2, 40, nullptr};
  void SetUp() override {
    screen.feed("alpha beta\r\nBeta gamma\r\nbetamax beta\r\n\xE6\x97\xA5\xE6\x9C\xAC beta_x\r\nBETA.");
    ASSERT_EQ(screen.scrollback_size(), 3u);
  }
};

struct search_case {
  const char* what;
  std::u16string pattern;
  terminal_position start;
  search_options options;
  std::optional<text_range> expected;
};

text_range at(size_t line, int from, int to) { return {{line, from}, {line, to}}; }

const search_options plain, exact{true, false, false, true}, word{false, true, false, true};

void expect_found(const terminal_screen& screen, std::span<const search_case> cases) {
  for (const auto& c : cases)
    EXPECT_EQ(find_text(screen, c.pattern, c.start, whole_text(screen), c.options), c.expected) << c.what;
}

TEST_F(SearchFixture, FindsInScrollbackAndScreenByTheOptions) {
  const search_options back{false, false, true, true}, no_wrap{false, false, false, false},
      back_no_wrap{false, false, true, false};
  const search_case cases[] = {
      {"forward from the start", u"beta", {0, 0}, plain, at(0, 6, 10)},
      {"a match at the start position", u"beta", {0, 6}, plain, at(0, 6, 10)},
      {"after a hit: the next line, any case", u"beta", {0, 10}, plain, at(1, 0, 4)},
      {"match case skips other cases", u"beta", {0, 10}, exact, at(2, 0, 4)},
      {"pattern case matters only with match case", u"BETA", {0, 0}, exact, at(4, 0, 4)},
      {"whole word skips betamax and beta_x", u"beta", {1, 4}, word, at(2, 8, 12)},
      {"whole word before a full stop", u"beta", {2, 9}, word, at(4, 0, 4)},
      {"columns count wide characters twice", u"beta", {2, 12}, plain, at(3, 5, 9)},
      {"a wide character matches itself", u"\u672C b", {0, 0}, plain, at(3, 2, 6)},
      {"wraps to the first line", u"alpha", {2, 0}, plain, at(0, 0, 5)},
      {"no wrap: nothing after the start", u"alpha", {2, 0}, no_wrap, std::nullopt},
      {"backward: the last before the start", u"beta", {2, 8}, back, at(2, 0, 4)},
      {"backward wraps to the last line", u"beta", {0, 6}, back, at(4, 0, 4)},
      {"backward without wrap", u"beta", {0, 6}, back_no_wrap, std::nullopt},
      {"a pattern that is nowhere", u"zeta", {0, 0}, plain, std::nullopt},
      {"an empty pattern finds nothing", u"", {0, 0}, plain, std::nullopt},
      {"a match never spans lines", u"beta Beta", {0, 0}, plain, std::nullopt},
  };
  expect_found(screen, cases);
}

TEST(SearchWrappedLines, FindsTextAcrossTheRowsItWrappedOverAndNoFurther) {
  terminal_screen screen{3, 10, nullptr};
  screen.feed("one two three\r\nfour");  // "one two th" wraps to "ree"
  const search_options back{false, false, true, true};
  EXPECT_EQ(find_text(screen, u"three", {0, 0}, whole_text(screen), {}), (text_range{{0, 8}, {1, 3}}));
  EXPECT_EQ(find_text(screen, u"three", {2, 0}, whole_text(screen), back), (text_range{{0, 8}, {1, 3}}));
  EXPECT_EQ(find_text(screen, u"reef", {0, 0}, whole_text(screen), {}), std::nullopt);
  // A double-width row shows half its cells: the text goes on after those.
  screen.feed("\x1b[2J\x1b[H\x1b#6ABCDEFGH");
  const size_t top = screen.scrollback_size();
  EXPECT_EQ(find_text(screen, u"ABCDEF", {0, 0}, whole_text(screen), {}),
            (text_range{{top, 0}, {top + 1, 1}}));
}

// Blanks at the edge a line wrapped at are spaces between its rows, on the screen and once the
// rows went to the scrollback (which keeps no trailing blanks).
TEST(SearchWrappedLines, BlanksAtTheEdgeJoinTheRowsAsSpacesInTheScrollbackToo) {
  terminal_screen screen{3, 10, nullptr};
  screen.feed("ab\tcd");  // a tab's blanks between "ab" and "cd"
  screen.resize(3, 5);    // "ab   " wraps to "   cd"
  const text_range across{{0, 0}, {1, 5}};
  EXPECT_EQ(find_text(screen, u"ab      cd", {0, 0}, whole_text(screen), {}), across);
  screen.feed("\r\nx\r\ny\r\nz");
  ASSERT_EQ(screen.scrollback_size(), 2u);
  EXPECT_EQ(find_text(screen, u"ab      cd", {0, 0}, whole_text(screen), {}), across);
  EXPECT_EQ(find_text(screen, u"ab   cd", {0, 0}, whole_text(screen), {}), std::nullopt);
}

// Letters with combining marks are found whether the pattern writes them decomposed or
// precomposed, and only as whole cells: a letter alone is not the letter with a mark.
TEST(SearchMarks, FindsLettersWithMarksAsWrittenEitherWay) {
  terminal_screen screen{2, 40, nullptr};
  screen.feed("cafe\u0301 re\u0301sume\u0301 CAFE\u0301 resume");
  const search_case cases[] = {
      {"decomposed, as written", u"cafe\u0301", {0, 0}, plain, at(0, 0, 4)},
      {"precomposed", u"r\u00E9sum\u00E9", {0, 0}, plain, at(0, 5, 11)},
      {"precomposed capital, any case", u"caf\u00C9", {0, 1}, plain, at(0, 12, 16)},
      {"precomposed capital, match case", u"CAF\u00C9", {0, 0}, exact, at(0, 12, 16)},
      {"the letter alone is not the letter with its mark", u"resume", {0, 0}, plain, at(0, 17, 23)},
      {"nor as a whole word", u"cafe", {0, 0}, word, std::nullopt},
      {"a mark alone finds nothing", u"\u0301", {0, 0}, plain, std::nullopt},
  };
  expect_found(screen, cases);
}

// Ignoring case, the Turkish dotted and dotless i are both the letter i; with match case each is
// only itself.
TEST(SearchCase, TurkishDottedAndDotlessIAreTheSameLetterUnlessTheCaseMatters) {
  terminal_screen screen{2, 40, nullptr};
  screen.feed("\xC4\xB0stanbul \xC4\xB1stanbul I\xCC\x87zmir");
  const search_case cases[] = {
      {"i finds the dotted capital", u"istanbul", {0, 0}, plain, at(0, 0, 8)},
      {"I finds the dotless small", u"ISTANBUL", {0, 1}, plain, at(0, 9, 17)},
      {"the dotless small finds the dotted capital", u"\u0131stanbul", {0, 10}, plain, at(0, 0, 8)},
      {"the dotted capital finds i", u"\u0130stanbul", {0, 1}, plain, at(0, 9, 17)},
      {"the dotted capital decomposed on the screen", u"izmir", {0, 0}, plain, at(0, 18, 23)},
      {"match case: the dotless small only itself", u"\u0131stanbul", {0, 0}, exact, at(0, 9, 17)},
      {"match case: i is not the dotted capital", u"istanbul", {0, 0}, exact, std::nullopt},
  };
  expect_found(screen, cases);
}

TEST_F(SearchFixture, OnlyMatchesInsideTheRangeCount) {
  const text_range lines_one_to_two{{1, 2}, {2, 10}};
  // "Beta" at (1, 0) starts before the range and "beta" at (2, 8) ends after it.
  EXPECT_EQ(find_text(screen, u"beta", {1, 2}, lines_one_to_two, {}), at(2, 0, 4));
  EXPECT_EQ(find_text(screen, u"beta", {2, 1}, lines_one_to_two, {}), at(2, 0, 4));
  search_options no_wrap;
  no_wrap.wrap = false;
  EXPECT_EQ(find_text(screen, u"beta", {2, 1}, lines_one_to_two, no_wrap), std::nullopt);
}

}  // namespace
}  // namespace vuvurizo
