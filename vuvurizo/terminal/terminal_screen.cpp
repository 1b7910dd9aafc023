#include "vuvurizo/terminal/terminal_screen.hpp"

#include <vterm.h>

#include <algorithm>
#include <cassert>
#include <utility>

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
  if (VTERM_COLOR_IS_INDEXED(&color)) return palette[color.indexed.idx];
  return (uint32_t(color.rgb.red) << 16) | (uint32_t(color.rgb.green) << 8) | color.rgb.blue;
}

terminal_cell convert_cell(const VTermScreenCell& cell, const std::array<uint32_t, 256>& palette) {
  terminal_cell out;
  // Most cells are plain: one column, theme colours, no attributes shown.
  if (cell.width == 1 && VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) &&
      !cell.attrs.bold && !cell.attrs.underline && !cell.attrs.reverse && cell.chars[0] != 0xFFFFFFFF) {
    out.ch = cell.chars[0];
    return out;
  }
  if (cell.chars[0] == 0xFFFFFFFF) {  // libvterm's mark for the right half of a wide character
    out.ch = 0;
    out.width = 0;
  } else {
    out.ch = cell.chars[0];
    out.width = static_cast<uint8_t>(cell.width < 0 ? 0 : cell.width);
  }
  out.bold = cell.attrs.bold;
  out.underline = cell.attrs.underline != 0;
  out.reverse = cell.attrs.reverse;
  if (!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) out.fg = rgb_of(cell.fg, palette);
  if (!VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) out.bg = rgb_of(cell.bg, palette);
  return out;
}

VTermModifier vterm_modifiers(key_modifiers modifiers) {
  int mod = VTERM_MOD_NONE;
  if (has(modifiers, key_modifiers::shift)) mod |= VTERM_MOD_SHIFT;
  if (has(modifiers, key_modifiers::alt)) mod |= VTERM_MOD_ALT;
  if (has(modifiers, key_modifiers::ctrl)) mod |= VTERM_MOD_CTRL;
  return static_cast<VTermModifier>(mod);
}

void write_output(const char* bytes, size_t length, void* user) {
  auto* output = static_cast<terminal_screen::output_function*>(user);
  if (*output) (*output)(std::string_view(bytes, length));
}

}  // namespace

struct screen_callbacks {
  static int damage(VTermRect, void* user) {
    static_cast<terminal_screen*>(user)->changed_ = true;
    return 1;
  }
  static int set_property(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<terminal_screen*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) {
      self->cursor_visible_ = value->boolean != 0;
      self->changed_ = true;
    }
    return 1;
  }
  static int push_line(int columns, const VTermScreenCell* cells, void* user) {
    auto* self = static_cast<terminal_screen*>(user);
    // Trailing blank cells are not kept: blank, default background, not reversed.
    int used = columns;
    while (used > 0) {
      const VTermScreenCell& last = cells[used - 1];
      if (last.chars[0] != 0 || !VTERM_COLOR_IS_DEFAULT_BG(&last.bg) || last.attrs.reverse) break;
      --used;
    }
    terminal_line line;
    if (self->scrollback_.size() >= terminal_screen::scrollback_limit) {
      line = std::move(self->scrollback_.front());
      self->scrollback_.pop_front();
    }
    // Every line that scrolls off passes here: the cells are written in place.
    line.resize(static_cast<size_t>(used));
    terminal_cell* out = line.data();
    for (int i = 0; i < used; ++i) out[i] = convert_cell(cells[i], self->palette_);
    self->scrollback_.push_back(std::move(line));
    self->changed_ = true;
    return 1;
  }
  static int pop_line(int columns, VTermScreenCell* cells, void* user) {
    auto* self = static_cast<terminal_screen*>(user);
    if (self->scrollback_.empty()) return 0;
    const terminal_line& line = self->scrollback_.back();
    for (int i = 0; i < columns; ++i) {
      VTermScreenCell& cell = cells[i];
      cell = VTermScreenCell{};
      vterm_state_get_default_colors(vterm_obtain_state(self->vt_), &cell.fg, &cell.bg);
      cell.width = 1;
      if (static_cast<size_t>(i) < line.size()) {
        const terminal_cell& source = line[static_cast<size_t>(i)];
        cell.chars[0] = source.ch;
        cell.width = static_cast<char>(source.width);
        cell.attrs.bold = source.bold;
        cell.attrs.underline = source.underline;
        cell.attrs.reverse = source.reverse;
        if (source.fg != terminal_cell::default_color)
          vterm_color_rgb(&cell.fg, source.fg >> 16, (source.fg >> 8) & 0xFF, source.fg & 0xFF);
        if (source.bg != terminal_cell::default_color)
          vterm_color_rgb(&cell.bg, source.bg >> 16, (source.bg >> 8) & 0xFF, source.bg & 0xFF);
      }
    }
    self->scrollback_.pop_back();
    self->changed_ = true;
    return 1;
  }
};

