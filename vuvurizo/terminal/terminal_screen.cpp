#include "vuvurizo/terminal/terminal_screen.hpp"

#include <vterm.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <utility>

#include "vuvurizo/terminal/detail/undone_operations.hpp"
#include "vuvurizo/terminal/key_table.hpp"

namespace vuvurizo {
namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

uint32_t rgb_of(const VTermColor& color, const std::array<uint32_t, 256>& palette) {
  if (VTERM_COLOR_IS_INDEXED(&color))
    return color.indexed.idx < 16 ? terminal_cell::palette_color(color.indexed.idx)
                                  : palette[color.indexed.idx];
  return (uint32_t(color.rgb.red) << 16) | (uint32_t(color.rgb.green) << 8) | color.rgb.blue;
}

// Copies of `cell` in [first, last), stored as two words each: a copy by fields stores each field
// on its own.
void fill_cells(terminal_cell* first, terminal_cell* last, const terminal_cell& cell) {
  static_assert(sizeof(terminal_cell) == 2 * sizeof(uint64_t) && std::is_trivially_copyable_v<terminal_cell>);
  uint64_t words[2];
  std::memcpy(words, &cell, sizeof words);
  for (; first < last; ++first) std::memcpy(first, words, sizeof words);
}

// Makes `line` `count` copies of `cell`.
void fill_line(terminal_line& line, size_t count, const terminal_cell& cell) {
  if (line.capacity() < count)
    line = terminal_line(count);
  else
    line.resize(count);
  fill_cells(line.data(), line.data() + count, cell);
}

constexpr terminal_cell covered_cell(const terminal_cell& head) {
  terminal_cell cell = head;
  cell.ch = 0;
  cell.width = 0;
  return cell;
}

void make_blank(terminal_cell& cell) {
  cell.ch = 0;
  cell.width = 1;
}

// A wide character is a pair: its first cell (width 2) and the cell it covers (width 0). Changing
// cells [first, last) of a row can leave half a pair at either edge: that half becomes a blank.
void mend_wide_pairs(terminal_line& row, int first, int last) {
  const int count = static_cast<int>(row.size());
  for (int column : {first - 1, first, last - 1, last}) {
    if (column < 0 || column >= count) continue;
    terminal_cell& cell = row[static_cast<size_t>(column)];
    if (cell.width == 0 && (column == 0 || row[static_cast<size_t>(column - 1)].width != 2)) make_blank(cell);
    if (cell.width == 2 && (column + 1 >= count || row[static_cast<size_t>(column + 1)].width != 0))
      make_blank(cell);
  }
}

bool wide_pairs_whole(const terminal_line& row) {
  for (size_t column = 0; column < row.size(); ++column) {
    uint8_t width = row[column].width;
    if (width > 2) return false;
    if (width == 0 && (column == 0 || row[column - 1].width != 2)) return false;
    if (width == 2 && (column + 1 >= row.size() || row[column + 1].width != 0)) return false;
  }
  return true;
}

// Cuts or widens a line to `columns` cells; new cells are blank in the theme colours.
void fit_width(terminal_line& line, int columns) {
  line.resize(static_cast<size_t>(columns));
  if (!line.empty()) mend_wide_pairs(line, columns - 1, columns);
}

// A row of a screen `columns` cells wide: a line of double width or height keeps the cells past
// the edge, to show them once the screen is wide enough again.
void fit_row(terminal_line& line, const detail::line_marks& marks, int columns) {
  if (marks.size == line_size::normal)
    fit_width(line, columns);
  else
    line.resize(std::max(line.size(), static_cast<size_t>(columns)));
}

// Whether a wide character has one half inside columns [first, last) of rows [top, bottom) and
// the other outside.
bool crosses_sides(const detail::line_ring& rows, int top, int bottom, int first, int last) {
  for (int row = top; row < bottom; ++row) {
    const terminal_line& line = rows[static_cast<size_t>(row)];
    if (line[static_cast<size_t>(first)].width == 0) return true;
    if (static_cast<size_t>(last) < line.size() && line[static_cast<size_t>(last)].width == 0) return true;
  }
  return false;
}

using detail::kept_at_end;

// Erases the cells of [first, last) that a selective erase reaches: those not protected.
void erase_unprotected(terminal_line& row, int first, int last, const terminal_cell& erased) {
  for (int column = first; column < last; ++column) {
    terminal_cell& cell = row[static_cast<size_t>(column)];
    if (!cell.protected_cell) cell = erased;
  }
  mend_wide_pairs(row, first, last);
}

constexpr uint8_t run_mark = 3;  // the width of a cell that counts the one before it

// Whether two cells hold the same bytes (equal cells whose padding differs only go uncompressed).
bool same_bytes(const terminal_cell& a, const terminal_cell& b) {
  uint64_t x[2], y[2];
  std::memcpy(x, &a, sizeof x);
  std::memcpy(y, &b, sizeof y);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

// The end of the run of cells like `line[at]` before `used`.
size_t run_end(const terminal_line& line, size_t at, size_t used) {
  size_t end = at + 1;
  while (end < used && same_bytes(line[end], line[at])) ++end;
  return end;
}

// The first `used` cells of `line` as runs into `runs` (see line_marks::runs), when that takes at
// most a quarter of the cells; false, and `runs` untouched, otherwise.
bool keep_as_runs(const terminal_line& line, size_t used, terminal_line& runs) {
  if (used == 0) return false;
  // A run takes one cell, and one more for its count when it goes on past its first: counted
  // cell by cell without a branch on what the cells hold, which is as good as random in text.
  const size_t most = used / 4;
  size_t kept = 0;
  bool same_before = false;
  for (size_t at = 0; at < used && kept <= most; ++at) {
    const bool same_next = at + 1 < used && same_bytes(line[at], line[at + 1]);
    kept += size_t(!same_before) + size_t(!same_before && same_next);
    same_before = same_next;
  }
  if (kept > most) return false;
  runs.clear();
  runs.reserve(kept);
  for (size_t at = 0; at < used;) {
    const size_t end = run_end(line, at, used);
    runs.push_back(line[at]);
    if (end - at > 1) {
      terminal_cell count;
      count.ch = static_cast<char32_t>(end - at);
      count.width = run_mark;
      runs.push_back(count);
    }
    at = end;
  }
  return true;
}

// A stored line's cells as they are shown: a line kept as runs, spelled out.
void spell_out(terminal_line& cells, detail::line_marks& marks) {
  if (!marks.runs) return;
  terminal_line spelled;
  spelled.reserve(marks.columns);
  for (const terminal_cell& cell : cells) {
    if (cell.width == run_mark)
      spelled.insert(spelled.end(), cell.ch - 1, spelled.back());
    else
      spelled.push_back(cell);
  }
  cells = std::move(spelled);
  marks.runs = false;
}

// Whether a line kept as runs has a cell before each count, and counts of two or more.
bool runs_whole(const terminal_line& runs) {
  for (size_t at = 0; at < runs.size(); ++at)
    if (runs[at].width == run_mark && (at == 0 || runs[at - 1].width == run_mark || runs[at].ch < 2))
      return false;
  return true;
}

// The cell at `column` of a stored line (kept as runs when `runs`), or null past its cells.
const terminal_cell* stored_cell(const terminal_line& cells, bool runs, size_t column) {
  if (!runs) return column < cells.size() ? &cells[column] : nullptr;
  size_t at = 0;
  for (size_t index = 0; index < cells.size(); ++index) {
    if (cells[index].width == run_mark) continue;
    at += index + 1 < cells.size() && cells[index + 1].width == run_mark ? cells[index + 1].ch : 1;
    if (column < at) return &cells[index];
  }
  return nullptr;
}

bool row_is_blank(const terminal_line& row) {
  return std::all_of(row.begin(), row.end(), [](const terminal_cell& cell) { return cell.ch == 0; });
}

VTermModifier vterm_modifiers(key_modifiers modifiers) {
  int mod = VTERM_MOD_NONE;
  if (has(modifiers, key_modifiers::shift)) mod |= VTERM_MOD_SHIFT;
  if (has(modifiers, key_modifiers::alt)) mod |= VTERM_MOD_ALT;
  if (has(modifiers, key_modifiers::ctrl)) mod |= VTERM_MOD_CTRL;
  return static_cast<VTermModifier>(mod);
}

// The part of `rect` on a screen of `rows` × `columns`; false when nothing of it is left.
bool clip(VTermRect& rect, int rows, int columns) {
  rect.start_row = std::max(rect.start_row, 0);
  rect.end_row = std::min(rect.end_row, rows);
  rect.start_col = std::max(rect.start_col, 0);
  rect.end_col = std::min(rect.end_col, columns);
  return rect.start_row < rect.end_row && rect.start_col < rect.end_col;
}

// The two numbers of a status report such as "ESC P 1 $ r 3;20 r ESC \"; zeros if it has none.
std::pair<int, int> reported_pair(std::string_view reply) {
  std::pair<int, int> numbers{0, 0};
  const size_t at = reply.find("$r");
  if (at == std::string_view::npos) return numbers;
  const char* end = reply.data() + reply.size();
  auto [next, error] = std::from_chars(reply.data() + at + 2, end, numbers.first);
  if (error == std::errc{} && next < end && *next == ';') std::from_chars(next + 1, end, numbers.second);
  return numbers;
}

// The first code point of UTF-8 bytes of up to four as libvterm decodes it, and its length: a form
// that is no character (cut short, overlong, a surrogate or past U+10FFFF) is U+FFFD.
std::pair<char32_t, size_t> first_code_point(std::span<const uint8_t> bytes) {
  constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};  // by length
  const uint8_t lead = bytes[0];
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t ch = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (i >= bytes.size() || (bytes[i] & 0xC0) != 0x80) return {U'\uFFFD', i};
    ch = (ch << 6) | (bytes[i] & 0x3F);
  }
  if (ch < least[length] || (ch >= 0xD800 && ch < 0xE000) || ch > 0x10FFFF) return {U'\uFFFD', length};
  return {ch, length};
}

}  // namespace

// libvterm's state layer tells what to change; the cells are ours.
struct state_callbacks {
  static terminal_screen& of(void* user) { return *static_cast<terminal_screen*>(user); }

  static void write_output(const char* bytes, size_t length, void* user) {
    terminal_screen& self = of(user);
    if (self.answer_) {
      self.answer_->append(bytes, length);
    } else if (self.output_) {
      self.output_(std::string_view(bytes, length));
      self.answered_ = true;
    }
  }

