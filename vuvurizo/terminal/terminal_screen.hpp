// A terminal's state on libvterm: the screen of rows × columns, the cursor, colours, and our own
// scrollback of lines that scrolled off the top (at most `scrollback_limit`). Lines are numbered
// from the oldest scrollback line (0) to the last screen row. Keys and pasted text are encoded by
// libvterm (so they follow the modes the device set) and go out through the output function.
// Used on one thread.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace vuvurizo {

// One character cell. Colours are 0xRRGGBB, or `default_color` for the view's theme colours.
struct terminal_cell {
  static constexpr uint32_t default_color = 0xFF000000;
  char32_t ch = 0;  // 0: blank
  uint32_t fg = default_color;
  uint32_t bg = default_color;
  uint8_t width = 1;  // 2 for the first cell of a wide character, 0 for the cell it covers
  bool bold = false;
  bool underline = false;
  bool reverse = false;

  friend bool operator==(const terminal_cell&, const terminal_cell&) = default;
};

using terminal_line = std::vector<terminal_cell>;

struct terminal_position {
  size_t line = 0;  // in the numbering of all lines (scrollback first)
  int column = 0;
  friend auto operator<=>(const terminal_position&, const terminal_position&) = default;
};

enum class key_modifiers : uint8_t { none = 0, shift = 1, alt = 2, ctrl = 4 };
constexpr key_modifiers operator|(key_modifiers a, key_modifiers b) {
  return static_cast<key_modifiers>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr bool has(key_modifiers set, key_modifiers m) {
  return (static_cast<uint8_t>(set) & static_cast<uint8_t>(m)) != 0;
}

class terminal_screen {
 public:
  static constexpr size_t scrollback_limit = 10000;
  using output_function = std::function<void(std::string_view bytes)>;

  terminal_screen(int rows, int columns, output_function output);
  ~terminal_screen();
  terminal_screen(const terminal_screen&) = delete;
  terminal_screen& operator=(const terminal_screen&) = delete;

  // Bytes from the device (UTF-8 and escape sequences).
  void feed(std::span<const uint8_t> bytes);
  void feed(std::string_view text) { feed({reinterpret_cast<const uint8_t*>(text.data()), text.size()}); }
  void resize(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  size_t scrollback_size() const { return scrollback_.size(); }
  size_t line_count() const { return scrollback_.size() + static_cast<size_t>(rows_); }
  // Line `index` of all lines; screen rows always have `columns()` cells, scrollback lines keep
  // the width they had (trailing blanks dropped).
  terminal_line line(size_t index) const;
  // The text of a line from `first` to before `last` column, trailing blanks dropped, as UTF-8.
  std::string line_text(size_t index, int first = 0, int last = -1) const;
  // The text between two positions (inclusive start, exclusive end), lines joined with "\n".
  std::string text(terminal_position from, terminal_position to) const;

  terminal_position cursor() const;  // in the numbering of all lines
  bool cursor_visible() const { return cursor_visible_; }

  // True once since the last call when anything visible changed.
  bool take_changed();

  // Input from the user, encoded for the device. `key` takes a Windows virtual-key code and
  // answers false for keys that send nothing (the caller then waits for the character).
  bool press_key(unsigned virtual_key, key_modifiers modifiers);
  void type_character(char32_t ch, key_modifiers modifiers);
  void paste(std::u32string_view text);

  // Debug self-check of the line store's invariants.
  bool self_check() const;

 private:
  terminal_cell convert(const void* vterm_cell) const;

  VTerm* vt_;
  VTermScreen* screen_;
  int rows_;
  int columns_;
  output_function output_;
  std::deque<terminal_line> scrollback_;
  std::array<uint32_t, 256> palette_{};  // the indexed colours as 0xRRGGBB
  bool cursor_visible_ = true;
  bool changed_ = true;
  friend struct screen_callbacks;
};

}  // namespace vuvurizo
