// The list view control "qvx.vorn.listview": a drawn window over a virtual list of uniform
// rows that keeps no row data. The owner says how many rows exist and answers the handler
// lists with cell markup; only the visible rows get elements and texts. Columns with a header
// (resize, reorder, auto-fit, sort glyphs), single or multiple selection, a caret row, keys,
// type-ahead, tooltips for cut cells and links, scroll bars with 32-bit positions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn/listview/control/layout_cache.hpp"
#include "vorn/listview/control/listview_params.hpp"
#include "vorn/listview/control/scroll_position.hpp"
#include "vorn/listview/selection/iselection.hpp"
#include "vorn/ui/host/ui_window_base.hpp"
#include "vorn/ui/text/markup_objects.hpp"
#include "vorn/ui/text/richview_platform.hpp"

namespace vorn::windows::new_controls::listview::impl {

// Column flags.
inline constexpr std::uint8_t column_hidden = 0x1, column_fixed_width = 0x2;

struct column {
  std::u16string title;
  float title_width = 0;  // title plus header padding plus 1; 0: not measured yet
  float width = 0;
  float min_width = 0;
  std::uint32_t alignment = 0;
  std::uint32_t sort = 0;  // 0 none, 1 ascending, other descending
  std::uint8_t flags = 0;
  std::uint32_t id = 0;
  std::shared_ptr<d2d::rich_text_layout> header_layout;
};

struct style_block {
  float header_padding[4] = {3, 2, 3, 2};
  float cell_padding[4] = {3, 1, 3, 1};
  float default_width = 100, default_min_width = 30;
  std::uint32_t default_alignment = 0;
  std::uint32_t flags = 0;
  float tab_stop = 12;
  std::uint32_t search_column = 0;
};

// A column drag from its header tab: the dragged column's current index and the columns'
// right edges (content DIPs) taken when the drag began.
struct tab_click_info : vorn::details::click_info_base {
  std::size_t column = 0;
  std::vector<float> right_edges;
};

// A separator drag: the column and its left edge (client DIPs) when the drag began.
struct sep_click_info : vorn::details::click_info_base {
  std::size_t column = 0;
  float left = 0;
};

// The row-height policy: every row has the same height.
struct uniform_height {
  float row_height = 0;  // DIPs, a whole number of device pixels
};

// What the last layout and paint touched (for tests and benchmarks).
struct work_counters {
  std::uint64_t rows_laid_out = 0;  // rows of the last layout
  std::uint64_t cells_painted = 0;  // cells painted since the counters were reset
  std::uint64_t rows_painted = 0;   // rows' backgrounds painted since then
  std::uint64_t layouts = 0;        // update_layout runs
  std::uint64_t text_requests = 0;  // rows asked of cell_text_handlers
};

template <class RowHeight>
class listview : public vorn::details::ui_window_base<listview<RowHeight>> {
  using base = vorn::details::ui_window_base<listview<RowHeight>>;

 public:
  explicit listview(const listview_create_params& params);
  ~listview();
  listview(const listview&) = delete;
  listview& operator=(const listview&) = delete;

  // Handler lists.
  handler_list<void, std::uint64_t, std::uint32_t, d2d::point<float>, std::int32_t, std::int32_t>
      cell_mouse_handlers;
  handler_list<void, const cell_draw_context&> cell_draw_handlers;
  handler_list<float, std::uint64_t, std::uint32_t> cell_width_handlers;
  handler_list<bool, std::uint64_t, std::uint32_t, cell_text_record*, std::size_t, row_context&>
      cell_text_handlers;
  handler_list<void, std::uint32_t, std::int32_t> header_click_handlers;
  handler_list<void, vorn::details::ui_element*, const cell_element_context&> cell_element_handlers;
  handler_list<bool, const key_message&> key_handlers;
  handler_list<void, bool> selection_changed_handlers;
  handler_list<void, bool> caret_changed_handlers;
  handler_list<std::optional<LRESULT>, const key_message*> dialog_code_handlers;
  handler_list<void, bool> focus_handlers;

  // Selection and caret (the owner reads them).
  std::unique_ptr<iselection> selection;
  long long caret = -1;
  std::vector<column> columns;