  static int put_glyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    terminal_screen& self = of(user);
    if (self.probing_) {
      // libvterm keeps the probe's glyph for the marks that start the next write.
      self.probed_ = std::pair{pos.row, pos.col};
      self.glyph_characters_ = characters_given(info->chars);
      return 1;
    }
    ++self.printed_cells_;
    if (self.pending_) self.flush();
    // The usual glyph: one character without marks, one column wide, printed by the device away
    // from the start and the edge of a row, while nothing is selected.
    if (info->width == 1 && info->chars[1] == 0 && info->chars[0] - 1 < terminal_cell::first_cluster - 1 &&
        !self.replaying_ && !self.filter_.last_was_alignment() && !self.repeating_cluster_ &&
        !self.selection_ && pos.row >= 0 && pos.row < self.rows_ && pos.col >= 2 &&
        pos.col + 1 < self.columns_) {
      // Read once, field by field: a write to a one-byte field of the screen may be the glyph's as
      // far as the compiler knows, and each read after it would be made anew; libvterm has just
      // stored the fields in parts, which one wider read would wait for.
      VTermGlyphInfo glyph{};
      glyph.chars = info->chars;
      glyph.width = 1;
      glyph.protected_cell = info->protected_cell;
      glyph.dwl = info->dwl;
      glyph.dhl = info->dhl;
      const char32_t ch = glyph.chars[0];
      note_glyph(self, glyph, pos, 1, false);
      terminal_line& row = self.shown()[static_cast<size_t>(pos.row)];
      self.changed_ = true;
      self.repeated_glyph_ = ch;
      put_cell(self, row, pos.col, ch, &glyph);
      return 1;
    }
    // The alignment pattern's glyphs are no text: the cursor stays, and a wrap waiting at it too.
    // A glyph the screen prints again itself is neither that nor a repeat, whatever the device's
    // last sequence was.
    const bool alignment = self.filter_.last_was_alignment() && !self.replaying_;
    // Read field by field: the last glyph stored it in parts, which one wider read would wait for.
    const bool wrapping = !alignment && self.wrap_from_.has_value();
    const int wrap_row = wrapping ? self.wrap_from_->row : 0;
    const bool wrap_at_edge = wrapping && self.wrap_from_->at_edge;
    // libvterm puts a glyph where its cursor stands, but marks that start a write go to the glyph
    // before the cursor: libvterm puts that again with the characters it kept for it and the marks.
    // A glyph of marks alone leaves the cursor on it, and the next marks go to it there.
    bool marked_again = false;
    if (info->chars[1] != 0 && !alignment) {
      VTermPos cursor;
      vterm_state_get_cursorpos(self.state_, &cursor);
      marked_again = cursor.row != pos.row || cursor.col != pos.col ||
                     (info->width == 0 && self.glyph_width_ == 0 && self.glyph_row_ == pos.row &&
                      self.glyph_column_ == pos.col);
    }
    const size_t kept_characters = self.glyph_characters_;
    if (!alignment) {
      // A glyph of marks alone that joined nothing.
      const bool lone_mark = info->width == 0 && !marked_again && !self.replaying_ &&
                             info->chars[0] >= 0x300 &&
                             self.joins_previous(static_cast<char32_t>(info->chars[0]));
      note_glyph(self, *info, pos, characters_given(info->chars), lone_mark);
    }
    if (self.replaying_) return 1;
    if (pos.row < 0 || pos.row >= self.rows_ || pos.col < 0 || pos.col >= self.columns_) return 1;
    if (marked_again) {
      // Nothing new starts the row.
    } else if (wrapping && pos.col == 0 && pos.row == wrap_row + 1) {
      // Not from the edge: a wide character that did not fit there.
      detail::line_marks& marks = self.shown().marks(static_cast<size_t>(pos.row));
      marks.continues = true;
      marks.left_blank = !wrap_at_edge;
    } else if (pos.col < 2) {
      self.forget_left_blanks(pos.row, pos.row + 1, pos.col, pos.col + 1);
    }
    // A glyph over the blank a wide character left at the edge makes that a cell of the row.
    if (pos.col + std::max(info->width, 1) >= self.columns_ && pos.row + 1 < self.rows_)
      self.shown().marks(static_cast<size_t>(pos.row) + 1).left_blank = false;
    terminal_line& row = self.shown()[static_cast<size_t>(pos.row)];
    terminal_cell& cell = row[static_cast<size_t>(pos.col)];
    self.changed_ = true;
    if (self.selection_) {
      // A wide character, or one that replaces half of one, may blank the cell beside it too.
      const int beside = info->width == 1 && cell.width == 1 ? 0 : 1;
      self.cells_changed(pos.row, pos.row + 1, pos.col - beside, pos.col + info->width + beside);
    }
    const char32_t ch =
        info->chars[1] == 0 && info->chars[0] < terminal_cell::first_cluster && !self.repeating_cluster_
            ? info->chars[0]
        : marked_again ? with_new_marks(self, cell, info->chars, kept_characters)
                       : with_marks(self, info->chars);
    if (info->width > 0 && !alignment) self.repeated_glyph_ = ch;
    put_cell(self, row, pos.col, ch, info);
    return 1;
  }
  // Notes a glyph of the device's text (not of the alignment pattern) as the last one printed: its
  // `characters`, marks included, and whether it is marks alone that joined nothing.
  [[gnu::always_inline]] static void note_glyph(terminal_screen& self, const VTermGlyphInfo& info,
                                                VTermPos pos, size_t characters, bool lone_mark) {
    // libvterm leaves the cursor on a lone mark.
    self.lone_mark_ = lone_mark;
    // REP repeats a glyph (the alignment pattern's are not kept).
    self.filter_.set_repeatable(info.width > 0);
    self.glyph_row_ = pos.row;
    self.glyph_column_ = pos.col;
    self.glyph_width_ = info.width;
    self.glyph_characters_ = characters;
    self.glyph_protected_ = info.protected_cell;
    self.glyph_double_width_ = info.dwl;
    self.glyph_double_height_ = static_cast<uint8_t>(info.dhl);
    // The next glyph at the start of the row below, without a move of the cursor from after
    // this one (at the edge it waits on this one), is the text wrapping.
    const bool edge = pos.col + info.width >= (info.dwl ? self.columns_ / 2 : self.columns_);
    self.wrap_from_ = terminal_screen::wrap_point{pos.row, edge ? pos.col : pos.col + info.width, edge};
  }
  static size_t characters_given(const uint32_t* chars) {
    size_t count = 0;
    while (chars[count] != 0) ++count;
    return count;
  }
  // The characters of a glyph libvterm puts again with new marks, the first `kept` of `chars` those
  // it kept for it: the marks join what the cell holds, with the marks the screen joined to it
  // while libvterm could not, or what the device wrote over it since.
  [[gnu::noinline]] static char32_t with_new_marks(terminal_screen& self, const terminal_cell& cell,
                                                   const uint32_t* chars, size_t kept) {
    const size_t given = characters_given(chars);
    if (kept == 0 || kept >= given || cell.width == 0) return with_marks(self, chars);
    std::u32string joined(self.characters(cell));
    for (size_t mark = kept; mark < given; ++mark) joined += character_of(chars[mark]);
    return self.cluster_of(joined);
  }
  // Puts a glyph's character with the pen into cell `column` of `row`.
  static void put_cell(terminal_screen& self, terminal_line& row, int column, char32_t ch,
                       const VTermGlyphInfo* info) {
    terminal_cell& cell = row[static_cast<size_t>(column)];
    // Replacing one narrow character with another (the usual case) cannot split a pair.
    if (info->width == 1 && cell.width == 1)
      put_narrow(cell, self.pen_, ch, info);
    else
      put_wide_or_mending(self, row, ch, info, column);
  }
  // Printable ASCII that goes on from the glyph libvterm printed last, on its row and short of
  // the edge: each character put as put_glyph puts it, with that glyph's protection and size.
  static void put_text(terminal_screen& self, std::span<const uint8_t> text) {
    assert(!self.probing_ && !self.replaying_ && !self.selection_ && !self.filter_.last_was_alignment());
    const int row = self.glyph_row_;
    int column = self.glyph_column_ + 1;
    assert(row >= 0 && row < self.rows_ && column + int(text.size()) < self.columns_);
    self.printed_cells_ += text.size();
    if (self.pending_) self.flush();
    if (column < 2) self.forget_left_blanks(row, row + 1, column, column + 1);
    terminal_line& cells = self.shown()[static_cast<size_t>(row)];
    self.changed_ = true;
    VTermGlyphInfo info{};
    info.width = 1;
    info.protected_cell = self.glyph_protected_;
    info.dwl = self.glyph_double_width_;
    info.dhl = self.glyph_double_height_;
    for (const uint8_t ch : text) put_cell(self, cells, column++, ch, &info);
    self.glyph_column_ = column - 1;
    self.wrap_from_ = terminal_screen::wrap_point{row, column, false};
  }
  // libvterm decodes the old five- and six-byte forms past U+10FFFF: they are no character.
  static char32_t character_of(uint32_t code_point) {
    return code_point < terminal_cell::first_cluster ? static_cast<char32_t>(code_point) : U'\uFFFD';
  }
  [[gnu::noinline]] static char32_t with_marks(terminal_screen& self, const uint32_t* chars) {
    // A copy of a glyph with marks that REP prints: libvterm was given its first character alone.
    if (self.repeating_cluster_ && chars[1] == 0 &&
        chars[0] == self.clusters_.characters(self.repeated_glyph_).front())
      return self.repeated_glyph_;
    std::array<char32_t, terminal_cell::most_characters> held{};
    size_t count = 0;
    for (; chars[count] != 0 && count < held.size(); ++count) held[count] = character_of(chars[count]);
    return self.cluster_of({held.data(), count});
  }
  // Written as the pen's two words with the character, the width and the protection put in: a
  // copy of the whole pen goes through overlapping moves of its thirteen bytes, and a copy by
  // fields writes the attribute bits one at a time, which the next reads of the cell would wait for.
  static void put_narrow(terminal_cell& cell, const terminal_cell& pen, char32_t ch,
                         const VTermGlyphInfo* info) {
    static_assert(std::endian::native == std::endian::little && offsetof(terminal_cell, ch) == 0 &&
                  offsetof(terminal_cell, fg) == 4 && offsetof(terminal_cell, bg) == 8);
    // In the second word: the bits after bg, the width's two lowest and the protection next.
    constexpr uint64_t width_one = uint64_t{1} << 32, width_bits = uint64_t{3} << 32;
    constexpr uint64_t protected_bit = uint64_t{1} << 34;
    uint64_t words[2];
    std::memcpy(words, &pen, sizeof words);
    words[0] = (words[0] & ~uint64_t{0xFFFFFFFF}) | ch;
    words[1] =
        (words[1] & ~(width_bits | protected_bit)) | width_one | (info->protected_cell ? protected_bit : 0);
    std::memcpy(&cell, words, sizeof words);
#ifndef NDEBUG
    terminal_cell whole = pen;
    whole.ch = ch;
    whole.width = 1;
    whole.protected_cell = info->protected_cell;
    assert(cell == whole && "the cell's bits are not where the words put them");
#endif
  }
  // Kept out of put_glyph so that the narrow case stays small.
  [[gnu::noinline]] static void put_wide_or_mending(terminal_screen& self, terminal_line& row, char32_t ch,
                                                    const VTermGlyphInfo* info, int column) {
    const int width = std::clamp(info->width, 1, std::min(self.columns_ - column, 2));
    terminal_cell& cell = row[static_cast<size_t>(column)];
    cell = self.pen_;
    cell.ch = ch;
    cell.width = static_cast<uint8_t>(width);
    cell.protected_cell = info->protected_cell;
    for (int covered = column + 1; covered < column + width; ++covered)
      row[static_cast<size_t>(covered)] = covered_cell(cell);
    mend_wide_pairs(row, column, column + width);
  }
  static int move_cursor(VTermPos pos, VTermPos, int, void* user) {
    terminal_screen& self = of(user);
    if (self.probing_) return 1;
    self.changed_ = true;
    // Only the move that ends the text leaves the cursor waiting at the edge.
    if (self.wrap_from_ && (self.wrap_from_->row != pos.row || self.wrap_from_->column != pos.col))
      self.wrap_from_.reset();
    return 1;
  }
  static int scroll_rect(VTermRect rect, int downward, int rightward, void* user) {
    terminal_screen& self = of(user);
    if (self.probing_) self.probe_scrolled_ = true;
    if (self.replaying_ || self.probing_) return 1;
    if (!clip(rect, self.rows_, self.columns_)) return 1;
    const int height = rect.end_row - rect.start_row;
    const bool whole_rows = rightward == 0 && rect.start_col == 0 && rect.end_col == self.columns_;
    // Whole rows leaving the top of the main screen go to the scrollback.
    const bool keep = downward > 0 && rect.start_row == 0 && whole_rows && !self.alternate_active_;
    if (!keep) self.device_moved_rows();
    downward = std::clamp(downward, -height, height);
    // The line the text may wrap on from moves with its row (into the scrollback: -1).
    if (auto& from = self.wrap_from_; from && from->row >= rect.start_row && from->row < rect.end_row) {
      from->row -= downward;
      if (!whole_rows || from->row >= rect.end_row ||
          (from->row < rect.start_row && !(keep && from->row == -1)))
        from.reset();
    }
    // libvterm moves the sizes of whole rows with them but leaves those of the rows brought in.
    if (whole_rows) {
      const int first = downward > 0 ? rect.end_row - downward : rect.start_row;
      for (int row = first; row < first + std::abs(downward); ++row)
        self.tell_line_size(row, line_size::normal);
    }
    // Sideways scrolls, and rows that cannot wait, go through move_rect and erase.
    if (rightward != 0) {
      self.flush();
      return 0;
    }
    self.changed_ = true;
    const size_t scrolled = keep ? static_cast<size_t>(downward) : 0;
    return self.defer_scroll({rect.start_row, rect.end_row, rect.start_col, rect.end_col, downward, scrolled,
                              scrolled, self.blank(), true})
               ? 1
               : 0;
  }
  static int move_rect(VTermRect destination, VTermRect source, void* user) {
    terminal_screen& self = of(user);
    if (self.replaying_ || self.probing_) return 1;
    self.flush();
    detail::line_ring& rows = self.shown();
    // Only cells that are on the screen both where they are and where they go.
    const int row_shift = destination.start_row - source.start_row;
    const int column_shift = destination.start_col - source.start_col;
    source.end_row = source.start_row +
                     std::min(source.end_row - source.start_row, destination.end_row - destination.start_row);
    source.end_col = source.start_col +
                     std::min(source.end_col - source.start_col, destination.end_col - destination.start_col);
    if (!clip(source, self.rows_, self.columns_) ||
        !clip(source, self.rows_ - std::max(row_shift, 0), self.columns_ - std::max(column_shift, 0)))
      return 1;
    source.start_row = std::max(source.start_row, -row_shift);
    source.start_col = std::max(source.start_col, -column_shift);
    if (source.start_row >= source.end_row || source.start_col >= source.end_col) return 1;
    self.device_moved_rows();
    destination = {source.start_row + row_shift, source.end_row + row_shift, source.start_col + column_shift,
                   source.end_col + column_shift};
    self.cells_changed(destination.start_row, destination.end_row, destination.start_col,
                       destination.end_col);
    self.forget_left_blanks(destination.start_row, destination.end_row, destination.start_col,
                            destination.end_col);
    const int height = source.end_row - source.start_row;
    const int width = source.end_col - source.start_col;
    // Rows in the order that reads each source row before it is written over.
    const bool downward = destination.start_row > source.start_row;
    for (int step = 0; step < height; ++step) {
      int offset = downward ? height - 1 - step : step;
      terminal_line& from = rows[static_cast<size_t>(source.start_row + offset)];
      terminal_line& to = rows[static_cast<size_t>(destination.start_row + offset)];
      auto first = from.begin() + source.start_col;
      auto target = to.begin() + destination.start_col;
      if (&from == &to && destination.start_col > source.start_col)
        std::copy_backward(first, first + width, target + width);
      else
        std::copy(first, first + width, target);
      mend_wide_pairs(to, destination.start_col, destination.end_col);
    }
    self.changed_ = true;
    return 1;
  }
  static int erase(VTermRect rect, int selective, void* user) {
    terminal_screen& self = of(user);
    if (self.replaying_ || self.probing_) return 1;
    if (!clip(rect, self.rows_, self.columns_)) return 1;
    self.changed_ = true;
    if (rect.start_col == 0 && rect.end_col == self.columns_) self.device_moved_rows();
    if (selective) {
      self.flush();
      self.cells_changed(rect.start_row, rect.end_row, rect.start_col, rect.end_col);
      self.forget_left_blanks(rect.start_row, rect.end_row, rect.start_col, rect.end_col);
      for (int row = rect.start_row; row < rect.end_row; ++row)
        erase_unprotected(self.shown()[static_cast<size_t>(row)], rect.start_col, rect.end_col, self.blank());
      return 1;
    }
    // Erasing the whole screen, or the rectangle that scrolls, is a scroll by the height: it waits.
    const terminal_screen::pending_scroll erased{.first_row = rect.start_row,
                                                 .last_row = rect.end_row,
                                                 .first_column = rect.start_col,
                                                 .last_column = rect.end_col,
                                                 .downward = rect.end_row - rect.start_row,
                                                 .scrolled = 0,
                                                 .scrolled_off = 0,
                                                 .blank = self.blank(),
                                                 .includes_erase = true};
    const bool whole = rect.start_row == 0 && rect.end_row == self.rows_ && rect.start_col == 0 &&
                       rect.end_col == self.columns_;
    if ((whole || self.pending_over(erased)) && self.defer_scroll(erased)) return 1;
    self.flush();
    self.cells_changed(rect.start_row, rect.end_row, rect.start_col, rect.end_col);
    for (int row = rect.start_row; row < rect.end_row; ++row)
      self.erase_cells(self.shown()[static_cast<size_t>(row)], rect.start_col, rect.end_col, erased.blank);
    self.forget_left_blanks(rect.start_row, rect.end_row, rect.start_col, rect.end_col);
    self.forget_wraps(rect.start_row, rect.end_row, rect.start_col, rect.end_col);
    return 1;
  }
  static int set_pen_attribute(VTermAttr attribute, VTermValue* value, void* user) {
    terminal_screen& self = of(user);
    switch (attribute) {
      case VTERM_ATTR_BOLD:
        self.pen_.bold = value->boolean != 0;
        break;
      case VTERM_ATTR_UNDERLINE:
        self.pen_.underline = value->number != 0;
        break;
      case VTERM_ATTR_REVERSE:
        self.pen_.reverse = value->boolean != 0;
        break;
      case VTERM_ATTR_ITALIC:
        self.pen_.italic = value->boolean != 0;
        break;
      case VTERM_ATTR_FOREGROUND:
        self.pen_.fg = VTERM_COLOR_IS_DEFAULT_FG(&value->color) ? terminal_cell::default_color
                                                                : rgb_of(value->color, self.palette_);
        break;
      case VTERM_ATTR_BACKGROUND:
        self.pen_.bg = VTERM_COLOR_IS_DEFAULT_BG(&value->color) ? terminal_cell::default_color
                                                                : rgb_of(value->color, self.palette_);
        break;
      default:
        break;
    }
    return 1;
  }
  static int set_property(VTermProp property, VTermValue* value, void* user) {
    terminal_screen& self = of(user);
    if (property == VTERM_PROP_CURSORVISIBLE) self.cursor_visible_ = value->boolean != 0;
    if (property == VTERM_PROP_REVERSE) self.reversed_ = value->boolean != 0;
    // libvterm erases the alternate screen when it is entered.
    if (property == VTERM_PROP_ALTSCREEN) {
      self.flush();  // it belongs to the screen shown until now
      self.cells_changed(0, self.rows_);
      if (value->boolean && !self.alternate_active_) {
        VTermPos cursor;
        vterm_state_get_cursorpos(self.state_, &cursor);
        self.main_cursor_ = {cursor.row, cursor.col};
      }
      const bool was_active = std::exchange(self.alternate_active_, value->boolean != 0);
      if (was_active && !self.alternate_active_) self.main_screen_back();
      self.filter_.set_repeatable(false);  // nothing printed on that screen yet
      self.wrap_from_.reset();
      // The alternate screen starts blank, its lines single; libvterm keeps one set of sizes.
      if (self.alternate_active_)
        for (size_t row = 0; row < self.alternate_.size(); ++row) {
          self.alternate_.marks(row) = {};
          fit_width(self.alternate_[row], self.columns_);  // what a double-size line kept past the edge
        }
      self.tell_line_sizes();
    }
    self.changed_ = true;
    return 1;
  }
  // libvterm starts a new pen on a full reset (RIS): after it, nothing to repeat (the filter sees
  // to a soft one).
  static int reset(void* user) {
    of(user).filter_.set_repeatable(false);
    return 1;
  }
  static int resize(int rows, int columns, VTermPos* cursor_delta, void* user) {
    of(user).flush();
    of(user).change_size(rows, columns, cursor_delta->row, cursor_delta->col);
    return 1;
  }
  // libvterm keeps a line's size only when this agrees, and then wraps and places the cursor in
  // half the columns of a double-width line.
  static int set_line_info(int row, const VTermLineInfo* info, const VTermLineInfo* old, void* user) {
    terminal_screen& self = of(user);
    const line_size size = !info->doublewidth        ? line_size::normal
                           : info->doubleheight == 1 ? line_size::double_height_top
                           : info->doubleheight == 2 ? line_size::double_height_bottom
                                                     : line_size::double_width;
    // A one-column line has no half: libvterm would put the cursor before its first column. The
    // line shows single and takes its size at a wider width; one made single loses it.
    // (Only at one column do rows hold a size; it goes with the row where the cells are.)
    if (row >= 0 && row < self.rows_ && self.columns_ < 2 && !self.singling_lines_) {
      self.flush();
      self.forget_held_size(row);
      self.shown().marks(static_cast<size_t>(row)).held_size = size;
    }
    if (info->doublewidth && self.columns_ < 2) return 0;
    if (row < 0 || row >= self.rows_) return 1;
    // The size goes with the row where the cells are: rows waiting to move, or to be emptied by a
    // scroll, are moved first.
    if (size != line_size::normal) self.sized_lines_ = true;
    if (self.pending_ && self.sized_lines_ &&
        (self.pending_->scrolled != 0 || self.pending_->scrolls ||
         std::abs(self.pending_->downward) < self.pending_->last_row - self.pending_->first_row))
      self.flush();
    self.shown().marks(static_cast<size_t>(row)).size = size;
    // A line made single loses the cells it kept past the edge.
    if (terminal_line& cells = self.shown()[static_cast<size_t>(row)];
        size == line_size::normal && cells.size() > static_cast<size_t>(self.columns_))
      fit_width(cells, self.columns_);
    if (info->doublewidth == old->doublewidth && info->doubleheight == old->doubleheight) return 1;
    self.changed_ = true;
    // The cells past the half of a line made double width are off the screen: erased (a wait
    // made again keeps them).
    if (info->doublewidth && !self.replaying_) {
      self.flush();
      self.cells_changed(row, row + 1, self.columns_ / 2, self.columns_);
      self.erase_cells(self.shown()[static_cast<size_t>(row)], self.columns_ / 2, self.columns_,
                       self.blank());
    }
    return 1;
  }
};

