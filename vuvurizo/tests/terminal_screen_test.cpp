#include "vuvurizo/terminal/terminal_screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/input.hpp"

namespace vuvurizo {
namespace {

struct ScreenFixture : ::testing::Test {
  std::string sent;
  terminal_screen screen{24, 80, [this](std::string_view bytes) { sent.append(bytes); }};
};

TEST_F(ScreenFixture, ShowsUtf8TextWithColoursAndAttributes) {
  screen.feed("\x1b[1;31mred\x1b[0m \xC3\xA9\xE2\x82\xAC \x1b[44mblue\x1b[0m");
  terminal_line line = screen.line(0);
  EXPECT_EQ(screen.line_text(0), "red \xC3\xA9\xE2\x82\xAC blue");
  EXPECT_EQ(line[0].ch, U'r');
  EXPECT_TRUE(line[0].bold);
  EXPECT_NE(line[0].fg, terminal_cell::default_color);
  EXPECT_EQ(line[0].bg, terminal_cell::default_color);
  EXPECT_EQ(line[3].fg, terminal_cell::default_color);
  EXPECT_EQ(line[4].ch, U'\u00E9');
  EXPECT_EQ(line[5].ch, U'\u20AC');
  EXPECT_NE(line[7].bg, terminal_cell::default_color);
  EXPECT_EQ(screen.cursor(), (terminal_position{0, 11}));
}

TEST_F(ScreenFixture, MalformedUtf8BecomesReplacementCharacters) {
  screen.feed("a\xFF\xC3z");
  std::string text = screen.line_text(0);
  EXPECT_EQ(text.substr(0, 1), "a");
  EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos) << text;
  EXPECT_EQ(text.back(), 'z');
}

TEST_F(ScreenFixture, KeepsTheLastTenThousandLinesThatScrolledOff) {
  std::string burst;
  for (int i = 0; i < 10100; ++i) burst += "line " + std::to_string(i) + "\r\n";
  screen.feed(burst);
  EXPECT_EQ(screen.scrollback_size(), terminal_screen::scrollback_limit);
  // 10100 lines and the empty line the cursor is on: 10101 - 24 scrolled off, the oldest dropped.
  size_t scrolled = 10101 - 24;
  EXPECT_EQ(screen.line_text(0), "line " + std::to_string(scrolled - terminal_screen::scrollback_limit));
  EXPECT_EQ(screen.line_text(screen.line_count() - 2), "line 10099");
  EXPECT_EQ(screen.cursor().line, screen.line_count() - 1);
  EXPECT_TRUE(screen.self_check());
}

TEST_F(ScreenFixture, GrowingTheScreenTakesLinesBackFromScrollback) {
  for (int i = 0; i < 30; ++i) screen.feed("row " + std::to_string(i) + "\r\n");
  size_t before = screen.scrollback_size();
  ASSERT_GT(before, 0u);
  screen.resize(30, 80);
  EXPECT_LT(screen.scrollback_size(), before);
  EXPECT_EQ(screen.line_text(screen.line_count() - 2), "row 29");
  EXPECT_EQ(screen.line_text(0), "row 0");
  EXPECT_TRUE(screen.self_check());
}

// A view draws again only the lines with new stamps: a line must get one whenever it changes, and
// should keep its own while the device writes elsewhere.
TEST(ScreenStamps, AChangedLineGetsANewStampAndTheOthersKeepTheirs) {
  struct change {
    const char* what;
    std::string bytes;
    int changed_row;  // a row whose text changes
    int kept_row;     // a row the device leaves alone
  };
  const change changes[] = {
      {"text", "\x1b[3;1Hx", 2, 5},
      {"an erased line", "\x1b[4;1H\x1b[2K", 3, 2},
      {"erased characters", "\x1b[4;2H\x1b[3X", 3, 5},
      {"deleted characters", "\x1b[4;1H\x1b[2P", 3, 9},
      {"an inserted line", "\x1b[6;1H\x1b[L", 6, 1},
      {"a line made double width", "\x1b[5;1H\x1b#6", 4, 3},
      {"a region scrolled", "\x1b[3;8r\x1b[8;1H\n\x1b[r", 2, 9},
      {"the screen scrolled", "\x1b[24;1H\n", 23, 22},
      {"the screen erased", "\x1b[2J", 0, -1},
      {"the alternate screen", "\x1b[?1049h", 0, -1},
  };
  for (const change& c : changes) {
    SCOPED_TRACE(c.what);
    terminal_screen screen(24, 80, [](std::string_view) {});
    for (int row = 0; row < 10; ++row) screen.feed("row " + std::to_string(row) + " text\r\n");
    std::vector<uint64_t> stamps;
    std::vector<terminal_line> lines;
    for (size_t index = 0; index < screen.line_count(); ++index) {
      stamps.push_back(screen.line_stamp(index));
      lines.push_back(screen.line(index));
    }
    screen.feed(c.bytes);
    // Lines are numbered from the oldest: a line keeps its number as it scrolls.
    for (size_t index = 0; index < std::min(screen.line_count(), stamps.size()); ++index) {
      if (screen.line_stamp(index) == stamps[index]) {
        EXPECT_EQ(screen.line(index), lines[index]) << "line " << index << " kept its stamp";
      }
    }
    const size_t changed = screen.scrollback_size() + static_cast<size_t>(c.changed_row);
    if (changed < stamps.size()) {
      EXPECT_NE(screen.line_stamp(changed), stamps[changed]);
    }
    if (c.kept_row >= 0) {
      const size_t kept = screen.scrollback_size() + static_cast<size_t>(c.kept_row);
      ASSERT_LT(kept, stamps.size());
      EXPECT_EQ(screen.line_stamp(kept), stamps[kept]);
    }
    EXPECT_TRUE(screen.self_check());
  }
}

TEST_F(ScreenFixture, SelectedTextJoinsLinesAndSkipsWideCharacterCovers) {
  screen.feed("first line\r\n\xE4\xB8\xAD\xE6\x96\x87 wide\r\nthird");
  EXPECT_EQ(screen.text({0, 6}, {2, 3}), "line\n\xE4\xB8\xAD\xE6\x96\x87 wide\nthi");
  // Backwards selections give the same text.
  EXPECT_EQ(screen.text({2, 3}, {0, 6}), "line\n\xE4\xB8\xAD\xE6\x96\x87 wide\nthi");
  terminal_line wide = screen.line(1);
  EXPECT_EQ(wide[0].width, 2);
  EXPECT_EQ(wide[1].width, 0);
}

// Combining marks stay with the character before them, as one cell, however the device's reads cut
// the text: at most six characters a cell, as libvterm's own screen keeps.
TEST(ScreenMarks, CombiningMarksStayWithTheirCharacterHoweverTheReadsCutThem) {
  const std::string acute = "\u0301", grave = "\u0300";
  const struct {
    const char* what;
    std::vector<std::string> reads;
    std::string text;
    int columns;  // of the cells the text takes
  } cases[] = {
      {"decomposed words",
       {"cafe" + acute + " re" + acute + "sume" + acute},
       "cafe\u0301 re\u0301sume\u0301",
       11},
      {"a mark at the start of a read", {"cafe", acute, "!"}, "cafe\u0301!", 5},
      {"a mark cut in the middle", {"cafe\xCC", "\x81!"}, "cafe\u0301!", 5},
      {"two marks from two reads", {"a" + acute, grave + "b"}, "a\u0301\u0300b", 2},
      {"on the last column, in the next read", {"abcdefghijkl", acute}, "abcdefghijkl\u0301", 12},
      {"on a wide character", {"\u4E2D" + acute + "x"}, "\u4E2D\u0301x", 3},
      {"the sixth character and no more",
       {"a" + acute + grave + acute + grave + acute + grave + "b"},
       "a\u0301\u0300\u0301\u0300\u0301b",
       2},
  };
  for (const auto& c : cases) {
    terminal_screen screen(3, 12, {});
    for (const std::string& read : c.reads) screen.feed(read);
    EXPECT_EQ(screen.line_text(0), c.text) << c.what;
    EXPECT_EQ(screen.cursor(), (terminal_position{0, std::min(c.columns, 11)})) << c.what;
    EXPECT_TRUE(screen.self_check()) << c.what;
  }
}

// A resize between two marks of a character on the last column keeps both, whether the first came
// in the read of its character or in one of its own, and with autowrap off too.
TEST(ScreenMarks, MarksOnTheLastColumnOnEachSideOfAResizeStayHoweverTheReadsCutThem) {
  const std::string acute = "\u0301", grave = "\u0300";
  for (const std::string mode : {"", "\x1b[?7l"}) {
    for (const std::vector<std::string>& reads :
         {std::vector<std::string>{mode + "abcd" + acute}, std::vector<std::string>{mode + "abcd", acute}}) {
      SCOPED_TRACE(testing::PrintToString(reads));
      terminal_screen screen(2, 4, {});
      for (const std::string& read : reads) screen.feed(read);
      screen.resize(2, 8);
      screen.feed(grave);
      EXPECT_EQ(screen.line_text(0), "abcd" + acute + grave);
      EXPECT_TRUE(screen.self_check());
    }
  }
}

// A mark that starts a read joins the cell before the cursor. After a character on the last column
// that took a mark in a read of its own or in the same, a wider window and the cursor sent back
// beside it, the new mark goes with what the cell holds: the character with its mark, or the blank
// an erase left (libvterm would bring back the character it kept, with its mark or without).
TEST(ScreenMarks, AMarkAfterTheCursorCameBackJoinsWhatTheCellHoldsHoweverTheReadsCutThem) {
  const std::string acute = "\u0301", grave = "\u0300";
  const struct {
    const char* what;
    std::string then;  // after the wider window
    std::string line;
  } cases[] = {
      {"the character", "\x1b[1;5H", "abcd" + acute + grave},
      {"the cell erased", "\x1b[1;4H\x1b[X\x1b[1;5H", "abc " + grave},
  };
  for (const auto& c : cases)
    for (const std::vector<std::string>& reads :
         {std::vector<std::string>{"abcd" + acute}, std::vector<std::string>{"abcd", acute}}) {
      SCOPED_TRACE(c.what + testing::PrintToString(reads));
      terminal_screen screen(2, 4, {});
      for (const std::string& read : reads) screen.feed(read);
      screen.resize(2, 8);
      screen.feed(c.then);
      screen.feed(grave);
      EXPECT_EQ(screen.line_text(0), c.line);
      EXPECT_TRUE(screen.self_check());
    }
}

// Without autowrap, a mark in a read of its own after a character in the last column joins it;
// libvterm, which could not, learns the character with the mark when a resize asks it whether its
// cursor waits. A mark that later goes to that cell, erased since, joins the blank with only itself.
TEST(ScreenMarks, AMarkOnACellErasedAfterAResizeIsTheSameWhereverTheReadsCutTheFirstMark) {
  const std::string acute = "\u0301", grave = "\u0300";
  for (const std::vector<std::string>& reads :
       {std::vector<std::string>{"\x1b[?7laae" + acute}, std::vector<std::string>{"\x1b[?7laae", acute}}) {
    SCOPED_TRACE(testing::PrintToString(reads));
    terminal_screen screen(2, 3, {});
    for (const std::string& read : reads) screen.feed(read);
    screen.resize(2, 9);
    screen.feed("\x1b[C\x1b[2J");
    screen.feed(grave + "y");
    EXPECT_EQ(screen.line_text(0), "   " + grave + "y");
    EXPECT_TRUE(screen.self_check());
  }
}

// Marks after a repeat that ends before the last column join its last copy, and a wider window
// keeps them there, however the reads cut them.
TEST(ScreenMarks, MarksAfterARepeatJoinOneAnotherWhereverTheReadsEnd) {
  const std::string acute = "\u0301", grave = "\u0300";
  for (const std::vector<std::string>& reads : {std::vector<std::string>{"xxxxxxxx\x1b[b" + acute + grave},
                                                std::vector<std::string>{"xxxxxxxx\x1b[b" + acute, grave},
                                                std::vector<std::string>{"xxxxxxxx\x1b[b", acute, grave}}) {
    SCOPED_TRACE(testing::PrintToString(reads));
    terminal_screen screen(2, 10, {});
    for (const std::string& read : reads) screen.feed(read);
    screen.resize(2, 20);
    EXPECT_EQ(screen.line_text(0), "xxxxxxxxx" + acute + grave);
    EXPECT_EQ(screen.cursor(), (terminal_position{0, 9}));
    EXPECT_TRUE(screen.self_check());
  }
}

// Reads fed to a 2 × 10 screen, and its rows and cursor after them.
struct reads_case {
  const char* name;
  std::vector<std::string> reads;
  std::string first_row, second_row;
  terminal_position cursor;
};

void expect_reads(const reads_case& c) {
  SCOPED_TRACE(c.name);
  terminal_screen screen(2, 10, {});
  for (const std::string& read : c.reads) screen.feed(read);
  EXPECT_EQ(screen.line_text(0), c.first_row);
  EXPECT_EQ(screen.line_text(1), c.second_row);
  EXPECT_EQ(screen.cursor(), c.cursor);
  EXPECT_TRUE(screen.self_check());
}

// A mark the cursor moved to, with no character to join, keeps a cell of its own: the next
// character goes after it and later marks join it, however the reads cut them.
TEST(ScreenMarks, AMarkWithNoCharacterToJoinKeepsACellOfItsOwn) {
  const std::string acute = "\u0301", grave = "\u0300";
  const reads_case cases[] = {
      {"after a move", {"ab\x1b[5G" + acute + "X"}, "ab  " + acute + "X", "", {0, 6}},
      {"in reads of their own", {"ab\x1b[5G", acute, "X"}, "ab  " + acute + "X", "", {0, 6}},
      {"with a later mark", {"ab\x1b[5G" + acute, grave + "X"}, "ab  " + acute + grave + "X", "", {0, 6}},
      {"after a colour", {"ab\x1b[5G\x1b[31m" + acute + "X"}, "ab  " + acute + "X", "", {0, 6}},
      {"in the last column", {"\x1b[10G" + acute + "X"}, "         " + acute, "X", {1, 1}},
      {"in the last column with a later mark",
       {"\x1b[10G" + acute, grave, "X"},
       "         " + acute + grave,
       "X",
       {1, 1}},
  };
  for (const reads_case& c : cases) expect_reads(c);
}

// A repeat leaves the cursor after its last copy, waiting at the edge only when that copy reached
// it; marks after the repeat join the last copy.
TEST(ScreenMarks, TextAndMarksAfterARepeatGoOnFromItsLastCopyWhereverTheReadsEnd) {
  const std::string acute = "\u0301", wide = "\u4E2D";
  const reads_case cases[] = {
      {"a character after a repeat one short of the edge", {"xxxxxxxx\x1b[b", "Y"}, "xxxxxxxxxY", "", {0, 9}},
      {"a mark and a character after it", {"x\x1b[8b" + acute + "Y"}, "xxxxxxxxx" + acute + "Y", "", {0, 9}},
      {"the same in reads of their own", {"x\x1b[8b", acute, "Y"}, "xxxxxxxxx" + acute + "Y", "", {0, 9}},
      {"a mark after a repeat to the edge", {"x\x1b[9b" + acute + "Y"}, "xxxxxxxxxx" + acute, "Y", {1, 1}},
      {"the same in reads of their own", {"x\x1b[9b", acute, "Y"}, "xxxxxxxxxx" + acute, "Y", {1, 1}},
      {"a wide character where a wide repeat left room for one",
       {"xxxx" + wide + "\x1b[b", wide},
       "xxxx" + wide + wide + wide,
       "",
       {0, 8}},
      {"a character after a wide repeat one short of the edge",
       {"xxxxx" + wide + "\x1b[b", "Y"},
       "xxxxx" + wide + wide + "Y",
       "",
       {0, 9}},
  };
  for (const reads_case& c : cases) expect_reads(c);
}

// The alternate screen keeps its cursor through a wider window: after the character in the last
// column, where libvterm did not join a mark that came in a read of its own. A mark libvterm joins
// there later, and a repeat of the character, carry both marks however the reads cut the first.
TEST(ScreenMarks, ARepeatAfterALaterMarkRepeatsEveryMarkWhereverTheReadsCutTheFirst) {
  const std::string acute = "\u0301", grave = "\u0300";
  for (const std::vector<std::string>& reads : {std::vector<std::string>{"\x1b[?1049haae" + acute},
                                                std::vector<std::string>{"\x1b[?1049haae", acute}}) {
    SCOPED_TRACE(testing::PrintToString(reads));
    terminal_screen screen(1, 3, {});
    for (const std::string& read : reads) screen.feed(read);
    screen.resize(2, 6);
    screen.feed(grave);
    screen.feed("\x1b[b");
    EXPECT_EQ(screen.line_text(0), "aae" + acute + grave + "e" + acute + grave);
    EXPECT_TRUE(screen.self_check());
  }
}

// A wide character that did not fit on the last column leaves a blank there, which a new width
// drops; a mark that comes in a read of its own leaves it so.
TEST(ScreenMarks, AMarkInALaterReadLeavesTheBlankAWideCharacterLeftAtTheEdgeToANewWidth) {
  const std::string wide = "\u4E2D", acute = "\u0301";
  for (const std::vector<std::string>& reads : {std::vector<std::string>{"xxxxxxxxx" + wide + acute + "y"},
                                                std::vector<std::string>{"xxxxxxxxx", wide, acute + "y"}}) {
    SCOPED_TRACE(testing::PrintToString(reads));
    terminal_screen screen(4, 10, {});
    for (const std::string& read : reads) screen.feed(read);
    screen.resize(4, 7);
    EXPECT_EQ(screen.line_text(1), "xx" + wide + acute + "y");
    EXPECT_TRUE(screen.self_check());
  }
}

// Marks go with their cell: copied, into the scrollback (lines of one cell over and over are kept
// as runs there) and through a new width's wrapping, and cleared with the text.
TEST(ScreenMarks, MarksTravelWithTheirCellsIntoTheScrollbackAndThroughARewrap) {
  terminal_screen screen(2, 10, {});
  const std::string marked = "e\u0301";
  std::string row;
  for (int i = 0; i < 10; ++i) row += marked;
  screen.feed(row + "\r\nre\u0301sume\u0301 cafe\u0301 x\r\nlast");
  ASSERT_EQ(screen.scrollback_size(), 2u);
  const std::string text = screen.text({0, 0}, {3, 4});
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += "e\u0301";
  EXPECT_EQ(text, expected + "\nre\u0301sume\u0301 cafe\u0301 x\nlast");
  EXPECT_EQ(screen.text({1, 1}, {2, 2}), "e\u0301sume\u0301 cafe\u0301 ") << "a selection of part of them";
  screen.resize(2, 7);
  EXPECT_EQ(screen.text({0, 0}, {screen.line_count() - 1, 7}), text);
  screen.resize(2, 20);
  EXPECT_EQ(screen.text({0, 0}, {screen.line_count() - 1, 20}), text);
  EXPECT_TRUE(screen.self_check());
  screen.clear();
  screen.feed("\ro\u0308");
  EXPECT_EQ(screen.line_text(screen.cursor().line), "o\u0308");
}

// The table of characters with marks frees those no cell shows any more: a device that writes new
// ones over the same cells for ever still has its marks kept.
TEST(ScreenMarks, CharactersWithMarksNoCellShowsMakeRoomForNewOnes) {
  terminal_screen screen(2, 10, {});
  std::string out;
  const auto mark = [](char32_t ch) {
    std::string utf8 = "\xCC";
    utf8 += static_cast<char>(0x80 + (ch - 0x300));
    return utf8;
  };
  size_t written = 0;
  for (char base = 'a'; base <= 'z' && written <= detail::cluster_table::capacity + 1000; ++base)
    for (char32_t first = 0x300; first < 0x340; ++first)
      for (char32_t second = 0x300; second < 0x340; ++second, ++written) {
        if (written % 10 == 0) out += "\x1b[H";
        out += base + mark(first) + mark(second);
      }
  screen.feed(out);
  EXPECT_EQ(screen.line_text(0).size(), 10u * 5) << "each cell with both marks";
  EXPECT_TRUE(screen.self_check());
}

// The selection stays on its text as lines scroll up, into the scrollback and out of a full one,
// and goes when the device writes, erases or moves a cell of it.
TEST(ScreenSelection, FollowsItsTextAsLinesScrollAndGoesWhenTheDeviceChangesIt) {
  const auto feed = [](std::string bytes) { return [bytes](terminal_screen& s) { s.feed(bytes); }; };
  const struct {
    const char* what;
    std::function<void(terminal_screen&)> then;
    bool kept;
    int last_column = 20;  // the line "l2" of row 2 is selected up to here
  } cases[] = {
      {"three more lines scroll it up", feed("\r\nl5\r\nl6\r\nl7"), true},
      {"the cursor moves over it, a bell", feed("\x1b[3;1H\x1b[3;9H\a"), true},
      {"another line is written", feed("\x1b[4;1Hxyz\x1b[2;1H\x1b[K"), true},
      {"the same line is written after it", feed("\x1b[3;5Hx"), true, 4},
      {"a scroll region below it scrolls", feed("\x1b[4;5r\x1b[5;1H\n"), true},
      {"fewer rows", [](terminal_screen& s) { s.resize(3, 20); }, true},
      {"more rows", [](terminal_screen& s) { s.resize(8, 20); }, true},
      {"the screen is cleared and written anew", feed("\x1b[2J\x1b[Hnew text"), false},
      {"a character is written over it", feed("\x1b[3;1Hx"), false},
      {"a character is written in its blanks", feed("\x1b[3;10Hx"), false},
      {"its line is erased", feed("\x1b[3;1H\x1b[K"), false},
      {"a character is inserted before it", feed("\x1b[3;1H\x1b[@"), false},
      {"its line is deleted", feed("\x1b[3;1H\x1b[M"), false},
      {"a line is inserted above it", feed("\x1b[1;1H\x1b[L"), false},
      {"its scroll region scrolls", feed("\x1b[2;4r\x1b[4;1H\n"), false},
      {"a region above it scrolls into the scrollback", feed("\x1b[1;2r\x1b[2;1H\n"), false},
      {"the alternate screen", feed("\x1b[?1049h"), false},
      {"a full reset",
       feed("\x1b"
            "c"),
       false},
      {"the alignment pattern", feed("\x1b#8"), false},
      {"a narrower screen", [](terminal_screen& s) { s.resize(5, 10); }, true},
      {"a wider screen", [](terminal_screen& s) { s.resize(5, 30); }, true},
      {"the text is cleared", [](terminal_screen& s) { s.clear(); }, false},
  };
  for (bool full_scrollback : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (full_scrollback ? ", full scrollback" : ""));
      terminal_screen screen(5, 20, {});
      if (full_scrollback) {
        std::string lines;
        for (size_t i = 0; i < terminal_screen::scrollback_limit + 10; ++i) lines += "old\r\n";
        screen.feed(lines);
      }
      screen.feed("l0\r\nl1\r\nl2\r\nl3\r\nl4");
      const size_t line = screen.scrollback_size() + 2;
      screen.selection() = {{line, 0}, {line, c.last_column}};
      c.then(screen);
      const auto kept = screen.selection();
      EXPECT_EQ(kept.has_value(), c.kept);
      if (kept && c.kept) {
        EXPECT_EQ(screen.text(kept->first, kept->second), "l2");
      }
      EXPECT_TRUE(screen.self_check());
    }
  }
  // The selected line leaves a full scrollback: the selection goes with it.
  terminal_screen screen(5, 20, {});
  for (size_t i = 0; i < terminal_screen::scrollback_limit + 10; ++i) screen.feed("line\r\n");
  screen.selection() = {{2, 2}, {1, 1}};
  screen.feed("\r\n");
  EXPECT_EQ(screen.selection(), (std::pair{terminal_position{1, 2}, terminal_position{0, 1}}));
  screen.feed("\r\n");
  EXPECT_FALSE(screen.selection().has_value());
  // A selection being made keeps an end whose line went at the start of the oldest line.
  screen.selection() = {{1, 2}, {3, 1}};
  screen.hold_selection(true);
  screen.feed("\r\n\r\n");
  EXPECT_EQ(screen.selection(), (std::pair{terminal_position{0, 0}, terminal_position{1, 1}}));
  screen.feed("\r\n\r\n");
  EXPECT_EQ(screen.selection(), (std::pair{terminal_position{0, 0}, terminal_position{0, 0}}));
  // One whose text the view keeps stays too, held or not; the view is asked while the line is there.
  screen.hold_selection(false);
  std::vector<std::string> asked;
  screen.on_selection_leaving([&] {
    asked.push_back(screen.line_text(0));
    return true;
  });
  screen.selection() = {{2, 1}, {1, 3}};
  screen.feed("\r\nnew\r\n");
  EXPECT_EQ(screen.selection(), (std::pair{terminal_position{0, 1}, terminal_position{0, 0}}));
  EXPECT_EQ(asked, (std::vector<std::string>{"line"}));
}

