// A terminal's character cell with its colours and attributes, and a line of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace vuvurizo {

// One character cell. Colours are 0xRRGGBB, `default_color` for the view's theme colours, or
// `palette_color(i)` for one of the sixteen colours, which the view draws in its theme's shade.
struct terminal_cell {
  static constexpr uint32_t default_color = 0xFF000000;
  static constexpr uint32_t palette_mark = 0xFE000000;
  static constexpr uint32_t palette_color(unsigned index) { return palette_mark | (index & 0x0F); }
  static constexpr bool is_palette(uint32_t color) { return (color & 0xFF000000) == palette_mark; }
  // A character with combining marks after it is kept by the screen: `ch` from `first_cluster`
  // on names it there (the screen's `characters` reads it), so that no cell grows.
  static constexpr char32_t first_cluster = 0x110000;
  static constexpr size_t most_characters = 6;  // a character and its marks
  char32_t ch = 0;                              // 0: blank
  uint32_t fg = default_color;
  uint32_t bg = default_color;
  // Bits, so that a cell stays two words.
  uint8_t width : 2 = 1;            // 2 for the first cell of a wide character, 0 for the cell it covers
  bool protected_cell : 1 = false;  // kept by a selective erase (printed after CSI 1 " q)
  bool bold : 1 = false;
  bool underline : 1 = false;
  bool reverse : 1 = false;
  bool italic : 1 = false;
  // Never set: a cell has no padding, so that cells compare as bytes.
  bool unused_bit : 1 = false;
  uint8_t unused_bytes[3] = {};

  friend bool operator==(const terminal_cell&, const terminal_cell&) = default;
};
static_assert(sizeof(terminal_cell) == 16 && std::has_unique_object_representations_v<terminal_cell>);

using terminal_line = std::vector<terminal_cell>;

// Whether two lines hold the same cells (==, a byte compare).
inline bool same_cells(const terminal_line& a, const terminal_line& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(terminal_cell)) == 0);
}

// How a line is drawn: its cells at twice the width (the line holds half as many), and for double
// height, the top or bottom half of characters twice as high.
enum class line_size : uint8_t { normal, double_width, double_height_top, double_height_bottom };

}  // namespace vuvurizo