namespace {
const VTermScreenCallbacks callbacks = {
    .damage = screen_callbacks::damage,
    .moverect = nullptr,
    // Cursor moves show through damage and are read from the state when painting.
    .movecursor = nullptr,
    .settermprop = screen_callbacks::set_property,
    .bell = nullptr,
    .resize = nullptr,
    .sb_pushline = screen_callbacks::push_line,
    .sb_popline = screen_callbacks::pop_line,
};
}  // namespace

terminal_screen::terminal_screen(int rows, int columns, output_function output)
    : vt_(vterm_new(rows, columns)), rows_(rows), columns_(columns), output_(std::move(output)) {
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, write_output, &output_);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Damage is only a "something changed" flag here: merge it as coarsely as libvterm allows.
  vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
  vterm_screen_reset(screen_, 1);
  VTermState* state = vterm_obtain_state(vt_);
  for (int index = 0; index < 256; ++index) {
    VTermColor color;
    vterm_state_get_palette_color(state, index, &color);
    vterm_state_convert_color_to_rgb(state, &color);
    palette_[static_cast<size_t>(index)] =
        (uint32_t(color.rgb.red) << 16) | (uint32_t(color.rgb.green) << 8) | color.rgb.blue;
  }
}

terminal_screen::~terminal_screen() { vterm_free(vt_); }

void terminal_screen::feed(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  vterm_input_write(vt_, reinterpret_cast<const char*>(bytes.data()), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void terminal_screen::resize(int rows, int columns) {
  rows = std::max(rows, 1);
  columns = std::max(columns, 1);
  if (rows == rows_ && columns == columns_) return;
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
  vterm_screen_flush_damage(screen_);
  changed_ = true;
  assert(self_check());
}

terminal_cell terminal_screen::convert(const void* vterm_cell) const {
  return convert_cell(*static_cast<const VTermScreenCell*>(vterm_cell), palette_);
}

terminal_line terminal_screen::line(size_t index) const {
  if (index < scrollback_.size()) return scrollback_[index];
  terminal_line out;
  if (index >= line_count()) return out;
  int row = static_cast<int>(index - scrollback_.size());
  out.reserve(static_cast<size_t>(columns_));
  VTermScreenCell cell;
  for (int column = 0; column < columns_; ++column) {
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    out.push_back(convert(&cell));
  }
  return out;
}

std::string terminal_screen::line_text(size_t index, int first, int last) const {
  terminal_line cells = line(index);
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
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {scrollback_.size() + static_cast<size_t>(pos.row), pos.col};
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
  if (scrollback_.size() > scrollback_limit) return false;
  int vt_rows = 0, vt_columns = 0;
  vterm_get_size(vt_, &vt_rows, &vt_columns);
  return vt_rows == rows_ && vt_columns == columns_;
}

}  // namespace vuvurizo