// A new width takes the selection to where its cells are wrapped.
TEST(ScreenSelection, ANewWidthKeepsItOnItsText) {
  for (const int columns : {3, 4, 7, 12, 30}) {
    SCOPED_TRACE(columns);
    terminal_screen screen(4, 10, {});
    screen.feed("0123456789abcdef\r\nxyz");
    screen.selection() = {{1, 4}, {0, 2}};
    screen.resize(4, columns);
    ASSERT_TRUE(screen.selection().has_value());
    EXPECT_EQ(screen.text(screen.selection()->first, screen.selection()->second), "23456789abcd");
    EXPECT_TRUE(screen.self_check());
  }
}

struct key_case {
  const char* what;
  unsigned vk;
  key_modifiers modifiers;
  std::string bytes;
};

TEST_F(ScreenFixture, KeyTableSendsTheUsualSequences) {
  const key_case cases[] = {
      {"Enter", VK_RETURN, key_modifiers::none, "\r"},
      {"Backspace", VK_BACK, key_modifiers::none, "\x7f"},
      {"Tab", VK_TAB, key_modifiers::none, "\t"},
      {"Escape", VK_ESCAPE, key_modifiers::none, "\x1b"},
      {"Up", VK_UP, key_modifiers::none, "\x1b[A"},
      {"Left", VK_LEFT, key_modifiers::none, "\x1b[D"},
      {"Ctrl+Right", VK_RIGHT, key_modifiers::ctrl, "\x1b[1;5C"},
      {"Home", VK_HOME, key_modifiers::none, "\x1b[H"},
      {"Delete", VK_DELETE, key_modifiers::none, "\x1b[3~"},
      {"Page Down", VK_NEXT, key_modifiers::none, "\x1b[6~"},
      {"F1", VK_F1, key_modifiers::none, "\x1bOP"},
      {"F5", VK_F1 + 4, key_modifiers::none, "\x1b[15~"},
      {"F12", VK_F12, key_modifiers::none, "\x1b[24~"},
      {"Ctrl+C", 'C', key_modifiers::ctrl, "\x03"},
      {"Ctrl+A", 'A', key_modifiers::ctrl, "\x01"},
      {"Ctrl+Z", 'Z', key_modifiers::ctrl, "\x1a"},
  };
  for (const auto& c : cases) {
    sent.clear();
    EXPECT_TRUE(screen.press_key(c.vk, c.modifiers)) << c.what;
    EXPECT_EQ(sent, c.bytes) << c.what;
  }
  // Letters alone and Ctrl+Shift+letter (copy and paste) send nothing from the key itself.
  sent.clear();
  EXPECT_FALSE(screen.press_key('C', key_modifiers::none));
  EXPECT_FALSE(screen.press_key('C', key_modifiers::ctrl | key_modifiers::shift));
  EXPECT_EQ(sent, "");
}

