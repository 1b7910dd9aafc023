#include "vuvurizo/terminal/terminal_screen.hpp"

#include <vterm.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdlib>
#include <cstring>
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

// Whether a line keeps this cell when it goes to the scrollback at its end: trailing blanks (one
// column, theme background, not reversed) are dropped.
bool kept_at_end(const terminal_cell& cell) {
  return cell.ch != 0 || cell.width != 1 || cell.bg != terminal_cell::default_color || cell.reverse;
}

// Erases the cells of [first, last) that a selective erase reaches: those not protected.
void erase_unprotected(terminal_line& row, int first, int last, const terminal_cell& erased) {
  for (int column = first; column < last; ++column) {
    terminal_cell& cell = row[static_cast<size_t>(column)];
    if (!cell.protected_cell) cell = erased;
  }
  mend_wide_pairs(row, first, last);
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
    if (self.pending_) self.flush();
    if (!self.filter_.last_was_alignment()) {
      // libvterm's REP repeats this glyph (the alignment pattern's are not kept).
      self.filter_.set_repeatable(info->width > 0);
      self.glyph_row_ = pos.row;
      self.glyph_column_ = pos.col;
      self.glyph_width_ = info->width;
    }
    if (pos.row < 0 || pos.row >= self.rows_ || pos.col < 0 || pos.col >= self.columns_) return 1;
    terminal_line& row = self.shown()[static_cast<size_t>(pos.row)];
    terminal_cell& cell = row[static_cast<size_t>(pos.col)];
    self.changed_ = true;
    if (self.selection_) {
      // A wide character, or one that replaces half of one, may blank the cell beside it too.
      const int beside = info->width == 1 && cell.width == 1 ? 0 : 1;
      self.cells_changed(pos.row, pos.row + 1, pos.col - beside, pos.col + info->width + beside);
    }
    // Replacing one narrow character with another (the usual case) cannot split a pair.
    if (info->width == 1 && cell.width == 1) {
      cell = self.pen_;
      cell.ch = info->chars[0];
      cell.width = 1;
      cell.protected_cell = info->protected_cell;
      return 1;
    }
    put_wide_or_mending(self, row, info, pos.col);
    return 1;
  }
  // Kept out of put_glyph so that the narrow case stays small.
  [[gnu::noinline]] static void put_wide_or_mending(terminal_screen& self, terminal_line& row,
                                                    const VTermGlyphInfo* info, int column) {
    const int width = std::clamp(info->width, 1, std::min(self.columns_ - column, 2));
    terminal_cell& cell = row[static_cast<size_t>(column)];
    cell = self.pen_;
    cell.ch = info->chars[0];
    cell.width = static_cast<uint8_t>(width);
    cell.protected_cell = info->protected_cell;
    for (int covered = column + 1; covered < column + width; ++covered)
      row[static_cast<size_t>(covered)] = covered_cell(cell);
    mend_wide_pairs(row, column, column + width);
  }
  static int move_cursor(VTermPos, VTermPos, int, void* user) {
    of(user).changed_ = true;
    return 1;
  }
  static int scroll_rect(VTermRect rect, int downward, int rightward, void* user) {
    terminal_screen& self = of(user);
    if (!clip(rect, self.rows_, self.columns_)) return 1;
    // Sideways scrolls, and rows that cannot wait, go through move_rect and erase.
    if (rightward != 0) {
      self.flush();
      return 0;
    }
    // Whole rows leaving the top of the main screen go to the scrollback.
    const bool keep = downward > 0 && rect.start_row == 0 && rect.start_col == 0 &&
                      rect.end_col == self.columns_ && !self.alternate_active_;
    const int height = rect.end_row - rect.start_row;
    downward = std::clamp(downward, -height, height);
    self.changed_ = true;
    return self.defer_scroll({rect.start_row, rect.end_row, rect.start_col, rect.end_col, downward,
                              keep ? static_cast<size_t>(downward) : 0, self.blank()})
               ? 1
               : 0;
  }
  static int move_rect(VTermRect destination, VTermRect source, void* user) {
    terminal_screen& self = of(user);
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
    destination = {source.start_row + row_shift, source.end_row + row_shift, source.start_col + column_shift,
                   source.end_col + column_shift};
    self.cells_changed(destination.start_row, destination.end_row, destination.start_col,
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
    if (!clip(rect, self.rows_, self.columns_)) return 1;
    self.changed_ = true;
    if (selective) {
      self.flush();
      self.cells_changed(rect.start_row, rect.end_row, rect.start_col, rect.end_col);
      for (int row = rect.start_row; row < rect.end_row; ++row)
        erase_unprotected(self.shown()[static_cast<size_t>(row)], rect.start_col, rect.end_col, self.blank());
      return 1;
    }
    // Erasing the whole screen, or the rectangle that scrolls, is a scroll by the height: it waits.
    const terminal_screen::pending_scroll erased{
        rect.start_row, rect.end_row, rect.start_col, rect.end_col, rect.end_row - rect.start_row, 0,
        self.blank()};
    const bool whole = rect.start_row == 0 && rect.end_row == self.rows_ && rect.start_col == 0 &&
                       rect.end_col == self.columns_;
    if ((whole || self.pending_over(erased)) && self.defer_scroll(erased)) return 1;
    self.flush();
    self.cells_changed(rect.start_row, rect.end_row, rect.start_col, rect.end_col);
    for (int row = rect.start_row; row < rect.end_row; ++row)
      self.erase_cells(self.shown()[static_cast<size_t>(row)], rect.start_col, rect.end_col, erased.blank);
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
      self.alternate_active_ = value->boolean != 0;
      self.filter_.set_repeatable(false);  // nothing printed on that screen yet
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
    of(user).change_size(rows, columns, cursor_delta->row);
    return 1;
  }
  // libvterm keeps a line's size only when this agrees, and then wraps and places the cursor in
  // half the columns of a double-width line.
  static int set_line_info(int row, const VTermLineInfo* info, const VTermLineInfo* old, void* user) {
    terminal_screen& self = of(user);
    // A one-column line has no half: libvterm would put the cursor before its first column.
    if (info->doublewidth && self.columns_ < 2) return 0;
    if (info->doublewidth == old->doublewidth && info->doubleheight == old->doubleheight) return 1;
    self.changed_ = true;
    // The cells past the half of a line made double width are off the screen: erased.
    if (info->doublewidth && row >= 0 && row < self.rows_) {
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
      alternate_(blank_rows(rows_, columns_)) {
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
  vterm_state_reset(state_, 1);
  save_reset_cursor();
  flush();
}

terminal_screen::~terminal_screen() {
  vterm_free(vt_);
  if (probe_) vterm_free(probe_);
}

size_t terminal_screen::feed(std::span<const uint8_t> bytes, const std::function<bool()>& enough) {
  // Under a budget, `enough` is asked once the writes since it was last asked hold as many bytes
  // as may touch as many cells as 4 KiB on a 24 × 80 screen (each byte may pass over the whole
  // screen: a line feed at the bottom of left and right margins, a full reset with a character
  // after it), and after a write that answered the device; a write holds no more bytes than that.
  static constexpr size_t budget_cells = size_t{4096} * 24 * 80;
  const size_t size = bytes.size();
  detail::undone_search undone;
  size_t unasked = 0;  // bytes written since `enough` was last asked
  answered_ = false;
  while (!bytes.empty()) {
    // Of a run of whole-screen operations, those that the next one undoes are left out; a piece
    // ends where such a run starts, so that the next piece starts with it.
    if (filter_.at_rest())
      while (const size_t front = detail::undone_front(bytes)) bytes = bytes.subspan(front);
    const size_t limit = enough ? std::max<size_t>(budget_cells / (size_t(rows_) * size_t(columns_)), 1)
                                : detail::sequence_filter::max_write;
    std::span<const uint8_t> piece = bytes.first(std::min({bytes.size(), limit, undone.distance(bytes)}));
    const size_t offered = piece.size();
    std::span<const uint8_t> run = filter_.next(piece);
    bytes = bytes.subspan(offered - piece.size());
    if (text_ended_ && !run.empty()) run = skip_stranded_marks(run);
    if (run.empty()) continue;
    vterm_input_write(vt_, reinterpret_cast<const char*>(run.data()), run.size());
    text_ended_ = filter_.ended_in_text();
    keep_cursor_inside();
    if (filter_.last_was_full_reset()) {
      vterm_input_write(vt_, "\x1b[?5l", 5);  // libvterm keeps a reversed screen across RIS
      save_reset_cursor();
    }
    unasked += run.size();
    if (enough && (unasked >= limit || std::exchange(answered_, false))) {
      unasked = 0;
      if (enough()) break;
    }
  }
  flush();
  return size - bytes.size();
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

void terminal_screen::save_reset_cursor() {
  // libvterm restores a cursor never saved from zeros: hidden, with black on black. It keeps what
  // was saved across a full reset.
  vterm_input_write(vt_, "\0337", 2);
}

std::span<const uint8_t> terminal_screen::skip_stranded_marks(std::span<const uint8_t> run) {
  // libvterm joins a mark that starts a write to the character before only when the cursor is
  // just after it: never when that character is in the last column. In one write the mark would
  // have joined it, and a cell keeps no marks: the mark is dropped.
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  if (cursor.row == glyph_row_ && cursor.col == glyph_column_ + glyph_width_) return run;
  while (!run.empty() && run[0] >= 0xC0 && run[0] < 0xF8) {
    const auto [ch, length] = first_code_point(run);
    if (!joins_previous(ch)) break;
    run = run.subspan(length);
  }
  return run;
}

bool terminal_screen::joins_previous(char32_t ch) {
  // libvterm's own table decides: a probe terminal prints "a" and the character in one write.
  static const VTermStateCallbacks probe_callbacks = [] {
    VTermStateCallbacks callbacks{};
    callbacks.putglyph = [](VTermGlyphInfo* info, VTermPos pos, void* user) {
      if (pos.col == 0) *static_cast<bool*>(user) = info->chars[1] != 0;
      return 1;
    };
    return callbacks;
  }();
  if (!probe_) {
    probe_ = vterm_new(1, 8);
    vterm_set_utf8(probe_, 1);
    vterm_state_reset(vterm_obtain_state(probe_), 1);
  }
  // Controls would move the probe's cursor, and no mark is among them.
  if (ch < 0xA0) return false;
  bool joined = false;
  vterm_state_set_callbacks(vterm_obtain_state(probe_), &probe_callbacks, &joined);
  std::string text = "\ra";
  append_utf8(text, ch);
  vterm_input_write(probe_, text.data(), text.size());
  return joined;
}

void terminal_screen::resize(int rows, int columns) {
  rows = std::max(rows, 1);
  columns = std::max(columns, 1);
  if (rows == rows_ && columns == columns_) return;
  const bool shrinks = rows < rows_ || columns < columns_;
  if (columns != columns_) selection_.reset();
  vterm_set_size(vt_, rows, columns);  // calls change_size, then moves the cursor
  if (shrinks) keep_margins_inside();
  if (columns_ < 2) single_width_lines();
  flush();  // what libvterm scrolled or erased on the way
  text_ended_ = false;
  changed_ = true;
  assert(self_check());
}

void terminal_screen::clear() {
  flush();
  for (detail::line_ring* screen : {&primary_, &alternate_})
    for (size_t row = 0; row < screen->size(); ++row)
      erase_cells((*screen)[row], 0, columns_, terminal_cell{});
  while (!scrollback_.empty()) scrollback_.pop_back();
  selection_.reset();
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

void terminal_screen::keep_margins_inside() {
  // libvterm cuts the bottom and right margins to a smaller size but keeps the top and left ones,
  // and scrolling a region that ends before it starts writes outside its rows. Such a region is
  // reset; the cursor stays where it is. The questions need the parser between sequences: one
  // that the resize came in the middle of is dropped, with the controls of a string held back,
  // which would act under the old margins; the rest of it will not show as text.
  if (!filter_.at_rest()) {
    filter_.drop_sequence();
    vterm_input_write(vt_, "\x18", 1);
  }
  const auto [top, bottom] = reported_pair(ask("\x1bP$qr\x1b\\"));
  const auto [left, right] = reported_pair(ask("\x1bP$qs\x1b\\"));
  if (top >= 1 && top <= bottom && left >= 1 && left <= right) return;
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  std::string reset = "\x1b[r";
  // Margins other than the whole width mean that libvterm takes CSI s as setting them.
  if (left != 1 || right != columns_) reset += "\x1b[s";
  reset += "\x1b[" + std::to_string(cursor.row + 1) + ";" + std::to_string(cursor.col + 1) + "H";
  vterm_input_write(vt_, reset.data(), reset.size());
}

void terminal_screen::single_width_lines() {
  // Setting the left and right margin mode makes every line single width; it cannot be set with
  // a double-width line about, so leaving it again restores what was.
  for (int row = 0; row < rows_; ++row) {
    if (vterm_state_get_lineinfo(state_, row)->doublewidth) {
      vterm_input_write(vt_, "\x1b[?69h\x1b[?69l", 12);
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
  // The cell is copied as two words: a field-by-field fill stores each field on its own.
  static_assert(sizeof(terminal_cell) == 2 * sizeof(uint64_t) && std::is_trivially_copyable_v<terminal_cell>);
  uint64_t words[2];
  std::memcpy(words, &erased, sizeof words);
  terminal_cell* const end = row.data() + last;
  for (terminal_cell* cell = row.data() + first; cell < end; ++cell) std::memcpy(cell, words, sizeof words);
  if (first > 0 || last < columns_) mend_wide_pairs(row, first, last);
}

terminal_line terminal_screen::push_scrollback(terminal_line row) {
  // Trailing blanks are not kept: blank, one column, theme background, not reversed.
  size_t used = row.size();
  while (used > 0 && !kept_at_end(row[used - 1])) --used;
  row.resize(used);
  terminal_line recycled;
  if (scrollback_.full()) {
    recycled = scrollback_.pop_front();
    // Every line is numbered one less; a selection that started on the line that went goes.
    if (selection_ && (selection_->first.line == 0 || selection_->second.line == 0)) {
      selection_.reset();
    } else if (selection_) {
      --selection_->first.line;
      --selection_->second.line;
    }
  }
  scrollback_.push_back(std::move(row));
  return recycled;
}

void terminal_screen::cells_changed(int top, int bottom, int first, int last) {
  top = std::max(top, 0);
  if (!selection_ || top >= bottom || first >= last) return;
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
      terminal_line line = rows.pop_front();
      if (keep) line = push_scrollback(std::move(line));
      line.assign(static_cast<size_t>(columns_), erased);
      rows.push_back(std::move(line));
    }
    return;
  }
  auto at = [&rows](int row) -> terminal_line& { return rows[static_cast<size_t>(row)]; };
  if (downward > 0) {
    if (keep)
      for (int row = first; row < first + count; ++row) at(row) = push_scrollback(std::move(at(row)));
    for (int row = first; row + count < last; ++row) std::swap(at(row), at(row + count));
    for (int row = last - count; row < last; ++row) at(row).assign(static_cast<size_t>(columns_), erased);
  } else {
    for (int row = last - 1; row - count >= first; --row) std::swap(at(row), at(row - count));
    for (int row = first; row < first + count; ++row) at(row).assign(static_cast<size_t>(columns_), erased);
  }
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
    const bool pending_erased = pending.scrolled == 0 && std::abs(pending.downward) >= height;
    // Erasing writes over whatever the rows were waiting for, unless some were to go to the
    // scrollback.
    if (erases && pending.scrolled == 0) {
      pending = scroll;
      return true;
    }
    if (pending.blank == scroll.blank) {
      if (scroll.scrolled > 0 && pending.scrolled > 0) {
        // Past the scrollback's capacity, more blank lines push out nothing that is not blank.
        pending.scrolled =
            std::min(pending.scrolled + scroll.scrolled, static_cast<size_t>(height) + scrollback_limit);
        pending.downward = std::min(pending.downward + scroll.downward, height);
        return true;
      }
      // Blank rows stay blank, and rows moving on one way add up.
      if (scroll.scrolled == 0 && pending.scrolled == 0) {
        if (pending_erased) return true;
        if ((scroll.downward > 0) == (pending.downward > 0)) {
          pending.downward = std::clamp(pending.downward + scroll.downward, -height, height);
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
    // Rows scrolled off after the rectangle's own: blank lines.
    terminal_line line;
    for (size_t extra = scroll.scrolled - std::min(scroll.scrolled, static_cast<size_t>(height)); extra > 0;
         --extra) {
      if (kept_at_end(scroll.blank))
        line.assign(static_cast<size_t>(columns_), scroll.blank);
      else
        line.clear();
      line = push_scrollback(std::move(line));
    }
    return;
  }
  // Cells of part of the width: no wide character crosses the sides, so none is split.
  cells_changed(scroll.first_row, scroll.last_row, scroll.first_column, scroll.last_column);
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

void terminal_screen::change_size(int rows, int columns, int& cursor_row_delta) {
  const int old_rows = rows_;
  if (!alternate_active_ && rows < old_rows) {
    // Fewer rows: blank rows below the cursor are dropped first, then lines from the top go to
    // the scrollback, as far as the cursor's row stays on the screen; text below that is cut.
    VTermPos cursor;
    vterm_state_get_cursorpos(state_, &cursor);
    int kept = old_rows;
    while (kept > rows && kept - 1 != cursor.row && row_is_blank(primary_[static_cast<size_t>(kept - 1)]))
      --kept;
    int scrolled = std::min(kept - rows, cursor.row);
    if (scrolled > 0) {
      scroll_rows(0, old_rows, scrolled, blank());
      cursor_row_delta -= scrolled;
    }
  }
  if (rows < old_rows) cells_changed(rows, old_rows);  // cut off
  for (detail::line_ring* screen : {&primary_, &alternate_}) {
    detail::line_ring resized(static_cast<size_t>(rows));
    for (int row = 0; row < std::min(rows, old_rows); ++row) {
      terminal_line line = screen->pop_front();
      fit_width(line, columns);
      resized.push_back(std::move(line));
    }
    while (!resized.full()) resized.push_back(terminal_line(static_cast<size_t>(columns)));
    *screen = std::move(resized);
  }
  rows_ = rows;
  columns_ = columns;
  if (!alternate_active_) {
    // More rows: lines come back from the scrollback above the screen.
    for (int row = old_rows; row < rows && !scrollback_.empty(); ++row) {
      terminal_line line = scrollback_.pop_back();
      fit_width(line, columns);
      primary_.pop_back();
      primary_.push_front(std::move(line));
      ++cursor_row_delta;
    }
  }
  changed_ = true;
}

const terminal_line* terminal_screen::line_at(size_t index) const {
  if (index < scrollback_.size()) return &scrollback_[index];
  if (index >= line_count()) return nullptr;
  return &shown()[index - scrollback_.size()];
}

terminal_line terminal_screen::line(size_t index) const {
  const terminal_line* found = line_at(index);
  return found ? *found : terminal_line{};
}

std::string terminal_screen::line_text(size_t index, int first, int last) const {
  static const terminal_line none;
  const terminal_line* found = line_at(index);
  const terminal_line& cells = found ? *found : none;
  int end = last < 0 ? static_cast<int>(cells.size()) : std::min(last, static_cast<int>(cells.size()));
  int trimmed = end;
  while (trimmed > first && cells[static_cast<size_t>(trimmed - 1)].ch == 0) --trimmed;
  std::string text;
  for (int column = std::max(first, 0); column < trimmed; ++column) {
    const terminal_cell& cell = cells[static_cast<size_t>(column)];
    if (cell.width == 0) continue;  // covered by the wide character before it
    append_utf8(text, cell.ch == 0 ? U' ' : cell.ch);
  }
  return text;
}

std::string terminal_screen::text(terminal_position from, terminal_position to) const {
  if (to < from) std::swap(from, to);
  std::string text;
  for (size_t index = from.line; index <= to.line && index < line_count(); ++index) {
    int first = index == from.line ? from.column : 0;
    int last = index == to.line ? to.column : -1;
    text += line_text(index, first, last);
    if (index != to.line) text += '\n';
  }
  return text;
}

terminal_position terminal_screen::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return {scrollback_.size() + static_cast<size_t>(pos.row), pos.col};
}

line_size terminal_screen::size_of_line(size_t index) const {
  if (index < scrollback_.size() || index >= line_count()) return line_size::normal;
  const VTermLineInfo* info = vterm_state_get_lineinfo(state_, static_cast<int>(index - scrollback_.size()));
  if (!info->doublewidth) return line_size::normal;
  return info->doubleheight == 1   ? line_size::double_height_top
         : info->doubleheight == 2 ? line_size::double_height_bottom
                                   : line_size::double_width;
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
  // Line ends (CR LF, LF or CR) go out as Enter.
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t ch = text[i];
    if (ch == U'\r' || ch == U'\n') {
      vterm_keyboard_key(vt_, VTERM_KEY_ENTER, VTERM_MOD_NONE);
      if (ch == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
    } else {
      vterm_keyboard_unichar(vt_, ch, VTERM_MOD_NONE);
    }
  }
  vterm_keyboard_end_paste(vt_);
}

bool terminal_screen::self_check() const {
  // Scrolls wait only within a feed.
  if (pending_) return false;
  if (!primary_.self_check() || !alternate_.self_check() || !scrollback_.self_check()) return false;
  if (scrollback_.capacity() != scrollback_limit) return false;
  for (const detail::line_ring* screen : {&primary_, &alternate_}) {
    if (screen->size() != static_cast<size_t>(rows_) || !screen->full()) return false;
    for (size_t row = 0; row < screen->size(); ++row) {
      const terminal_line& line = (*screen)[row];
      if (line.size() != static_cast<size_t>(columns_) || !wide_pairs_whole(line)) return false;
    }
  }
  for (size_t index = 0; index < scrollback_.size(); ++index)
    if (!wide_pairs_whole(scrollback_[index])) return false;
  int vt_rows = 0, vt_columns = 0;
  vterm_get_size(vt_, &vt_rows, &vt_columns);
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  if (columns_ < 2)
    for (int row = 0; row < rows_; ++row)
      if (vterm_state_get_lineinfo(state_, row)->doublewidth) return false;
  return vt_rows == rows_ && vt_columns == columns_ && cursor.row >= 0 && cursor.row < rows_ &&
         cursor.col >= 0 && cursor.col < columns_;
}

}  // namespace vuvurizo
