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

// Both screens are built at this size, so cells can be compared by position. The same bytes go to
// libvterm and to the terminal screen; libvterm's callbacks gather what scrolled off and what it
// answered, and its cells are translated to terminal_cell before same_rows compares them.
constexpr int rows = 6;
constexpr int columns = 12;
// No Unicode character has this value, so a comparison with it cannot take text for a covered
// half.
constexpr uint32_t covered_mark = 0xFFFFFFFF;  // libvterm's right half of a wide character

// Zeros at the end are dropped and zeros between characters become spaces: {a, 0, b, 0, 0} gives
// "a b". Spaces the device wrote at the end stay, since only zeros are trimmed.
std::string text_of(const std::vector<char32_t>& chars) {
  std::u32string text(chars.begin(), chars.end());
  while (!text.empty() && text.back() == 0) text.pop_back();
  std::string out;
  for (char32_t c : text) {
    c = c == 0 ? U' ' : c;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {  // the corpus has nothing above U+07FF
      // U+00E9 becomes C3 A9: E9 >> 6 is 3, and E9 & 3F is 29. A character above U+07FF would need
      // a third byte, so adding one to random_output means extending this branch.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// libvterm's callbacks get this object's address as their user pointer, so it has to stay in one
// place for as long as the terminal takes input.
struct reference_screen {
  VTerm* vt = vterm_new(rows, columns);
  VTermScreen* screen = nullptr;
  // Oldest line first, the order in which the terminal screen numbers its scrollback.
  std::vector<std::string> scrolled_off;
  bool cursor_visible = true;
  bool reversed = false;
  std::string answers;

  // With `saved_at_start`, a restore with nothing saved finds the cursor as a reset leaves it, as
  // on the terminal screen (libvterm's own holds zeros then).
  explicit reference_screen(bool saved_at_start = true) {
    // Static because libvterm keeps the pointer rather than a copy, so the table must outlive the
    // constructor. One table serves several instances, as the state comes through the user
    // pointer.
    static const VTermScreenCallbacks callbacks = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = nullptr,
        .settermprop = set_property,
        .bell = nullptr,
        .resize = nullptr,
        .sb_pushline = push_line,
        .sb_popline = nullptr,
    };
    // The corpus writes é as the two bytes C3 A9, which must be decoded as one character.
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(
        vt,
        [](const char* bytes, size_t length, void* user) {
          static_cast<reference_screen*>(user)->answers.append(bytes, length);
        },
        this);
    screen = vterm_obtain_screen(vt);
    // Without this libvterm's screen has no second buffer, and the pieces that enter the alternate
    // screen would not switch it.
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_set_callbacks(screen, &callbacks, this);
    // A libvterm screen has to be reset before its first use. The callbacks are already in place,
    // so they also hear the properties that the reset sets.
    vterm_screen_reset(screen, 1);
    // The octal escape ends after three digits, so these are two bytes, ESC and 7: the cursor is
    // saved at home with the default pen.
    if (saved_at_start) vterm_input_write(vt, "\0337", 2);
  }
  // The screen and state layers belong to the VTerm and go with it, so nothing else is freed here.
  ~reference_screen() { vterm_free(vt); }

  static int set_property(VTermProp property, VTermValue* value, void* user) {
    auto* self = static_cast<reference_screen*>(user);
    if (property == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = value->boolean != 0;
    if (property == VTERM_PROP_REVERSE) self->reversed = value->boolean != 0;
    return 1;
  }

  // A line's size holds for its whole row, so column 0 speaks for all of it. Double-height rows
  // carry the double-width attribute too, which is why its absence alone means a normal row.
  line_size size_of_row(int row) const {
    VTermScreenCell source;
    vterm_screen_get_cell(screen, VTermPos{row, 0}, &source);
    if (!source.attrs.dwl) return line_size::normal;
    return source.attrs.dhl == 1   ? line_size::double_height_top
           : source.attrs.dhl == 2 ? line_size::double_height_bottom
                                   : line_size::double_width;
  }

  // libvterm calls this for a line leaving the top of the screen. Right halves of wide characters
  // are skipped, so such a character enters the text once. Only text is kept, so the scrollback is
  // compared without colours.
  static int push_line(int count, const VTermScreenCell* cells, void* user) {
    std::vector<char32_t> chars;
    for (int column = 0; column < count; ++column)
      if (cells[column].chars[0] != covered_mark) chars.push_back(cells[column].chars[0]);
    static_cast<reference_screen*>(user)->scrolled_off.push_back(text_of(chars));
    return 1;
  }

  // The first 16 colours come from the terminal screen's palette, so a different libvterm palette
  // makes no mismatch. The colour is taken by value because the conversion rewrites it in place.
  uint32_t rgb(VTermColor color) const {
    if (VTERM_COLOR_IS_INDEXED(&color) && color.indexed.idx < 16)
      return terminal_cell::palette_color(color.indexed.idx);
    vterm_screen_convert_color_to_rgb(screen, &color);
    // The true colour 10, 200, 30 of the corpus gives 0x0AC81E.
    return (uint32_t(color.rgb.red) << 16) | (uint32_t(color.rgb.green) << 8) | color.rgb.blue;
  }

  terminal_cell cell(int row, int column) const {
    VTermScreenCell source;
    vterm_screen_get_cell(screen, VTermPos{row, column}, &source);
    terminal_cell out;
    // The right half of a wide character becomes character 0 with width 0 but keeps its colours,
    // which are still compared.
    bool covered = source.chars[0] == covered_mark;
    out.ch = covered ? 0 : source.chars[0];
    out.width = covered ? 0 : static_cast<uint8_t>(source.width);
    // Defaults are looked for before converting: afterwards they would be plain RGB numbers, no
    // longer distinct from a colour the device chose.
    out.fg = VTERM_COLOR_IS_DEFAULT_FG(&source.fg) ? terminal_cell::default_color : rgb(source.fg);
    out.bg = VTERM_COLOR_IS_DEFAULT_BG(&source.bg) ? terminal_cell::default_color : rgb(source.bg);
    out.bold = source.attrs.bold;
    out.underline = source.attrs.underline != 0;
    out.reverse = source.attrs.reverse;
    return out;
  }
};

// Whether the screen's rows show what libvterm's screen shows: cells as drawn (the reversed screen
// applied), line sizes and the cursor.
testing::AssertionResult same_rows(const terminal_screen& screen, const reference_screen& expected) {
  for (int row = 0; row < rows; ++row) {
    const size_t index = screen.scrollback_size() + static_cast<size_t>(row);
    if (screen.size_of_line(index) != expected.size_of_row(row))
      return testing::AssertionFailure() << "the size of row " << row;
    terminal_line line = screen.line(index);
    for (int column = 0; column < columns; ++column) {
      terminal_cell want = expected.cell(row, column);
      terminal_cell got = line[static_cast<size_t>(column)];
      got.protected_cell = false;  // libvterm's screen does not tell
      // This is an exclusive or, as libvterm already applies the reversed screen to the cells it
      // hands out: a reverse cell on a reversed screen shows plain.
      got.reverse = got.reverse != screen.reversed();
      // Erasing keeps the colours and reverse video of the pen, not bold or underline.
      if (want.ch == 0) want.bold = want.underline = got.bold = got.underline = false;
      if (got != want)
        return testing::AssertionFailure()
               << "row " << row << ", column " << column << ": " << testing::PrintToString(got)
               << " instead of " << testing::PrintToString(want);
    }
  }
  VTermPos cursor;
  // The position comes from libvterm's state layer and counts from the top of the screen, so the
  // scrollback's size is added before comparing.
  vterm_state_get_cursorpos(vterm_obtain_state(expected.vt), &cursor);
  const terminal_position want{screen.scrollback_size() + static_cast<size_t>(cursor.row), cursor.col};
  if (screen.cursor() != want)
    return testing::AssertionFailure()
           << "the cursor at " << screen.cursor().line << "," << screen.cursor().column;
  return testing::AssertionSuccess();
}

// Device output made of random pieces: text, line ends, cursor moves, erasing, inserting and
// deleting, scroll regions, colours and the alternate screen. Counts stay below the height of
// any region that starts at the top (libvterm keeps nothing of a region scrolled by its height).
std::string random_output(std::mt19937& random) {
  // Both bounds are included.
  auto number = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  auto csi = [](const std::string& body) { return "\x1b[" + body; };
  std::string out;
  for (int piece = 0; piece < 60; ++piece) {
    // Each piece draws from the same generator, so a new case, a changed range or one more draw
    // alters the rounds that follow.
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
        // The region has three or four rows: top 3 gives rows 3 to 5 or 3 to 6. That keeps the
        // counts of at most 2 for inserting, deleting and scrolling below its height.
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
        // One draw in four enters the alternate screen and the others leave it, so much of the
        // output runs on the main screen, where lines reach the scrollback. Leaving without having
        // entered restores a cursor never saved, hence the save in the reference's constructor.
        out += csi(number(0, 3) == 0 ? "?1049h" : "?1049l");
        break;
    }
  }
  return out;
}

TEST(ScreenBesideLibvterm, RandomOutputLeavesTheSameCellsCursorAndScrollback) {
  // The fixed seed repeats the same rounds on each run with the same standard library.
  std::mt19937 random(20261213);
  for (int round = 0; round < 300; ++round) {
    std::string output = random_output(random);
    reference_screen expected;
    // No callback for answers is needed, since no random piece asks the device for a report.
    terminal_screen screen(rows, columns, {});
    vterm_input_write(expected.vt, output.data(), output.size());
    screen.feed(output);
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << testing::PrintToString(output));

    std::vector<std::string> scrolled_off;
    for (size_t index = 0; index < screen.scrollback_size(); ++index)
      scrolled_off.push_back(screen.line_text(index));
    // Compared first, because same_rows finds the screen's rows by the size of the scrollback.
    ASSERT_EQ(scrolled_off, expected.scrolled_off);
    ASSERT_TRUE(same_rows(screen, expected));
    ASSERT_TRUE(screen.self_check());
  }
}

// Bytes that libvterm's own screen shows alike (or as `reference` shows them, where the terminal
// screen mends its fault): cells as drawn, line sizes, the cursor and the answers.
TEST(ScreenBesideLibvterm, SelectiveEraseLineSizesReverseScreenAndRestoresShowTheSame) {
  const std::string at_3_4_red_hidden = "\x1b[3;4H\x1b[31;44m\x1b[?25l";
  // What a restore with nothing saved should leave: the cursor at home, the default pen and a
  // visible cursor. The reference bytes spell this out in place of the restore.
  const std::string home_default_shown = "\x1b[H\x1b[m\x1b[?25h";
  const std::string protect = "\x1b[1\"q", unprotect = "\x1b[0\"q";
  // Some literals are split after \x1b because a hex escape takes every hex digit after it: the 8
  // or c of the sequence would become part of the number.
  const struct {
    const char* what;
    std::string input;
    std::string reference = {};  // empty: the same bytes
  } cases[] = {
      {"DECRC with nothing saved",
       at_3_4_red_hidden + "\x1b"
                           "8x\x1b[Ky",
       home_default_shown + "x\x1b[Ky"},
      {"leaving the saved-cursor mode with nothing saved", at_3_4_red_hidden + "\x1b[?1048lx",
       home_default_shown + "x"},
      {"leaving the alternate screen with nothing saved", at_3_4_red_hidden + "\x1b[?1049lx",
       home_default_shown + "x"},
      {"DECRC after a full reset",
       "\x1b[2;2H\x1b[32m\x1b[?25l\x1b"
       "7\x1b"
       "c\x1b[3;3H\x1b"
       "8x",
       "\x1b[2;2H\x1b[32m\x1b[?25l\x1b"
       "7\x1b"
       "c\x1b[3;3H\x1b[Hx"},
      {"DECRC after a save goes back to it",
       "\x1b[2;2H\x1b[32m\x1b"
       "7\x1b[m\x1b[H\x1b"
       "8x"},
      {"selective erase of the line keeps protected cells",
       "ab" + protect + "cd" + unprotect + "ef" + protect + "g" + unprotect + "\x1b[1;2H\x1b[?K"},
      {"selective erase of the display keeps protected cells",
       "ab\r\n" + protect + "cd\r\n" + unprotect + "ef\x1b[?2J\x1b[H\x1b[?1K"},
      {"erase that is not selective erases protected cells too",
       protect + "ab\r\ncd" + unprotect + "\x1b[J\x1b[1;1H\x1b[K"},
      {"a full reset ends protection", protect +
                                           "ab\x1b"
                                           "c" +
                                           "cd\x1b[?2J"},
      {"a double-width line wraps at half the width", "\x1b#6abcdefgh"},
      {"double-height lines wrap at half the width", "\x1b#3abcdefg\r\n\x1b#4abcdefg"},
      {"making a line double width erases its right half", "abcdefghijkl\x1b[1;3H\x1b#6x"},
      {"a single-width line again", "\x1b#6abc\x1b#5defghijklm"},
      {"a double-width line scrolls with its text", "\x1b#6abc\r\n\n\n\n\n\x1b[Ax"},
      {"erasing the display makes lines single width", "\x1b#6ab\x1b[2Jcdefghi"},
      {"the reversed screen", "ab\x1b[7mcd\x1b[?5h\x1b[27mef"},
      {"the reversed screen back", "\x1b[?5hab\x1b[7mcd\x1b[?5l"},
      {"a full reset ends the reversed screen",
       "\x1b[?5hab\x1b"
       "c"
       "cd",
       "\x1b[?5hab\x1b"
       "c\x1b[?5l"
       "cd"},
      {"a status request with a piece before it is not answered",
       "\x1bP" + std::string(4096, 'x') + "$qm\x1b\\z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing is saved at the start here, as the reference bytes themselves put the cursor where a
    // restore should.
    reference_screen expected(false);
    const std::string& reference = c.reference.empty() ? c.input : c.reference;
    vterm_input_write(expected.vt, reference.data(), reference.size());
    // Declared before the screen, whose callback holds a reference to it.
    std::string answers;
    terminal_screen screen(rows, columns, [&answers](std::string_view bytes) { answers += bytes; });
    screen.feed(c.input);
    ASSERT_TRUE(screen.self_check());
    EXPECT_TRUE(same_rows(screen, expected));
    EXPECT_EQ(screen.cursor_visible(), expected.cursor_visible);
    // An answer given by only one side fails here, as would one to the overlong status request in
    // the last case.
    EXPECT_EQ(answers, expected.answers);
  }
}

}  // namespace
}  // namespace vuvurizo
