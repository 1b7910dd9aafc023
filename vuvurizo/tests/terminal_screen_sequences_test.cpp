// What the device's escape sequences leave on a small screen: rows, cursor and scrollback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vuvurizo/terminal/terminal_screen.hpp"

namespace vuvurizo {
namespace {

constexpr int rows = 4;
constexpr int columns = 10;

std::vector<std::string> screen_rows(const terminal_screen& screen) {
  std::vector<std::string> out;
  for (int row = 0; row < screen.rows(); ++row)
    out.push_back(screen.line_text(screen.scrollback_size() + static_cast<size_t>(row)));
  return out;
}

std::vector<std::string> scrollback(const terminal_screen& screen) {
  std::vector<std::string> out;
  for (size_t index = 0; index < screen.scrollback_size(); ++index) out.push_back(screen.line_text(index));
  return out;
}

// The screen's rows, the cursor on the screen and the lines scrolled off, as a case expects them.
template <typename Case>
void expect_screen(const terminal_screen& screen, const Case& c) {
  EXPECT_EQ(screen_rows(screen), c.screen) << c.what;
  EXPECT_EQ(scrollback(screen), c.scrolled_off) << c.what;
  terminal_position cursor = screen.cursor();
  EXPECT_EQ(cursor.line - screen.scrollback_size(), static_cast<size_t>(c.cursor_row)) << c.what;
  EXPECT_EQ(cursor.column, c.cursor_column) << c.what;
  EXPECT_TRUE(screen.self_check()) << c.what;
}

// Four lines "a".."d" fill the 4-row screen; the cursor stays after "d".
const std::string four_lines = "a\r\nb\r\nc\r\nd";
const std::string wide = "\xE4\xB8\xAD";  // one character, two columns

struct sequence_case {
  const char* what;
  std::string input;
  std::vector<std::string> screen;
  int cursor_row;
  int cursor_column;
  std::vector<std::string> scrolled_off = {};
};

TEST(ScreenSequences, LeaveTheExpectedRowsCursorAndScrollback) {
  const sequence_case cases[] = {
      {"lines past the bottom scroll into the scrollback",
       four_lines + "\r\ne\r\nf",
       {"c", "d", "e", "f"},
       3,
       1,
       {"a", "b"}},
      {"a scroll region in the middle scrolls alone and keeps nothing",
       four_lines + "\x1b[2;3r\x1b[3;1H\n",
       {"a", "c", "", "d"},
       2,
       0},
      {"a scroll region at the top hands its lines to the scrollback",
       four_lines + "\x1b[1;2r\x1b[2;1H\nx",
       {"b", "x", "c", "d"},
       1,
       1,
       {"a"}},
      {"reverse index at the top scrolls down and drops the last row",
       four_lines + "\x1b[H\x1bM",
       {"", "a", "b", "c"},
       0,
       0},
      {"scrolling down in a region", four_lines + "\x1b[2;4r\x1b[2;1H\x1bM", {"a", "", "b", "c"}, 1, 0},
      {"erase to the end of the line", "abcdefgh\x1b[1;4H\x1b[K", {"abc", "", "", ""}, 0, 3},
      {"erase to the start of the line", "abcdefgh\x1b[1;4H\x1b[1K", {"    efgh", "", "", ""}, 0, 3},
      {"erase the whole line", "abcdefgh\r\nxy\x1b[1;4H\x1b[2K", {"", "xy", "", ""}, 0, 3},
      {"erase below", "a\r\nbcd\r\ne\x1b[2;2H\x1b[J", {"a", "b", "", ""}, 1, 1},
      {"erase above", "a\r\nbcd\r\ne\x1b[2;2H\x1b[1J", {"", "  d", "e", ""}, 1, 1},
      {"erase the display", four_lines + "\x1b[2J", {"", "", "", ""}, 3, 1},
      {"insert lines push the rows below down", four_lines + "\x1b[2;1H\x1b[2L", {"a", "", "", "b"}, 1, 0},
      {"delete lines pull the rows below up", four_lines + "\x1b[2;1H\x1b[M", {"a", "c", "d", ""}, 1, 0},
      {"insert characters", "abcdef\x1b[1;3H\x1b[2@", {"ab  cdef", "", "", ""}, 0, 2},
      {"insert characters push cells off the right margin",
       "abcdefghij\x1b[1;3H\x1b[2@",
       {"ab  cdefgh", "", "", ""},
       0,
       2},
      {"delete characters", "abcdef\x1b[1;3H\x1b[2P", {"abef", "", "", ""}, 0, 2},
      {"erase characters", "abcdef\x1b[1;3H\x1b[2X", {"ab  ef", "", "", ""}, 0, 2},
      {"a wide character that does not fit at the right margin wraps",
       "123456789" + wide,
       {"123456789", wide, "", ""},
       1,
       2},
      {"a narrow character over the right half of a wide one blanks the left half",
       wide + "ab\x1b[1;2Hx",
       {" xab", "", "", ""},
       0,
       2},
      {"a narrow character over the left half of a wide one blanks the right half",
       wide + "ab\x1b[1;1Hx",
       {"x ab", "", "", ""},
       0,
       1},
      {"erasing half a wide character erases all of it",
       "a" + wide + "b\x1b[1;3H\x1b[X",
       {"a  b", "", "", ""},
       0,
       2},
      {"deleting characters into a wide character keeps no half",
       "a" + wide + "bc\x1b[1;1H\x1b[2P",
       {" bc", "", "", ""},
       0,
       0},
      {"the alternate screen starts blank and keeps nothing that scrolls off",
       "main\x1b[?1049h1\r\n2\r\n3\r\n4\r\n5",
       {"2", "3", "4", "5"},
       3,
       1},
      {"leaving the alternate screen shows the main screen and its cursor again",
       "main\x1b[?1049h1\r\n2\r\n3\r\n4\r\n5\x1b[?1049l",
       {"main", "", "", ""},
       0,
       4},
      {"entering the alternate screen again finds it blank",
       "\x1b[?1049hold\x1b[?1049l\x1b[?1049h",
       {"", "", "", ""},
       0,
       0},
  };
  for (const auto& c : cases) {
    terminal_screen screen(rows, columns, {});
    screen.feed(c.input);
    expect_screen(screen, c);
  }
}

TEST(ScreenSequences, WideCharactersTakeTwoCells) {
  terminal_screen screen(rows, columns, {});
  screen.feed("123456789" + wide);
  terminal_line wrapped = screen.line(1);
  EXPECT_EQ(wrapped[0].ch, U'\u4E2D');
  EXPECT_EQ(wrapped[0].width, 2);
  EXPECT_EQ(wrapped[1].width, 0);
  EXPECT_EQ(screen.line(0)[9], terminal_cell{});
}

TEST(ScreenSequences, ErasingFillsWithTheBackgroundColour) {
  terminal_screen screen(rows, columns, {});
  screen.feed("text\x1b[44m\x1b[2J\x1b[0mx");
  terminal_line row = screen.line(3);
  EXPECT_NE(row[9].bg, terminal_cell::default_color);
  EXPECT_EQ(row[9].ch, 0u);
  // Text written after the reset has the theme's colours.
  EXPECT_EQ(screen.line(0)[4].ch, U'x');
  EXPECT_EQ(screen.line(0)[4].bg, terminal_cell::default_color);
}

TEST(ScreenSequences, ScrollbackKeepsColouredTailsAndDropsBlankOnes) {
  terminal_screen screen(rows, columns, {});
  screen.feed("plain\r\n\x1b[44mblue\x1b[K\x1b[0m\r\n\r\n\r\n\r\n");
  ASSERT_EQ(scrollback(screen), (std::vector<std::string>{"plain", "blue"}));
  EXPECT_EQ(screen.line(0).size(), 5u);
  EXPECT_EQ(screen.line(1).size(), static_cast<size_t>(columns));
  EXPECT_TRUE(screen.self_check());
}

struct resize_case {
  const char* what;
  std::string input;
  int new_rows;
  int new_columns;
  std::vector<std::string> screen;
  int cursor_row;
  int cursor_column;
  std::vector<std::string> scrolled_off = {};
};

TEST(ScreenResizing, KeepsTheCursorsLineAndTheTextAboveIt) {
  const resize_case cases[] = {
      {"fewer rows with the cursor at the bottom move the top lines into the scrollback",
       four_lines,
       2,
       columns,
       {"c", "d"},
       1,
       1,
       {"a", "b"}},
      {"fewer rows with the cursor at the top drop blank rows", "a", 2, columns, {"a", ""}, 0, 1},
      {"fewer rows never scroll the cursor's row off the top",
       "a\r\nb\r\n\r\nd\x1b[2;1H",
       2,
       columns,
       {"b", ""},
       0,
       0,
       {"a"}},
      {"more rows take lines back from the scrollback",
       four_lines + "\r\ne\r\nf",
       6,
       columns,
       {"a", "b", "c", "d", "e", "f"},
       5,
       1},
      {"more rows than the scrollback holds leave blank rows below",
       four_lines + "\r\ne",
       6,
       columns,
       {"a", "b", "c", "d", "e", ""},
       4,
       1},
      {"fewer columns cut the rows", "abcdefgh\r\nxy", rows, 4, {"abcd", "xy", "", ""}, 1, 2},
      {"more columns widen the rows with blanks", "abcdefgh", rows, 12, {"abcdefgh", "", "", ""}, 0, 8},
      {"a cut through a wide character leaves no half", "abc" + wide, rows, 4, {"abc", "", "", ""}, 0, 3},
      {"the cursor past the new right margin stops at it", "abcdefgh", rows, 4, {"abcd", "", "", ""}, 0, 3},
      {"the alternate screen neither gives to nor takes from the scrollback",
       four_lines + "\r\ne\x1b[?1049h\x1b[4;1Halt",
       2,
       columns,
       {"", ""},
       1,
       3,
       {"a"}},
  };
  for (const auto& c : cases) {
    terminal_screen screen(rows, columns, {});
    screen.feed(c.input);
    screen.resize(c.new_rows, c.new_columns);
    EXPECT_EQ(screen.rows(), c.new_rows) << c.what;
    EXPECT_EQ(screen.columns(), c.new_columns) << c.what;
    expect_screen(screen, c);
  }
}

TEST(ScreenResizing, ShrinkingAndGrowingBackRestoresTheLines) {
  terminal_screen screen(rows, columns, {});
  screen.feed(four_lines);
  screen.resize(1, columns);
  EXPECT_EQ(scrollback(screen), (std::vector<std::string>{"a", "b", "c"}));
  screen.resize(rows, columns);
  EXPECT_EQ(screen_rows(screen), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(screen.scrollback_size(), 0u);
  EXPECT_EQ(screen.cursor(), (terminal_position{3, 1}));
  EXPECT_TRUE(screen.self_check());
}

TEST(ScreenScrollback, OldestLinesGoFirstPastTheLimitAndTheRestStayInOrder) {
  terminal_screen screen(2, columns, {});
  const size_t total = terminal_screen::scrollback_limit + 2500;
  std::string burst;
  for (size_t i = 0; i < total; ++i) burst += std::to_string(i) + "\r\n";
  screen.feed(burst);
  // `total` lines and the cursor's empty line: total - 1 scrolled off, the oldest 2499 dropped.
  ASSERT_EQ(screen.scrollback_size(), terminal_screen::scrollback_limit);
  const size_t dropped = total - 1 - terminal_screen::scrollback_limit;
  for (size_t index = 0; index < screen.scrollback_size(); index += 997)
    EXPECT_EQ(screen.line_text(index), std::to_string(dropped + index));
  EXPECT_EQ(screen.line_text(screen.scrollback_size() - 1), std::to_string(total - 2));
  EXPECT_EQ(screen.line_text(screen.scrollback_size()), std::to_string(total - 1));
  EXPECT_TRUE(screen.self_check());
}

}  // namespace
}  // namespace vuvurizo