namespace {

const VTermStateCallbacks callbacks = {
    .putglyph = state_callbacks::put_glyph,
    .movecursor = state_callbacks::move_cursor,
    .scrollrect = state_callbacks::scroll_rect,
    .moverect = state_callbacks::move_rect,
    .erase = state_callbacks::erase,
    .initpen = state_callbacks::reset,
    .setpenattr = state_callbacks::set_pen_attribute,
    .settermprop = state_callbacks::set_property,
    .bell = nullptr,
    .resize = state_callbacks::resize,
    .setlineinfo = state_callbacks::set_line_info,
};

detail::line_ring blank_rows(int rows, int columns) {
  detail::line_ring ring(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) ring.push_back(terminal_line(static_cast<size_t>(columns)));
  return ring;
}
}  // namespace

terminal_screen::terminal_screen(int rows, int columns, output_function output)
    : vt_(vterm_new(std::max(rows, 1), std::max(columns, 1))),
      state_(nullptr),
      rows_(std::max(rows, 1)),
      columns_(std::max(columns, 1)),
      output_(std::move(output)),
      primary_(blank_rows(rows_, columns_)),
      alternate_(blank_rows(rows_, columns_)),
      primary_columns_(columns_) {
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, state_callbacks::write_output, this);
  state_ = vterm_obtain_state(vt_);
  for (int index = 0; index < 256; ++index) {
    VTermColor color;
    vterm_state_get_palette_color(state_, index, &color);
    vterm_state_convert_color_to_rgb(state_, &color);
    palette_[static_cast<size_t>(index)] =
        (uint32_t(color.rgb.red) << 16) | (uint32_t(color.rgb.green) << 8) | color.rgb.blue;
  }
  vterm_state_set_callbacks(state_, &callbacks, this);
  new_cells_per_byte_ = first_new_cells_per_byte();
  vterm_state_reset(state_, 1);
  save_reset_cursor();
  flush();
}

terminal_screen::~terminal_screen() {
  vterm_free(vt_);
  if (probe_) vterm_free(probe_);
}

size_t terminal_screen::feed(std::span<const uint8_t> bytes, const std::function<bool()>& enough) {
  // The room of the resizes before is kept for the next step of a drag, not for later.
  if (rewrap_lines_.capacity() != 0) [[unlikely]]
    release_rewrap_room();
  // Under a budget, `enough` is asked once the writes since it was last asked hold as many bytes
  // as may touch as many cells as 4 KiB on a 24 × 80 screen (each byte may pass over the whole
  // screen: a line feed at the bottom of left and right margins, a full reset with a character
  // after it), and after a write that answered the device; a write holds no more bytes than that.
  // Cells that lines going to the scrollback take in new memory cost many times a cell touched
  // (the system hands out and clears the pages): writes are cut by as many as the lines with
  // cells that the bytes until the last asking sent there may have taken, a new screen's first as
  // if every few bytes scrolled the whole screen off. A character printed costs as much as many
  // cells touched, and a few bytes may print many (the alignment pattern a screen of them): writes
  // are cut by those the bytes until the last asking printed too. Each row of the screen is a line
  // of its own, which costs as much as a few cells more: a tall narrow screen is no cheaper to pass
  // over than its cells say.
  static constexpr size_t row_cost = 32;
  static constexpr size_t budget_cells = size_t{4096} * 24 * (80 + row_cost);
  static constexpr size_t new_cell_cost = 256;
  static constexpr size_t printed_cell_cost = 32;
  const size_t size = bytes.size();
  detail::undone_search undone;
  size_t unasked = 0;  // bytes written since `enough` was last asked
  size_t kept_lines_asked = kept_lines_;
  size_t printed_cells_asked = printed_cells_;
  answered_ = false;
  while (!bytes.empty()) {
    // Of a run of whole-screen operations, those that the next one undoes are left out; a piece
    // ends where such a run starts, so that the next piece starts with it.
    if (filter_.at_rest())
      while (const size_t front = detail::undone_front(bytes)) bytes = bytes.subspan(front);
    // Never fewer bytes than a short sequence has, so that a write holds a whole operation.
    const size_t screen_cells = size_t(rows_) * (size_t(columns_) + row_cost);
    const size_t limit = enough
                             ? std::max({budget_cells / (screen_cells + new_cell_cost * new_cells_per_byte_ +
                                                         printed_cell_cost * printed_cells_per_byte_),
                                         std::min<size_t>(budget_cells / screen_cells, 16), size_t{1}})
                             : detail::sequence_filter::max_write;
    std::span<const uint8_t> piece = bytes.first(std::min({bytes.size(), limit, undone.distance(bytes)}));
    const size_t offered = piece.size();
    std::span<const uint8_t> run = filter_.next(piece);
    const uint8_t* const answered = run.data();
    bytes = bytes.subspan(offered - piece.size());
    if (text_ended_ && !run.empty()) run = join_stranded_marks(run);
    if (run.empty()) continue;
    cursor_above_.reset();
    cursor_on_right_half_.reset();
    cursor_on_sized_line_.reset();
    wait_inside_row_.reset();
    if (filter_.last_was_repeat())
      repeat_glyph(filter_.repeat_count());
    else
      write_to_parser(run, run.data() == answered);
    if (lone_mark_) step_past_lone_mark();
    if (filter_.last_was_refused_request()) refuse_status_request();
    // libvterm keeps no saved lines, and knows the alternate screen by its later modes only.
    if (filter_.last_was_erase_saved_lines()) drop_scrollback();
    if (const uint8_t set = filter_.last_old_alternate_screen())
      vterm_input_write(vt_, set == 'h' ? "\x1b[?1047h" : "\x1b[?1047l", 8);
    text_ended_ = filter_.ended_in_text() || filter_.last_was_repeat();
    keep_cursor_inside();
    if (rewrapped_main_cursor_) place_main_cursor();
    if (filter_.last_was_full_reset()) {
      vterm_input_write(vt_, "\x1b[?5l", 5);  // libvterm keeps a reversed screen across RIS
      save_reset_cursor();
    }
    unasked += run.size();
    if (enough && (unasked >= limit || std::exchange(answered_, false))) {
      new_cells_per_byte_ = (kept_lines_ - kept_lines_asked) * size_t(columns_) / unasked;
      kept_lines_asked = kept_lines_;
      printed_cells_per_byte_ = (printed_cells_ - printed_cells_asked) / unasked;
      printed_cells_asked = printed_cells_;
      unasked = 0;
      if (enough()) break;
    }
  }
  flush();
  return size - bytes.size();
}

void terminal_screen::write_to_parser(std::span<const uint8_t> run, bool whole_answer) {
  // libvterm decodes, measures and places printable ASCII a character at a time. Of a long run,
  // it prints the first and the last character (and so wraps, inserts, and keeps the last one
  // for REP and for the marks after it); the characters between go straight into the cells.
  const char* const bytes = reinterpret_cast<const char*>(run.data());
  size_t from = 0;
  if (direct_text_ && whole_answer)
    for (const detail::sequence_filter::text_run& text : filter_.text_runs()) {
      if (text.offset < from || text.offset + text.length > run.size()) break;
      vterm_input_write(vt_, bytes + from, text.offset + 1 - from);
      from = text.offset + 1;
      from += write_text_directly(run.subspan(from, text.length - 2u), text.mode_changes);
    }
  vterm_input_write(vt_, bytes + from, run.size() - from);
}

