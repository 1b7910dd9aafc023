// What the owner of a list view hands over and receives: the creation record with its option
// flags and colour slots, the per-cell and per-row records the handlers fill, and the ordered
// handler lists.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/com_ptr.hpp"
#include "platform/gfx/d2d_render_target.hpp"
#include "platform/gfx/dwrite_factory.hpp"
#include "vorn/ui/host/color_table.hpp"

namespace vorn::details {
class ui_element;
}

namespace vorn::windows::new_controls::listview::impl {

// Option flags of listview_create_params::flags.
namespace options {
inline constexpr std::uint32_t single_selection = 0x1;
inline constexpr std::uint32_t vertical_grid = 0x2;
inline constexpr std::uint32_t horizontal_grid = 0x4;
inline constexpr std::uint32_t no_header = 0x8;
inline constexpr std::uint32_t clickable_header = 0x10;
inline constexpr std::uint32_t no_reorder = 0x20;
inline constexpr std::uint32_t stretch_last = 0x40;
inline constexpr std::uint32_t no_resize = 0x80;
inline constexpr std::uint32_t no_type_ahead = 0x100;
inline constexpr std::uint32_t alternate_rows = 0x200;
inline constexpr std::uint32_t right_click_selects = 0x400;
inline constexpr std::uint32_t no_hover = 0x800;
}  // namespace options

// Colour slots.
enum color_slot : int {
  cell_text = 0,
  window_background,
  alternate_background,
  header_text,
  header_background,
  grid,
  selected_background,
  selected_text,
  caret_frame,
  selected_background_inactive,
  selected_text_inactive,
  caret_frame_inactive,
  link_text,
  hover_background,
  hover_header_text,
  color_slot_count
};

struct color_override {
  D2D1_COLOR_F color{};
  bool present = false;
};

struct listview_create_params {
  std::uint32_t flags = 0;
  std::uint32_t style = 0x50300000;  // WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL
  std::uint32_t ex_style = 0;
  std::uint32_t search_column = 0;
  color_override colors[color_slot_count]{};
  bool has_colors = false;
  tess::com_ptr<IDWriteTextFormat> row_format;
  tess::com_ptr<IDWriteTextFormat> header_format;
  float header_padding[4] = {3, 2, 3, 2};  // left, top, right, bottom
  float cell_padding[4] = {3, 1, 3, 1};
  float default_column_width = 100.0f;
  float default_min_column_width = 30.0f;
  std::uint32_t default_alignment = 0;  // 0 leading, 1 trailing, 2 centre
  float tab_stop = 12.0f;
  std::uint64_t text_cache_capacity = 200;
};

// The colours of the fifteen slots where no override is given, from a colour table.
struct listview_colors {
  D2D1_COLOR_F slots[color_slot_count]{};
  bool dark = false;
};
listview_colors fallback_colors(const theme::details::color_table& table);

struct cell_text_record {
  std::u16string text;     // markup; empty: no text
  std::u16string tooltip;  // empty: the plain text
  D2D1_COLOR_F background{};
  bool has_background = false;
  D2D1_COLOR_F text_color{};
  bool has_text_color = false;
  bool always_tooltip = false;

  void clear() { *this = cell_text_record{}; }
};

// Row state bits.
inline constexpr std::uint32_t row_state_caret = 2, row_state_selected = 4;
// Cell state bits.
inline constexpr std::uint32_t cell_state_selected = 1, cell_state_caret = 2;

struct row_context {
  D2D1_COLOR_F background{};
  bool has_background = false;
  std::uint32_t state = 0;
};

struct style_block;

struct cell_element_context {
  const style_block* style = nullptr;
  D2D1_RECT_F rect{};
  std::uint64_t row = 0;
  std::uint32_t column_id = 0;
  std::uint32_t alignment = 0;
  std::uint32_t state = 0;
};

struct cell_draw_context : cell_element_context {
  const listview_colors* colors = nullptr;
  ID2D1RenderTarget* target = nullptr;
  ID2D1SolidColorBrush* brush = nullptr;
};

// Cell mouse kinds.
inline constexpr std::int32_t mouse_left_click = 1, mouse_right_click = 2, mouse_middle_click = 4,
                              mouse_double_click = 9;

// An ordered list of callables that the owner appends to; firing calls them all in order and
// gives the last one's result, or `fallback` when the list is empty.
template <class R, class... Args>
class handler_list {
 public:
  using handler = std::function<R(Args...)>;
  void add(handler h) { handlers_.push_back(std::move(h)); }
  bool empty() const { return handlers_.empty(); }
  R fire(R fallback, Args... args) const {
    R result = std::move(fallback);
    for (const handler& h : handlers_) result = h(args...);
    return result;
  }

 private:
  std::vector<handler> handlers_;
};

template <class... Args>
class handler_list<void, Args...> {
 public:
  using handler = std::function<void(Args...)>;
  void add(handler h) { handlers_.push_back(std::move(h)); }
  bool empty() const { return handlers_.empty(); }
  void fire(Args... args) const {
    for (const handler& h : handlers_) h(args...);
  }

 private:
  std::vector<handler> handlers_;
};

struct key_message {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

}  // namespace vorn::windows::new_controls::listview::impl