  // Rows.
  void add_row();
  void remove_row();
  // Sets the row count at once (owners that load a known count, tests, benchmarks).
  void set_row_count(std::uint64_t rows);

  // Columns.
  struct column_def {
    std::u16string_view title;
    std::optional<float> width = std::nullopt;
    std::optional<std::uint32_t> alignment = std::nullopt;
    std::optional<float> min_width = std::nullopt;
  };
  void set_columns(const std::vector<column_def>& defs);
  void fit_column(std::size_t display_index, bool apply);
  // After the owner changed a column's sort, flags or alignment.
  void refresh_column(std::size_t display_index);

  void update_layout();
  void request_redraw();
  // Scrolls so that `row` is entirely visible; true when the position changed.
  bool show_row(std::uint64_t row);
  void scroll_to(row_position p);

  // Where scroll-bar and theme calls go; starts with a recording one.
  void set_platform(std::unique_ptr<ui::richview_platform> platform) { platform_ = std::move(platform); }
  ui::richview_platform& platform() { return *platform_; }
  // The colour table used where no override is given; null: the built-in light table.
  void set_color_table(const theme::details::color_table* table);
  // The caller's objects that cell markup may name by key ("F", "I", "r").
  void set_markup_objects(const markup_object_table* objects) { objects_ = objects; }
  // Renders the vector icons that cell markup names ("v", "V", the overlay of "r"); null: those
  // commands show nothing.
  void set_vector_icons(d2d::vector_icon_site* site) { vector_icons_ = site; }

  // Accessors.
  std::uint64_t row_count() const { return rows_; }
  float row_height() const { return policy_.row_height; }
  double total_height() const { return geometry().total(); }
  float client_width() const { return client_w_; }
  float client_height() const { return client_h_; }
  double vertical_offset() const { return geometry().offset_of(position_); }
  row_position position() const { return position_; }
  float horizontal_offset() const { return h_offset_; }
  float header_height() const { return header_h_; }
  float total_width() const;
  bool dark() const { return dark_; }
  bool has_focus() const { return focused_; }
  bool redraw_pending() const { return redraw_pending_; }
  const style_block& style() const { return style_; }
  const layout_cache& cache() const { return cache_; }
  const std::u16string& type_ahead_text() const { return type_ahead_; }
  D2D1_COLOR_F color(int slot) const;
  row_geometry geometry() const;
  work_counters counters;

  // The host's hooks.
  void apply(vorn::details::event_result r);
  D2D1_COLOR_F background_color() const { return color(window_background); }

 private:
  struct pending_link {
    vorn::details::ui_element* element;
    std::shared_ptr<cell_text_layout> layout;
  };

  void install_messages();
  bool on_size_message(windows::impl::message_record& m);
  bool on_scroll_message(windows::impl::message_record& m);
  bool on_wheel_message(windows::impl::message_record& m);
  bool on_key_message(windows::impl::message_record& m);
  bool on_char_message(windows::impl::message_record& m);
  bool on_dialog_code_message(windows::impl::message_record& m);
  bool on_timer_message(windows::impl::message_record& m);
  bool on_focus_message(windows::impl::message_record& m);
  void on_dpi_changed();
  void refresh_colors();
  void on_create();
  void measure();
  void create_ui();
  void build_header(const D2D1_RECT_F& area);
  void build_row(std::uint64_t row, float top);
  void add_row_painters(vorn::details::ui_element* r, std::uint64_t row, bool selected, bool is_caret,
                        const row_context& context);
  void build_cell(vorn::details::ui_element* r, std::uint64_t row, const column& c, const D2D1_RECT_F& rect,
                  std::uint32_t state, bool selected);
  // Whether `rect`, grown by `below` under its bottom edge, lies outside the area being painted.
  bool outside_paint_area(const D2D1_RECT_F& rect, float below = 0) const;
  // A row's grid line lies on its bottom edge, half a pixel either side.
  static constexpr float row_line = 1;
  void paint_cell(vorn::details::paint_event_t& e, vorn::details::ui_element* cell,
                  const cell_element_context& cc, const cell_text_record& rec, cell_text_layout* layout,
                  bool selected);
  void paint();
  void drop_device_resources();
  bool has(std::uint32_t option) const { return (style_.flags & option) != 0; }
  std::uint64_t now_ms() const;
  bool throttle_open() const;