size_t terminal_screen::write_text_directly(std::span<const uint8_t> text, uint32_t mode_changes) {
  // libvterm has just printed the character before `text`, and moved the cursor on after it
  // unless it reached the edge.
  if (selection_ || glyph_width_ != 1 || glyph_row_ < 0 || glyph_row_ >= rows_) return 0;
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  if (cursor.row != glyph_row_ || cursor.col != glyph_column_ + 1) return 0;
  // The last character of the run goes through libvterm, at the edge at the latest.
  const int edge = glyph_row_width();
  const size_t count = std::min(text.size(), static_cast<size_t>(std::max(edge - 1 - cursor.col, 0)));
  // Fewer characters save less than the move costs.
  if (count < detail::sequence_filter::min_text_run - 2 || !plain_text_modes(mode_changes)) return 0;
  state_callbacks::put_text(*this, text.first(count));
  char move[16] = "\x1b[";
  char* const end = std::to_chars(move + 2, move + sizeof move - 1, count).ptr;
  *end = 'C';
  vterm_input_write(vt_, move, static_cast<size_t>(end + 1 - move));
#ifndef NDEBUG
  VTermPos moved;
  vterm_state_get_cursorpos(state_, &moved);
  assert(moved.row == cursor.row && moved.col == cursor.col + int(count) &&
         "libvterm's cursor left the text");
#endif
  return count;
}

bool terminal_screen::plain_text_modes(uint32_t mode_changes) {
  if (text_modes_known_ && text_modes_at_ == mode_changes) return plain_text_modes_;
  // In the origin mode, libvterm keeps a cursor moved past the text inside the margins. It
  // answers DECRQM at the end of a control sequence, where it does that to the cursor too: it is
  // asked only while the cursor is inside the margins (else this run goes through libvterm).
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  const auto [top, bottom, left, right] = asked_margins();
  if (cursor.row + 1 < top || cursor.row + 1 > bottom || cursor.col + 1 < left || cursor.col + 1 > right)
    return false;
  text_modes_known_ = true;
  text_modes_at_ = mode_changes;
  plain_text_modes_ = ask("\x1b[?6$p").find(";2$y") != std::string::npos;
  if (plain_text_modes_) {
    // libvterm tells no insert mode; in it, a character printed first moves the rest of the row
    // right. One is printed as a probe, and the cursor goes back before it.
    probe_scrolled_ = false;
    probing_ = true;
    vterm_input_write(vt_, "x\x1b[D", 4);
    probing_ = false;
    plain_text_modes_ = !probe_scrolled_;
  }
  return plain_text_modes_;
}

void terminal_screen::keep_cursor_inside() {
  // DECRC puts the cursor back where it was saved, also outside a screen that has become smaller
  // since; libvterm would then write past its rows. The filter ends a write with it.
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  if (cursor.row < rows_ && cursor.col < columns_) return;
  const std::string move = "\x1b[" + std::to_string(std::min(cursor.row, rows_ - 1) + 1) + ";" +
                           std::to_string(std::min(cursor.col, columns_ - 1) + 1) + "H";
  vterm_input_write(vt_, move.data(), move.size());
}

void terminal_screen::repeat_glyph(uint32_t count) {
  // libvterm's REP stops at the edge. The parser was given the sequence up to its final byte: a
  // CAN ends it, and the glyph is printed again as text, wrapping, scrolling and inserting as the
  // device's own would. libvterm is given its first character, the cell takes its marks too.
  vterm_input_write(vt_, "\x18", 1);
  if (repeated_glyph_ == 0) return;
  std::string copy;
  append_utf8(copy, clusters_.characters(repeated_glyph_).front());
  // Writes of a few KiB: libvterm decodes a write on the stack.
  constexpr size_t most_bytes = 4096;
  const size_t per_write = std::max<size_t>(most_bytes / copy.size(), 1);
  std::string copies;
  for (size_t copy_count = std::min<size_t>(count, per_write); copy_count > 0; --copy_count) copies += copy;
  repeating_cluster_ = repeated_glyph_ >= terminal_cell::first_cluster;
  for (size_t left = count; left > 0;) {
    const size_t now = std::min(left, per_write);
    vterm_input_write(vt_, copies.data(), now * copy.size());
    left -= now;
  }
  repeating_cluster_ = false;
}

void terminal_screen::step_past_lone_mark() {
  // A mark with no character before it to join takes its cell as a character one column wide:
  // libvterm is given a blank there to print over it, the cells left as they are, which moves
  // its cursor on (or waits at the edge), and keeps the blank for the next marks to join.
  lone_mark_ = false;
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  if (cursor.row != glyph_row_ || cursor.col != glyph_column_) return;
  replaying_ = true;
  vterm_input_write(vt_, " ", 1);
  replaying_ = false;
}

void terminal_screen::save_reset_cursor() {
  // libvterm restores a cursor never saved from zeros: hidden, with black on black. It keeps what
  // was saved across a full reset.
  vterm_input_write(vt_, "\0337", 2);
}

std::span<const uint8_t> terminal_screen::join_stranded_marks(std::span<const uint8_t> run) {
  // libvterm joins a mark that starts a write to the character before only when the cursor is
  // just after it: never when that character is in the last column. In one write the mark would
  // have joined it: it is joined here. No mark starts with a byte below 0xC0.
  if (run[0] < 0xC0 || run[0] >= 0xF8) return run;
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  if (cursor.row == glyph_row_ && cursor.col == glyph_column_ + glyph_width_) return run;
  std::u32string marks;
  while (!run.empty() && run[0] >= 0xC0 && run[0] < 0xF8) {
    const auto [ch, length] = first_code_point(run);
    if (!joins_previous(ch)) break;
    marks += ch;
    run = run.subspan(length);
  }
  if (marks.empty() || glyph_row_ < 0 || glyph_row_ >= rows_ || glyph_column_ < 0 ||
      glyph_column_ >= columns_)
    return run;
  flush();
  terminal_cell& cell = shown()[static_cast<size_t>(glyph_row_)][static_cast<size_t>(glyph_column_)];
  if (cell.ch == 0 || cell.width == 0) return run;
  cells_changed(glyph_row_, glyph_row_ + 1, glyph_column_, glyph_column_ + cell.width);
  cell.ch = cluster_of(std::u32string(characters(cell)) + marks);
  repeated_glyph_ = cell.ch;
  changed_ = true;
  return run;
}

char32_t terminal_screen::cluster_of(std::u32string_view chars) {
  if (clusters_.full() && printed_cells_ >= next_cluster_sweep_) {
    free_unused_clusters();
    next_cluster_sweep_ = printed_cells_ + detail::cluster_table::capacity;
  }
  return clusters_.add(chars);
}

void terminal_screen::free_unused_clusters() {
  std::vector<bool> used(clusters_.size());
  auto note = [&](const terminal_line& cells, bool runs) {
    for (const terminal_cell& cell : cells)
      if (cell.ch >= terminal_cell::first_cluster && !(runs && cell.width == run_mark) &&
          cell.ch - terminal_cell::first_cluster < used.size())
        used[cell.ch - terminal_cell::first_cluster] = true;
  };
  for (const detail::line_ring* lines : {&primary_, &alternate_, &scrollback_})
    for (size_t index = 0; index < lines->size(); ++index) note((*lines)[index], lines->marks(index).runs);
  note(terminal_line{terminal_cell{.ch = repeated_glyph_}}, false);
  clusters_.keep_only(used);
}

bool terminal_screen::joins_previous(char32_t ch) {
  // Controls would move the probe's cursor, and no mark is among them.
  if (ch < 0xA0) return false;
  std::string text = "a";
  append_utf8(text, ch);
  return probe_glyph(text).joined;
}

terminal_screen::probed_glyph terminal_screen::probe_glyph(const std::string& text) {
  // A probe terminal of its own prints the text after a carriage return.
  static const VTermStateCallbacks probe_callbacks = [] {
    VTermStateCallbacks callbacks{};
    callbacks.putglyph = [](VTermGlyphInfo* info, VTermPos pos, void* user) {
      if (pos.col == 0) *static_cast<probed_glyph*>(user) = {info->width, info->chars[1] != 0};
      return 1;
    };
    return callbacks;
  }();
  if (!probe_) {
    probe_ = vterm_new(1, 8);
    vterm_set_utf8(probe_, 1);
    vterm_state_reset(vterm_obtain_state(probe_), 1);
  }
  probed_glyph probed;
  vterm_state_set_callbacks(vterm_obtain_state(probe_), &probe_callbacks, &probed);
  const std::string line = "\r" + text;
  vterm_input_write(probe_, line.data(), line.size());
  return probed;
}

void terminal_screen::resize(int rows, int columns) {
  rows = std::max(rows, 1);
  columns = std::max(columns, 1);
  if (rows == rows_ && columns == columns_) return;
  const bool shrinks = rows < rows_ || columns < columns_;
  if (columns != columns_ && alternate_active_) selection_.reset();
  // Only libvterm knows for sure whether a cursor at the edge waits there: a move onto its cell
  // ends the wait, and leaving the alternate screen may bring one back.
  bool on_glyph = false;     // the cursor stands on the last glyph printed, and does not wait
  bool inside_wait = false;  // libvterm waits short of the edge of the cursor's row
  if (filter_.at_rest()) {
    VTermPos cursor;
    vterm_state_get_cursorpos(state_, &cursor);
    if (std::exchange(wait_inside_row_, std::nullopt) == std::pair{cursor.row, cursor.col}) {
      inside_wait = true;
    } else if (wrap_from_ && wrap_from_->at_edge && wrap_from_->column == cursor.col &&
               wrap_from_->row <= cursor.row && cursor.col + 2 < shown_width(cursor.row)) {
      // A double-width line waiting at its edge and made single since, or scrolled up by a line
      // feed at the bottom, leaves the wait in the middle of a row.
      inside_wait = libvterm_waits();
      wrap_from_.reset();
    }
    if (inside_wait) {
      // Such a cursor goes with its cell, and waits there again: libvterm would take it a column
      // on through the new size.
      wrap_from_.reset();
      const std::string stay =
          "\x1b[" + std::to_string(cursor.row + 1) + ";" + std::to_string(cursor.col + 1) + "H";
      vterm_input_write(vt_, stay.data(), stay.size());
    }
  }
  if (!alternate_active_ && filter_.at_rest() && !inside_wait) {
    VTermPos cursor;
    vterm_state_get_cursorpos(state_, &cursor);
    const int shown = shown_width(cursor.row);
    const bool edge_wait = wrap_from_ && wrap_from_->at_edge && wrap_from_->row == cursor.row &&
                           wrap_from_->column == cursor.col;
    bool waits = false;
    if (cursor.col + 2 >= shown && cursor.col < shown) {
      waits = libvterm_waits();
      if (waits)
        wrap_from_ = wrap_point{cursor.row, cursor.col, true};
      else if (edge_wait)
        wrap_from_.reset();
      // libvterm keeps the main screen's cursor waiting where the alternate screen's waited: on
      // the blank a wide character left at the edge, it goes on at that character.
      if (const auto below = static_cast<size_t>(cursor.row) + 1;
          waits && cursor.col + 1 == shown && below < primary_.size() &&
          std::as_const(primary_).marks(below).left_blank &&
          std::as_const(primary_)[static_cast<size_t>(cursor.row)][static_cast<size_t>(cursor.col)].ch == 0) {
        const std::string next = "\x1b[" + std::to_string(cursor.row + 2) + ";1H";
        vterm_input_write(vt_, next.data(), next.size());
        waits = false;
        cursor = VTermPos{cursor.row + 1, 0};
      }
    }
    on_glyph = text_ended_ && !waits && cursor.row == glyph_row_ && cursor.col == glyph_column_;
  }
  // The alternate screen keeps its cells where they are: a cursor that waits after a glyph at the
  // edge, or stands after one it waited on before a wider width, keeps to that glyph.
  std::optional<wrap_point> alternate_wait;  // the glyph's cell, and its width as `waited`
  if (alternate_active_ && filter_.at_rest() && !inside_wait) {
    VTermPos cursor;
    vterm_state_get_cursorpos(state_, &cursor);
    const int shown = shown_width(cursor.row);
    const bool on_wrap = wrap_from_ && wrap_from_->row == cursor.row && wrap_from_->column == cursor.col;
    // At the edge it waited on a glyph as wide as the cells left there: a wide one erased since
    // leaves two, and so does one a line feed at the bottom scrolled away, the wait kept.
    if (on_wrap && !wrap_from_->at_edge && wrap_from_->waited > 0)
      alternate_wait = wrap_point{cursor.row, cursor.col - wrap_from_->waited, true, wrap_from_->waited};
    else if ((on_wrap ? wrap_from_->at_edge : cursor.col + 2 >= shown && cursor.col < shown) &&
             libvterm_waits())
      alternate_wait = wrap_point{cursor.row, cursor.col, true, std::clamp(shown - cursor.col, 1, 2)};
  }
  vterm_set_size(vt_, rows, columns);  // calls change_size, then moves the cursor
  if (shrinks) keep_margins_inside();
  if (const auto at = std::exchange(rewrapped_cursor_, std::nullopt); at && filter_.at_rest())
    place_rewrapped_cursor(*at);
  if (columns_ < 2) single_width_lines();
  if (alternate_wait && filter_.at_rest()) place_alternate_cursor(*alternate_wait);
  if (inside_wait && filter_.at_rest()) {
    VTermPos cursor;
    vterm_state_get_cursorpos(state_, &cursor);
    // Remembered also where it waits again: there a blank at the edge of a narrow width is no
    // glyph it waits after.
    wait_inside_row(cursor.row, cursor.col);
    wait_inside_row_ = std::pair{cursor.row, cursor.col};
  }
  flush();  // what libvterm scrolled or erased on the way
  // A mark in the next read still joins the glyph the cursor stands on, wherever it went.
  text_ended_ = on_glyph;
  if (!on_glyph) filter_.leave_text();
  if (on_glyph) {
    VTermPos cursor;
    vterm_state_get_cursorpos(state_, &cursor);
    glyph_row_ = cursor.row;
    glyph_column_ = cursor.col;
  }
  changed_ = true;
  assert(self_check());
}