TEST_F(ScreenFixture, CursorKeysFollowTheApplicationMode) {
  screen.feed("\x1b[?1h");  // the device asks for application cursor keys
  screen.press_key(VK_UP, key_modifiers::none);
  EXPECT_EQ(sent, "\x1bOA");
}

TEST_F(ScreenFixture, TypedCharactersAndPastedTextAreUtf8) {
  screen.type_character(U'a', key_modifiers::none);
  screen.type_character(U'\u00E9', key_modifiers::shift);
  screen.type_character(U'x', key_modifiers::alt);
  EXPECT_EQ(sent, "a\xC3\xA9\x1bx");
  sent.clear();
  screen.paste(U"one\r\ntwo\nthree\r");
  EXPECT_EQ(sent, "one\rtwo\rthree\r");
}

// Pasted text carries text only, in a bracketed paste too: no control character but tabs and line
// ends, so that it can neither end the bracket early nor interrupt, edit or run anything.
TEST_F(ScreenFixture, PastedTextLeavesOutControlCharacters) {
  struct paste_case {
    const char* what;
    std::u32string text;
    std::string plain, bracketed;
  };
  const paste_case cases[] = {
      {"an early bracket end", U"safe \x1b[201~echo INJECTED\r", "safe [201~echo INJECTED\r",
       "\x1b[200~safe [201~echo INJECTED\r\x1b[201~"},
      {"C0 controls",
       U"a\x03"
       U"b\x08"
       U"c\x04"
       U"d\x1a\x7f",
       "abcd", "\x1b[200~abcd\x1b[201~"},
      {"C1 controls", U"x\u009b201~y\u0085z\u009f", "x201~yz", "\x1b[200~x201~yz\x1b[201~"},
      {"tabs and line ends", U"a\tb\r\nc\nd", "a\tb\rc\rd", "\x1b[200~a\tb\rc\rd\x1b[201~"},
      {"text beyond ASCII", U"\u00A0\u00E9\u4E2D", "\xC2\xA0\xC3\xA9\xE4\xB8\xAD",
       "\x1b[200~\xC2\xA0\xC3\xA9\xE4\xB8\xAD\x1b[201~"},
  };
  for (bool bracketed : {false, true}) {
    screen.feed(bracketed ? "\x1b[?2004h" : "\x1b[?2004l");
    for (const auto& c : cases) {
      sent.clear();
      screen.paste(c.text);
      EXPECT_EQ(sent, bracketed ? c.bracketed : c.plain) << c.what << (bracketed ? " (bracketed)" : "");
    }
  }
}

TEST_F(ScreenFixture, AnswersTheDevicesQueries) {
  screen.feed("\x1b[6n");  // cursor position report
  EXPECT_EQ(sent, "\x1b[1;1R");
}

}  // namespace
}  // namespace vuvurizo