  // Columns.
  void stretch_last_column(bool update_scroll_bar);
  void build_header_layout(column& c);
  void set_horizontal_scroll_bar();
  bool is_resizable(std::size_t index) const;
  vorn::details::event_result drag_column(std::size_t& current, const std::vector<float>& right_edges,
                                          float x);
  vorn::details::event_result drag_separator(std::size_t index, float left, float x);
  float measure_markup(std::u16string_view markup, IDWriteTextFormat* format, bool header);

  // Scrolling.
  void set_vertical_scroll_bar();
  void vertical_scroll(int code);
  void horizontal_scroll(int code);
  void set_horizontal_offset(float offset);
  void wheel(short delta);

  // Input.
  int modifiers() const;
  bool key_down(const key_message& m);
  void move_caret(long long target, int mods);
  void click_row(std::uint64_t row);
  void rebuild_rows_at_paint();
  void cell_mouse(std::uint64_t row, std::uint32_t column_id, const D2D1_RECT_F& rect,
                  const std::shared_ptr<cell_text_layout>& layout, const vorn::details::pointer_event_t& e,
                  std::int32_t kind);
  int link_under(const D2D1_RECT_F& rect, const cell_text_layout* layout, float x, float y) const;
  void type_char(char16_t c);
  LRESULT dialog_code(const key_message* m);
  void link_tooltips();

  std::shared_ptr<cell_text_layout> cell_layout(const std::u16string& text, float w, float h,
                                                std::uint32_t align);
  bool is_truncated(cell_text_layout& layout);

  d2d::factory_holder<0, 1, 2> factories_;
  RowHeight policy_;
  tess::com_ptr<IDWriteFontCollection> icon_fonts_;
  markup_object_table header_objects_;
  tess::com_ptr<IDWriteTextFormat> row_format_, header_format_;
  const theme::details::color_table* color_table_ = nullptr;
  color_override overrides_[color_slot_count]{};
  listview_colors fallback_{};   // the table's colours
  listview_colors effective_{};  // with the overrides applied
  bool dark_ = false, has_colors_ = false;
  markup_object_table::key_type icon_font_key_ = 0;
  std::vector<tess::com_ptr<IDWriteInlineObject>> trimming_signs_;
  vorn::details::ui_element* rows_element_ = nullptr;
  const void* link_brush_target_ = nullptr;
  std::vector<cell_text_record> records_;
  std::uint64_t rows_ = 0;
  std::u16string type_ahead_;
  float client_w_ = 0, client_h_ = 0;
  // The part of the client the paint under way covers, in DIPs: cells outside it are not drawn.
  D2D1_RECT_F paint_area_{};
  row_position position_;
  float h_offset_ = 0;
  std::vector<pending_link> pending_links_;
  layout_cache cache_;
  style_block style_;
  tess::com_ptr<ID2D1StrokeStyle> hairline_;
  tess::com_ptr<ID2D1SolidColorBrush> link_brush_;
  // Links of a selected row take the selection's text colour: the link colour is unreadable on
  // the selection.
  tess::com_ptr<ID2D1SolidColorBrush> selected_link_brush_;
  float header_h_ = 0;
  std::uint8_t dirty_ = 0x3;
  std::optional<std::uint64_t> last_layout_ms_;
  bool focused_ = false, redraw_pending_ = false, vscroll_stale_ = false;
  bool in_hover_refresh_ = false;
  std::unique_ptr<ui::richview_platform> platform_;
  const markup_object_table* objects_ = nullptr;
  d2d::vector_icon_site* vector_icons_ = nullptr;
};

using listview_control = listview<uniform_height>;
extern template class listview<uniform_height>;

// The window class name.
inline constexpr const char16_t* listview_class_name = u"qvx.vorn.listview";

// Whether the plain text of `markup` (leading tabs, returns, line feeds and spaces skipped)
// begins with `typed`, each pair compared upper-cased in the global locale.
bool type_ahead_matches(std::u16string_view markup, std::u16string_view typed);

}  // namespace vorn::windows::new_controls::listview::impl