void terminal_screen::clear() {
  flush();
  for (detail::line_ring* screen : {&primary_, &alternate_})
    for (size_t row = 0; row < screen->size(); ++row) {
      erase_cells((*screen)[row], 0, std::numeric_limits<int>::max(), terminal_cell{});
      screen->marks(row).continues = false;
    }
  wrap_from_.reset();
  cursor_above_.reset();
  empty_scrollback();
  const std::u32string repeated(clusters_.characters(repeated_glyph_));
  clusters_.clear();
  if (repeated_glyph_ != 0) repeated_glyph_ = cluster_of(repeated);
  selection_.reset();
  reading_line_.reset();
  new_cells_per_byte_ = first_new_cells_per_byte();
  changed_ = true;
  assert(self_check());
}

std::string terminal_screen::ask(std::string_view query) {
  std::string answer;
  answer_ = &answer;
  vterm_input_write(vt_, query.data(), query.size());
  answer_ = nullptr;
  return answer;
}

void terminal_screen::refuse_status_request() {
  // As xterm answers a request it does not know, with the controls libvterm answers in (8-bit
  // ones once the device asked for them).
  const bool eight_bit = ask("\x1bP$q\"q\x1b\\").starts_with('\x90');
  std::string refusal = eight_bit ? "\x90" : "\x1bP";
  refusal += "0$r";
  refusal += eight_bit ? "\x9c" : "\x1b\\";
  state_callbacks::write_output(refusal.data(), refusal.size(), this);
}

terminal_screen::margins terminal_screen::asked_margins() {
  const auto [top, bottom] = reported_pair(ask("\x1bP$qr\x1b\\"));
  const auto [left, right] = reported_pair(ask("\x1bP$qs\x1b\\"));
  return {top, bottom, left, right};
}

void terminal_screen::keep_margins_inside() {
  // libvterm cuts the bottom and right margins to a smaller size but keeps the top and left ones,
  // and scrolling a region that ends before it starts writes outside its rows. Such a region is
  // reset; the cursor stays where it is. The questions need the parser between sequences: one
  // that the resize came in the middle of is cancelled and given to it again after them (or, when
  // that cannot be, dropped with the controls of a string held back, which would act under the
  // old margins; the rest of it will not show as text).
  std::string resumed;
  if (!filter_.at_rest()) {
    if (const auto taken = filter_.sequence_taken())
      resumed.assign(taken->begin(), taken->end());
    else
      filter_.drop_sequence();
    vterm_input_write(vt_, "\x18", 1);
  }
  const auto [top, bottom, left, right] = asked_margins();
  if (top < 1 || top > bottom || left < 1 || left > right) {
    VTermPos cursor;
    vterm_state_get_cursorpos(state_, &cursor);
    std::string reset = "\x1b[r";
    // Margins other than the whole width mean that libvterm takes CSI s as setting them.
    if (left != 1 || right != columns_) reset += "\x1b[s";
    reset += "\x1b[" + std::to_string(cursor.row + 1) + ";" + std::to_string(cursor.col + 1) + "H";
    vterm_input_write(vt_, reset.data(), reset.size());
  }
  vterm_input_write(vt_, resumed.data(), resumed.size());
}

void terminal_screen::forget_held_size(int row) {
  detail::line_ring& screen = shown();
  const auto shown_row = static_cast<size_t>(row);
  if (std::as_const(screen).marks(shown_row).held_size == line_size::normal) return;
  // The rows of its line before it, on the screen and in the scrollback, and after it.
  size_t first = shown_row;
  while (first > 0 && std::as_const(screen).marks(first).held_goes_on) --first;
  if (first == 0 && std::as_const(screen).marks(0).held_goes_on && !alternate_active_)
    for (size_t index = scrollback_.size(); index-- > 0;) {
      detail::line_marks& marks = scrollback_.marks(index);
      const bool goes_on = std::exchange(marks.held_goes_on, false);
      marks.held_size = line_size::normal;
      if (!goes_on) break;
    }
  for (size_t at = first; at < screen.size(); ++at) {
    if (at > shown_row && !std::as_const(screen).marks(at).held_goes_on) break;
    detail::line_marks& marks = screen.marks(at);
    marks.held_size = line_size::normal;
    marks.held_goes_on = false;
  }
}

void terminal_screen::single_width_lines() {
  // Setting the left and right margin mode makes every line single width; it cannot be set with
  // a double-width line about, so leaving it again restores what was.
  for (int row = 0; row < rows_; ++row) {
    if (vterm_state_get_lineinfo(state_, row)->doublewidth) {
      singling_lines_ = true;
      vterm_input_write(vt_, "\x1b[?69h\x1b[?69l", 12);
      singling_lines_ = false;
      return;
    }
  }
}

terminal_cell terminal_screen::blank() const {
  terminal_cell cell;
  cell.fg = pen_.fg;
  cell.bg = pen_.bg;
  cell.reverse = pen_.reverse;
  return cell;
}

void terminal_screen::erase_cells(terminal_line& row, int first, int last, const terminal_cell& erased) {
  first = std::max(first, 0);
  last = std::min(last, static_cast<int>(row.size()));
  if (first >= last) return;
  fill_cells(row.data() + first, row.data() + last, erased);
  if (first > 0 || last < static_cast<int>(row.size())) mend_wide_pairs(row, first, last);
}

void terminal_screen::drop_scrollback() {
  flush();
  const size_t dropped = scrollback_.size();
  empty_scrollback();
  // The main screen's top row no longer goes on with a line.
  primary_.marks(0).continues = false;
  if (wrap_from_ && wrap_from_->row < 0) wrap_from_.reset();
  if (reading_line_) reading_line_ = *reading_line_ - std::min(*reading_line_, dropped);
  if (selection_ && std::min(selection_->first.line, selection_->second.line) < dropped) {
    selection_.reset();
  } else if (selection_) {
    selection_->first.line -= dropped;
    selection_->second.line -= dropped;
  }
  changed_ = true;
}

void terminal_screen::empty_scrollback() {
  while (!scrollback_.empty()) scrollback_.pop_back();
  unwrapped_.clear();
  row_units_.clear();
  scrollback_units_ = 0;
  line_cells_ = 0;
  lines_over_limit_ = 0;
  device_top_.reset();
}

uint32_t terminal_screen::row_units(size_t cells, bool continues) {
  if (!continues) line_cells_ = 0;
  const size_t before = continues ? detail::unwrapped_lines::lines_of(line_cells_) : 0;
  line_cells_ += cells;
  return static_cast<uint32_t>(detail::unwrapped_lines::lines_of(line_cells_) - before);
}

void terminal_screen::append_scrollback_row(terminal_line row, detail::line_marks marks, uint32_t units) {
  // Past a quarter of the rows shown, room for them all: a narrower width then cuts the lines into
  // more rows without new memory for the whole scrollback at once.
  if (scrollback_.full() || scrollback_.size() == scrollback_rows / 4)
    scrollback_.grow(scrollback_.size() >= scrollback_rows / 4
                         ? scrollback_rows
                         : std::min(scrollback_.capacity() * 2, scrollback_rows));
  scrollback_.push_back(std::move(row), marks);
  row_units_.push_back(units);
  scrollback_units_ += units;
}

terminal_line terminal_screen::leave_oldest_row(bool keep, bool ask) {
  const bool selected_there = selection_ && (selection_->first.line == 0 || selection_->second.line == 0);
  const bool kept = selected_there && ask && selection_leaving_ && selection_leaving_();
  detail::stored_line row;
  row.cells = scrollback_.pop_front(&row.marks);
  scrollback_units_ -= row_units_.front();
  row_units_.pop_front();
  terminal_line storage;
  if (keep) {
    if (row.marks.runs) {
      storage = row.cells;
      spell_out(row.cells, row.marks);
    }
    unwrapped_.push_back(std::move(row));
  } else {
    storage = std::move(row.cells);
  }
  if (reading_line_ && *reading_line_ > 0) --*reading_line_;
  if (device_top_ && device_top_->line-- == 0) device_top_.reset();
  // Every line is numbered one less; a selection that started on the line that went goes, but
  // one being made or whose text was kept keeps the end there at the start of the oldest line.
  if (selected_there && !kept && !selection_held_) {
    selection_.reset();
  } else if (selection_) {
    for (terminal_position* end : {&selection_->first, &selection_->second})
      *end = end->line == 0 ? terminal_position{} : terminal_position{end->line - 1, end->column};
  }
  return storage;
}

terminal_line terminal_screen::drop_oldest(bool ask) {
  terminal_line freed;
  if (unwrapped_.empty())
    freed = leave_oldest_row(false, ask);
  else
    unwrapped_.pop_front_line();
  // The rest of the line goes with it, but for each further `cells_per_line` cells of it.
  if (unwrapped_.empty())
    while (!scrollback_.empty() && row_units_.front() == 0 && std::as_const(scrollback_).marks(0).continues)
      keep_spare(leave_oldest_row(false, ask));
  return freed;
}

size_t terminal_screen::keep_within_limit() {
  const size_t rows = scrollback_.size();
  while (scrollback_lines() > scrollback_limit + lines_over_limit_ &&
         (!unwrapped_.empty() || !scrollback_.empty()))
    drop_oldest(false);
  return rows - scrollback_.size();
}

terminal_line terminal_screen::push_scrollback(terminal_line row, detail::line_marks marks, bool runs_on) {
  // Trailing blanks are not kept: blank, one column, theme background, not reversed.
  size_t used = row.size();
  while (used > 0 && !kept_at_end(row[used - 1])) --used;
  terminal_line recycled;
  // Past the limit the oldest line goes; past the rows shown the oldest row waits unshown.
  lines_over_limit_ = 0;
  const uint32_t units = row_units(runs_on ? static_cast<size_t>(columns_) : used, marks.continues);
  while (scrollback_lines() + units > scrollback_limit && (!unwrapped_.empty() || !scrollback_.empty()))
    if (terminal_line freed = drop_oldest(true); recycled.capacity() == 0)
      recycled = std::move(freed);
    else
      keep_spare(std::move(freed));
  if (scrollback_.size() >= scrollback_rows)
    if (terminal_line freed = leave_oldest_row(true, true); recycled.capacity() == 0)
      recycled = std::move(freed);
  marks.columns = static_cast<uint32_t>(columns_);
  // A row of a few runs of one cell (the alignment pattern, rows erased in a colour, a character
  // repeated) is kept as runs, and its storage stays on the screen.
  marks.runs = keep_as_runs(row, used, recycled);
  // A line with cells may take new memory for them, or for the row that replaces it on the screen.
  if (used > 0 && !marks.runs) ++kept_lines_;
  // A row mostly blank goes in as a copy of its cells, and its storage stays on the screen: a
  // flood of blank lines then takes no new memory. A line on a row of its own goes in as a copy
  // whenever it is shorter, so that a growing scrollback takes new memory for its cells only, not
  // for a whole row in its place. A row of a wrapped line at least a quarter full keeps its
  // storage: the rows a resize cuts anew take it.
  const bool own_row = !marks.continues && !runs_on;
  if (marks.runs) {
    std::swap(recycled, row);
  } else if (used * 4 < row.capacity() || (own_row && used < row.capacity()) ||
             (recycled.capacity() >= used && recycled.capacity() < static_cast<size_t>(columns_) &&
              spare_rows_.empty())) {
    // (Also where storage that left the scrollback holds the cells but could not be a screen row:
    // the screen row then stays, and neither takes new memory.)
    recycled.assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(used));
    std::swap(recycled, row);
  } else {
    row.resize(used);
  }
  append_scrollback_row(std::move(row), marks, units);
  // The row in its place on the screen takes storage of rows that left the scrollback before.
  if (recycled.capacity() < static_cast<size_t>(columns_) && !spare_rows_.empty()) {
    recycled = std::move(spare_rows_.back());
    spare_rows_.pop_back();
  }
  return recycled;
}

void terminal_screen::keep_spare(terminal_line storage) {
  if (storage.capacity() >= static_cast<size_t>(columns_) && spare_rows_.size() < spare_rows_kept)
    spare_rows_.push_back(std::move(storage));
}

void terminal_screen::cells_changed(int top, int bottom, int first, int last) {
  top = std::max(top, 0);
  if (!selection_ || selection_held_ || top >= bottom || first >= last) return;
  auto [from, to] = *selection_;
  if (to < from) std::swap(from, to);
  const size_t base = scrollback_.size();
  const size_t low = std::max(base + static_cast<size_t>(top), from.line);
  const size_t high = std::min(base + static_cast<size_t>(bottom - 1), to.line);
  // Past the first line every line up to the last is selected whole: few lines are looked at.
  for (size_t line = low; line <= high; ++line) {
    const int start = line == from.line ? from.column : 0;
    const int end = line == to.line ? to.column : std::numeric_limits<int>::max();
    if (start < end && first < end && start < last) {
      selection_.reset();
      return;
    }
  }
}

void terminal_screen::forget_wraps(int first_row, int last_row, int first_column, int last_column) {
  // A row erased to its end no longer runs on into the next, and one erased whole starts anew; so
  // does one the erase left with nothing (a rewrap would drop it), also where it took a wide
  // character from before its first column.
  if (first_column >= last_column) return;
  detail::line_ring& rows = shown();
  for (int row = std::max(first_row, 0); row < std::min(last_row, rows_); ++row)
    if (std::as_const(rows).marks(static_cast<size_t>(row)).continues &&
        row_is_blank(std::as_const(rows)[static_cast<size_t>(row)]))
      rows.marks(static_cast<size_t>(row)).continues = false;
  if (last_column < columns_) return;
  for (int row = std::max(first_column == 0 ? first_row : first_row + 1, 0);
       row <= std::min(last_row, rows_ - 1); ++row)
    rows.marks(static_cast<size_t>(row)).continues = false;
}

