// The rich view: a child control that shows a marked-up text with Direct2D: coloured and bold
// spans, links with a hand cursor and a tooltip of their target, optional scroll bars,
// optional selection with the mouse (drag, double-click on a word) and keyboard scrolling.
// Window class "qvx.vorn.richview-{flags}"; its windows carry the property "qvx.vorn.richview".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/ui/host/color_table.hpp"
#include "vorn/ui/host/d2dsupport.hpp"
#include "vorn/ui/host/tooltips.hpp"
#include "vorn/ui/host/window.hpp"
#include "vorn/ui/text/rich_text_layout.hpp"
#include "vorn/ui/text/richview_platform.hpp"

namespace vorn::ui {

struct color_t {
  D2D1_COLOR_F color{};
  bool set = false;
};

inline constexpr std::uint32_t richview_read_only = 0x1;
inline constexpr std::uint32_t richview_links_not_underlined = 0x2;
inline constexpr const char16_t* richview_property = u"qvx.vorn.richview";

struct richview_create_params {
  std::u16string text;
  DWORD style = WS_CHILD | WS_VISIBLE;
  DWORD ex_style = 0;
  std::uint32_t flags = 0;
  color_t colors[4];  // text, background, selection background, link
  bool colors_given = false;
  tess::com_ptr<IDWriteTextFormat> text_format;
  float margins[4] = {4, 4, 4, 4};  // left, top, right, bottom
  float tab_stop = 12.0f;
};

class richview : public windows::impl::window<richview>, public d2d::d2dsupport<richview> {
 public:
  using selection_handler = std::function<void(richview&, bool)>;
  using link_handler =
      std::function<void(richview&, int, std::u16string_view text, std::u16string_view target)>;

  explicit richview(richview_create_params params);
  ~richview();

  void set_text(std::u16string text);
  void set_tab_stop(float tab_stop);
  // Pixels the text needs at `width` pixels; 0 for an empty text.
  int height_for_width(int width);
  // The colour table read at every paint; null: the built-in light table.
  void set_color_table(const theme::details::color_table* table);
  // Where the scroll-bar and theme calls go; the control starts with a recorded one.
  void set_platform(std::unique_ptr<richview_platform> platform) { platform_ = std::move(platform); }
  richview_platform& platform() { return *platform_; }
  // What the object commands ("F", "I", "r") and the vector icon commands ("v", "V") of the text
  // may refer to; by default they show their content as text.
  void set_markup_objects(const markup_object_table* objects, IWICImagingFactory* imaging_factory,
                          d2d::vector_icon_site* vector_icons);

  std::vector<selection_handler> selection_handlers;
  std::vector<link_handler> link_handlers;
  vorn::details::tooltip_set tooltips;

  // State for tests and owners.
  const d2d::rich_text_layout& layout() const { return layout_; }
  const std::u16string& text() const { return text_; }
  bool selection_active() const { return selection_active_; }
  std::pair<int, int> selection() const { return {selection_start_, selection_end_}; }
  float scroll_x() const { return scroll_x_; }
  float scroll_y() const { return scroll_y_; }
  float content_height() const { return content_height_; }
  float view_height() const { return view_height_; }
  bool dark_theme() const { return dark_theme_; }
  // The text position at a point of the window in DIPs, or -1.
  int text_position_at(float x, float y) const;

 private:
  struct line_entry {
    DWRITE_LINE_METRICS metrics;
    std::uint32_t first_position;
  };

  void install_messages();
  bool on_create(windows::impl::message_record& m);
  bool on_size(windows::impl::message_record& m);
  bool on_scroll(windows::impl::message_record& m);
  void on_nc_destroy();
  bool on_left_button_down(windows::impl::message_record& m);
  bool on_mouse_move(windows::impl::message_record& m);
  bool on_timer(windows::impl::message_record& m);
  bool on_left_button_up(windows::impl::message_record& m);
  bool on_capture_changed(windows::impl::message_record& m);
  bool on_double_click(windows::impl::message_record& m);
  bool on_set_cursor(windows::impl::message_record& m);
  bool on_get_dialog_code(windows::impl::message_record& m);
  bool on_focus_changed(windows::impl::message_record& m);
  bool on_key_down(windows::impl::message_record& m);
  bool on_mouse_wheel(windows::impl::message_record& m);
  void show_link_tooltip(const d2d::link& link);
  bool ensure_render_target();
  void drop_device_resources();
  // After a DPI or display change.
  void refresh_display();
  void rebuild_layout();
  void paint();
  void scroll(int bar, int code);
  void clear_selection();
  void set_selection(int a, int b);
  void apply_selection_effect();
  void report_selection();
  D2D1_COLOR_F color(int index) const;
  D2D1_COLOR_F anchor_color() const;
  D2D1_POINT_2F origin() const { return {margins_[0] - scroll_x_, margins_[1] - scroll_y_}; }
  bool has_style(DWORD bit) const;
  D2D1_POINT_2F dips(LPARAM lp) const;

  tess::com_ptr<ID2D1Factory> d2d_factory_;
  tess::com_ptr<IDWriteFactory> dwrite_factory_;
  std::u16string class_name_;
  tess::com_ptr<ID2D1SolidColorBrush> selection_brush_;
  d2d::rich_text_layout layout_;
  std::vector<line_entry> lines_;
  std::u16string text_;
  tess::com_ptr<IDWriteTextFormat> text_format_;
  color_t colors_[4];
  std::uint32_t flags_ = 0;
  const theme::details::color_table* color_table_ = nullptr;
  float margins_[4] = {4, 4, 4, 4};
  float content_width_ = 0, content_height_ = 0, view_width_ = 0, view_height_ = 0, scroll_x_ = 0,
        scroll_y_ = 0;
  int drag_anchor_ = -1;
  int selection_start_ = 0, selection_end_ = 0;
  bool selection_active_ = false;
  int saved_start_ = 0, saved_end_ = 0;
  bool saved_selection_ = false;
  float tab_stop_ = 12.0f;
  bool reported_selection_ = false;
  bool has_hscroll_ = false, has_vscroll_ = false, has_border_ = false;
  bool dark_theme_ = false;
  std::unique_ptr<richview_platform> platform_;
  const markup_object_table* objects_ = nullptr;
  tess::com_ptr<IWICImagingFactory> imaging_factory_;
  d2d::vector_icon_site* vector_icons_ = nullptr;
};

// The colour of "Anchor Color" text ("r,g,b" of unsigned numbers; default "0,0,255").
D2D1_COLOR_F parse_anchor_color(std::u16string_view text);
// Delimiters of a word for the double-click selection.
bool is_word_delimiter(char16_t c);
// True for the link targets that may be opened: "https:" and "mailto:" ones.
bool is_openable_link_target(std::u16string_view target);
// A link handler that passes only openable targets on to `open`.
richview::link_handler make_link_opener(std::function<void(std::u16string_view target)> open);

}  // namespace vorn::ui
