#include "vuvurizo/terminal/terminal_screen.hpp"

#include <gtest/gtest.h>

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

TEST_F(ScreenFixture, SelectedTextJoinsLinesAndSkipsWideCharacterCovers) {
  screen.feed("first line\r\n\xE4\xB8\xAD\xE6\x96\x87 wide\r\nthird");
  EXPECT_EQ(screen.text({0, 6}, {2, 3}), "line\n\xE4\xB8\xAD\xE6\x96\x87 wide\nthi");
  // Backwards selections give the same text.
  EXPECT_EQ(screen.text({2, 3}, {0, 6}), "line\n\xE4\xB8\xAD\xE6\x96\x87 wide\nthi");
  terminal_line wide = screen.line(1);
  EXPECT_EQ(wide[0].width, 2);
  EXPECT_EQ(wide[1].width, 0);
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

TEST_F(ScreenFixture, AnswersTheDevicesQueries) {
  screen.feed("\x1b[6n");  // cursor position report
  EXPECT_EQ(sent, "\x1b[1;1R");
}

}  // namespace
}  // namespace vuvurizo