void terminal_screen::forget_left_blanks(int top, int bottom, int first_column, int last_column) {
  if (first_column > 1 || last_column < 1) return;
  detail::line_ring& rows = shown();
  for (int row = std::max(top, 0); row < std::min(bottom, rows_); ++row)
    if (std::as_const(rows).marks(static_cast<size_t>(row)).left_blank)
      rows.marks(static_cast<size_t>(row)).left_blank = false;
}

void terminal_screen::tell_line_size(int row, line_size size) {
  // libvterm hands out its own line sizes, which it keeps in the state; it reads them back when it
  // places text.
  auto* info = const_cast<VTermLineInfo*>(vterm_state_get_lineinfo(state_, row));
  info->doublewidth = size != line_size::normal;
  info->doubleheight = size == line_size::double_height_top      ? 1
                       : size == line_size::double_height_bottom ? 2
                                                                 : 0;
}

void terminal_screen::tell_line_sizes() {
  for (int row = 0; row < rows_; ++row) tell_line_size(row, shown().marks(static_cast<size_t>(row)).size);
}

void terminal_screen::scroll_rows(int first, int last, int downward, const terminal_cell& erased) {
  first = std::max(first, 0);
  last = std::min(last, rows_);
  if (first >= last) return;
  detail::line_ring& rows = shown();
  const int count = std::min(std::abs(downward), last - first);
  // Lines leaving the top of the main screen go to the scrollback.
  const bool keep = downward > 0 && first == 0 && !alternate_active_;
  if (downward > 0 && first == 0 && last == rows_) {
    for (int step = 0; step < count; ++step) {
      detail::line_marks marks;
      terminal_line line = rows.pop_front(&marks);
      if (keep) line = push_scrollback(std::move(line), marks, rows.size() > 0 && rows.marks(0).continues);
      fill_line(line, static_cast<size_t>(columns_), erased);
      rows.push_back(std::move(line));
    }
    // The top row runs on from a line that is gone, unless it went to the scrollback.
    if (!keep) rows.marks(0).continues = false;
    return;
  }
  auto at = [&rows](int row) -> terminal_line& { return rows[static_cast<size_t>(row)]; };
  auto marks = [&rows](int row) -> detail::line_marks& { return rows.marks(static_cast<size_t>(row)); };
  auto blank_at = [&](int row) {
    fill_line(at(row), static_cast<size_t>(columns_), erased);
    marks(row) = {};
  };
  if (downward > 0) {
    if (keep)
      for (int row = first; row < first + count; ++row)
        at(row) =
            push_scrollback(std::move(at(row)), marks(row), row + 1 < rows_ && marks(row + 1).continues);
    for (int row = first; row + count < last; ++row)
      rows.swap_lines(static_cast<size_t>(row), static_cast<size_t>(row + count));
    for (int row = last - count; row < last; ++row) blank_at(row);
    if (!keep) marks(first).continues = false;
  } else {
    for (int row = last - 1; row - count >= first; --row)
      rows.swap_lines(static_cast<size_t>(row), static_cast<size_t>(row - count));
    for (int row = first; row < first + count; ++row) blank_at(row);
    if (first + count < last) marks(first + count).continues = false;
  }
  // The row below the scrolled ones no longer follows the line it ran on from.
  if (last < rows_) marks(last).continues = false;
}

bool terminal_screen::pending_over(const pending_scroll& scroll) const {
  return pending_ && pending_->first_row == scroll.first_row && pending_->last_row == scroll.last_row &&
         pending_->first_column == scroll.first_column && pending_->last_column == scroll.last_column;
}

bool terminal_screen::defer_scroll(pending_scroll scroll) {
  const int height = scroll.last_row - scroll.first_row;
  const bool erases = scroll.scrolled == 0 && std::abs(scroll.downward) >= height;
  if (pending_over(scroll)) {
    pending_scroll& pending = *pending_;
    // Only when the two become one: one that cannot join leaves the waiting one as it was.
    const bool scrolls = scroll.scrolls || pending.scrolls;
    const bool includes_erase = scroll.includes_erase || pending.includes_erase;
    const bool pending_erased = pending.scrolled == 0 && std::abs(pending.downward) >= height;
    // Erasing writes over whatever the rows were waiting for, unless some were to go to the
    // scrollback.
    if (erases && pending.scrolled == 0) {
      pending = scroll;
      pending.scrolls = scrolls;
      pending.includes_erase = includes_erase;
      return true;
    }
    if (pending.blank == scroll.blank) {
      if (scroll.scrolled > 0 && pending.scrolled > 0) {
        // Past the scrollback's capacity, more blank lines push out nothing that is not blank.
        pending.scrolled =
            std::min(pending.scrolled + scroll.scrolled, static_cast<size_t>(height) + scrollback_limit);
        pending.scrolled_off += scroll.scrolled_off;
        pending.downward = std::min(pending.downward + scroll.downward, height);
        pending.scrolls = scrolls;
        pending.includes_erase = includes_erase;
        return true;
      }
      // Blank rows stay blank, and rows moving on one way add up.
      if (scroll.scrolled == 0 && pending.scrolled == 0) {
        if ((scroll.downward > 0) == (pending.downward > 0) || pending_erased) {
          if (!pending_erased)
            pending.downward = std::clamp(pending.downward + scroll.downward, -height, height);
          pending.scrolls = scrolls;
          pending.includes_erase = includes_erase;
          return true;
        }
      }
    }
  }
  flush();
  // Moving cells under a wide character that crosses a side would split it: that is done now.
  const bool whole_width = scroll.first_column == 0 && scroll.last_column == columns_;
  if (!whole_width &&
      crosses_sides(shown(), scroll.first_row, scroll.last_row, scroll.first_column, scroll.last_column))
    return false;
  pending_ = scroll;
  return true;
}

void terminal_screen::flush() {
  if (!pending_) return;
  const pending_scroll scroll = *pending_;
  pending_.reset();
  detail::line_ring& rows = shown();
  const int height = scroll.last_row - scroll.first_row;
  if (scroll.scrolled == 0 && std::abs(scroll.downward) >= height) {
    cells_changed(scroll.first_row, scroll.last_row, scroll.first_column, scroll.last_column);
    for (int row = scroll.first_row; row < scroll.last_row; ++row)
      erase_cells(rows[static_cast<size_t>(row)], scroll.first_column, scroll.last_column, scroll.blank);
    forget_left_blanks(scroll.first_row, scroll.last_row, scroll.first_column, scroll.last_column);
    // Cells scrolled out of part of the width leave the rows running on, as they do a row at a time.
    const bool whole_width = scroll.first_column == 0 && scroll.last_column == columns_;
    if (scroll.includes_erase || whole_width)
      forget_wraps(scroll.first_row, scroll.last_row, scroll.first_column, scroll.last_column);
    if (scroll.scrolls && whole_width)
      for (int row = scroll.first_row; row < scroll.last_row; ++row) {
        rows.marks(static_cast<size_t>(row)) = {};
        fit_width(rows[static_cast<size_t>(row)], columns_);
      }
    return;
  }
  if (scroll.first_column == 0 && scroll.last_column == columns_) {
    // Rows that go up into the scrollback keep their line numbers; each row below them then
    // shows another line.
    if (scroll.scrolled > 0)
      cells_changed(scroll.last_row, rows_);
    else
      cells_changed(scroll.first_row, scroll.last_row);
    scroll_rows(scroll.first_row, scroll.last_row, scroll.downward, scroll.blank);
    scrolled_lines_ += scroll.scrolled_off;
    // Rows scrolled off after the rectangle's own: blank lines.
    terminal_line line;
    for (size_t extra = scroll.scrolled - std::min(scroll.scrolled, static_cast<size_t>(height)); extra > 0;
         --extra) {
      if (kept_at_end(scroll.blank))
        fill_line(line, static_cast<size_t>(columns_), scroll.blank);
      else
        line.clear();
      line = push_scrollback(std::move(line), {}, false);
    }
    return;
  }
  // Cells of part of the width: no wide character crosses the sides, so none is split.
  cells_changed(scroll.first_row, scroll.last_row, scroll.first_column, scroll.last_column);
  forget_left_blanks(scroll.first_row, scroll.last_row, scroll.first_column, scroll.last_column);
  const int moved = height - std::abs(scroll.downward);
  const int from = scroll.downward > 0 ? scroll.first_row + scroll.downward : scroll.first_row;
  const int to = scroll.downward > 0 ? scroll.first_row : scroll.first_row - scroll.downward;
  for (int step = 0; step < moved; ++step) {
    const int offset = scroll.downward > 0 ? step : moved - 1 - step;
    const terminal_line& source = rows[static_cast<size_t>(from + offset)];
    std::copy(source.begin() + scroll.first_column, source.begin() + scroll.last_column,
              rows[static_cast<size_t>(to + offset)].begin() + scroll.first_column);
  }
  const int vacated = scroll.downward > 0 ? scroll.last_row - scroll.downward : scroll.first_row;
  for (int row = vacated; row < vacated + std::abs(scroll.downward); ++row)
    erase_cells(rows[static_cast<size_t>(row)], scroll.first_column, scroll.last_column, scroll.blank);
}

void terminal_screen::change_size(int rows, int columns, int& cursor_row_delta, int& cursor_column_delta) {
  // The main screen waiting behind the alternate one keeps its size until it is shown again.
  if (!alternate_active_) {
    VTermPos cursor;
    vterm_state_get_cursorpos(state_, &cursor);
    // A cursor waiting at the edge after a glyph stands after it, also where a resize since made
    // room after it, and so does one just after the last glyph of its row.
    const bool on_wrap = wrap_from_ && wrap_from_->row == cursor.row && wrap_from_->column == cursor.col;
    const int after = !on_wrap || wrap_from_->at_edge ? 0
                      : wrap_from_->waited > 0        ? wrap_from_->waited
                                                      : glyph_before_blanks(cursor.row, cursor.col);
    const bool waiting = on_wrap && (wrap_from_->at_edge || after > 0);
    size_t line = scrollback_.size() + static_cast<size_t>(cursor.row);
    int column = cursor.col - after;
    // A wide glyph waited on and erased since leaves two blanks: the cursor waits after the last.
    if (const auto& cells = primary_[static_cast<size_t>(cursor.row)];
        waiting && after == 0 && column + 1 < shown_width(cursor.row) &&
        cells[static_cast<size_t>(column)].ch == 0 && cells[static_cast<size_t>(column)].width == 1)
      ++column;
    bool waits = waiting;
    bool on_right_half = cursor_on_right_half_ == std::pair{cursor.row, cursor.col};
    bool narrowed = on_right_half;
    bool remembered = false;  // its cell is not the one it is shown on
    // A cursor that a resize left on the top row for a line above the screen goes back to it.
    const auto below = static_cast<size_t>(cursor.row) + 1;
    if (const auto above = std::exchange(cursor_above_, std::nullopt);
        above && cursor.row == 0 &&
        (cursor.col == above->shown_column ||
         cursor.col == std::min(above->shown_column, std::max(shown_width(0) - 1, 0)))) {
      line = above->line;
      column = above->column;
      waits = above->after_cell;
      on_right_half = above->right_half;
      narrowed = above->narrowed;
      remembered = true;
    } else if (const auto sized = std::exchange(cursor_on_sized_line_, std::nullopt);
               sized && cursor.row == sized->row && cursor.col == sized->shown_column) {
      column = sized->column;
      waits = sized->waits;
      remembered = true;
    } else if (!waiting && cursor.col + 1 == shown_width(cursor.row) && below < primary_.size() &&
               std::as_const(primary_).marks(below).left_blank) {
      // A cursor moved onto the blank a wide character left at the edge keeps it as a cell.
      primary_.marks(below).left_blank = false;
    }
    wrap_from_.reset();
    // A cursor on the right half of a wide character stands on the whole one at one column, and
    // on its right half again where it is wide once more, also after its line went above the screen.
    const bool right_half =
        !waits &&
        (on_right_half ||
         (!remembered &&
          std::as_const(primary_)[static_cast<size_t>(cursor.row)][static_cast<size_t>(cursor.col)].width ==
              0));
    rewrap_right_half_ = columns >= 2 && on_right_half && narrowed;
    cursor_on_right_half_.reset();
    const cursor_place at = rewrap(rows, columns, line, column, waits);
    if (right_half && columns < 2 && !at.above) cursor_on_right_half_ = std::pair{at.row, at.column};
    cursor_row_delta = at.row - cursor.row;
    cursor_column_delta = at.column - cursor.col;
    if (waits) rewrapped_cursor_ = at;
    if (at.above)
      cursor_above_ =
          cursor_memory{at.line, at.line_column, at.line_after_cell, at.column, right_half, columns < 2};
    // A line of double size keeps its cells past the edge, but the cursor stays inside the width.
    if (!at.above && at.row < rows && at.column < at.sized_column &&
        std::as_const(primary_).marks(static_cast<size_t>(at.row)).size != line_size::normal)
      cursor_on_sized_line_ = sized_line_cursor{at.row, at.column, at.sized_column, waits};
  }
  // The alternate screen keeps its rows from the top; a one-column screen has no room for lines
  // of double width.
  detail::line_ring resized(static_cast<size_t>(rows));
  for (int row = 0; row < std::min(rows, rows_); ++row) {
    detail::line_marks marks;
    terminal_line line = alternate_.pop_front(&marks);
    if (columns < 2 && marks.size != line_size::normal)
      marks.held_size = std::exchange(marks.size, line_size::normal);
    else if (columns >= 2 && marks.held_size != line_size::normal)
      marks.size = std::exchange(marks.held_size, line_size::normal);
    fit_row(line, marks, columns);
    resized.push_back(std::move(line), marks);
  }
  while (!resized.full()) resized.push_back(terminal_line(static_cast<size_t>(columns)));
  alternate_ = std::move(resized);
  rows_ = rows;
  columns_ = columns;
  tell_line_sizes();
  changed_ = true;
}

