// The terminal screen beside libvterm's own screen layer on the same random device output: both
// must show the same cells, cursor and scrolled-off lines.
#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>
#include <vector>

#include "vuvurizo/terminal/terminal_screen.hpp"

namespace vuvurizo {
namespace {

constexpr int rows = 6;
constexpr int columns = 12;
constexpr uint32_t covered_mark = 0xFFFFFFFF;  // libvterm's right half of a wide character

std::string text_of(const std::vector<char32_t>& chars) {
  std::u32string text(chars.begin(), chars.end());
  while (!text.empty() && text.back() == 0) text.pop_back();
  std::string out;
  for (char32_t c : text) {
    c = c == 0 ? U' ' : c;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {  // the corpus has nothing above U+07FF
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

struct reference_screen {
  VTerm* vt = vterm_new(rows, columns);
  VTermScreen* screen = nullptr;
  std::vector<std::string> scrolled_off;

  reference_screen() {
    static const VTermScreenCallbacks callbacks = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = nullptr,
        .settermprop = nullptr,
        .bell = nullptr,
        .resize = nullptr,
        .sb_pushline = push_line,
        .sb_popline = nullptr,
    };
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_screen_reset(screen, 1);
  }
  ~reference_screen() { vterm_free(vt); }

  static int push_line(int count, const VTermScreenCell* cells, void* user) {
    std::vector<char32_t> chars;
    for (int column = 0; column < count; ++column)
      if (cells[column].chars[0] != covered_mark) chars.push_back(cells[column].chars[0]);
    static_cast<reference_screen*>(user)->scrolled_off.push_back(text_of(chars));
    return 1;
  }

  uint32_t rgb(VTermColor color) const {
    if (VTERM_COLOR_IS_INDEXED(&color) && color.indexed.idx < 16)
      return terminal_cell::palette_color(color.indexed.idx);
    vterm_screen_convert_color_to_rgb(screen, &color);
    return (uint32_t(color.rgb.red) << 16) | (uint32_t(color.rgb.green) << 8) | color.rgb.blue;
  }

  terminal_cell cell(int row, int column) const {
    VTermScreenCell source;
    vterm_screen_get_cell(screen, VTermPos{row, column}, &source);
    terminal_cell out;
    bool covered = source.chars[0] == covered_mark;
    out.ch = covered ? 0 : source.chars[0];
    out.width = covered ? 0 : static_cast<uint8_t>(source.width);
    out.fg = VTERM_COLOR_IS_DEFAULT_FG(&source.fg) ? terminal_cell::default_color : rgb(source.fg);
    out.bg = VTERM_COLOR_IS_DEFAULT_BG(&source.bg) ? terminal_cell::default_color : rgb(source.bg);
    out.bold = source.attrs.bold;
    out.underline = source.attrs.underline != 0;
    out.reverse = source.attrs.reverse;
    return out;
  }
};

// Device output made of random pieces: text, line ends, cursor moves, erasing, inserting and
// deleting, scroll regions, colours and the alternate screen. Counts stay below the height of
// any region that starts at the top (libvterm keeps nothing of a region scrolled by its height).
std::string random_output(std::mt19937& random) {
  auto number = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  auto csi = [](const std::string& body) { return "\x1b[" + body; };
  std::string out;
  for (int piece = 0; piece < 60; ++piece) {
    switch (number(0, 24)) {
      case 0:
        out += "hello";
        break;
      case 1:
        out += "x";
        break;
      case 2:
        out += "\xC3\xA9t\xC3\xA9";
        break;
      case 3:
        out += "\r\n";
        break;
      case 4:
        out += "\n";
        break;
      case 5:
        out += "\r";
        break;
      case 6:
        out += "\t";
        break;
      case 7:
        out += "\b";
        break;
      case 8:
        out += csi(std::to_string(number(1, rows)) + ";" + std::to_string(number(1, columns)) + "H");
        break;
      case 9:
        out += csi(std::to_string(number(0, 2)) + "K");
        break;
      case 10:
        out += csi(std::to_string(number(0, 2)) + "J");
        break;
      case 11:
        out += csi(std::to_string(number(1, 2)) + "L");
        break;
      case 12:
        out += csi(std::to_string(number(1, 2)) + "M");
        break;
      case 13:
        out += csi(std::to_string(number(1, 4)) + "@");
        break;
      case 14:
        out += csi(std::to_string(number(1, 4)) + "P");
        break;
      case 15:
        out += csi(std::to_string(number(1, 4)) + "X");
        break;
      case 16: {
        int top = number(1, 3);
        out += csi(std::to_string(top) + ";" + std::to_string(std::min(rows, top + number(2, 3))) + "r");
        break;
      }
      case 17:
        out += csi("r");
        break;
      case 18:
        out += "\x1bM";
        break;
      case 19:
        out += csi(std::to_string(number(1, 2)) + (number(0, 1) ? "S" : "T"));
        break;
      case 20:
        out += csi(number(0, 1) ? "31m" : "38;2;10;200;30m");
        break;
      case 21:
        out += csi(number(0, 1) ? "44m" : "48;5;200m");
        break;
      case 22:
        out += csi(number(0, 1) ? "7m" : "1;4m");
        break;
      case 23:
        out += csi("0m");
        break;
      case 24:
        out += csi(number(0, 3) == 0 ? "?1049h" : "?1049l");
        break;
    }
  }
  return out;
}

TEST(ScreenBesideLibvterm, RandomOutputLeavesTheSameCellsCursorAndScrollback) {
  std::mt19937 random(20261213);
  for (int round = 0; round < 300; ++round) {
    std::string output = random_output(random);
    reference_screen expected;
    terminal_screen screen(rows, columns, {});
    vterm_input_write(expected.vt, output.data(), output.size());
    screen.feed(output);
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << testing::PrintToString(output));

    std::vector<std::string> scrolled_off;
    for (size_t index = 0; index < screen.scrollback_size(); ++index)
      scrolled_off.push_back(screen.line_text(index));
    ASSERT_EQ(scrolled_off, expected.scrolled_off);
    for (int row = 0; row < rows; ++row) {
      terminal_line line = screen.line(screen.scrollback_size() + static_cast<size_t>(row));
      for (int column = 0; column < columns; ++column) {
        terminal_cell want = expected.cell(row, column);
        terminal_cell got = line[static_cast<size_t>(column)];
        // Erasing keeps the colours and reverse video of the pen, not bold or underline.
        if (want.ch == 0) want.bold = want.underline = got.bold = got.underline = false;
        ASSERT_EQ(got, want) << "row " << row << ", column " << column;
      }
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(expected.vt), &cursor);
    ASSERT_EQ(screen.cursor(),
              (terminal_position{screen.scrollback_size() + static_cast<size_t>(cursor.row), cursor.col}));
    ASSERT_TRUE(screen.self_check());
  }
}

}  // namespace
}  // namespace vuvurizo
