// What the device's escape sequences leave on a small screen: rows, cursor and scrollback, the
// lines its text wrapped over and the sizes of lines.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vuvurizo/fuzz/same_outcome.hpp"
#include "vuvurizo/terminal/detail/undone_operations.hpp"
#include "vuvurizo/terminal/terminal_screen.hpp"
#include "vuvurizo/terminal/terminal_search.hpp"

namespace vuvurizo {
namespace {
using namespace std::string_view_literals;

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
      {"erase the saved lines", four_lines + "\r\ne\r\nf\x1b[3J", {"c", "d", "e", "f"}, 3, 1},
      {"the first mode of the alternate screen shows a blank one",
       four_lines + "\x1b[?47hx",
       {"", "", "", " x"},
       3,
       2},
      {"leaving the first mode of the alternate screen shows the main one",
       four_lines + "\x1b[?47hx\x1b[?47l",
       {"a", "b", "c", "d"},
       3,
       2},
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

TEST(ScreenSequences, LongTextPrintsAsLibvtermPrintsItCharacterByCharacter) {
  // The screen writes the middle of long runs of ASCII itself: wherever the modes, the sets, the
  // line's size, protection or the cells under it make libvterm print otherwise, the two agree.
  const std::string run = "0123456789abcdefghijklmnopqrstuvwxyz";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"plain, wrapping", run + "\r\n" + run},
      {"from a cursor waiting at the edge", "\x1b[1;5H" + run.substr(0, 16) + run},
      {"insert mode",
       run.substr(0, 20) + "\r\x1b[4h" + run.substr(10, 12) + "\x1b[4l\r\n" + run.substr(0, 8)},
      {"origin mode inside margins, text past them",
       "\x1b[?69h\x1b[2;3r\x1b[4;9s\x1b[?6h" + run + "\x1b[1;1H" + run.substr(0, 9)},
      {"text outside the margins, origin mode set later", "\x1b[?69h\x1b[6;14s" + run + "\x1b[?6h" + run},
      {"origin mode, text past the margins", "\x1b[?69h\x1b[3;6s\x1b[?6habcde\a" + run},
      {"double-width line", "\x1b#6" + run + "\x1b#3" + run.substr(0, 12)},
      {"double width ended while waiting at its edge",
       "\x1b#6" + run.substr(0, 10) + "\x1b#5" + run.substr(0, 9)},
      {"protected text and a selective erase",
       "\x1b[1\"q" + run.substr(0, 12) + "\x1b[0\"q" + run.substr(0, 6) + "\x1b[1;1H\x1b[?2K"},
      {"over wide characters",
       "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\r a" + run.substr(0, 6)},
      {"repeated and marked after",
       run.substr(0, 8) + "\x1b[3b" + run.substr(0, 7) + "\xCC\x81" + run.substr(0, 5)},
      {"designated line drawing and a single shift",
       "\x1b(0lqqqqqqk\x1b(B" + run.substr(0, 6) + "\x1b*0\x1bOqqqqqq" + run.substr(0, 6)},
      {"modes set and reset inside one write", run.substr(0, 8) + "\x1b[4;6h\r" + run.substr(0, 8) +
                                                   "\x1b[!p" + run.substr(0, 8) + "\x1b[?6h" + run +
                                                   "\x1b"
                                                   "c" +
                                                   run.substr(0, 8)},
      {"tabs, scroll region and the alternate screen",
       "ab\tcdefgh\tijklm\x1b[2;3r\x1b[3;1H" + run + "\n" + run + "\x1b[?1049h" + run + "\x1b[?1049l" + run},
  };
  for (const auto& [what, input] : cases) {
    std::string direct_answers, printed_answers;
    terminal_screen direct(rows, 20, [&](std::string_view bytes) { direct_answers += bytes; });
    terminal_screen printed(rows, 20, [&](std::string_view bytes) { printed_answers += bytes; });
    printed.set_direct_text(false);
    direct.feed(input + "\x1b[6n");
    printed.feed(input + "\x1b[6n");
    EXPECT_TRUE(direct.self_check()) << what;
    EXPECT_TRUE(fuzz::same_outcome(direct, direct_answers, printed, printed_answers))
        << what << "\n"
        << ::testing::PrintToString(screen_rows(direct)) << "\n"
        << ::testing::PrintToString(screen_rows(printed));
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
  // A combining mark the parser counts as wide still leaves a cell of at most two columns.
  terminal_screen combined(rows, columns, {});
  combined.feed("a\u302Db");
  EXPECT_LE(combined.line(0)[0].width, 2);
  EXPECT_TRUE(combined.self_check());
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
      {"fewer rows send the top lines to the scrollback, also the cursor's, and keep those below it",
       "a\r\nb\r\n\r\nd\x1b[2;1H",
       2,
       columns,
       {"", "d"},
       0,
       0,
       {"a", "b"}},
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
      {"fewer columns wrap the rows", "abcdefgh\r\nxy", rows, 4, {"abcd", "efgh", "xy", ""}, 2, 2},
      {"more columns widen the rows with blanks", "abcdefgh", rows, 12, {"abcdefgh", "", "", ""}, 0, 8},
      {"a wide character across the new edge goes whole to the next row",
       "abc" + wide,
       rows,
       4,
       {"abc", wide, "", ""},
       1,
       2},
      {"the cursor after the text that fills a row waits at its edge",
       "abcdefgh",
       rows,
       4,
       {"abcd", "efgh", "", ""},
       1,
       3},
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

struct restore_case {
  const char* what;
  int rows;
  int columns;
  std::string saving;  // fed at that size
  int new_rows;
  int new_columns;
  std::string restoring;  // fed after the resize
  int cursor_row;
  int cursor_column;
};

TEST(ScreenResizing, ACursorSavedBeforeAShrinkComesBackInsideTheScreen) {
  const std::string save = "\0337", restore = "\0338";  // DECSC, DECRC
  const restore_case cases[] = {
      {"fewer rows", 40, 80, "\x1b[40;80H" + save, 24, 80, restore, 23, 79},
      {"one column, then a tab stop", 40, 500, "\x1b[1;197H" + save, 40, 1, restore + "\x1bH", 0, 0},
      {"one column, then line sizes", 40, 500, "\x1b[1;197H" + save, 40, 1,
       restore + "\x1b#3\x1b#4\x1b#5\x1b#6", 0, 0},
      {"one column, then text that wraps", 40, 500, "\x1b[1;197H" + save, 40, 1, restore + "ab", 1, 0},
      {"one column after a double-width line", 40, 80, "\x1b#6ab" + save, 40, 1, restore + "ab\x1b#6c", 2, 0},
      {"fewer rows and columns, then a tab stop", 40, 80, "\x1b[40;80H" + save, 5, 3, restore + "\x1bH", 4,
       2},
      {"saved by entering the alternate screen", 40, 80, "\x1b[40;80H\x1b[?1049h", 24, 80, restore, 23, 79},
      {"saved by its own mode", 40, 80, "\x1b[40;80H\x1b[?1048h", 24, 80, restore, 23, 79},
      {"restored by leaving the alternate screen", 40, 80, "\x1b[40;80H\x1b[?1049h", 24, 80, "\x1b[?1049l",
       23, 79},
      {"restored by its own mode", 40, 80, "\x1b[40;80H\x1b[?1048h", 24, 80, "\x1b[?1048l", 23, 79},
  };
  for (const restore_case& c : cases) {
    for (bool byte_by_byte : {false, true}) {
      terminal_screen screen(c.rows, c.columns, {});
      screen.feed(c.saving);
      screen.resize(c.new_rows, c.new_columns);
      if (byte_by_byte)
        for (char byte : c.restoring) screen.feed(std::string(1, byte));
      else
        screen.feed(c.restoring);
      const terminal_position cursor = screen.cursor();
      EXPECT_EQ(cursor.line - screen.scrollback_size(), static_cast<size_t>(c.cursor_row)) << c.what;
      EXPECT_EQ(cursor.column, c.cursor_column) << c.what;
      EXPECT_TRUE(screen.self_check()) << c.what;
      // Back to the first size, with everything that uses the cursor's row and tab stops.
      screen.resize(c.rows, c.columns);
      screen.feed(restore + "\x1bH\x1b#6\tx\r\n" + restore + "\x1b[?1049l\x1b#8");
      EXPECT_TRUE(screen.self_check()) << c.what;
    }
  }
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

// A line as it shows, without the blanks at its end that the scrollback drops.
terminal_line without_end_blanks(terminal_line line) {
  while (!line.empty() && line.back() == terminal_cell{}) line.pop_back();
  return line;
}

TEST(ScreenScrollback, LinesOfRunsOfOneCellComeBackWholeAsTheyShowed) {
  constexpr int width = 40;
  const struct {
    const char* what;
    std::string input;
  } cases[] = {
      {"the alignment pattern", "\x1b#8"},
      {"rows erased in a colour", "\x1b[44m\x1b[2J"},
      {"a character repeated in bold red", "\x1b[1;31mx\x1b[39b\r\n\x1b[4my\x1b[9b"},
      {"a double-width line of the alignment pattern", "\x1b#8\x1b[2;1H\x1b#6"},
      {"the alignment pattern with other cells",
       "\x1b#8\x1b[1;40Hx\x1b[2;1Hxy\x1b[3;3H\x1b[1K\x1b[9G\x1b['}"},
      {"runs and text", "\x1b#8\x1b[2;1H0123456789abcdefghijklmnopqrstuvwxyz"},
      {"one cell", "x"},
  };
  for (const auto& c : cases) {
    terminal_screen screen(rows, width, {});
    screen.feed(c.input);
    std::vector<terminal_line> shown;
    std::vector<line_size> sizes;
    for (size_t row = 0; row < size_t(rows); ++row) {
      shown.push_back(without_end_blanks(screen.line(row)));
      sizes.push_back(screen.size_of_line(row));
    }
    std::string text = screen.text({0, 0}, {size_t(rows) - 1, width});
    screen.feed("\x1b[m\x1b[4S");
    ASSERT_EQ(screen.scrollback_size(), size_t(rows)) << c.what;
    // Narrower wraps each line anew, and wider again joins it as it was (blank lines may come back
    // onto the screen).
    for (int columns_now : {width, 24, width}) {
      screen.resize(rows, columns_now);
      EXPECT_TRUE(screen.self_check()) << c.what;
      if (columns_now != width) continue;
      for (size_t index = 0; index < shown.size(); ++index) {
        EXPECT_EQ(without_end_blanks(screen.line(index)), shown[index]) << c.what << ", line " << index;
        EXPECT_EQ(screen.size_of_line(index), sizes[index]) << c.what << ", line " << index;
      }
      EXPECT_EQ(screen.text({0, 0}, {size_t(rows) - 1, width}), text) << c.what;
    }
  }
}

// ---- Lines the device's text wrapped over, and lines of double width or height

struct rewrap_case {
  const char* what;
  std::string input;
  std::vector<std::pair<int, int>> sizes;  // rows, columns, one after the other
  std::string after;                       // fed at the last size
  std::vector<std::string> screen;
  int cursor_row;
  int cursor_column;
  std::vector<std::string> scrolled_off = {};
};

TEST(ScreenRewrapping, ANewWidthWrapsTheTextAnewAndLosesNoCharacter) {
  const rewrap_case cases[] = {
      {"narrower and wider again brings a wrapped line back whole",
       "abcdefghijklm\r\nx",
       {{4, 5}, {4, 10}},
       "",
       {"abcdefghij", "klm", "x", ""},
       2,
       1},
      {"narrower wraps a long line, and its rows above the cursor go to the scrollback",
       "abcdefghij\r\nb\r\nc\r\nd",
       {{4, 5}},
       "",
       {"fghij", "b", "c", "d"},
       3,
       1,
       {"abcde"}},
      {"wider takes the wrapped rows back from the scrollback",
       "abcdefghij\r\nb\r\nc\r\nd",
       {{4, 5}, {4, 10}},
       "",
       {"abcdefghij", "b", "c", "d"},
       3,
       1},
      {"wider joins the rows the text wrapped over",
       "abcdefghijklm\r\nx",
       {{4, 20}},
       "",
       {"abcdefghijklm", "x", "", ""},
       1,
       1},
      {"lines ended by the device stay apart",
       "abcdefghij\r\nklm",
       {{4, 20}},
       "",
       {"abcdefghij", "klm", "", ""},
       1,
       3},
      {"the blank a wide character left at the edge is not taken into the line",
       "abcdefghi" + wide + "\r\n1\r\n2\r\n3",
       {{4, 20}},
       "",
       {"abcdefghi" + wide, "1", "2", "3"},
       3,
       1},
      {"the cursor stays on its character",
       "abcdefghij\x1b[1;8H",
       {{4, 4}},
       "",
       {"abcd", "efgh", "ij", ""},
       1,
       3},
      {"a wide character that no longer fits moves to the next row",
       "abc" + wide,
       {{4, 4}},
       "",
       {"abc", wide, "", ""},
       1,
       2},
      {"text after a line that filled the old width goes on after it, wider",
       "abcdefghij",
       {{4, 12}},
       "k",
       {"abcdefghijk", "", "", ""},
       0,
       11},
      {"text after a line that filled the old width goes on after it, narrower",
       "abcdefghij",
       {{4, 4}},
       "k",
       {"abcd", "efgh", "ijk", ""},
       2,
       3},
      {"text wrapped anew keeps wrapping with the device's text",
       "abcdefghij",
       {{4, 5}, {4, 10}},
       "klm",
       {"abcdefghij", "klm", "", ""},
       1,
       3},
      {"fewer rows and fewer columns at once keep the cursor's line",
       "abcdefghij\r\nxy",
       {{2, 5}},
       "",
       {"fghij", "xy"},
       1,
       2,
       {"abcde"}},
  };
  for (const auto& c : cases) {
    terminal_screen screen(4, 10, {});
    screen.feed(c.input);
    for (const auto& [rows, columns] : c.sizes) {
      screen.resize(rows, columns);
      ASSERT_TRUE(screen.self_check()) << c.what;
    }
    screen.feed(c.after);
    EXPECT_EQ(screen_rows(screen), c.screen) << c.what;
    EXPECT_EQ(scrollback(screen), c.scrolled_off) << c.what;
    const terminal_position cursor = screen.cursor();
    EXPECT_EQ(cursor.line - screen.scrollback_size(), static_cast<size_t>(c.cursor_row)) << c.what;
    EXPECT_EQ(cursor.column, c.cursor_column) << c.what;
    EXPECT_TRUE(screen.self_check()) << c.what;
  }
}

TEST(ScreenRewrapping, ANarrowAndWideAgainLeavesTheSameTextInTheScrollback) {
  terminal_screen screen(24, 59, {});
  std::string flood;
  for (int line = 0; line < 100; ++line)
    flood += "line " + std::to_string(line) + " " + std::string(70, 'a' + line % 26) + " end\r\n";
  screen.feed(flood);
  // Blank rows left at the bottom are no text.
  auto all_text = [&] {
    std::string text = screen.text({0, 0}, {screen.line_count() - 1, screen.columns()});
    return text.substr(0, text.find_last_not_of('\n') + 1);
  };
  const std::string before = all_text();
  screen.resize(24, 23);
  screen.resize(24, 59);
  EXPECT_TRUE(screen.self_check());
  EXPECT_EQ(all_text(), before);
}

TEST(ScreenRewrapping, NarrowerOverAFullScrollbackKeepsEveryLineAndShowsItsLastRows) {
  // Lines of 230 characters take two, three, four rows and more: the limit counts them as lines
  // whatever the width, the scrollback shows the last rows that it has room for, and a wider width
  // shows every line again.
  constexpr int height = 40;
  constexpr size_t length = 230;
  std::vector<std::string> lines;
  std::string text;
  for (size_t n = 0; n < terminal_screen::scrollback_limit + height; ++n) {
    std::string line = std::to_string(n) + " ";
    while (line.size() < length) line += static_cast<char>('a' + (n + line.size()) % 26);
    text += line + "\r\n";
    lines.push_back(std::move(line));
  }
  terminal_screen screen(height, 160, {});
  screen.feed(text);
  const auto all_text = [&] { return screen.text({0, 0}, {screen.line_count() - 1, screen.columns()}); };
  const std::string before = all_text();
  // The oldest lines went past the limit: the tail of one is left before the first line kept whole.
  const size_t tail = before.find('\n');
  const size_t first_whole = std::stoul(before.substr(tail + 1));
  ASSERT_EQ(before.substr(0, tail), lines[first_whole - 1].substr(length - tail));
  for (const int width : {159, 114, 76, 20, 1}) {
    SCOPED_TRACE(width);
    screen.resize(height, width);
    ASSERT_TRUE(screen.self_check());
    // Row `back` rows before the cursor's empty one, of the lines kept whole cut at the width.
    const size_t per_line = (length + size_t(width) - 1) / size_t(width);
    const auto cut_row = [&](size_t back) {
      const size_t line = lines.size() - 1 - (back - 1) / per_line;
      return lines[line].substr((per_line - 1 - (back - 1) % per_line) * size_t(width), size_t(width));
    };
    const size_t whole_rows = (lines.size() - first_whole) * per_line;
    const size_t all_rows = whole_rows + (tail + size_t(width) - 1) / size_t(width) + 1;
    ASSERT_EQ(screen.line_count(), std::min(all_rows, terminal_screen::scrollback_rows + height));
    EXPECT_EQ(screen.line_text(screen.line_count() - 1), "");
    for (size_t back = 1; back < std::min(whole_rows, screen.line_count()); back += 97)
      ASSERT_EQ(screen.line_text(screen.line_count() - 1 - back), cut_row(back)) << back;
  }
  screen.resize(height, 160);
  ASSERT_TRUE(screen.self_check());
  EXPECT_EQ(all_text(), before);
}

// What a device sent stays whatever sizes the screen goes through: the screen's text (scrollback
// first) and rows after resizes and the bytes between them.
struct kept_text_case {
  const char* what;
  int rows, columns;
  std::vector<std::variant<std::string, std::pair<int, int>>> steps;  // bytes or a new size
  std::vector<std::string> lines;                                     // scrollback and screen
  int cursor_row;                                                     // on the screen
  int cursor_column;
};

std::vector<std::string> all_lines(const terminal_screen& screen) {
  std::vector<std::string> out;
  for (size_t index = 0; index < screen.line_count(); ++index) out.push_back(screen.line_text(index));
  return out;
}

void expect_kept_text(const kept_text_case& c) {
  SCOPED_TRACE(c.what);
  terminal_screen screen(c.rows, c.columns, {});
  for (const auto& step : c.steps) {
    if (const auto* bytes = std::get_if<std::string>(&step))
      screen.feed(*bytes);
    else
      screen.resize(std::get<std::pair<int, int>>(step).first, std::get<std::pair<int, int>>(step).second);
    ASSERT_TRUE(screen.self_check());
  }
  EXPECT_EQ(all_lines(screen), c.lines);
  const terminal_position cursor = screen.cursor();
  EXPECT_EQ(cursor.line - screen.scrollback_size(), static_cast<size_t>(c.cursor_row));
  EXPECT_EQ(cursor.column, c.cursor_column);
  for (size_t index = 0; index < screen.line_count() && screen.columns() < 2; ++index)
    EXPECT_EQ(screen.size_of_line(index), line_size::normal) << index;
}

TEST(ScreenResizing, KeepsWhatTheDeviceSentWhereItPutIt) {
  using size = std::pair<int, int>;
  const std::string main_text = "aaaaaaaaaabbbbbbbbbbcc\r\nline2";
  const std::string menu = "AAAAAAAAAABBBBBBBBBB\r\nCCCCCCCCCCDDDDDDDDDD\x1b[H";
  const std::string log_then_top = "l1\r\nl2\r\nl3\r\nl4\r\nl5\r\nl6\x1b[2J\x1b[HTOP";
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  const std::string five_lines = "aaaaaaa1\r\naaaaaaa2\r\naaaaaaa3\r\naaaaaaa4\r\naaaaaaa5";
  const kept_text_case cases[] = {
      {"the main screen behind the alternate one, narrower and wider again",
       5,
       10,
       {main_text, "\x1b[?1049h", size{5, 4}, size{5, 10}, "\x1b[?1049l"},
       {"aaaaaaaaaa", "bbbbbbbbbb", "cc", "line2", ""},
       3,
       5},
      {"the main screen behind the alternate one, shown narrower",
       5,
       10,
       {main_text, "\x1b[?1049h", size{5, 4}, "\x1b[?1049l", "X"},
       {"aaaa", "aaaa", "aabb", "bbbb", "bbbb", "cc", "line", "2X"},
       4,
       2},
      {"the main screen behind the alternate one, shown narrower, text in the same read",
       5,
       10,
       {main_text, "\x1b[?1049h", size{5, 4}, "\x1b[?1049lX"},
       {"aaaa", "aaaa", "aabb", "bbbb", "bbbb", "cc", "line", "2X"},
       4,
       2},
      {"the main screen behind the alternate one, with fewer rows",
       5,
       10,
       {main_text, "\x1b[?1047h", size{2, 10}, size{5, 10}, "\x1b[?1047l"},
       {"aaaaaaaaaa", "bbbbbbbbbb", "cc", "line2", ""},
       1,
       5},  // where the alternate screen left it
      {"lines below the cursor, narrower and wider again",
       4,
       10,
       {menu, size{4, 5}, size{4, 10}},
       {"AAAAAAAAAA", "BBBBBBBBBB", "CCCCCCCCCC", "DDDDDDDDDD"},
       0,
       0},
      {"lines below the cursor with fewer rows",
       4,
       10,
       {menu, size{1, 10}},
       {"AAAAAAAAAA", "BBBBBBBBBB", "CCCCCCCCCC", "DDDDDDDDDD"},
       0,
       0},
      {"rows that fit stay where the device put them",
       5,
       10,
       {log_then_top, size{5, 9}, "\x1b[3;1HX"},
       {"l1", "TOP", "", "X", "", ""},
       2,
       1},
      {"rows added bring lines back from the scrollback",
       5,
       10,
       {log_then_top, size{5, 9}, size{6, 9}},
       {"l1", "TOP", "", "", "", ""},
       1,
       3},
      {"a double-width line, narrower",
       3,
       80,
       {"\x1b#6" + letters, size{3, 20}},
       {letters.substr(0, 10), "", ""},
       0,
       19},
      {"a double-width line, narrower and wider again",
       3,
       80,
       {"\x1b#6" + letters, size{3, 20}, size{3, 80}},
       {letters, "", ""},
       0,
       30},
      {"double-height lines, narrower and wider again",
       3,
       80,
       {"\x1b#3" + letters + "\r\n\x1b#4" + letters, size{3, 20}, size{3, 80}},
       {letters, letters, ""},
       1,
       30},
      {"a double-width line behind the alternate screen, one column wide",
       4,
       6,
       {"\x1b#6\x1b[?1047h", size{4, 1}, "\x1b[?1047lxyz"},
       {"x", "y", "z", ""},
       2,
       0},
      {"a double-width line that wrapped, through one column",
       10,
       10,
       {"\x1b#6ABCDEFGH", size{10, 100}, size{10, 1}, size{10, 10}},
       {"ABCDE", "FGH", "", "", "", "", "", "", "", ""},
       1,
       3},
      // The cursor waiting at the edge after its character keeps waiting there: a carriage return
      // goes back to its row, and the next character wraps.
      {"a cursor waiting at the edge, wider and back",
       3,
       4,
       {"l1\r\nl2\r\nabcd", size{3, 10}, size{3, 4}, "\rXY"},
       {"l1", "l2", "XYcd"},
       2,
       2},
      {"a cursor waiting at the edge, with more rows",
       3,
       4,
       {"l1\r\nl2\r\nabcd", size{4, 4}, "\rXY"},
       {"l1", "l2", "XYcd", ""},
       2,
       2},
      {"a cursor waiting at the edge, with fewer rows",
       3,
       4,
       {"l1\r\nl2\r\nabcd", size{2, 4}, "\rXY"},
       {"l1", "l2", "XYcd"},
       1,
       2},
      {"a cursor waiting at the edge, wider and back, the text going on",
       3,
       4,
       {"l1\r\nl2\r\nabcd", size{3, 10}, size{3, 4}, "e"},
       {"l1", "l2", "abcd", "e"},
       2,
       1},
      {"a cursor waiting at the edge of a double-width line, wider and back",
       3,
       8,
       {"l1\r\nl2\r\n\x1b#6abcd", size{3, 20}, size{3, 8}, "\rXY"},
       {"l1", "l2", "XYcd"},
       2,
       2},
      {"a cursor waiting at the edge of a double-width line, wider and back, the text going on",
       3,
       8,
       {"l1\r\nl2\r\n\x1b#6abcd", size{3, 20}, size{3, 8}, "e"},
       {"l1", "l2", "abcd", "e"},
       2,
       1},
      {"a cursor waiting at the edge of a double-height line, with more rows, the text going on",
       3,
       8,
       {"l1\r\n\x1b#3abcd\r\n\x1b#4abcd", size{4, 8}, "e"},
       {"l1", "abcd", "abcd", "e"},
       3,
       1},
      {"a cursor waiting on a wide character, wider and back",
       3,
       4,
       {"l1\r\nl2\r\nab" + wide, size{3, 10}, size{3, 4}, "\rXY"},
       {"l1", "l2", "XY" + wide},
       2,
       2},
      {"a cursor waiting on a wide character in one column, with more rows",
       3,
       1,
       {"\x1b[2;1H" + wide, size{4, 1}, "\rX"},
       {"", "", wide, "X"},  // a carriage return on one column leaves it waiting, as without a resize
       3,
       0},
      {"cells never written before a wide character, narrower and wider again",
       5,
       20,
       {"ab\t" + wide + "x", size{5, 4}, size{5, 20}},
       {"ab      " + wide + "x", "", "", "", ""},
       0,
       11},
      {"the top row of an erased screen starts anew",
       2,
       10,
       {std::string(15, 'a') + "\r\n\x1b[2J\x1b[HNEW TEXT", size{2, 20}},
       {std::string(10, 'a'), "NEW TEXT", ""},
       0,
       8},
      {"the saved lines erased", 1, 10, {"0123456789abcde\x1b[3J", size{1, 20}}, {"abcde"}, 0, 5},
      // A cursor moved onto the last column does not wait there, whichever way it came.
      {"a cursor moved onto the last column, with more rows and back",
       3,
       4,
       {"l1\r\nl2\r\nabcd\x1b[4G", size{5, 4}, size{3, 4}, "X"},
       {"l1", "l2", "abcX"},
       2,
       3},
      {"a cursor moved onto the last column, wider and back",
       3,
       4,
       {"l1\r\nl2\r\nabcd\x1b[4G", size{3, 10}, size{3, 4}, "X"},
       {"l1", "l2", "abcX"},
       2,
       3},
      {"a cursor moved forward at the edge, wider",
       4,
       2,
       {"abcdefgh\x1b[1C", size{4, 45}, "X"},
       {"abcdefgX", "", "", ""},
       0,
       8},
      // A cursor whose row went above the screen comes back to it with the rows.
      {"a cursor whose row left the top, fewer rows and back",
       5,
       10,
       {"l1\r\nl2\r\nl3\r\nl4\r\nl5\x1b[2;1H", size{3, 10}, size{5, 10}, "X"},
       {"l1", "X2", "l3", "l4", "l5"},
       1,
       1},
      {"a cursor whose row left the top, a double-height row on top, narrower and back",
       4,
       3,
       {"wwwr\x1b#4\r\nnd\x1b[1;3Hw", size{2, 4}, size{4, 3}, "X"},
       {"www", "X", "nd", ""},
       1,
       0},
      {"a cursor whose row left the top, wider and back",
       3,
       10,
       {"hello\r\n" + letters + "456789\x1b[H", size{3, 11}, size{3, 10}, "X"},
       {"hello", "ABCDEFGHIJ", "XLMNOPQRST", "UVWXYZ0123", "456789"},
       0,
       1},
      // A line redrawn while the screen was wider, as a progress line is.
      {"a line redrawn wider, then as narrow as it is long",
       5,
       61,
       {"b1\r\nb2\r\n" + std::string(61, 'p'), size{5, 77}, "\r" + std::string(61, 'q'), size{5, 61},
        "\r" + std::string(61, 'r')},
       {"b1", "b2", std::string(61, 'r'), "", ""},
       2,
       60},
      // The blank a wide character left at the edge goes with it.
      {"a wide character that wrapped, written over, fewer rows and back",
       3,
       10,
       {"abcdefghi" + wide + "\x1b[2;1Hm", size{2, 10}, size{3, 10}},
       {"abcdefghi", "m", ""},
       1,
       1},
      {"a wide character that wrapped, written over, wider and back",
       3,
       10,
       {"abcdefghi" + wide + "\x1b[2;1Hm", size{3, 20}, size{3, 10}},
       {"abcdefghi", "m", ""},
       1,
       1},
      // A wrapped row blanked from its start keeps its place.
      {"a wrapped row erased to the cursor, narrower",
       4,
       10,
       {"abcdefghijk\x1b[1K\r\nnext", size{4, 5}},
       {"abcde", "fghij", "", "next"},
       3,
       4},
      {"a wrapped row erased by characters, narrower",
       4,
       10,
       {"abcdefghijk\x1b[D\x1b[X\r\nnext", size{4, 5}},
       {"abcde", "fghij", "", "next"},
       3,
       4},
      // So does one that an erase from the right half of its wide character left blank.
      {"a wrapped row of a wide character erased from its right half, through one column",
       3,
       2,
       {wide + "\x1b[3b\x1b[2;2H\x1b[K\x1b[1;3H", size{1, 1}, size{3, 2}, "X\r\nY"},
       {wide, " X", "Y", wide},
       1,
       1},
      {"a wrapped row of a wide character erased from its right half, wider",
       4,
       2,
       {"a" + wide + "\x1b[2;2H\x1b[K\x1b[3;2H", size{4, 3}, size{4, 2}, "X\r\nY"},
       {"a", "", " X", "Y"},
       3,
       1},
      // A cursor after text that an erase took since stands where it was, waiting on nothing.
      {"the cursor after text erased since, narrower and back",
       4,
       7,
       {wide + "\x1b[8b" + wide + "\x1b[1;4Haaaaaaaaaaaaaaa\x1b[2K", size{2, 4}, size{4, 7}, "X"},
       {wide + " aaaa", "aaaaaaa", "    X", wide},
       2,
       5},
      // A top row that a wider width joined to the row before it starts where it did again.
      {"a top row in the middle of a wrapped line, wider and back",
       6,
       4,
       {"xxxxxxqytrzba\x1b[6;1H\r\n\x1b[1;3Hw", size{6, 9}, size{6, 13}, size{6, 4}},
       {"xxxx", "xxwy", "trzb", "a", "", "", ""},
       0,
       3},
      // Rows that a narrower width sent to the scrollback come back where the device had them,
      // unless the device has erased its rows since.
      {"rows a narrower width sent to the scrollback, wider again",
       5,
       10,
       {five_lines, size{5, 6}, size{5, 10}},
       {"aaaaaaa1", "aaaaaaa2", "aaaaaaa3", "aaaaaaa4", "aaaaaaa5"},
       4,
       8},
      {"rows a narrower width sent to the scrollback, through one column and back, the text going on",
       5,
       10,
       {five_lines, size{5, 1}, size{5, 4}, size{5, 10}, "X\r\nY"},
       {"aaaaaaa1", "aaaaaaa2", "aaaaaaa3", "aaaaaaa4", "aaaaaaa5X", "Y"},
       4,
       1},
      {"rows a narrower width sent to the scrollback, the screen erased, wider again",
       5,
       10,
       {five_lines, size{5, 6}, "\x1b[2J\x1b[HNEW", size{5, 10}},
       {"aaaaaaa1", "aaaaaaa2", "aaaaaa", "NEW", "", "", "", ""},
       0,
       3},
      {"a double-width row that goes on with a wrapped line, at three columns",
       3,
       10,
       {"xxxxxxxxx" + wide + "\x1b#6\x1b[10G>", size{3, 3}},
       {"xxx", "xxx", "xxx", wide},
       2,
       0},
  };
  for (const auto& c : cases) expect_kept_text(c);
}

TEST(ScreenResizing, WideCharactersKeepTheirTwoCellsThroughOneColumn) {
  using size = std::pair<int, int>;
  const std::string four = wide + wide + wide + wide;
  const kept_text_case cases[] = {
      {"text waiting after them",
       3,
       10,
       {wide + wide + "x", size{3, 1}, size{3, 10}, "X"},
       {wide + wide + "xX", "", ""},
       0,
       6},
      // libvterm takes it to the next row first: it does not fit.
      {"printed at one column", 3, 1, {wide, size{3, 10}, "X"}, {"", wide + "X", ""}, 1, 3},
      {"the cursor on one",
       3,
       10,
       {wide + wide + "x\x1b[1;3H", size{3, 1}, size{3, 10}, "X"},
       {wide + "X x", "", ""},
       0,
       3},
      {"the cursor on the right half of one, through one column twice",
       3,
       10,
       {wide + wide + "x\x1b[1;4H", size{3, 1}, size{2, 1}, size{3, 10}, "X"},
       {wide + " Xx", "", ""},
       0,
       4},
      {"the cursor on the right half of one on a line gone above the screen at one column",
       3,
       9,
       {wide + "\x1b[16b" + wide + "\x1b[8b\x1b[1;2H\x1b[9G\x1b[1;2H", size{3, 1}, size{3, 9}, "X"},
       {four, four, four, four, " X" + wide + wide + wide, four, wide + wide},
       0,
       2},
      {"the cursor above the screen where the top row shows the right half of one",
       3,
       8,
       {"\r\n" + four + "\x1b[1;2H", size{3, 2}, size{3, 1}, size{3, 8}, "X"},
       {" X", four, ""},
       0,
       2},
      {"the cursor on a double-width line kept from its cell where the row shows the right half of one",
       3,
       9,
       {wide + "x" + wide + "\x1b#6\x1b[1;4H", size{3, 2}, size{3, 1}, size{3, 9}, "X"},
       {wide + "xX", "", ""},
       0,
       3},
      {"one written over the blank another left at the edge, erased while the cursor waits on it",
       3,
       5,
       {wide + wide + wide + "\x1b[1;4H" + wide + "\x1b[X", size{3, 1}, size{3, 5}, "X"},
       {wide, "X", ""},
       1,
       1},
      {"a narrow one written over the blank another left at the edge",
       3,
       5,
       {wide + wide + wide + "\x1b[1;5Ha", size{3, 1}, size{3, 5}, "X"},
       {wide + wide + "a", "X", ""},
       1,
       1},
      {"a narrow one written over the blank another left at the edge, narrower",
       3,
       5,
       {wide + wide + wide + "\x1b[1;5Ha", size{3, 4}, "X"},
       {wide + wide, "aX", ""},
       1,
       2},
      {"a narrow one written over the blank another left at the edge, erased while the cursor waits on it",
       3,
       5,
       {wide + wide + wide + "\x1b[1;5Ha\x1b[X", size{3, 1}, size{3, 5}, "X"},
       {wide + wide, "X", ""},
       1,
       1},
      // libvterm keeps the wait the alternate screen's cursor had through the main screen's
      // cursor put back: on the blank one left at the edge, the text goes on over it.
      {"the cursor waiting on the blank one left at the edge, wider and back",
       2,
       3,
       {wide + wide + "\x1b[1;3H\x1b[?1049ha\x1b[?1049l", size{2, 4}, size{2, 3}, "X"},
       {wide, "X"},
       1,
       1},
      {"the cursor waiting on the blank one left at the edge, through one column",
       2,
       3,
       {wide + wide + "\x1b[1;3H\x1b[?1049ha\x1b[?1049l", size{2, 1}, size{2, 3}, "X"},
       {wide, "X"},
       1,
       1},
      {"the cursor on the right half of one, its line above the screen before one column",
       2,
       4,
       {wide + wide + "\r\nab\x1b[1;4H", size{1, 4}, size{2, 1}, size{2, 4}, "X"},
       {wide + " X", "ab"},
       0,
       3},
  };
  for (const auto& c : cases) expect_kept_text(c);
}

// The alternate screen keeps its cells where they are: a cursor waiting after the last column
// stands after its glyph at a wider width, and waits on it again back at the width.
TEST(ScreenResizing, TheAlternateScreensCursorKeepsItsWaitThroughAWiderWidth) {
  using size = std::pair<int, int>;
  const std::string alternate = "\x1b[?1049h";
  const kept_text_case cases[] = {
      {"wider and back",
       3,
       10,
       {alternate + "abcdefghij", size{3, 20}, size{3, 10}, "X"},
       {"abcdefghij", "X", ""},
       1,
       1},
      {"wider", 3, 10, {alternate + "abcdefghij", size{3, 20}, "X"}, {"abcdefghijX", "", ""}, 0, 11},
      {"after a wide character",
       3,
       10,
       {alternate + "abcdefgh" + wide, size{3, 20}, size{3, 10}, "X"},
       {"abcdefgh" + wide, "X", ""},
       1,
       1},
      {"after a wide character erased since, more rows and back",
       3,
       10,
       {alternate + "abcdefgh" + wide + "\x1b[J", size{5, 10}, size{3, 10}, "X"},
       {"abcdefgh", "X", ""},
       1,
       1},
      // libvterm keeps the wait through a line feed that scrolls: the next glyph goes on below.
      {"after a wide character a line feed at the bottom scrolled away, wider and back",
       2,
       2,
       {alternate + "a" + wide + "\n", size{2, 3}, size{2, 2}, "X"},
       {"", "X"},
       1,
       1},
      // And where a double-width line waiting at its edge is made single: in the middle of the row.
      {"at the edge of a double-width line made single by an erase, wider and back",
       2,
       6,
       {alternate + "\x1b#6aaa\x1b[2J", size{2, 7}, size{2, 6}, "X"},
       {"", "X"},
       1,
       1},
      {"wider twice and back",
       3,
       10,
       {alternate + "abcdefghij", size{3, 20}, size{3, 30}, size{3, 10}, "X"},
       {"abcdefghij", "X", ""},
       1,
       1},
      {"moved onto its cell, no longer waiting",
       3,
       10,
       {alternate + "abcdefghij\x1b[10G", size{3, 20}, size{3, 10}, "X"},
       {"abcdefghiX", "", ""},
       0,
       9},
  };
  for (const auto& c : cases) expect_kept_text(c);
}

// A line of double size keeps its cells past the edge of a narrower width, and the cursor its
// cell on it, waiting or not, for when the width comes back.
TEST(ScreenResizing, ACursorOnADoubleWidthLineKeepsItsCellThroughANarrowerWidth) {
  using size = std::pair<int, int>;
  const kept_text_case cases[] = {
      {"after its text",
       14,
       98,
       {"\x1b#6ta", size{14, 2}, size{14, 98}, "Z"},
       {"taZ", "", "", "", "", "", "", "", "", "", "", "", "", ""},
       0,
       3},
      {"waiting at its edge",
       5,
       12,
       {"\x1b#6ffffff", size{2, 4}, size{5, 12}, "X"},
       {"ffffff", "X", "", "", ""},
       1,
       1},
      {"narrower twice",
       5,
       12,
       {"\x1b#6ffffff", size{2, 4}, size{2, 6}, size{5, 12}, "X"},
       {"ffffff", "X", "", "", ""},
       1,
       1},
      {"waiting at its edge, its line above the screen",
       3,
       6,
       {"\x1b#6abc\r\nefghijkl\x1b[1;3Hc", size{2, 3}, size{3, 6}, "X"},
       {"abc", "Xfghij", "kl"},
       1,
       1},
      {"its line above the screen",
       3,
       9,
       {"\x1b#6abcd\r\nefghijklm\x1b[1;3H", size{2, 2}, size{3, 9}, "X"},
       {"abXd", "efghijklm", ""},
       0,
       3},
  };
  for (const auto& c : cases) expect_kept_text(c);
}

// A line of double width or height keeps its text, its blanks and its size through smaller sizes,
// one column too (where it shows single), and text after it goes where it would have gone without
// them.
TEST(ScreenResizing, ALineOfDoubleSizeKeepsItsTextBlanksAndSizeThroughSmallerSizes) {
  using size = std::pair<int, int>;
  const struct {
    const char* what;
    int rows, columns;
    std::vector<std::variant<std::string, size>> steps;  // the sizes go back to the first at the end
  } cases[] = {
      {"a tab on a double-width line", 5, 12, {"\x1b#6ab\tc", size{5, 1}}},
      {"a tab on a double-width line, through two and one columns",
       5,
       12,
       {"\x1b#6ab\tc", size{2, 4}, size{5, 1}}},
      {"the cursor in the blanks after the text", 5, 12, {"\x1b#6ab\x1b[5G", size{5, 1}}},
      {"the cursor past the edge of a narrower width, then one column",
       1,
       6,
       {"\x1b#6lo\x1b[6G", size{8, 1}, size{3, 2}, size{7, 10}}},
      {"double-height lines", 4, 10, {"\x1b#3a b\r\n\x1b#4a b\r\n", size{4, 1}}},
      {"a double-width line the text wrapped from", 10, 10, {"\x1b#6ABCDEFGH", size{10, 100}, size{10, 1}}},
      {"two double-width lines, the text wrapped from one to the other",
       5,
       10,
       {"\x1b#6abcdefgh\x1b#6", size{5, 1}, size{3, 1}}},
      {"a blank double-width line below the cursor, one row", 3, 6, {"\x1b[2;1H\x1b#6\x1b[H", size{1, 12}}},
      {"a blank double-height line below the cursor, through one column",
       2,
       2,
       {"\x1b[2;1H\x1b#4\x1b[1;2H", size{2, 1}}},
      {"a blank double-height line below the cursor, through one column and fewer rows",
       5,
       2,
       {"\x1b[5;1H\x1b#3\x1b[4;2H", size{2, 1}}},
      {"made single again after the trip", 5, 20, {"\x1b#6a\tb", size{5, 1}, size{5, 12}, "\x1b#5"}},
      {"made single at one column", 5, 20, {"\x1b#6a\tb", size{5, 1}, "\x1b#5"}},
      {"made double at one column", 5, 20, {"a\tb\r\n", size{5, 1}, "\x1b#6"}},
      {"made double at one column after a scroll in the same read",
       3,
       10,
       {"a\r\nb\r\nc\r\n", size{3, 1}, "\n\x1b#6y"}},
      // libvterm keeps a wait at the edge of a double-width line where the line is made single, or
      // scrolls up from a line feed at the bottom: in the middle of a row, the next glyph goes on
      // below.
      {"waiting at its edge, made single by an erase, wider", 1, 6, {"\x1b#6aaa\x1b[2J", size{1, 7}}},
      {"waiting at its edge, made single by an erase, through two columns",
       1,
       6,
       {"\x1b#6aaa\x1b[2J", size{1, 2}}},
      {"waiting at its edge, made single by an erase, through one column",
       1,
       6,
       {"\x1b#6aaa\x1b[2J", size{1, 1}}},
      {"waiting at its edge, scrolled up by a line feed", 1, 3, {"\x1b#6a\n", size{1, 4}}},
      {"moved onto its last cell, made single by an erase", 1, 4, {"\x1b#6aa\x1b[2G\x1b[2J", size{1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    terminal_screen resized(c.rows, c.columns, {}), kept(c.rows, c.columns, {});
    for (const auto& step : c.steps) {
      if (const auto* bytes = std::get_if<std::string>(&step)) {
        resized.feed(*bytes);
        kept.feed(*bytes);
      } else {
        resized.resize(std::get<size>(step).first, std::get<size>(step).second);
      }
      ASSERT_TRUE(resized.self_check());
    }
    resized.resize(c.rows, c.columns);
    for (terminal_screen* screen : {&resized, &kept}) screen->feed("X\r\nY");
    ASSERT_EQ(all_lines(resized), all_lines(kept));
    for (size_t line = 0; line < kept.line_count(); ++line)
      EXPECT_EQ(resized.size_of_line(line), kept.size_of_line(line)) << line;
    EXPECT_EQ(resized.cursor(), kept.cursor());
    EXPECT_TRUE(resized.self_check());
  }
}

// Over a full scrollback, the rows a narrower width sent into it are not past its limit for as
// many rows as the device had, whatever later sizes do with them.
TEST(ScreenResizing, RowsANarrowerWidthSentToAFullScrollbackStayThroughSizesOfFewerRows) {
  std::string flood;
  for (size_t line = 0; line < terminal_screen::scrollback_limit + 2; ++line)
    flood += std::to_string(line) + "llll\r\n";
  const std::string sent = flood + "\r\nvv\rax\x1b#3i";
  terminal_screen resized(4, 2, {}), kept(4, 2, {});
  resized.feed(sent);
  kept.feed(sent);
  for (const auto& [rows, columns] : {std::pair{1, 1}, {1, 4}, {4, 2}}) {
    resized.resize(rows, columns);
    ASSERT_TRUE(resized.self_check());
  }
  EXPECT_EQ(all_lines(resized), all_lines(kept));
}

TEST(ScreenResizing, ACursorReportAnswersWhereTheTextGoesOnAfterResizes) {
  const struct {
    const char* what;
    int rows, columns;
    std::string before;
    std::vector<std::pair<int, int>> sizes;
    std::string after;
    std::string answer;
  } cases[] = {
      {"waiting at the edge, wider and back", 3, 4, "abcdefgh", {{3, 10}, {3, 4}}, "\x1b[6n", "\x1b[2;4R"},
      {"waiting at the edge, narrower", 3, 8, "abcdefgh", {{3, 4}}, "\x1b[6n", "\x1b[2;4R"},
      {"after five lines, narrower and wider again",
       5,
       10,
       "aaaaaaa1\r\naaaaaaa2\r\naaaaaaa3\r\naaaaaaa4\r\naaaaaaa5",
       {{5, 6}, {5, 10}},
       "\x1b[6n",
       "\x1b[5;9R"},
      {"waiting at the edge of a double-width line, wider",
       3,
       8,
       "\x1b#6abcd",
       {{3, 20}},
       "\x1b[6n",
       "\x1b[1;5R"},
      {"waiting at the edge of a double-width line, wider and back",
       3,
       8,
       "\x1b#6abcd",
       {{3, 20}, {3, 8}},
       "\x1b[6n",
       "\x1b[1;4R"},
  };
  for (const auto& c : cases) {
    std::string answers;
    terminal_screen screen(c.rows, c.columns, [&](std::string_view bytes) { answers += bytes; });
    screen.feed(c.before);
    for (const auto& [rows, columns] : c.sizes) screen.resize(rows, columns);
    screen.feed(c.after);
    EXPECT_EQ(answers, c.answer) << c.what;
    EXPECT_TRUE(screen.self_check()) << c.what;
  }
}

// Random output of a device, then sizes from a window dragged about and back: the screen at its
// size again holds the text that one never resized holds (blank lines aside, which a smaller size
// may leave in the scrollback), and text after it goes where it goes there.
std::string escaped(std::string_view bytes) {
  std::string out;
  for (char ch : bytes)
    out += ch == '\x1b' ? "\\e" : ch == '\r' ? "\\r" : ch == '\n' ? "\\n" : std::string(1, ch);
  return out;
}

std::vector<std::string> text_lines(const terminal_screen& screen) {
  std::vector<std::string> lines = all_lines(screen);
  std::erase(lines, std::string());
  return lines;
}

// The lines with text that are of double width or height, each with its size.
std::vector<std::pair<std::string, line_size>> sized_lines(const terminal_screen& screen) {
  std::vector<std::pair<std::string, line_size>> lines;
  for (size_t index = 0; index < screen.line_count(); ++index)
    if (screen.size_of_line(index) != line_size::normal && !screen.line_text(index).empty())
      lines.emplace_back(screen.line_text(index), screen.size_of_line(index));
  return lines;
}

// Rounds of random output and sizes drawn from `seed`; the first round that differs fails.
void sizes_that_come_back(unsigned seed, int rounds) {
  std::mt19937 random(seed);
  const auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Shapes added later draw from their own numbers, so that the rounds above stay as they were.
  std::mt19937 added(seed + 1);
  const auto one_in = [&added](unsigned n) { return added() % n == 0; };
  const std::string marked = "e\xCC\x81";
  for (int round = 0; round < rounds; ++round) {
    const int rows = 1 + below(6), columns = 2 + below(9);
    const bool wide_text = below(2) == 0;
    // The alternate screen cuts what a smaller size does not show: text on it goes through
    // larger sizes only.
    const bool on_alternate = below(4) == 0;
    const auto word = [&] {
      std::string letters;
      for (int letter = 1 + below(2 * columns); letter > 0; --letter) letters += char('a' + below(26));
      return letters;
    };
    // A full scrollback of lines longer than the screen is wide: narrow sizes cut them into more
    // rows than it shows.
    std::string flood;
    if (one_in(100))
      for (size_t line = 0; line < terminal_screen::scrollback_limit + 2; ++line)
        flood += std::to_string(line) + std::string(static_cast<size_t>(2 * columns), 'l') + "\r\n";
    std::string sent = on_alternate ? "\x1b[?1049h" : "";
    for (int piece = below(12); piece >= 0; --piece) {
      const std::string cell = std::to_string(1 + below(rows)) + ";" + std::to_string(1 + below(columns));
      switch (below(15)) {
        case 0:  // text up to the last column, and past it
        case 1:
          sent += word();
          break;
        case 2:
          sent += wide_text ? wide + "x" + wide : marked + "z" + marked;
          break;
        case 3:
          sent += "\r\n";
          break;
        case 4:  // moves anywhere, onto the last column, past the text
          sent += "\x1b[" + cell + "H";
          break;
        case 5:
          sent += "\x1b[" + std::to_string(columns) + "G";
          break;
        case 6:
          sent += below(2) ? "\x1b[2C" : "\t";
          break;
        case 7:  // erases, of the row and of the screen
          sent += std::string("\x1b[") + "012"[below(3)] + "K";
          break;
        case 8:
          sent += "\x1b[" + std::to_string(1 + below(3)) + "X";
          break;
        case 9:
          sent += below(2) ? "\x1b[2J" : "\x1b[J";
          break;
        case 10:
          sent += "\x1b[?1049h\x1b[" + cell + "Halt\x1b[?1049l";
          break;
        case 11:  // a line drawn again, as a progress line is
          sent += "\r" + word();
          break;
        case 12:  // a repeat up to the last column, short of it, past it and over rows
          sent += (wide_text ? wide : "x") + "\x1b[" + std::to_string(1 + below(2 * columns)) + "b";
          break;
        case 13:  // a line made double size (or single again), with text on it
          sent += std::string("\x1b#") + "3456"[below(4)] + word();
          break;
        default:
          sent += "\x1b[" + cell + "H" + std::string(static_cast<size_t>(1 + below(columns)), 'w');
          break;
      }
    }
    std::vector<std::pair<int, int>> sizes;
    std::string through;
    // Some trips change the width only: the rows the device wrote then come back where they were.
    const bool width_only = one_in(3);
    for (int step = below(3); step >= 0; --step) {
      sizes.push_back(on_alternate ? std::pair{rows + below(4), columns + below(8)}
                                   : std::pair{1 + below(8), 1 + below(14)});
      if (width_only) sizes.back().first = rows;
      through.append(" ").append(std::to_string(sizes.back().first)).append("x");
      through.append(std::to_string(sizes.back().second));
    }
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns) +
                 (flood.empty() ? "" : " a full scrollback,") + " \"" + escaped(sent) + "\" through" +
                 through);
    // Where the cursor stands, whether it waits, and its row show in what goes on.
    const std::string after = "X\rY\r\nZ";
    terminal_screen resized(rows, columns, {}), kept(rows, columns, {});
    resized.feed(flood + sent);
    for (const auto& [r, c] : sizes) resized.resize(r, c);
    resized.resize(rows, columns);
    resized.feed(after);
    kept.feed(flood + sent + after);
    ASSERT_EQ(text_lines(resized), text_lines(kept));
    ASSERT_EQ(sized_lines(resized), sized_lines(kept));
    ASSERT_EQ(resized.cursor().column, kept.cursor().column);
    if (width_only) {
      ASSERT_EQ(resized.cursor().line - resized.scrollback_size(),
                kept.cursor().line - kept.scrollback_size());
    }
    ASSERT_TRUE(resized.self_check());
  }
}

TEST(ScreenResizing, SizesThatComeBackLeaveWhatTheDeviceSentAsItWas) { sizes_that_come_back(115, 1000); }

// More seeds on demand: TESS_RESIZE_SEEDS=1-100 runs 1000 rounds of each and names the seeds
// that fail.
TEST(ScreenResizing, SizesThatComeBackOverTheSeedsAsked) {
  const char* asked = std::getenv("TESS_RESIZE_SEEDS");
  if (asked == nullptr) GTEST_SKIP() << "TESS_RESIZE_SEEDS=<first>-<last> not set";
  unsigned first = 0, last = 0;
  ASSERT_EQ(std::sscanf(asked, "%u-%u", &first, &last), 2) << asked;
  const auto parts = [] {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  };
  std::string failed;
  for (unsigned seed = first; seed <= last; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const int before = parts();
    sizes_that_come_back(seed, 1000);
    if (parts() != before) failed.append(" ").append(std::to_string(seed));
  }
  EXPECT_EQ(failed, "") << "seeds that fail";
}

// The blank a wide character leaves at the edge when it does not fit there is no text: not
// copied, not taken into the line when it is wrapped anew, however often.
TEST(ScreenWrappedLines, TheBlankAWideCharacterLeftAtTheEdgeIsNoText) {
  const struct {
    const char* what;
    std::vector<std::pair<int, int>> sizes;
    std::string after;
    std::vector<std::string> lines;  // scrollback and screen
  } cases[] = {
      {"as it was printed", {}, "", {"abcd", wide, "", ""}},
      {"wider", {{4, 10}}, "", {"abcd" + wide, "", "", ""}},
      {"narrower and wide again", {{4, 3}, {4, 5}, {4, 3}, {4, 5}}, "", {"abcd", wide, "", ""}},
      {"in the scrollback", {}, "\r\n\r\n\r\n\r\n", {"abcd", wide, "", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    terminal_screen screen(4, 5, {});
    screen.feed("abcd" + wide);
    for (const auto& [rows, columns] : c.sizes) screen.resize(rows, columns);
    screen.feed(c.after);
    EXPECT_EQ(all_lines(screen), c.lines);
    const auto [first, last] = screen.wrapped_line(0);
    EXPECT_EQ(screen.text({first, 0}, {last, screen.columns()}), "abcd" + wide);
    const auto found = find_text(screen, u"d\u4E2D", {0, 0}, whole_text(screen), {});
    EXPECT_TRUE(found.has_value());
    EXPECT_TRUE(screen.self_check());
  }
}

TEST(ScreenWrappedLines, TheBlankAWideCharacterLeftAtTheEdgeOfADoubleWidthRowIsNoText) {
  terminal_screen screen(4, 10, {});
  screen.feed("\x1b#6abcd" + wide + "x");
  ASSERT_TRUE(screen.continues(1));
  EXPECT_EQ(screen.text({0, 0}, {1, 10}), "abcd" + wide + "x");
  EXPECT_TRUE(find_text(screen, u"d\u4E2D", {0, 0}, whole_text(screen), {}).has_value());
}

TEST(ScreenWrappedLines, TheBlankAWideCharacterLeftAtTheEdgeOfAMostlyBlankRowIsNoTextInTheScrollback) {
  terminal_screen screen(2, 20, {});
  screen.feed("\x1b[18Gab" + wide + "x\r\n\r\n\r\n");
  ASSERT_EQ(screen.scrollback_size(), 3u);
  EXPECT_EQ(screen.text({0, 0}, {1, 20}), std::string(17, ' ') + "ab" + wide + "x");
  EXPECT_TRUE(find_text(screen, u"b\u4E2D", {0, 0}, whole_text(screen), {}).has_value());
}

struct joined_case {
  const char* what;
  std::string input;
  std::vector<bool> continues;  // each row: whether it goes on with the row before
};

TEST(ScreenWrappedLines, OnlyTextPassingTheRightEdgeRunsOnToTheNextRow) {
  const joined_case cases[] = {
      {"text past the edge", "abcdefghijkl", {false, true, false, false}},
      {"text past the edge of the last row", "\x1b[4;1Habcdefghijkl", {false, false, false, true}},
      {"a line ended at the edge", "abcdefghij\r\nkl", {false, false, false, false}},
      {"a move after the edge", "abcdefghij\x1b[2;1Hkl", {false, false, false, false}},
      {"a line feed after the edge", "abcdefghij\nkl", {false, false, true, false}},
      {"the edge without wrapping", "\x1b[?7labcdefghijkl", {false, false, false, false}},
      {"a wide character that did not fit", "abcdefghi" + wide, {false, true, false, false}},
      {"the edge of a double-width line", "\x1b#6abcdefg", {false, true, false, false}},
      {"a row erased to its end no longer runs on",
       "abcdefghijkl\x1b[1;3H\x1b[K",
       {false, false, false, false}},
      {"a row the scroll brings in", "abcdefghijkl\x1b[H\x1bM", {false, false, true, false}},
  };
  for (const auto& c : cases) {
    terminal_screen screen(4, 10, {});
    screen.feed(c.input);
    std::vector<bool> continues;
    for (int row = 0; row < screen.rows(); ++row)
      continues.push_back(screen.continues(screen.scrollback_size() + static_cast<size_t>(row)));
    EXPECT_EQ(continues, c.continues) << c.what;
  }
}

TEST(ScreenWrappedLines, WhereReadsEndDoesNotChangeWhichRowsRunOn) {
  struct cut_case {
    const char* what;
    int rows, columns;
    std::string input;
    std::vector<bool> continues;  // each line, scrollback first
  };
  const cut_case cases[] = {
      {"one cell", 1, 1, "abc", {false, true, true}},
      {"one row", 1, 3, "abcdefg", {false, true, true}},
      {"one column", 3, 1, "abcd", {false, true, true, true}},
      // A row erased whole starts anew; text wrapping on from it goes on with it.
      {"a row erased before the text wraps on", 1, 4, "abcdefgh\x1b[2Kx", {false, false, true}},
      {"the end of a one-cell row erased", 1, 1, "abc\x1b[Kx", {false, true, false, true}},
      {"characters inserted at the edge", 1, 1, "ab\x1b[@x", {false, false, false}},
      {"a one-column screen erased", 3, 1, "abcd\x1b[2Je", {false, false, false, false, true}},
      {"characters with marks on one column", 2, 1, "e\u0301e\u0301e\u0301", {false, true, true}},
      {"a wide character with a mark that did not fit", 2, 3, "ab\u4E2D\u0301x", {false, true}},
      {"a screen erased while the cursor waits at the edge",
       2,
       4,
       "abcdefghijkl\x1b[2Jx",
       {false, false, false, true}},
      // The pattern is left out before the erase when read whole; it leaves the wait as it was.
      {"the alignment pattern and an erase while the cursor waits at the edge",
       2,
       4,
       "abcdefghijkl\x1b#8\x1b[2Jx",
       {false, false, false, true}},
      {"the alignment pattern while the cursor waits at the edge",
       2,
       4,
       "abcdefghijkl\x1b#8x",
       {false, true, true, true}},
      // Scrolls between side margins, by the height or less at a time: the text still runs on.
      {"the last column scrolled away in parts",
       4,
       3,
       "abcdefghijkl\x1b[?69h\x1b[3;3s\x1b[2T\x1b[2T",
       {false, true, true, true}},
  };
  for (const auto& c : cases)
    for (const bool byte_by_byte : {false, true}) {
      terminal_screen screen(c.rows, c.columns, {});
      if (byte_by_byte)
        for (const char byte : c.input) screen.feed(std::string_view(&byte, 1));
      else
        screen.feed(c.input);
      std::vector<bool> continues;
      for (size_t index = 0; index < screen.line_count(); ++index)
        continues.push_back(screen.continues(index));
      EXPECT_EQ(continues, c.continues) << c.what << (byte_by_byte ? ", byte by byte" : ", whole");
    }
}

TEST(ScreenWrappedLines, TextJoinsWrappedRowsWithoutALineBreak) {
  terminal_screen screen(4, 10, {});
  // The first line scrolls off wrapped; the blanks at the edge are the device's.
  screen.feed("abcde     fghij\r\n0123456789abc\r\nx");
  ASSERT_EQ(screen.scrollback_size(), 1u);
  EXPECT_EQ(screen.text({0, 0}, {4, 1}), "abcde     fghij\n0123456789abc\nx");
  EXPECT_EQ(screen.text({2, 4}, {3, 2}), "456789ab");
  EXPECT_EQ(screen.wrapped_line(0), (std::pair<size_t, size_t>{0, 1}));
  EXPECT_EQ(screen.wrapped_line(3), (std::pair<size_t, size_t>{2, 3}));
  EXPECT_EQ(screen.wrapped_line(4), (std::pair<size_t, size_t>{4, 4}));
}

TEST(ScreenWrappedLines, ScrolledLinesCountEveryLineThatLeftTheTop) {
  terminal_screen screen(2, 10, {});
  screen.feed("a\r\nb\r\nc\r\n\x1b[5S");
  EXPECT_EQ(screen.scrolled_lines(), 4u);
  screen.resize(2, 5);
  EXPECT_EQ(screen.scrolled_lines(), 4u);
  screen.feed(std::string(30000, '\n'));
  EXPECT_EQ(screen.scrolled_lines(), 30004u);
}

struct line_size_case {
  const char* what;
  int rows;
  std::string input;
  std::vector<std::pair<int, int>> sizes;
  std::vector<std::string> lines;  // scrollback and screen
  std::vector<line_size> line_sizes;
};

TEST(ScreenLineSizes, ALineKeepsItsSizeAsItMovesAndLinesBroughtInAreSingle) {
  const auto normal = line_size::normal;
  const auto wide_line = line_size::double_width;
  const auto top = line_size::double_height_top;
  const line_size_case cases[] = {
      {"a line scrolled in at the bottom",
       3,
       "\x1b[3;1H\x1b#6ab\r\nxyzuvw",
       {},
       {"", "", "ab", "xyzuvw"},
       {normal, normal, wide_line, normal}},
      {"a line scrolled in at the top",
       3,
       "\x1b#6ab\x1bM\r0123456789",
       {},
       {"0123456789", "ab", ""},
       {normal, wide_line, normal}},
      {"scrolled out of a one-row region",
       3,
       "\x1b[3;3r\x1b[3;1H\x1b#6ab\nxyz",
       {},
       {"", "", "  xyz"},
       {normal, normal, normal}},
      {"into the scrollback", 2, "\x1b#3ab\r\nc\r\nd", {}, {"ab", "c", "d"}, {top, normal, normal}},
      {"back from the scrollback",
       2,
       "\x1b#3ab\r\nc\r\nd",
       {{3, 10}},
       {"ab", "c", "d"},
       {top, normal, normal}},
      {"made double height after its region scrolled empty",
       3,
       "\x1b[2;3r\x1b[2;1H\x1b[9S\x1b#3ab",
       {},
       {"", "ab", ""},
       {normal, top, normal}},
      {"up with fewer rows",
       4,
       "\x1b[4;1H\x1b#6ab",
       {{2, 10}},
       {"", "", "", "ab"},
       {normal, normal, normal, wide_line}},
  };
  for (const auto& c : cases) {
    terminal_screen screen(c.rows, 10, {});
    screen.feed(c.input);
    for (const auto& [rows, columns] : c.sizes) screen.resize(rows, columns);
    std::vector<std::string> lines;
    std::vector<line_size> sizes;
    for (size_t index = 0; index < screen.line_count(); ++index) {
      lines.push_back(screen.line_text(index));
      sizes.push_back(screen.size_of_line(index));
    }
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_EQ(sizes, c.line_sizes) << c.what;
    EXPECT_TRUE(screen.self_check()) << c.what;
  }
}

// A cursor waits at the edge of a double-width row after a wide character. A narrower window whose
// edge cuts that character, once or twice, leaves it waiting: the next text goes on the next row
// and the character stays whole.
TEST(ScreenLineSizes, ACursorWaitingAfterAWideCharacterTheEdgeOfANarrowerDoubleSizeRowCutsStillWaits) {
  const std::string wide5 = wide + wide + wide + wide + wide;
  for (const std::string size : {"\x1b#6", "\x1b#3"})
    for (const std::vector<int>& widths : {std::vector<int>{19}, std::vector<int>{19, 18}}) {
      SCOPED_TRACE(testing::PrintToString(size) + testing::PrintToString(widths));
      terminal_screen screen(2, 20, {});
      screen.feed("\r\n" + size + wide5);
      for (const int columns : widths) screen.resize(2, columns);
      EXPECT_TRUE(screen.self_check());
      screen.feed("x");
      EXPECT_EQ(screen.line_text(1), wide5);
      EXPECT_EQ(screen.line_text(2), "x");
      EXPECT_TRUE(screen.self_check());
    }
}

// A double-width line keeps the cells a narrower screen does not show. An erase from the cursor
// to the edge of its row blanks the half of a wide character that it leaves past the edge.
TEST(ScreenLineSizes, AnEraseToTheEdgeOfANarrowDoubleWidthRowLeavesNoHalfOfAWideCharacterPastIt) {
  terminal_screen screen(4, 10, {});
  screen.feed("\x1b#6ab" + wide + "c");  // the wide character's halves in cells 2 and 3
  screen.resize(4, 3);
  screen.feed("\x1b[1;1H\x1b[J");
  EXPECT_TRUE(screen.self_check());
  screen.resize(4, 10);
  EXPECT_EQ(screen.line_text(0), "    c");
  EXPECT_TRUE(screen.self_check());
}

// ---- Sequences with more or larger parameters than libvterm's parser holds, and other hostile input

std::string repeat(const std::string& part, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += part;
  return out;
}

// Feeds each piece from a buffer of exactly its size, so that reading past a piece shows under
// AddressSanitizer.
void feed_pieces(terminal_screen& screen, const std::vector<std::string>& pieces) {
  for (const std::string& piece : pieces) {
    std::vector<uint8_t> bytes(piece.begin(), piece.end());
    screen.feed(std::span<const uint8_t>(bytes));
  }
}

const std::string csi = "\x1b[";

struct parameters_case {
  const char* what;
  std::string input;  // followed by "x"
  std::string row;    // the first row after it
  bool bold;          // the "x"
  bool cursor_visible;
};

TEST(ScreenHostileInput, ParametersPastTheParsersLimitsAreCut) {
  const parameters_case cases[] = {
      {"the 16th SGR parameter applies", csi + repeat("0;", 15) + "1m", "x", true, true},
      {"the 17th SGR parameter is dropped", csi + repeat("0;", 16) + "1m", "x", false, true},
      {"colons count as separators", csi + repeat("0:", 16) + "1m", "x", false, true},
      {"the first of 17 apply", csi + "1" + repeat(";39", 16) + "m", "x", true, true},
      {"the first of a million apply", csi + "1" + repeat(";39", 1000000) + "m", "x", true, true},
      {"a private mode with a million parameters, both separators",
       csi + "?25" + repeat(":1;1", 500000) + "l", "x", false, false},
      {"the intermediate and final byte after dropped parameters",
       "ab" + csi + "1G" + csi + "2" + repeat(";1", 20) + "'}", "x ab", false, true},
      {"a count past the largest value erases to the end of the line",
       "abcdef" + csi + "4G" + csi + "2147483646X", "abcx", false, true},
      {"CAN abandons a long sequence, the next one counts afresh",
       csi + repeat("1;", 10) + "\x18" + csi + repeat("0;", 15) + "1m", "x", true, true},
      {"SUB abandons a long sequence while dropping",
       csi + repeat("1;", 30) + "\x1a" + csi + repeat("0;", 15) + "1m", "x", true, true},
      {"ESC abandons a long sequence", csi + repeat("1;", 10) + "\x1b" + csi + repeat("0;", 15) + "1m", "x",
       true, true},
  };
  for (const auto& c : cases) {
    terminal_screen screen(rows, columns, {});
    screen.feed(c.input + "x");
    EXPECT_EQ(screen.line_text(0), c.row) << c.what;
    EXPECT_EQ(screen.line(0)[0].bold, c.bold) << c.what;
    EXPECT_EQ(screen.cursor_visible(), c.cursor_visible) << c.what;
    EXPECT_TRUE(screen.self_check()) << c.what;
  }
}

TEST(ScreenHostileInput, TrueColourSgrPastSixteenParametersSetsTheColoursThatFit) {
  terminal_screen screen(rows, columns, {});
  // Seventeen parameters: the background's blue is the one that does not fit.
  screen.feed("\x1b[0;1;3;4;5;7;9;38;2;1;2;3;48;2;4;5;6mx");
  terminal_cell cell = screen.line(0)[0];
  EXPECT_EQ(cell.ch, U'x');
  EXPECT_EQ(cell.fg, 0x010203u);
  EXPECT_EQ(cell.bg, terminal_cell::default_color);
  EXPECT_TRUE(cell.bold);
  EXPECT_TRUE(cell.underline);
  EXPECT_TRUE(cell.reverse);
}

// What a screen shows and answers, to compare two screens fed the same bytes. Each screen numbers
// the characters with marks it keeps in its own way: the lines' cells hold none of those numbers,
// `characters` holds what every cell shows.
struct screen_outcome {
  std::vector<terminal_line> lines;
  std::u32string characters;
  terminal_position cursor;
  bool cursor_visible;
  std::string answers;
  bool operator==(const screen_outcome&) const = default;
};

screen_outcome outcome_of(const std::vector<std::string>& pieces, int height = rows, int width = columns) {
  std::string answers;
  terminal_screen screen(height, width, [&answers](std::string_view bytes) { answers += bytes; });
  feed_pieces(screen, pieces);
  EXPECT_TRUE(screen.self_check());
  screen_outcome out{{}, {}, screen.cursor(), screen.cursor_visible(), answers};
  for (size_t index = 0; index < screen.line_count(); ++index) {
    terminal_line& cells = out.lines.emplace_back(screen.line(index));
    for (terminal_cell& cell : cells) {
      out.characters.append(screen.characters(cell)) += U'|';
      if (cell.ch >= terminal_cell::first_cluster) cell.ch = 0;
    }
  }
  return out;
}

// The outcome of `input` fed whole, after checking that it is the same cut in two anywhere and
// fed byte by byte.
screen_outcome outcome_however_cut(const std::string& input, const std::string& what) {
  const screen_outcome whole = outcome_of({input});
  for (size_t at = 1; at < input.size(); ++at)
    EXPECT_EQ(outcome_of({input.substr(0, at), input.substr(at)}), whole) << what << " at " << at;
  std::vector<std::string> bytes;
  for (char byte : input) bytes.emplace_back(1, byte);
  EXPECT_EQ(outcome_of(bytes), whole) << what << " byte by byte";
  return whole;
}

TEST(ScreenHostileInput, SequencesSplitAtAnyByteActAsWhole) {
  const std::string inputs[] = {
      "\x1b[0;1;3;4;5;7;9;38;2;1;2;3;48;2;4;5;6mx",
      csi + "?" + repeat("1:", 15) + "25;25l" + csi + "6" + repeat(";1", 20) + "n",
      "ab" + csi + "1G" + csi + "2" + repeat(";1", 20) + "'}",
      csi + repeat("1;", 20) + "\x18" + "a" + csi + repeat("0;", 15) + "1mb",
      "\x1b]0;title\x1b\\x" + csi + repeat("0;", 15) + "1my",
      "\x1b]0;a\001b\x1b\001\\x",
      "\x1b]0;a\x1b\x1b[1mx\x1bP;;\x1b\\y",
      // Marks after a character in the last column, with and without autowrap.
      "abcdefghij\xCC\x81\xCC\x82\r\nx",
      "\x1b[?7labcdefghij\xCC\x81k",
      "abcdefgh" + wide + "\xCC\x81z",
      "x\x1b[3b\xCC\x81\x1b[2b\x1b#8\x1b[b",
      // REP after the alignment pattern repeats the character in the last column with its mark.
      "abcdefghij\xCC\x81\x1b#8\x1b[b",
  };
  for (const std::string& input : inputs) outcome_however_cut(input, testing::PrintToString(input));
}

TEST(ScreenSequences, DesignatedSetsAndSingleShiftsActTheSameHoweverCut) {
  // "x" is a vertical line in the line-drawing set, "q" a horizontal one. A mark after the last
  // column joins the character there, also at the start of a read.
  const struct {
    const char* what;
    std::string input;
    std::string row;
  } cases[] = {
      {"after a wide character", "\x1b(0" + wide + "x", wide + "\u2502"},
      {"after an accented letter", "\x1b(0\xC3\xA9q", "\u00E9\u2500"},
      {"after a broken character", "\x1b(0\xF0\x9F\x98x", "\uFFFD\u2502"},
      {"after a lone continuation byte", "\x1b(0\x80x", "\uFFFD\u2502"},
      {"after a C1 control written as UTF-8", "\x1b(0\xC2\x85x", "\uFFFD\u2502"},
      {"shifted in as G1", "\x1b)0\x0e" + wide + "x\x0fx", wide + "\u2502x"},
      {"back to ASCII", "\x1b(0\x1b(B" + wide + "x", wide + "x"},
      {"G1 after G0 is back to ASCII", "\x1b)0\x1b(B\x0e" + wide + "x", wide + "\u2502"},
      {"after a soft reset", "\x1b(0\x1b[!p" + wide + "x", wide + "\u2502"},
      {"after a full reset", "\x1b(0\033c" + wide + "x", wide + "x"},
      {"a set the parser does not know", "\x1b(0\x1b(Z" + wide + "x", wide + "\u2502"},
      {"a mark after the last column, ASCII designated", "\x1b(Babcdefghij\xCC\x81", "abcdefghij\u0301"},
      {"a mark after the last column, ASCII designated before a full reset", "\x1b(B\033cabcdefghij\xCC\x81",
       "abcdefghij\u0301"},
      {"a mark after the last column, a set the parser does not know", "\x1b(Zabcdefghij\xCC\x81",
       "abcdefghij\u0301"},
      {"a mark after the last column, line drawing", "\x1b(0xxxxxxxxxx\xCC\x81",
       repeat("\u2502", 10) + "\u0301"},
      {"a mark after a single-shifted character in the last column", "abcdefghi\x1bNj\xCC\x81",
       "abcdefghij\u0301"},
      {"a mark after a single-shifted accented letter", "abcdefghi\x1bO\xC3\xA9\xCC\x81",
       "abcdefghi\u00E9\u0301"},
  };
  for (const auto& c : cases) {
    outcome_however_cut(c.input, c.what);
    terminal_screen screen(rows, columns, {});
    screen.feed(c.input);
    EXPECT_EQ(screen.line_text(0), c.row) << c.what;
  }
}

TEST(ScreenHostileInput, StatusRequestsCutAnywhereAreAnsweredAsWhole) {
  const std::string sgr = "\x1bP1$rm\x1b\\", region = "\x1bP1$r1;4r\x1b\\";
  const struct {
    const char* what;
    std::string input;
    std::string answers;
  } cases[] = {
      {"the pen after text", "x\x1bP$qm\x1b\\", sgr},
      {"ended by BEL", "x\x1bP$qm\a", sgr},
      {"the scroll region, text after it", "\x1bP$qr\x1b\\y", region},
      {"after a title it ends", "\x1b]0;t\x1bP$qm\x1b\\", sgr},
      {"two in a row", "\x1bP$qm\x1b\\\x1bP$qr\a", sgr + region},
      // Too long to be held back: no piece of it is answered.
      {"a long one", "\x1bP$q" + std::string(5000, 'm') + "\x1b\\x", ""},
      {"a long one whose last piece is a request", "\x1bP" + std::string(4096, 'x') + "$qm\x1b\\x", ""},
      {"a long one whose last piece is a request ended by BEL", "\x1bP" + std::string(8192, 'x') + "$qm\ax",
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome_however_cut(c.input, c.what).answers, c.answers) << c.what;
}

// libvterm answers the status requests it knows; the others are refused as xterm refuses them.
TEST(ScreenHostileInput, StatusRequestsNotKnownAreRefusedAsXtermDoesHoweverCut) {
  const std::string sgr = "\x1bP1$rm\x1b\\", region = "\x1bP1$r1;4r\x1b\\", refused = "\x1bP0$r\x1b\\";
  const struct {
    const char* what;
    std::string input;
    std::string answers;
    std::string row = "";
  } cases[] = {
      {"the pen", "\x1b[1m\x1bP$qm\x1b\\", "\x1bP1$r1m\x1b\\"},
      {"the left and right margins", "\x1bP$qs\x1b\\", "\x1bP1$r1;10s\x1b\\"},
      {"the cursor's shape", "\x1b[4 q\x1bP$q q\x1b\\", "\x1bP1$r4 q\x1b\\"},
      {"protection", "\x1bP$q\"q\a", "\x1bP1$r2\"q\x1b\\"},
      {"a control inside a known one acts and is left out", "x\x1bP$q\rm\x1b\\y", sgr, "y"},
      {"an unknown one, text after it", "\x1bP$qx\x1b\\y", refused, "y"},
      {"an unknown one ended by BEL", "\x1bP$qx\ay", refused, "y"},
      {"an empty one", "\x1bP$q\x1b\\", refused},
      {"a known one with more after it", "\x1bP$qmm\x1b\\", refused},
      {"a long one held whole", "\x1bP$q" + std::string(200, 'm') + "\x1b\\", refused},
      {"a control inside an unknown one", "\x1bP$q\rx\x1b\\", refused},
      {"between two known ones", "\x1bP$qm\x1b\\\x1bP$qz\a\x1bP$qr\x1b\\", sgr + refused + region},
      {"after a string an ESC P ends", "\x1bPab\x1bP$qx\x1b\\", refused},
      {"under 8-bit controls", "\x1b G\x1bP$qx\x1b\\\x1bP$qm\x1b\\",
       "\x90"
       "0$r\x9c\x90"
       "1$rm\x9c"},
      {"an unknown one another sequence abandons", "\x1bP$qx\x1b[1my", "", "y"},
      {"an unknown one CAN cancels", "\x1bP$qx\x18y", "", "y"},
      {"a string that only starts like one", "\x1bP1$qm\x1b\\", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome_however_cut(c.input, c.what).answers, c.answers) << c.what;
    terminal_screen screen(rows, columns, {});
    screen.feed(c.input);
    EXPECT_EQ(screen.line_text(0), c.row) << c.what;
  }
}

TEST(ScreenHostileInput, NoCharacterReadAfterTheLastColumnShowsAsAReplacement) {
  // Overlong forms of line feed, VT and FF, and a surrogate.
  const std::string forms[] = {"\xC0\x8A",     "\xC0\x8B",         "\xC0\x8C",
                               "\xE0\x80\x8A", "\xF0\x80\x80\x8A", "\xED\xA0\x80"};
  const std::string full_row(80, 'x');
  // The filter's bound on one write falls right after the last column is filled.
  const std::string up_to_bound = std::string(16 * 1024 - 81, 'y') + "\r" + full_row;
  const std::string replacement = "\uFFFD";
  for (const std::string& form : forms) {
    const std::pair<const char*, std::vector<std::string>> reads[] = {
        {"a read of its own", {full_row, form}},
        {"a read with text after it", {full_row, form + "z"}},
        {"a read of its own without autowrap", {"\x1b[?7l", full_row, form}},
        {"one read at the write bound", {up_to_bound + form}},
    };
    for (const auto& [what, pieces] : reads) {
      std::string whole;
      for (const std::string& piece : pieces) whole += piece;
      const screen_outcome split = outcome_of(pieces, 24, 80);
      EXPECT_EQ(split, outcome_of({whole}, 24, 80)) << testing::PrintToString(form) << " in " << what;
      std::string shown;
      for (const terminal_line& line : split.lines)
        for (const terminal_cell& cell : line) shown += cell.ch == U'\uFFFD' ? replacement : "";
      EXPECT_EQ(shown, replacement) << testing::PrintToString(form) << " in " << what;
    }
  }
}

TEST(ScreenHostileInput, RunsOfWholeScreenOperationsInOneFeedLeaveWhatEachAloneLeaves) {
  const std::string lines = "ab" + wide + "cdefg\r\nabcdefg" + wide + "\r\n1234567890\r\nxy";
  const std::string inputs[] = {
      // Line feeds and reverse index at the edges of left and right margins, whose sides wide
      // characters cross, with the pen changing between them.
      lines + "\x1b[?69h\x1b[3;8s\x1b[4;3H\n\n",
      lines +
          "\x1b[?69h\x1b[3;8s\x1b[4;3H\n\n\x1b[41m\n\n\nz\n\x1b[1;3H\x1bM\x1bM\x1b[m\x1bM\x1b[2;9s\x1b[4;"
          "2H\n\n",
      lines + "\x1b[?69h\x1b[4;8s\x1b[2;3r\x1b[3;4H" + repeat("\n", 5) + "\x1b[2;4H" + repeat("\x1bM", 3) +
          "q",
      // Scrolls by more than the screen: the scrollback overflows with blank and coloured lines.
      lines + repeat("\x1b[65535S", 2600) + "\x1b[44m" + repeat("\x1b[3S", 5) + "x\x1b[m" +
          repeat("\x1b[2T", 3),
      // Scroll regions, insert and delete lines, the alternate screen.
      lines +
          "\x1b[2;3r\x1b[3H\n\n\n\x1b[2H\x1bM\x1bM\x1b[r\x1b[H\x1b[2M\x1b[M\x1b[L\x1b[?1049hab\x1b[2S\x1b[S" +
          "\x1b[2J\x1b[S\x1b[T\x1b[?1049l\x1b[T",
      // Alignment patterns and erasing the display, the pen changing between them.
      lines + repeat("\x1b#8", 4) + "\x1b[2J\x1b#8\x1b[42m\x1b[2J\x1b#8\x1b[2J\x1b[2J\x1b[mx\x1b#8\x1b#8y",
      lines + repeat("\033c", 3) + "z" + repeat("\x1b[2J\x1b[J", 3),
      // Home and erase below, or of the whole display, in a region with origin mode, after a
      // double-width line, the pen changing between them.
      lines + "\x1b#6\x1b[2;3r\x1b[?6h" + repeat("\x1b[H\x1b[J", 3) + "x\x1b[?6l\x1b[44m" +
          repeat("\x1b[H\x1b[2J", 3) + "y\x1b[m\x1b[H\x1b[J\x1b[2J\x1b[H\x1b[J\x1b[H\x1b[J\x1b#8\x1b[H\x1b[J",
  };
  for (const std::string& input : inputs) {
    const screen_outcome whole = outcome_of({input});
    std::vector<std::string> bytes;
    for (char byte : input) bytes.emplace_back(1, byte);
    EXPECT_EQ(outcome_of(bytes), whole) << testing::PrintToString(input.substr(0, 200)) << " byte by byte";
  }
}

// A flood for the view's budget: what comes before it, and the operation it repeats.
struct flood_case {
  const char* what;
  std::string prefix;
  std::string unit;
};

// `unit` over and over in a 64 KiB read.
std::vector<uint8_t> flood_of(const std::string& unit) {
  std::vector<uint8_t> bytes;
  while (bytes.size() + unit.size() <= 64 * 1024) bytes.insert(bytes.end(), unit.begin(), unit.end());
  return bytes;
}

TEST(ScreenHostileInput, UnderASpentBudgetAFloodPassesOverAFewMillionCellsAtAnySize) {
  // Each operation passes over the whole screen: the first call under a budget that is spent at
  // once stops before the cells it passed over take more than a few milliseconds, and before the
  // rows of a tall narrow screen do.
  constexpr size_t cells_per_call = 16 << 20;
  constexpr size_t rows_per_call = 1 << 20;
  const auto margins_on_row = [](int row) {
    return "\x1b[?69h\x1b[2;499s\x1b[" + std::to_string(row) + ";2H";
  };
  const flood_case cases[] = {
      {"a scroll by more than the screen", "", "\x1b[65535Sx"},
      {"a scroll down by more than the screen", "", "\x1b[65535Tx"},
      {"line feeds at the bottom of left and right margins", margins_on_row(300), "x\n"},
      {"reverse index at the top of left and right margins", margins_on_row(1), "\x1bMx\b"},
      {"a full reset", "", "\033cx"},
      {"erase of the whole display", "", "\x1b[2Jx"},
      {"selective erase of the whole display", "", "\x1b[?J"},
  };
  for (const auto& c : cases) {
    for (const auto& [height, width] : {std::pair{24, 80}, std::pair{300, 500}, std::pair{1000, 1}}) {
      terminal_screen screen(height, width, {});
      screen.feed(c.prefix);
      const std::vector<uint8_t> flood = flood_of(c.unit);
      // The first call, and those after it, once the screen knows what the bytes cost.
      std::span<const uint8_t> rest(flood);
      for (int call = 0; call < 8 && !rest.empty(); ++call) {
        const size_t taken = screen.feed(rest, [] { return true; });
        ASSERT_GT(taken, 0u) << c.what;
        rest = rest.subspan(taken);
        const size_t passes = (taken + c.unit.size() - 1) / c.unit.size();
        EXPECT_LE(passes * size_t(height) * size_t(width), cells_per_call)
            << c.what << " at " << height << "x" << width << ": " << passes << " passes";
        EXPECT_LE(passes * size_t(height), rows_per_call)
            << c.what << " at " << height << "x" << width << ": " << passes << " passes";
      }
      EXPECT_TRUE(screen.self_check()) << c.what;
    }
  }
}

TEST(ScreenHostileInput, UnderASpentBudgetAFloodFromANewScreenScrollsOffAFewScreensAtMost) {
  // Lines going to a scrollback that is still growing take new memory, which costs far more than
  // cells passed over: the first call scrolls off no more than a few hundred thousand cells, or
  // the two screens one operation may scroll off.
  constexpr size_t few_cells = 256 << 10;
  const flood_case cases[] = {
      {"a scroll by more than the screen", "", "\x1b[65535Sx"},
      {"text and a scroll", "", "x\x1b[65535S"},
      {"the alignment pattern and a scroll", "", "\x1b#8\x1b[65535S"},
      {"line feeds", "", "x\n"},
  };
  for (const auto& c : cases) {
    for (const auto& [height, width] : {std::pair{24, 80}, std::pair{300, 500}, std::pair{1, 1000}}) {
      const size_t cells_per_call = std::max(few_cells, size_t{2} * size_t(height) * size_t(width));
      terminal_screen screen(height, width, {});
      const std::vector<uint8_t> flood = flood_of(c.unit);
      EXPECT_GT(screen.feed(flood, [] { return true; }), 0u) << c.what;
      EXPECT_LE(screen.scrolled_lines() * size_t(width), cells_per_call)
          << c.what << " at " << height << "x" << width << ": " << screen.scrolled_lines() << " lines";
      // The same after the view's Clear.
      screen.clear();
      const uint64_t before = screen.scrolled_lines();
      screen.feed(flood, [] { return true; });
      EXPECT_LE((screen.scrolled_lines() - before) * size_t(width), cells_per_call)
          << c.what << " after Clear";
      EXPECT_TRUE(screen.self_check()) << c.what;
    }
  }
}

TEST(ScreenHostileInput, UnderASpentBudgetTheAlignmentPatternPrintsAFewHundredThousandCellsACall) {
  // A cell printed costs as much as many cells passed over, and the alignment pattern prints a
  // screen of them in three bytes: once the first call has seen how many the bytes print, each
  // call stops before they take more than a few milliseconds.
  constexpr size_t printed_per_call = 512 << 10;
  const std::string unit = "\x1b#8\x1b[65535S";
  const std::vector<uint8_t> flood = flood_of(unit);
  for (const auto& [height, width] : {std::pair{24, 80}, std::pair{60, 240}}) {
    terminal_screen screen(height, width, {});
    size_t done = screen.feed(flood, [] { return true; });
    for (int call = 0; call < 5; ++call) {
      const size_t taken = screen.feed(std::span(flood).subspan(done), [] { return true; });
      EXPECT_GT(taken, 0u);
      const size_t patterns = (taken + unit.size() - 1) / unit.size() + 1;
      EXPECT_LE(patterns * size_t(height) * size_t(width), printed_per_call)
          << height << "x" << width << ": " << taken << " bytes in call " << call;
      done += taken;
    }
    EXPECT_TRUE(screen.self_check());
  }
}

TEST(ScreenHostileInput, LinesOfRunsOfOneCellFillTheScrollbackInLittleMemory) {
  // Memory that a scrollback still growing takes is handed out and cleared by the system while
  // the feeding thread waits; a line of a few runs of one cell keeps each run as two cells.
  constexpr int height = 20, width = 500;
  const auto in_use = [] {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  const struct {
    const char* what;
    std::string unit;
  } cases[] = {
      {"the alignment pattern", "\x1b#8\x1b[65535S"},
      {"rows erased in a colour", "\x1b[44m\x1b[2J\x1b[65535S"},
      {"the alignment pattern with a blank column", "\x1b#8\x1b[9G\x1b['}\x1b[65535S"},
  };
  for (const auto& c : cases) {
    terminal_screen screen(height, width, {});
    const size_t before = in_use();
    std::string flood;
    for (size_t lines = 0; lines <= terminal_screen::scrollback_limit; lines += height) flood += c.unit;
    screen.feed(flood);
    ASSERT_EQ(screen.scrollback_size(), terminal_screen::scrollback_limit) << c.what;
    const size_t whole_lines = terminal_screen::scrollback_limit * width * sizeof(terminal_cell);
    EXPECT_LT(in_use() - std::min(in_use(), before), whole_lines / 16) << c.what;
    EXPECT_EQ(screen.line(0).size(), size_t(width)) << c.what;
  }
}

TEST(ScreenHostileInput, ALineThatNeverEndsKeepsTheCellsOfTheLimitInTheRowsShownAndWaiting) {
  // Each `cells_per_line` cells of a line count as a line: a device that never goes to a new line
  // fills the limit with one line, whose last rows the scrollback shows.
  constexpr int height = 5, width = 100;
  const auto in_use = [] {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  terminal_screen screen(height, width, {});
  const size_t before = in_use();
  const std::string piece(100000, 'x');
  const size_t limit_cells = terminal_screen::scrollback_limit * terminal_screen::cells_per_line;
  for (size_t sent = 0; sent < limit_cells + 300000; sent += piece.size()) screen.feed(piece);
  ASSERT_TRUE(screen.self_check());
  EXPECT_EQ(screen.line_count(), terminal_screen::scrollback_rows + height);
  for (size_t index = 1; index < screen.line_count(); index += 997)
    EXPECT_TRUE(screen.continues(index)) << index;
  EXPECT_LT(in_use() - std::min(in_use(), before), limit_cells * sizeof(terminal_cell) * 5 / 4);
  // Narrower, the rows of the same last cells show; the cells before them wait.
  screen.resize(height, width / 2);
  ASSERT_TRUE(screen.self_check());
  EXPECT_EQ(screen.line_count(), terminal_screen::scrollback_rows + height);
  EXPECT_EQ(screen.line_text(screen.line_count() - 2), std::string(width / 2, 'x'));
  EXPECT_LT(in_use() - std::min(in_use(), before), limit_cells * sizeof(terminal_cell) * 5 / 4);
}

TEST(ScreenScrollback, ShortLinesOfAWideScreenTakeMemoryForTheirCellsOnly) {
  // A log of short lines on a maximised screen: a growing scrollback keeps each line's cells, not
  // a row of the screen's width for each.
  constexpr int height = 50, width = 240, used = 60;
  const auto in_use = [] {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  terminal_screen screen(height, width, {});
  const size_t before = in_use();
  auto line = [](size_t n) {
    std::string text;
    for (size_t i = 0; i < used; ++i) text += char('a' + (n + i * 7) % 26);
    return text;
  };
  std::string log;
  for (size_t n = 0; n < terminal_screen::scrollback_limit + height; ++n)
    log += "\x1b[32m" + line(n).substr(0, 20) + "\x1b[0m" + line(n).substr(20) + "\r\n";
  screen.feed(log);
  ASSERT_EQ(screen.scrollback_size(), terminal_screen::scrollback_limit);
  const size_t whole_rows = terminal_screen::scrollback_limit * width * sizeof(terminal_cell);
  EXPECT_LT(in_use() - std::min(in_use(), before), whole_rows / 2);
  EXPECT_EQ(screen.text({0, 0}, {0, used}), line(1));
}

TEST(ScreenHostileInput, UnderASpentBudgetARunOfClearScreensIsTakenInOneCall) {
  // Only the last of the run reaches the cells.
  for (const std::string unit : {"\x1b#8", "\x1b[2J", "\033c", "\x1b[H\x1b[J", "\x1b[H\x1b[2J"}) {
    terminal_screen screen(300, 500, {});
    const std::vector<uint8_t> flood = flood_of(unit);
    EXPECT_EQ(screen.feed(flood, [] { return true; }), flood.size()) << testing::PrintToString(unit);
  }
}

TEST(ScreenHostileInput, UnderABudgetShortWritesAreAskedAboutTogether) {
  // With a set designated, the parser takes ASCII and other characters in writes of their own:
  // asking after each would cost a reading of the clock every two bytes.
  std::vector<uint8_t> bytes = {0x1B, '(', '0'};
  while (bytes.size() < 64 * 1024) bytes.insert(bytes.end(), {'a', 0xC3, 0xA9});
  std::string answers;
  terminal_screen screen(24, 80, [&answers](std::string_view bytes) { answers += bytes; });
  size_t asked = 0;
  EXPECT_EQ(screen.feed(bytes, [&asked] { return ++asked > 1000; }), bytes.size());
  EXPECT_LE(asked, bytes.size() / 4096 + 1);
  // A write that answered the device is asked about at once.
  const std::string reports = "\x1b#8\x1b[5n\x1b#8\x1b[5n";
  const std::vector<uint8_t> report_bytes(reports.begin(), reports.end());
  EXPECT_LT(screen.feed(report_bytes, [] { return true; }), reports.size());
  EXPECT_EQ(answers, "\x1b[0n");
}

TEST(ScreenHostileInput, UndoneOperationsAreFoundLookingAtEachByteOnceHoweverShortThePieces) {
  std::mt19937 random(83);
  const std::string tokens[] = {"text ", "\x1b[2J", "\x1b[H\x1b[J", "\x1b#8",
                                "\033c", "\x1b[m",  "\x1b",         "\x1b[H"};
  std::string input;
  while (input.size() < 20000) input += tokens[random() % std::size(tokens)];
  const auto* data = reinterpret_cast<const uint8_t*>(input.data());
  detail::undone_search search;
  for (std::span<const uint8_t> rest(data, input.size()); !rest.empty();) {
    size_t expected = 1;
    while (expected < rest.size() && detail::undone_front(rest.subspan(expected)) == 0) ++expected;
    const size_t distance = search.distance(rest);
    ASSERT_EQ(distance, expected) << "at " << input.size() - rest.size();
    rest = rest.subspan(std::min<size_t>(distance, 1 + random() % 3));
  }
  EXPECT_LE(search.looked_at(), input.size());
}

TEST(ScreenHostileInput, OneLargeFeedKeepsOffTheStack) {
  // libvterm takes stack in proportion to one write for text and for a window title.
  const std::string text(4 << 20, 'a');
  const std::string title = "\x1b]0;" + std::string(9 << 20, 't') + "\a" + "x";
  terminal_screen screen(rows, columns, {});
  screen.feed(text);
  EXPECT_EQ(screen.line_text(screen.scrollback_size() + rows - 1), std::string(text.size() % columns, 'a'));
  screen.feed("\x1b[2J\x1b[H" + title);
  EXPECT_EQ(screen.line_text(screen.scrollback_size()), "x");
  EXPECT_TRUE(screen.self_check());
}

TEST(ScreenHostileInput, RandomBytesAndSequenceFragmentsLeaveAWorkingScreen) {
  std::mt19937 random(20240611);
  const std::string_view fragments[] = {"\x1b[", "\x1b[?", ";",    ":",    "1",       "38",     "2",
                                        "255",   "m",      "h",    "l",    "H",       "r",      " q",
                                        "!p",    "\x1b",   "\x18", "\x1a", "\x1b]0;", "\x1bP",  "\x1b\\",
                                        "\a",    "\r\n",   "\x01", "\0"sv, "\x7f",    "\u4E2D", "ab"};
  std::string noise;
  while (noise.size() < (4u << 20)) noise += static_cast<char>(random() & 0xFF);
  while (noise.size() < (8u << 20)) {
    noise += fragments[random() % std::size(fragments)];
    // Now and then a control sequence with up to 40 parameters.
    if (random() % 4 == 0) {
      noise += csi;
      for (size_t count = random() % 40; count > 0; --count)
        noise += std::to_string(random() % 300) + ";:"[random() % 2];
      noise += static_cast<char>(0x40 + random() % 0x3F);
    }
  }
  terminal_screen screen(rows, columns, [](std::string_view) {});
  for (size_t at = 0; at < noise.size();) {
    size_t piece = std::min<size_t>(noise.size() - at, 1 + random() % 70000);
    feed_pieces(screen, {noise.substr(at, piece)});
    at += piece;
  }
  ASSERT_TRUE(screen.self_check());
  // A full reset after it all leaves a screen that shows text.
  screen.feed("\x18\x1b\\\033cok");
  EXPECT_EQ(screen.line_text(screen.scrollback_size()), "ok");
}

TEST(ScreenHostileInput, RepEndsAndRepeatsOnlyACharacterPrintedOnThisScreen) {
  const std::string mark = "\xCC\x81";  // U+0301, a combining mark
  const std::string e_row(columns, 'E');
  const sequence_case cases[] = {
      {"REP as the first bytes", "\x1b[b", {"", "", "", ""}, 0, 0},
      {"REP after a tab", "\t\x1b[b", {"", "", "", ""}, 0, 8},
      {"REP with a count as the first bytes", "\x1b[5b", {"", "", "", ""}, 0, 0},
      {"REP after an escape's intermediate", "\x1b#[b", {"", "", "", ""}, 0, 0},
      {"REP after a lone combining mark", mark + "\x1b[3b", {mark, "", "", ""}, 0, 1},
      {"REP after the alignment pattern alone", "\x1b#8\x1b[3b", {e_row, e_row, e_row, e_row}, 0, 0},
      {"REP after a lone mark and the alignment pattern",
       mark + "\x1b#8\x1b[b",
       {e_row, e_row, e_row, e_row},
       0,
       1},
      {"the alignment pattern keeps the character before it",
       "x\x1b#8\x1b[2b",
       {"ExxEEEEEEE", e_row, e_row, e_row},
       0,
       3},
      {"REP after a C1 control written as UTF-8",
       "ab\xC2\x85\x1b[2b",
       {"ab\uFFFD\uFFFD\uFFFD", "", "", ""},
       0,
       5},
      {"REP after a reset",
       "x\x1b"
       "c\x1b[2b",
       {"", "", "", ""},
       0,
       0},
      {"REP after a soft reset", "x\x1b[!p\x1b[2b", {"x", "", "", ""}, 0, 1},
      {"REP on the alternate screen", "x\x1b[?1049h\x1b[2b", {"", "", "", ""}, 0, 1},
  };
  for (const sequence_case& c : cases) {
    terminal_screen screen(rows, columns, {});
    feed_pieces(screen, {c.input});
    expect_screen(screen, c);
  }
}

// REP prints its character again as many times: past the edge onto the next rows, as text wraps,
// scrolls and inserts, with the marks of the character.
TEST(ScreenSequences, RepeatPrintsTheCharacterAgainAsTextWraps) {
  const std::string acute = "\xCC\x81";
  const sequence_case cases[] = {
      {"past the edge over three rows", "a\x1b[20b", {"aaaaaaaaaa", "aaaaaaaaaa", "a", ""}, 2, 1},
      {"wide characters to the edge", wide + "\x1b[4b", {repeat(wide, 5), "", "", ""}, 0, 8},
      {"a wide character past the edge", "x" + wide + "\x1b[4b", {"x" + repeat(wide, 4), wide, "", ""}, 1, 2},
      {"with its marks",
       "e" + acute + "\x1b[11b",
       {repeat("e" + acute, 10), repeat("e" + acute, 2), "", ""},
       1,
       2},
      {"past the bottom into the scrollback",
       "\x1b[4;1Hx\x1b[15b",
       {"", "", "xxxxxxxxxx", "xxxxxx"},
       3,
       6,
       {""}},
      {"in the insert mode", "abcdefgh\x1b[1;3H\x1b[4hX\x1b[2b", {"abXXXcdefg", "", "", ""}, 0, 5},
      {"without autowrap", "\x1b[?7lab\x1b[20b", {"abbbbbbbbb", "", "", ""}, 0, 9},
      {"the first parameter counts", "a\x1b[3;20b", {"aaaa", "", "", ""}, 0, 4},
      {"a zero counts one", "a\x1b[0b", {"aa", "", "", ""}, 0, 2},
  };
  for (const sequence_case& c : cases) {
    terminal_screen screen(rows, columns, {});
    feed_pieces(screen, {c.input});
    expect_screen(screen, c);
    // The copies on the cursor's row go on with the line above.
    EXPECT_TRUE(c.cursor_row == 0 || screen.continues(screen.cursor().line)) << c.what;
  }
  // The largest count scrolls the rows on like as many characters printed.
  terminal_screen screen(rows, columns, {});
  screen.feed("x\x1b[65535b");
  EXPECT_EQ(screen_rows(screen),
            (std::vector<std::string>{"xxxxxxxxxx", "xxxxxxxxxx", "xxxxxxxxxx", "xxxxxx"}));
  EXPECT_EQ(screen.cursor().column, 6);
  EXPECT_TRUE(screen.self_check());
}

struct margins_case {
  const char* what;
  std::string margins;  // set on a 40 × 80 screen
  int new_rows;
  int new_columns;
  bool reset;  // the screen then acts as if no margins had been set
};

TEST(ScreenHostileInput, RepAfterAResizeRepeatsTheSameHoweverTheReadsCutAMarkFromItsCharacter) {
  // A read that ends between a character at the edge and its mark leaves the mark for the screen
  // to join, and to add to what REP repeats. A resize out and back makes libvterm print a glyph
  // again (after the alignment pattern, or as a probe): REP then repeats that glyph, with no mark.
  const std::string marked = "xxxxxxxx\xE4\xB8\xAD\xCC\x81";
  for (const std::string& between : {std::string("\x1b#8"), std::string("\x1b[C\x1b#8")}) {
    terminal_screen whole(rows, columns, {}), cut(rows, columns, {});
    whole.feed(marked + between);
    cut.feed(marked.substr(0, 11));
    cut.feed(marked.substr(11) + between);
    for (terminal_screen* screen : {&whole, &cut}) {
      screen->resize(126, 313);
      screen->resize(rows, columns);
      screen->feed("\x1b[2J\x1b[4;1H\x1b[2b");
    }
    EXPECT_TRUE(fuzz::same_outcome(whole, "", cut, "")) << testing::PrintToString(between) << "\n"
                                                        << testing::PrintToString(screen_rows(whole)) << "\n"
                                                        << testing::PrintToString(screen_rows(cut));
  }
}

TEST(ScreenResizing, MarginsOutsideASmallerSizeAreResetBeforeAnythingScrolls) {
  const std::string left_right = "\x1b[?69h";
  const margins_case cases[] = {
      {"a region below the new bottom", "\x1b[30;40r", 24, 80, true},
      {"a region starting on the row below the new bottom", "\x1b[25;30r", 24, 80, true},
      {"a region below the new bottom with fewer columns", "\x1b[30;40r", 24, 40, true},
      {"a region starting on the new bottom row", "\x1b[24;30r", 24, 80, false},
      {"a region across the new bottom", "\x1b[5;30r", 24, 80, false},
      {"margins right of the new width", left_right + "\x1b[50;70s", 40, 40, true},
      {"margins across the new width", left_right + "\x1b[30;70s", 40, 40, false},
      {"a region and margins outside", "\x1b[30;40r" + left_right + "\x1b[50;70s", 24, 40, true},
      {"a region and margins on one cell", "\x1b[30;40r" + left_right + "\x1b[50;70s", 1, 1, true},
      {"a region and margins on a larger size", "\x1b[30;40r" + left_right + "\x1b[50;70s", 50, 100, false},
  };
  const std::string scrolls[] = {"\x1b[S", "\x1b[2T", "\n\n\n",  "\x1bM",  "\x1b[L", "\x1b[2M",
                                 "\x1b[@", "\x1b[3P", "\x1b[2X", "\x1b[K", "\x1b[J", "y\r\n"};
  // The numbered rows, the cursor on row 35 and the output after the resize, as a screen shows them.
  auto run = [&scrolls](const std::string& margins, const margins_case& c) {
    terminal_screen screen(40, 80, {});
    for (int row = 1; row <= 40; ++row) screen.feed(csi + std::to_string(row) + "H" + std::to_string(row));
    screen.feed(margins + csi + "35;5H");
    screen.resize(c.new_rows, c.new_columns);
    EXPECT_TRUE(screen.self_check()) << c.what;
    std::vector<std::string> seen{std::to_string(screen.cursor().line) + "," +
                                  std::to_string(screen.cursor().column)};
    for (const std::string& scroll : scrolls) {
      screen.feed(scroll);
      EXPECT_TRUE(screen.self_check()) << c.what << " " << testing::PrintToString(scroll);
      seen.push_back(std::to_string(screen.cursor().line) + "," + std::to_string(screen.cursor().column));
    }
    for (size_t index = 0; index < screen.line_count(); ++index) seen.push_back(screen.line_text(index));
    return seen;
  };
  for (const margins_case& c : cases) {
    const std::vector<std::string> seen = run(c.margins, c);
    if (c.reset) {
      EXPECT_EQ(seen, run("", c)) << c.what;
    }
  }
}

// A resize in the middle of a string resets margins that the smaller size no longer has before the
// controls the string holds back act.
TEST(ScreenResizing, AStringCutByAShrinkHoldsNoControlsThatActUnderTheOldMargins) {
  const std::string strings[] = {"\x1bP$q\n", "\x1bP$q\n\n\x1b", "\x1b]0;\n\x0b\x0c", "\x1bP\x1b[2T\n"};
  for (const std::string& string : strings) {
    terminal_screen screen(40, 80, {});
    screen.feed("\x1b[30;40r" + csi + "24;1Hx" + string);
    screen.resize(24, 80);
    EXPECT_TRUE(screen.self_check()) << testing::PrintToString(string);
    screen.feed("\x1b\\\n\ny");
    EXPECT_TRUE(screen.self_check()) << testing::PrintToString(string);
    EXPECT_EQ(screen.cursor().column, 2) << testing::PrintToString(string);
  }
}

// A sequence or string that a resize falls into acts as if the resize had come before it, and a
// request among them is answered.
TEST(ScreenResizing, ASequenceCutByAShrinkActsAsWhole) {
  const struct {
    const char* what;
    std::string before;  // the resize comes after these bytes
    std::string after;
  } cases[] = {
      {"a control sequence", "ab\x1b[1;3", "1mcd"},
      {"an escape", "ab\x1b", "#8cd"},
      {"a title ended by BEL", "ab\x1b]0;a ti", "tle\acd"},
      {"a status request ended by ST", "ab\x1bP$q", "m\x1b\\cd"},
      {"a cursor report", "ab\x1b[6", "ncd"},
      {"a status report", "ab\x1b[", "5ncd"},
      {"a string whose ESC came before the resize", "ab\x1b]0;t\x1b", "\\cd"},
      {"a string that an ESC ends in another sequence", "ab\x1b]0;t", "\x1b[1mcd"},
      {"a string whose ESC starts another sequence", "ab\x1b]0;t\x1b", "[1mcd"},
      {"a control sequence that an ESC abandons", "ab\x1b[3", "\x1b[1mcd"},
      {"a string that CAN ends", "ab\x1bPxy",
       "z\x18"
       "cd"},
      {"controls inside a control sequence act once", "ab\x1b[1;3", "\r\n\b1mcd"},
      {"controls inside an escape act once", "ab\x1b#", "\n8cd"},
      {"controls inside a string do not", "ab\x1b]0;t", "\r\n\acd"},
      {"a control sequence past the parameters kept", "ab\x1b[" + repeat("1;", 20), "31mcd"},
  };
  for (const auto& c : cases) {
    std::string expected_answers;
    terminal_screen expected(rows, columns, [&](std::string_view bytes) { expected_answers += bytes; });
    expected.resize(rows - 1, columns - 1);
    expected.feed(c.before + c.after);
    for (bool byte_by_byte : {false, true}) {
      std::string answers;
      terminal_screen screen(rows, columns, [&answers](std::string_view bytes) { answers += bytes; });
      screen.feed(c.before);
      screen.resize(rows - 1, columns - 1);
      if (byte_by_byte)
        for (char byte : c.after) screen.feed(std::string(1, byte));
      else
        screen.feed(c.after);
      for (size_t row = 0; row < 2; ++row) {
        EXPECT_EQ(screen.line(row), expected.line(row)) << c.what << ", row " << row;
        EXPECT_EQ(screen.line_text(row), expected.line_text(row)) << c.what << ", row " << row;
      }
      EXPECT_EQ(screen.cursor(), expected.cursor()) << c.what;
      EXPECT_EQ(answers, expected_answers) << c.what;
      EXPECT_TRUE(screen.self_check()) << c.what;
    }
  }
}

}  // namespace
}  // namespace vuvurizo