terminal_screen::cursor_place terminal_screen::rewrap(int rows, int columns, size_t cursor_line,
                                                      int cursor_column, bool waiting) {
  const int old_rows = static_cast<int>(primary_.size());
  const size_t screen_start = scrollback_.size();
  const int cursor_row = cursor_line < screen_start ? 0 : static_cast<int>(cursor_line - screen_start);
  // The scrollback and the rows down to the cursor's or the last that is not blank.
  int last = old_rows - 1;
  while (last > cursor_row && row_is_blank(std::as_const(primary_)[static_cast<size_t>(last)]) &&
         std::as_const(primary_).marks(static_cast<size_t>(last)).size == line_size::normal &&
         std::as_const(primary_).marks(static_cast<size_t>(last)).held_size == line_size::normal)
    --last;
  // The rows not shown come first.
  std::vector<detail::stored_line>& lines = rewrap_lines_;
  lines.clear();
  lines.reserve(unwrapped_.rows() + scrollback_.size() + static_cast<size_t>(last) + 1);
  unwrapped_.take([&lines](detail::stored_line&& row) { lines.push_back(std::move(row)); });
  const size_t unshown = lines.size();
  take_main_lines(lines, last);

  // What moves with its cell: the cursor, the first cell of the top row, the line a view reads,
  // the selection's ends and the top row the device had.
  enum { at_cursor, at_top, at_reading, at_from, at_to, at_device_top, place_count };
  std::array<detail::text_place, place_count> places{};
  places[at_cursor] = {unshown + cursor_line, cursor_column, true, waiting};
  places[at_cursor].cell = cursor_column;
  places[at_top].line = unshown + screen_start;
  places[at_reading].line = unshown + reading_line_.value_or(0);
  if (selection_) {
    places[at_from] = {unshown + selection_->first.line, selection_->first.column};
    places[at_to] = {unshown + selection_->second.line, selection_->second.column};
  }
  if (!device_top_) device_rows_ = old_rows;
  places[at_device_top] = {unshown + (device_top_ ? device_top_->line : screen_start),
                           device_top_ ? device_top_->column : 0};
  if (columns >= 2) widen_narrowed_characters(lines, places);
  if (std::exchange(rewrap_right_half_, false)) ++places[at_cursor].column;
  detail::wrapped_lines wrapped = detail::wrap_lines(
      lines, columns, places, scrollback_rows + static_cast<size_t>(rows), std::move(rewrap_rows_));
  const size_t total = wrapped.skipped + wrapped.rows.size();

  // The top row stays on its text, less the rows added, and goes back up to the top row the
  // device had where there is room; the last lines stay on the screen.
  const size_t added = static_cast<size_t>(std::max(rows - old_rows, 0));
  // A top row that a wider width joined to the row before it starts where the device had it again.
  const size_t top_line = std::max(places[at_top].line, places[at_device_top].line);
  size_t top = top_line - std::min(top_line, added);
  top = std::min(top, places[at_device_top].line);
  // The cursor's line shows when it can: one that a resize took above the screen comes back.
  top = std::max(std::min(top, places[at_cursor].line),
                 total > static_cast<size_t>(rows) ? total - static_cast<size_t>(rows) : 0);
  // Rows the device had on the screen that a narrower width sends to the scrollback come back
  // once there is room for them again.
  if (top > places[at_device_top].line ||
      (top == places[at_device_top].line && places[at_device_top].column > 0))
    device_top_ = terminal_position{places[at_device_top].line, places[at_device_top].column};
  else
    device_top_.reset();
  // The rows left out, and those past the rows the scrollback shows, wait unshown.
  const size_t dropped = top > scrollback_rows ? top - scrollback_rows : 0;
  assert(dropped >= wrapped.skipped);
  if (device_top_ && device_top_->line < dropped) device_top_.reset();
  if (device_top_) device_top_->line -= dropped;
  if (reading_line_) reading_line_ = places[at_reading].line - std::min(places[at_reading].line, dropped);
  if (selection_) {
    const auto [low, high] = std::minmax(places[at_from].line, places[at_to].line);
    if (low < dropped || high >= top + static_cast<size_t>(rows))
      selection_.reset();
    else
      selection_ = {{places[at_from].line - dropped, places[at_from].column},
                    {places[at_to].line - dropped, places[at_to].column}};
  }
  for (size_t line = 0; line < wrapped.left_out; ++line) unwrapped_.push_back(std::move(lines[line]));
  place_wrapped(wrapped.rows, dropped - wrapped.skipped, top - wrapped.skipped, rows, columns);
  lines.clear();
  rewrap_rows_ = std::move(wrapped.rows);
  rewrap_rows_.clear();
  // Lines of the screen that only a narrower width sent to the scrollback are not yet past the
  // limit: they come back.
  lines_over_limit_ = 0;
  if (device_top_ && device_top_->line < row_units_.size())
    lines_over_limit_ =
        std::min(std::accumulate(row_units_.begin() + static_cast<std::ptrdiff_t>(device_top_->line),
                                 row_units_.end(), size_t{0}),
                 static_cast<size_t>(std::max(device_rows_, rows)));
  const size_t gone = dropped + keep_within_limit();
  // A cursor whose line went to the scrollback stays on the top row, and the line is kept for it.
  const detail::text_place& moved = places[at_cursor];
  if (moved.line < top)
    return {0,
            moved.column,
            false,
            moved.line >= gone,
            moved.line - std::min(moved.line, gone),
            std::max(moved.after_cell ? moved.cell : moved.column, moved.sized_column),
            moved.after_cell};
  cursor_place at{static_cast<int>(moved.line - top), moved.column, moved.waits};
  at.sized_column = moved.sized_column;
  return at;
}

void terminal_screen::widen_narrowed_characters(std::vector<detail::stored_line>& lines,
                                                std::span<detail::text_place> places) {
  // A one-column screen shows a wide character in its one cell: its lines get the cell it
  // covers back, and places after the character move with it.
  std::vector<std::pair<char32_t, bool>> measured;  // few characters, looked up in order
  const auto wide = [&](char32_t ch) {
    for (const auto& [known, is_wide] : measured)
      if (known == ch) return is_wide;
    std::string text;
    append_utf8(text, ch);
    return measured.emplace_back(ch, probe_glyph(text).width > 1).second;
  };
  for (size_t index = 0; index < lines.size(); ++index) {
    detail::stored_line& line = lines[index];
    if (line.marks.columns >= 2 || line.marks.size != line_size::normal) continue;
    for (size_t column = 0; column < line.cells.size(); ++column) {
      const terminal_cell cell = line.cells[column];
      if (cell.width != 1 || cell.ch < 0x80 || !wide(clusters_.characters(cell.ch).front())) continue;
      line.cells[column].width = 2;
      line.cells.insert(line.cells.begin() + static_cast<std::ptrdiff_t>(column) + 1,
                        covered_cell(line.cells[column]));
      for (detail::text_place& place : places)
        if (place.line == index) {
          if (place.column > static_cast<int>(column)) ++place.column;
          if (place.cell > static_cast<int>(column)) ++place.cell;
        }
      ++column;
    }
  }
}

void terminal_screen::take_main_lines(std::vector<detail::stored_line>& lines, int last) {
  row_units_.clear();
  scrollback_units_ = 0;
  line_cells_ = 0;
  while (!scrollback_.empty()) {
    detail::stored_line& line = lines.emplace_back();
    line.cells = scrollback_.pop_front(&line.marks);
    spell_out(line.cells, line.marks);
  }
  for (int row = 0; row <= last; ++row) {
    detail::line_marks marks = primary_.marks(static_cast<size_t>(row));
    marks.columns = static_cast<uint32_t>(primary_columns_);
    lines.push_back({std::move(primary_[static_cast<size_t>(row)]), marks});
  }
}

void terminal_screen::place_wrapped(std::vector<detail::stored_line>& wrapped, size_t dropped, size_t top,
                                    int rows, int columns) {
  scrollback_.grow(top - std::min(top, dropped));
  for (size_t index = 0; index < top; ++index) {
    // The rows' cells were written long ago: their ends and starts are asked for ahead of time.
    if (const size_t ahead = index + 8; ahead < top && !wrapped[ahead].cells.empty()) {
      __builtin_prefetch(wrapped[ahead].cells.data());
      __builtin_prefetch(&wrapped[ahead].cells.back());
    }
    detail::stored_line& line = wrapped[index];
    while (!line.cells.empty() && !kept_at_end(line.cells.back())) line.cells.pop_back();
    line.marks.columns = static_cast<uint32_t>(columns);
    if (index < dropped) {
      unwrapped_.push_back(std::move(line));
      continue;
    }
    const bool runs_on = index + 1 < wrapped.size() && wrapped[index + 1].marks.continues;
    const uint32_t units =
        row_units(runs_on ? static_cast<size_t>(columns) : line.cells.size(), line.marks.continues);
    if (terminal_line runs; keep_as_runs(line.cells, line.cells.size(), runs)) {
      line.cells = std::move(runs);
      line.marks.runs = true;
    }
    append_scrollback_row(std::move(line.cells), line.marks, units);
  }
  detail::line_ring screen(static_cast<size_t>(rows));
  for (size_t index = top; index < wrapped.size() && !screen.full(); ++index) {
    fit_row(wrapped[index].cells, wrapped[index].marks, columns);
    screen.push_back(std::move(wrapped[index].cells), wrapped[index].marks);
  }
  while (!screen.full()) screen.push_back(terminal_line(static_cast<size_t>(columns)));
  primary_ = std::move(screen);
  primary_columns_ = columns;
}

void terminal_screen::release_rewrap_room() {
  rewrap_lines_ = {};
  rewrap_rows_ = {};
}

void terminal_screen::main_screen_back() {
  if (static_cast<int>(primary_.size()) == rows_ && primary_columns_ == columns_) return;
  const cursor_place at =
      rewrap(rows_, columns_, scrollback_.size() + static_cast<size_t>(main_cursor_.first),
             main_cursor_.second, false);
  rewrapped_main_cursor_ = std::pair{at.row, at.column};
}

int terminal_screen::glyph_before_blanks(int row, int column) const {
  const terminal_line& cells = primary_[static_cast<size_t>(row)];
  if (column < 1 || static_cast<size_t>(column) > cells.size() ||
      primary_.marks(static_cast<size_t>(row)).size != line_size::normal)
    return 0;
  for (auto at = cells.begin() + column; at != cells.end(); ++at)
    if (at->ch != 0) return 0;
  // An erase since may have taken the glyph.
  const terminal_cell& before = cells[static_cast<size_t>(column - 1)];
  if (column >= 2 && before.width == 0) return 2;
  return before.ch != 0 ? 1 : 0;
}

int terminal_screen::shown_width(int row) const {
  return shown().marks(static_cast<size_t>(row)).size == line_size::normal ? columns_ : columns_ / 2;
}

std::string terminal_screen::glyph_at(int row, int column) {
  // A character libvterm takes for wide would first go to the next row where it does not fit
  // before the edge: where the row shows one column, or in its last column (the edge of a
  // double-size row may cut a wide character there). A blank waits at the edge just the same. The
  // marks go too, for libvterm to join the next ones after them.
  const terminal_cell& cell = std::as_const(shown())[static_cast<size_t>(row)][static_cast<size_t>(column)];
  std::string glyph;
  for (const char32_t ch : characters(cell)) append_utf8(glyph, ch);
  const int shown = shown_width(row);
  if (shown < 2 || (column + 2 > shown && cell.ch >= 0x80 && probe_glyph(glyph).width > 1)) glyph = " ";
  return glyph;
}

bool terminal_screen::libvterm_waits() {
  // libvterm ends a wait at the edge on a move to the cell the cursor is on, and says nothing of
  // it. The glyph there, printed again with the cells left alone, lands on it without a scroll
  // only when the cursor did not wait (and then waits after it); the cursor goes back as it was.
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  const std::string glyph = glyph_at(cursor.row, cursor.col);
  probed_.reset();
  probe_scrolled_ = false;
  probing_ = true;
  vterm_input_write(vt_, glyph.data(), glyph.size());
  const bool waited = probe_scrolled_ || probed_ != std::pair{cursor.row, cursor.col};
  const std::string back =
      "\x1b[" + std::to_string(cursor.row + 1) + ";" + std::to_string(cursor.col + 1) + "H";
  vterm_input_write(vt_, back.data(), back.size());
  probing_ = false;
  if (waited && cursor.col + 2 < shown_width(cursor.row)) {
    wait_inside_row(cursor.row, cursor.col);
  } else if (waited) {
    // Before the last column it waited after a wide glyph, perhaps erased since.
    std::string again = glyph;
    if (cursor.col + 1 < shown_width(cursor.row) &&
        std::as_const(shown())[static_cast<size_t>(cursor.row)][static_cast<size_t>(cursor.col)].width != 2)
      again = "\u3000";
    replaying_ = true;
    vterm_input_write(vt_, again.data(), again.size());
    replaying_ = false;
  }
  tell_line_sizes();  // a wrap at the bottom scrolled libvterm's
  return waited;
}

bool terminal_screen::wait_inside_row(int row, int column) {
  // libvterm waits only after printing at an edge: that of the row made double width for the
  // glyph printed again, the cells left alone. Its cells past the half, which that erases, are
  // blank.
  if (row < 0 || row >= rows_ || columns_ < 2 || column != columns_ / 2 - 1 ||
      std::as_const(shown()).marks(static_cast<size_t>(row)).size != line_size::normal)
    return false;
  const terminal_line& cells = std::as_const(shown())[static_cast<size_t>(row)];
  const terminal_cell& cell = cells[static_cast<size_t>(column)];
  if (cell.width > 1 || std::any_of(cells.begin() + column + 1, cells.end(),
                                    [](const terminal_cell& after) { return after.ch != 0; }))
    return false;
  std::string again = "\x1b#6";
  for (const char32_t ch : characters(cell)) append_utf8(again, ch);
  again += "\x1b#5";
  replaying_ = true;
  vterm_input_write(vt_, again.data(), again.size());
  replaying_ = false;
  return true;
}

void terminal_screen::place_rewrapped_cursor(const cursor_place& at) {
  // libvterm moves a cursor that waited at the edge one column on, or leaves it waiting; it waits
  // at the edge only after printing there: the cell's character is printed again.
  std::string move = "\x1b[" + std::to_string(at.column + 1) + "G";
  const auto row = static_cast<size_t>(at.row);
  const bool on_screen = at.row < rows_ && at.column < columns_;
  if (at.waits && on_screen) {
    move += glyph_at(at.row, at.column);
    replaying_ = true;
  }
  vterm_input_write(vt_, move.data(), move.size());
  if (std::exchange(replaying_, false) || !on_screen || at.column == 0) return;
  // Moved on from the edge, it still waits after its glyph at a width with no room after it.
  const bool wide = at.column >= 2 && primary_[row][static_cast<size_t>(at.column - 1)].width == 0;
  wrap_from_ = wrap_point{at.row, at.column, false, wide ? 2 : 1};
}

void terminal_screen::place_alternate_cursor(const wrap_point& glyph) {
  // On the glyph waiting at the edge where it reaches it (libvterm waits only after printing
  // there: the glyph is printed again, the cells left alone), else after it.
  const int shown = glyph.row < rows_ ? shown_width(glyph.row) : 0;
  if (glyph.column >= shown) return;
  const bool at_edge = glyph.column + glyph.waited >= shown;
  std::string move =
      "\x1b[" + std::to_string((at_edge ? glyph.column : glyph.column + glyph.waited) + 1) + "G";
  if (at_edge) {
    const bool wide =
        std::as_const(alternate_)[static_cast<size_t>(glyph.row)][static_cast<size_t>(glyph.column)].width ==
        2;
    move += glyph.waited == 2 && !wide ? "\u3000" : glyph_at(glyph.row, glyph.column);
  }
  replaying_ = at_edge;
  vterm_input_write(vt_, move.data(), move.size());
  replaying_ = false;
  if (!at_edge) wrap_from_ = wrap_point{glyph.row, glyph.column + glyph.waited, false, glyph.waited};
}

void terminal_screen::place_main_cursor() {
  // libvterm restores the cursor saved on entering the alternate screen (then moved inside the
  // screen), between sequences.
  if (!filter_.at_rest()) return;
  const auto [row, column] = *std::exchange(rewrapped_main_cursor_, std::nullopt);
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  if (cursor.row != std::min(main_cursor_.first, rows_ - 1) ||
      cursor.col != std::min(main_cursor_.second, columns_ - 1))
    return;
  const std::string move = "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
  vterm_input_write(vt_, move.data(), move.size());
}

const terminal_line* terminal_screen::line_at(size_t index) const {
  if (index < scrollback_.size()) return &scrollback_[index];
  if (index >= line_count()) return nullptr;
  return &shown()[index - scrollback_.size()];
}

const detail::line_marks* terminal_screen::marks_at(size_t index) const {
  if (index < scrollback_.size()) return &scrollback_.marks(index);
  if (index >= line_count()) return nullptr;
  return &shown().marks(index - scrollback_.size());
}

uint64_t terminal_screen::line_stamp(size_t index) const {
  if (index < scrollback_.size()) return scrollback_.stamp(index);
  if (index >= line_count()) return 0;
  return shown().stamp(index - scrollback_.size());
}

bool terminal_screen::continues(size_t index) const {
  const detail::line_marks* marks = marks_at(index);
  return index > 0 && marks && marks->continues;
}

std::pair<size_t, size_t> terminal_screen::wrapped_line(size_t index) const {
  size_t first = index, last = index;
  while (continues(first)) --first;
  while (continues(last + 1)) ++last;
  return {first, last};
}

bool terminal_screen::ends_in_left_blank(size_t index) const {
  const terminal_line* cells = line_at(index);
  const detail::line_marks* marks = marks_at(index);
  const detail::line_marks* next = marks_at(index + 1);
  if (!cells || !next) return false;
  // A line of double width or height shows half its cells.
  const int width = marks->size == line_size::normal ? edge_of(index) : edge_of(index) / 2;
  return detail::ends_in_left_blank(
      stored_cell(*cells, marks->runs, static_cast<size_t>(std::max(width - 1, 0))), width, *next);
}

int terminal_screen::edge_of(size_t index) const {
  const detail::line_marks* marks = marks_at(index);
  if (!marks) return 0;
  return index < scrollback_.size() ? static_cast<int>(marks->columns) : columns_;
}

terminal_line terminal_screen::line(size_t index) const {
  const terminal_line* found = line_at(index);
  if (!found) return {};
  terminal_line cells = *found;
  detail::line_marks marks = *marks_at(index);
  spell_out(cells, marks);
  return cells;
}

bool terminal_screen::line_is(size_t index, const terminal_line& cells) const {
  const terminal_line* found = line_at(index);
  if (!found) return cells.empty();
  if (marks_at(index)->runs) return same_cells(line(index), cells);
  return same_cells(*found, cells);
}

std::string terminal_screen::line_text(size_t index, int first, int last) const {
  std::string text;
  append_text(text, index, first, last, false);
  return text;
}

void terminal_screen::append_text(std::string& text, size_t index, int first, int last, bool to_edge) const {
  static const terminal_line none;
  const terminal_line* found = line_at(index);
  terminal_line spelled_out;
  if (found && marks_at(index)->runs) {
    spelled_out = line(index);
    found = &spelled_out;
  }
  const terminal_line& cells = found ? *found : none;
  const detail::line_marks* marks = marks_at(index);
  // What a line of double width or height keeps past the edge is not shown; the blank a wide
  // character left at the edge is no text.
  int edge = edge_of(index);
  if (marks && marks->size != line_size::normal) edge /= 2;
  if (to_edge && ends_in_left_blank(index)) --edge;
  int end = last < 0 ? static_cast<int>(cells.size()) : std::min(last, static_cast<int>(cells.size()));
  if (marks && (marks->size != line_size::normal || to_edge)) end = std::min(end, edge);
  int trimmed = end;
  if (!to_edge)
    while (trimmed > first && cells[static_cast<size_t>(trimmed - 1)].ch == 0) --trimmed;
  for (int column = std::max(first, 0); column < trimmed; ++column) {
    const terminal_cell& cell = cells[static_cast<size_t>(column)];
    if (cell.width == 0) continue;  // covered by the wide character before it
    for (char32_t ch : characters(cell)) append_utf8(text, ch);
  }
  // A line that wrapped ran to the edge it had: blanks dropped from its end come back (a line of
  // double width or height keeps its text whatever the width, and its cells past it are no text).
  if (!to_edge || !found || (marks && marks->size != line_size::normal)) return;
  for (int column = std::max(trimmed, first); column < edge; ++column) text += ' ';
}

std::string terminal_screen::text(terminal_position from, terminal_position to) const {
  if (to < from) std::swap(from, to);
  std::string text;
  for (size_t index = from.line; index <= to.line && index < line_count(); ++index) {
    int first = index == from.line ? from.column : 0;
    int last = index == to.line ? to.column : -1;
    const bool runs_on = index != to.line && continues(index + 1);
    append_text(text, index, first, last, runs_on);
    if (index != to.line && !runs_on) text += '\n';
  }
  return text;
}

terminal_position terminal_screen::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return {scrollback_.size() + static_cast<size_t>(pos.row), pos.col};
}

line_size terminal_screen::size_of_line(size_t index) const {
  const detail::line_marks* marks = marks_at(index);
  return marks ? marks->size : line_size::normal;
}

bool terminal_screen::take_changed() { return std::exchange(changed_, false); }

bool terminal_screen::press_key(unsigned virtual_key, key_modifiers modifiers) {
  if (int key = vterm_key_for(virtual_key); key != VTERM_KEY_NONE) {
    vterm_keyboard_key(vt_, static_cast<VTermKey>(key), vterm_modifiers(modifiers));
    return true;
  }
  // Ctrl with a letter sends its control code.
  bool letter = (virtual_key >= 'A' && virtual_key <= 'Z');
  if (letter && has(modifiers, key_modifiers::ctrl) && !has(modifiers, key_modifiers::shift)) {
    vterm_keyboard_unichar(vt_, virtual_key - 'A' + 'a', vterm_modifiers(modifiers));
    return true;
  }
  return false;
}

void terminal_screen::type_character(char32_t ch, key_modifiers modifiers) {
  // Characters come without Shift: it is already in the character.
  auto mod = static_cast<key_modifiers>(static_cast<uint8_t>(modifiers) &
                                        ~static_cast<uint8_t>(key_modifiers::shift));
  vterm_keyboard_unichar(vt_, ch, vterm_modifiers(mod));
}

void terminal_screen::paste(std::u32string_view text) {
  vterm_keyboard_start_paste(vt_);
  // Text only: line ends (CR LF, LF or CR) go out as Enter, tabs as they are, and no other control
  // character (C0, DEL, C1) goes out, so that a paste can neither end a bracketed paste nor run a
  // command.
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t ch = text[i];
    if (ch == U'\r' || ch == U'\n') {
      vterm_keyboard_key(vt_, VTERM_KEY_ENTER, VTERM_MOD_NONE);
      if (ch == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
    } else if (ch == U'\t' || (ch >= 0x20 && ch < 0x7F) || ch > 0x9F) {
      vterm_keyboard_unichar(vt_, ch, VTERM_MOD_NONE);
    }
  }
  vterm_keyboard_end_paste(vt_);
}

bool terminal_screen::self_check() const {
  auto clusters_named = [this](const terminal_line& cells) {
    return std::all_of(cells.begin(), cells.end(),
                       [this](const terminal_cell& cell) { return clusters_.names(cell.ch); });
  };
  // Scrolls wait only within a feed.
  if (pending_) return false;
  if (!primary_.self_check() || !alternate_.self_check() || !scrollback_.self_check()) return false;
  if (!clusters_.self_check()) return false;
  // The rows shown and those not shown keep within their bounds, and the count adds up.
  if (scrollback_.size() > scrollback_rows || row_units_.size() != scrollback_.size() ||
      std::accumulate(row_units_.begin(), row_units_.end(), size_t{0}) != scrollback_units_ ||
      scrollback_lines() > scrollback_limit + lines_over_limit_ || !unwrapped_.self_check())
    return false;
  // Rows are as wide as their screen; those of double width or height may keep more cells.
  const auto rows_whole = [&clusters_named](const detail::line_ring& screen, size_t rows, int columns) {
    if (screen.size() != rows || !screen.full()) return false;
    for (size_t row = 0; row < screen.size(); ++row) {
      const terminal_line& line = screen[row];
      const detail::line_marks& marks = screen.marks(row);
      const bool sized = marks.size != line_size::normal;
      // A size waits for a wider width only at one column.
      if ((marks.held_size != line_size::normal && columns >= 2) ||
          (marks.held_goes_on && marks.held_size == line_size::normal))
        return false;
      if (line.size() < static_cast<size_t>(columns) ||
          (!sized && line.size() != static_cast<size_t>(columns)) || !wide_pairs_whole(line) ||
          !clusters_named(line))
        return false;
    }
    return true;
  };
  // The main screen behind the alternate one keeps the size it had.
  if (!rows_whole(alternate_, static_cast<size_t>(rows_), columns_) ||
      !rows_whole(primary_, alternate_active_ ? primary_.size() : static_cast<size_t>(rows_),
                  primary_columns_) ||
      (!alternate_active_ && primary_columns_ != columns_) || primary_.empty())
    return false;
  for (size_t index = 0; index < scrollback_.size(); ++index) {
    terminal_line cells = scrollback_[index];
    detail::line_marks marks = scrollback_.marks(index);
    if (marks.runs && !runs_whole(cells)) return false;
    spell_out(cells, marks);
    if (!wide_pairs_whole(cells) || (cells.size() > marks.columns && marks.size == line_size::normal) ||
        !clusters_named(cells))
      return false;
  }
  for (const detail::line_ring* screen : {&primary_, &alternate_})
    for (size_t row = 0; row < screen->size(); ++row)
      if (screen->marks(row).runs) return false;
  // libvterm places text by the sizes of the rows shown.
  for (int row = 0; row < rows_; ++row) {
    const VTermLineInfo* info = vterm_state_get_lineinfo(state_, row);
    const line_size size = shown().marks(static_cast<size_t>(row)).size;
    if (info->doublewidth != (size != line_size::normal) ||
        info->doubleheight != (size == line_size::double_height_top      ? 1u
                               : size == line_size::double_height_bottom ? 2u
                                                                         : 0u))
      return false;
  }
  int vt_rows = 0, vt_columns = 0;
  vterm_get_size(vt_, &vt_rows, &vt_columns);
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  if (columns_ < 2)
    for (int row = 0; row < rows_; ++row)
      if (vterm_state_get_lineinfo(state_, row)->doublewidth ||
          shown().marks(static_cast<size_t>(row)).size != line_size::normal)
        return false;
  return vt_rows == rows_ && vt_columns == columns_ && cursor.row >= 0 && cursor.row < rows_ &&
         cursor.col >= 0 && cursor.col < columns_;
}

}  // namespace vuvurizo
