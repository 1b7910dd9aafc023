/*
 * Runs a list view window that stores no cell contents: handlers are asked for the texts and
 * colours of the rows in view. Row, caret and scroll changes lead to update_layout, at once or at
 * the next paint, which rebuilds the element tree through create_ui, build_row and build_cell.
 * paint draws those elements, and the mouse comes back through their callbacks. Elements capture
 * selection and caret state when they are built, so a change of either needs a new layout and not
 * just a repaint. on_create must have run before anything is measured or laid out.
 */
#include "vorn/listview/control/listview.hpp"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <limits>

#include "platform/base/display_units.hpp"
#include "platform/base/time.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/scrollbar.hpp"
#include "platform/window/timers.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/listview/control/detail/truncation_probe.hpp"
#include "vorn/listview/selection/multiple_selection.hpp"
#include "vorn/listview/selection/single_selection.hpp"
#include "vorn/ui/text/fonts.hpp"
#include "vorn/ui/text/markup.hpp"
#include "vorn/ui/text/markup_escape.hpp"

namespace vorn::windows::new_controls::listview::impl {
namespace {

using vorn::details::event_id;
using vorn::details::event_result;
using vorn::details::event_result_t;
using vorn::details::paint_event_t;
using vorn::details::pointer_event_t;
using vorn::details::ui_element;
using windows::impl::message_record;

constexpr UINT_PTR link_tooltip_timer = 0, type_ahead_timer = 1;
constexpr UINT link_tooltip_delay_ms = 200, type_ahead_ms = 300;
constexpr std::uint64_t throttle_ms = 1000;
constexpr float separator_zone = 3.0f;
constexpr std::uint64_t fit_rows_around = 1000;
constexpr std::uint64_t type_ahead_rows = 10000;
constexpr int mod_ctrl = 1, mod_shift = 2, mod_alt = 4;

constexpr std::uint32_t allow_dark_mode_service = 0x1856608F;
constexpr std::uint32_t is_dark_mode_service = 0xEC208079;
struct allow_dark_mode_request {
  bool allow;
  HWND window;
};

// Halfway between the strongest and the weakest channel: {1, 0.5, 0} gives 0.5.
float lightness(const D2D1_COLOR_F& c) { return (std::max({c.r, c.g, c.b}) + std::min({c.r, c.g, c.b})) / 2; }

float text_height(IDWriteFactory* dwrite, IDWriteTextFormat* format, std::u16string_view text) {
  if (!dwrite || !format) return 0;
  tess::com_ptr<IDWriteTextLayout> layout;
  if (FAILED(dwrite->CreateTextLayout(text.data(), UINT32(text.size()), format, tess::unbounded_extent,
                                      tess::unbounded_extent, layout.put())))
    return 0;
  DWRITE_TEXT_METRICS m{};
  return SUCCEEDED(layout->GetMetrics(&m)) ? m.height : 0;
}

void set_alignment(IDWriteTextLayout* layout, std::uint32_t alignment) {
  if (!layout) return;
  if (alignment == 1) layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_TRAILING);
  if (alignment == 2) layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
}

void fill(paint_event_t& e, const D2D1_RECT_F& r, const D2D1_COLOR_F& c) {
  e.brush->SetColor(c);
  e.target->FillRectangle(r, e.brush);
}

}  // namespace

// Compares with the text left after the markup is parsed and leading tabs, line breaks and spaces
// are skipped. The typed characters must be a prefix, ignoring case one UTF-16 unit at a time, so
// "se" matches "  Session 1". Blank text never matches, even when nothing was typed.
bool type_ahead_matches(std::u16string_view markup, std::u16string_view typed) {
  std::u16string plain;
  std::vector<markup_run> runs;
  std::u16string_view rest = markup;
  parse_markup_lenient(rest, plain, runs);
  const std::size_t start = plain.find_first_not_of(u"\t\r\n ");
  if (start == std::u16string::npos) return false;
  std::u16string_view text = std::u16string_view(plain).substr(start);
  if (typed.size() > text.size()) return false;
  for (std::size_t i = 0; i < typed.size(); ++i)
    if (std::towupper(wint_t(typed[i])) != std::towupper(wint_t(text[i]))) return false;
  return true;
}

// Prepares what needs no window; the system font, the dark scroll bar theme and the first measure
// wait for on_create. Colours come from the light table until set_color_table replaces it.
template <class P>
listview<P>::listview(const listview_create_params& params)
    : cache_(params.text_cache_capacity), platform_(std::make_unique<ui::window_richview_platform>()) {
  fallback_ = fallback_colors(theme::details::light_color_table());
  dark_ = fallback_.dark;
  refresh_colors();
  this->class_parameters.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  this->class_parameters.class_name = listview_class_name;
  this->class_parameters.cursor = LoadCursorW(nullptr, IDC_ARROW);
  this->window_parameters.style = params.style;
  this->window_parameters.ex_style = params.ex_style;
  if (params.row_format) {
    row_format_ = params.row_format;
    row_format_->SetIncrementalTabStop(12.0f);
  }
  if (params.header_format) header_format_ = params.header_format;
  if (params.has_colors) {
    std::copy(std::begin(params.colors), std::end(params.colors), overrides_);
    has_colors_ = true;
    // Darkness is judged from the merged colours, so the overrides have to be applied first; the
    // second refresh then stores the new dark_ in effective_.
    refresh_colors();
    dark_ = lightness(color(window_background)) < lightness(color(cell_text));
    refresh_colors();
  }
  std::copy(std::begin(params.header_padding), std::end(params.header_padding), style_.header_padding);
  std::copy(std::begin(params.cell_padding), std::end(params.cell_padding), style_.cell_padding);
  style_.default_width = params.default_column_width;
  style_.default_min_width = params.default_min_column_width;
  style_.default_alignment = params.default_alignment;
  style_.flags = params.flags;
  style_.tab_stop = params.tab_stop;
  style_.search_column = params.search_column;
  if (has(options::single_selection))
    selection = std::make_unique<single_selection>();
  else
    selection = std::make_unique<multiple_selection>();
  install_messages();
}

// The window goes first, while the members are still alive: DestroyWindow sends messages
// synchronously, and the handlers here use those members.
template <class P>
listview<P>::~listview() {
  if (this->hwnd) DestroyWindow(this->hwnd);
  this->drag.reset();
  cache_.clear();
  pending_links_.clear();
  this->destroy();
}

// Null selects the light table. Overrides given at construction stay on top, and when there are
// any, dark_ also stays as they decided it, whatever the new table says.
template <class P>
void listview<P>::set_color_table(const theme::details::color_table* table) {
  color_table_ = table;
  fallback_ = fallback_colors(table ? *table : theme::details::light_color_table());
  if (!has_colors_) dark_ = fallback_.dark;
  refresh_colors();
  if (this->hwnd) {
    tess::set_window_dark(this->hwnd, dark_);  // the scroll bars follow the table
    InvalidateRect(this->hwnd, nullptr, FALSE);
  }
}

template <class P>
D2D1_COLOR_F listview<P>::color(int slot) const {
  return effective_.slots[slot];
}

// Lays the overrides that are present over the table's colours. It must run again after a change
// to fallback_, overrides_ or dark_, because painting reads only the merged result.
template <class P>
void listview<P>::refresh_colors() {
  effective_ = fallback_;
  for (int i = 0; i < color_slot_count; ++i)
    if (overrides_[i].present) effective_.slots[i] = overrides_[i].color;
  effective_.dark = dark_;
}

// A snapshot in DIPs, taken anew by each caller because row count, row height and client size
// change. The floor of 0.001 keeps divisions by the row height, as in key_down, away from zero.
template <class P>
row_geometry listview<P>::geometry() const {
  return {rows_, std::max<double>(policy_.row_height, 1e-3), double(client_h_ - header_h_),
          double(this->scale_y)};
}

template <class P>
float listview<P>::total_width() const {
  float w = 0;
  for (const column& c : columns) w += c.width;
  return w;
}

template <class P>
std::uint64_t listview<P>::now_ms() const {
  return GetTickCount64();
}

// Open before the first layout and again when more than 1000 ms have passed since the last one:
// after a layout at 5000, a request at 5900 waits for the next paint and one at 6001 runs at once.
template <class P>
bool listview<P>::throttle_open() const {
  return !last_layout_ms_ || now_ms() - *last_layout_ms_ > throttle_ms;
}

// ---- messages ----

template <class P>
void listview<P>::install_messages() {
  auto mouse = this->mouse_table();
  // A right click goes on to the default processing too, which asks the parent for a context menu.
  for (auto& entry : mouse)
    if (entry.message == WM_RBUTTONUP)
      entry.act = [act = std::move(entry.act)](message_record& m) {
        act(m);
        return false;
      };
  this->add_message_table(std::move(mouse));
  using self = listview<P>;
  // Answering WM_ERASEBKGND with 1 tells Windows that the background is done, so it is not cleared
  // before paint, which supplies the background colour itself; clearing it twice would flicker.
  this->add_message_table({
      this->handled_by(WM_CREATE, this, &self::on_create, false),
      this->handled_by(WM_SIZE, this, &self::on_size_message),
      this->answered_with(WM_ERASEBKGND, 1),
      this->handled_by(WM_VSCROLL, this, &self::on_scroll_message),
      this->handled_by(WM_HSCROLL, this, &self::on_scroll_message),
      this->handled_by(WM_MOUSEWHEEL, this, &self::on_wheel_message),
      this->handled_by(WM_PAINT, this, &self::paint, true),
      this->handled_by(WM_KEYDOWN, this, &self::on_key_message),
      this->handled_by(WM_CHAR, this, &self::on_char_message),
      this->handled_by(WM_GETDLGCODE, this, &self::on_dialog_code_message),
      this->handled_by(WM_TIMER, this, &self::on_timer_message),
      this->handled_by(WM_DPICHANGED_BEFOREPARENT, this, &self::on_dpi_changed, false),
      this->handled_by(WM_SETFOCUS, this, &self::on_focus_message),
      this->handled_by(WM_KILLFOCUS, this, &self::on_focus_message),
  });
}

// The new client size is stored first because stretching, clamping and show_row all compute from
// it. A render target that cannot be resized is dropped along with the other device resources.
template <class P>
bool listview<P>::on_size_message(message_record&) {
  if (this->render_target) {
    RECT rc{};
    GetClientRect(this->hwnd, &rc);
    auto* target = static_cast<ID2D1HwndRenderTarget*>(this->render_target.get());
    if (FAILED(target->Resize(D2D1::SizeU(UINT32(rc.right), UINT32(rc.bottom))))) drop_device_resources();
  }
  RECT rc{};
  GetClientRect(this->hwnd, &rc);
  client_w_ = float(rc.right) / this->scale_x;
  client_h_ = float(rc.bottom) / this->scale_y;
  stretch_last_column(true);
  if (h_offset_ != 0 && total_width() < client_w_) h_offset_ = 0;
  if (position_ != row_position{} && geometry().viewport > geometry().total()) position_ = {};
  position_ = geometry().clamp(position_);
  // Keeps the caret row in view when the window shrinks. show_row lays out only if it has to
  // scroll, so update_layout below is still needed for the new size.
  if (caret >= 0) show_row(std::uint64_t(caret));
  vscroll_stale_ = true;
  update_layout();
  set_horizontal_scroll_bar();
  return true;
}

template <class P>
bool listview<P>::on_scroll_message(message_record& m) {
  if (m.message == WM_VSCROLL)
    vertical_scroll(LOWORD(m.wparam));
  else
    horizontal_scroll(LOWORD(m.wparam));
  return true;
}

template <class P>
bool listview<P>::on_wheel_message(message_record& m) {
  wheel(GET_WHEEL_DELTA_WPARAM(m.wparam));
  return true;
}

template <class P>
bool listview<P>::on_key_message(message_record& m) {
  return key_down({m.message, m.wparam, m.lparam});
}

template <class P>
bool listview<P>::on_char_message(message_record& m) {
  type_char(char16_t(m.wparam));
  return true;
}

template <class P>
bool listview<P>::on_dialog_code_message(message_record& m) {
  const auto* msg = reinterpret_cast<const MSG*>(m.lparam);
  if (!msg) {
    m.result = dialog_code(nullptr);
    return true;
  }
  const key_message k{msg->message, msg->wParam, msg->lParam};
  m.result = dialog_code(&k);
  return true;
}

template <class P>
bool listview<P>::on_timer_message(message_record& m) {
  if (m.wparam == link_tooltip_timer) {
    KillTimer(this->hwnd, link_tooltip_timer);
    link_tooltips();
  } else if (m.wparam == type_ahead_timer) {
    KillTimer(this->hwnd, type_ahead_timer);
    type_ahead_.clear();
  } else {
    return false;
  }
  return true;
}

// Both dirty bits are set: bit 0x2 makes measure round the row height for the new scale, and bit
// 0x1 makes update_layout rebuild the header texts.
template <class P>
void listview<P>::on_dpi_changed() {
  drop_device_resources();
  this->get_dpi_scale(this->hwnd, factories_.d2d_factory.get());
  dirty_ |= 0x3;
  measure();
}

// A repaint is enough here, without a new layout, because the painters read focused_ as they draw
// to choose between active and inactive colours.
template <class P>
bool listview<P>::on_focus_message(message_record& m) {
  focused_ = m.message == WM_SETFOCUS;
  InvalidateRect(this->hwnd, nullptr, FALSE);
  focus_handlers.fire(focused_);
  return true;
}

// Carries out only the strongest request, since each covers the weaker ones: relayout measures
// again, recreate rebuilds the elements now or at the next paint, and redraw repaints the existing
// ones.
template <class P>
void listview<P>::apply(event_result r) {
  if (r.has(event_result_t::not_handled) || !this->hwnd) return;
  if (r.has(event_result_t::relayout))
    measure();
  else if (r.has(event_result_t::recreate))
    request_redraw();
  else if (r.has(event_result_t::redraw))
    InvalidateRect(this->hwnd, nullptr, FALSE);
}

template <class P>
void listview<P>::on_create() {
  this->get_dpi_scale(this->hwnd, factories_.d2d_factory.get());
  if (dark_ && services::process_services) {
    allow_dark_mode_request allow{true, this->hwnd};
    services::process_services->query_service(allow_dark_mode_service, &allow, nullptr);
    bool dark = false;
    HWND w = this->hwnd;
    services::process_services->query_service(is_dark_mode_service, &w, &dark);
    if (dark) platform_->set_window_theme(this->hwnd, u"DarkMode_Explorer");
  }
  IDWriteFactory* dwrite = factories_.dwrite_factory.get();
  if (!row_format_) {
    row_format_ = ui::create_system_font_format(
        this->hwnd, {&NONCLIENTMETRICSW::lfMessageFont, factories_.dwrite_factory, 1.0f});
    if (row_format_) row_format_->SetIncrementalTabStop(style_.tab_stop);
  }
  if (!header_format_) header_format_ = row_format_;
  // Text stays on one line and is cut by character with an ellipsis. is_truncated recognises a cut
  // by this sign, so replacing it with one of the program's own inline objects would end the
  // tooltips of cut cells.
  for (IDWriteTextFormat* f : {row_format_.get(), header_format_.get()}) {
    if (!f || !dwrite) continue;
    f->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    tess::com_ptr<IDWriteInlineObject> sign;
    dwrite->CreateEllipsisTrimmingSign(f, sign.put());
    DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
    f->SetTrimming(&trimming, sign.get());
    trimming_signs_.push_back(std::move(sign));
  }
  icon_fonts_ = ui::get_icon_font_collection();
  header_objects_ = markup_object_table{};
  if (icon_fonts_) icon_font_key_ = header_objects_.add(icon_fonts_.get());
  measure();
}

template <class P>
void listview<P>::measure() {
  if (!this->hwnd) return;
  RECT rc{};
  GetClientRect(this->hwnd, &rc);
  client_w_ = float(rc.right) / this->scale_x;
  client_h_ = float(rc.bottom) / this->scale_y;
  IDWriteFactory* dwrite = factories_.dwrite_factory.get();
  header_h_ = has(options::no_header) ? 0.0f
                                      : style_.header_padding[1] + style_.header_padding[3] +
                                            text_height(dwrite, header_format_.get(), u"W");
  if (dirty_ & 0x2) {
    float h = style_.cell_padding[1] + style_.cell_padding[3] + text_height(dwrite, row_format_.get(), u"W");
    if (has(options::horizontal_grid)) h += 1;
    // Rounds the row up to whole pixels so that rows do not drift against the pixel grid: 19.3
    // DIPs at scale 1.5 are 28.95 pixels, which become 29, or about 19.33 DIPs. Taking off 0.0001
    // first keeps float noise from adding a pixel to a height that is already whole.
    policy_.row_height = std::ceil(h * this->scale_y - 1e-4f) / this->scale_y;
    dirty_ &= std::uint8_t(~0x2);
  }
  position_ = geometry().clamp(position_);
  vscroll_stale_ = true;
  update_layout();
}

// ---- rows ----

template <class P>
void listview<P>::add_row() {
  const row_geometry g = geometry();
  const std::uint64_t old = rows_++;
  vscroll_stale_ = true;
  // The new row's top against the visible area's bottom.
  const double top = double(old - std::min(old, position_.row)) * g.row_height - position_.within;
  // With rows of 20, a viewport of 100 and the view starting 5 into row 10, a new row 15 begins at
  // 95 and is shown. Row 16 begins at 115 and costs no layout; the scroll bar stays marked stale
  // until the next one.
  if (old >= position_.row && top >= g.viewport) return;
  request_redraw();
}

// Takes away the last row. Caret and selection are cut back before the layout, so that no element
// is built with the state of a row that is gone.
template <class P>
void listview<P>::remove_row() {
  if (rows_ == 0) return;
  if (caret >= 0 && std::uint64_t(caret) == rows_ - 1) {
    caret = -1;
    caret_changed_handlers.fire(false);
  }
  --rows_;
  if (selection->truncate((long long)rows_)) selection_changed_handlers.fire(true);
  vscroll_stale_ = true;
  const row_geometry g = geometry();
  if (position_ != row_position{} && g.viewport > g.total()) position_ = {};
  position_ = g.clamp(position_);
  update_layout();
}

// The count is capped at the largest long long because caret and selection hold row numbers in
// that type. A caret whose row no longer exists is dropped, not moved.
template <class P>
void listview<P>::set_row_count(std::uint64_t rows) {
  rows = std::min<std::uint64_t>(rows, std::uint64_t(std::numeric_limits<long long>::max()));
  rows_ = rows;
  if (caret >= 0 && std::uint64_t(caret) >= rows_) {
    caret = -1;
    caret_changed_handlers.fire(false);
  }
  if (selection->truncate((long long)rows_)) selection_changed_handlers.fire(true);
  vscroll_stale_ = true;
  position_ = geometry().clamp(position_);
  request_redraw();
}

// ---- layout ----

template <class P>
void listview<P>::request_redraw() {
  if (!this->hwnd) return;
  if (throttle_open()) {
    update_layout();
    return;
  }
  redraw_pending_ = true;
  InvalidateRect(this->hwnd, nullptr, FALSE);
}

// Brings the window in line with the current state: stale scroll bar, dirty header texts, then the
// elements. Without a window it returns early and leaves the dirty bits set, so the first layout
// from on_create still does that work.
template <class P>
void listview<P>::update_layout() {
  if (!this->hwnd) return;
  ++counters.layouts;
  if (vscroll_stale_) {
    set_vertical_scroll_bar();
    vscroll_stale_ = false;
  }
  redraw_pending_ = false;
  if (dirty_ & 0x1) {
    stretch_last_column(false);
    for (column& c : columns) build_header_layout(c);
    set_horizontal_scroll_bar();
  }
  create_ui();
  dirty_ &= std::uint8_t(~0x1);
  this->restore_pressed_elements();
  // Hover follows content that moved under a resting pointer.
  const POINT pt = this->cursor_in_client();
  RECT rc{};
  GetClientRect(this->hwnd, &rc);
  // The flag stops recursion if a pointer handler causes another layout, and WindowFromPoint keeps
  // hover off while another window covers the point.
  if (!in_hover_refresh_ && pt.x >= 0 && pt.y >= 0 && pt.x < rc.right && pt.y < rc.bottom &&
      WindowFromPoint([&] {
        POINT s = pt;
        ClientToScreen(this->hwnd, &s);
        return s;
      }()) == this->hwnd) {
    in_hover_refresh_ = true;
    event_result r = this->pointer_move(MAKELPARAM(pt.x, pt.y), false);
    in_hover_refresh_ = false;
    if (r.has(event_result_t::redraw)) InvalidateRect(this->hwnd, nullptr, FALSE);
  }
  // Each layout restarts the delay, so link tooltips are worked out only once 200 ms pass without
  // a new layout, and not for every step of a scroll.
  SetTimer(this->hwnd, link_tooltip_timer, link_tooltip_delay_ms, nullptr);
  InvalidateRect(this->hwnd, nullptr, FALSE);
  last_layout_ms_ = now_ms();
}

// Replaces all elements and builds only the rows that cross the viewport, so the cost follows the
// window's height and not the row count. Element pointers must not be kept across a call, which is
// why rows_element_ and pending_links_ are filled afresh.
template <class P>
void listview<P>::create_ui() {
  this->forget_elements();
  const D2D1_RECT_F client{0, 0, client_w_, client_h_};
  this->reset_root(client);
  ui_element* root = this->root().get();
  root->on_pointer(event_id::left_down, [this](pointer_event_t&) {
    if (GetFocus() != this->hwnd) SetFocus(this->hwnd);
  });
  if (has(options::right_click_selects))
    root->on_pointer(event_id::right_down, [this](pointer_event_t&) {
      if (GetFocus() != this->hwnd) SetFocus(this->hwnd);
    });
  const bool with_header = !has(options::no_header) && !columns.empty();
  const float rows_top = with_header ? header_h_ : 0.0f;
  rows_element_ = root->add_child({0, rows_top, client_w_, std::max(client_h_, rows_top)});
  rows_element_->clip = rows_element_->bounds();
  if (has(options::vertical_grid)) {
    rows_element_->on_paint([this](paint_event_t& e) {
      e.brush->SetColor(color(grid));
      float x = -h_offset_;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const column& c = columns[i];
        if ((c.flags & column_hidden) || c.width == 0) continue;
        x += c.width;
        if (i + 1 == columns.size() && has(options::stretch_last)) break;
        e.target->DrawLine({x, e.rect.top}, {x, e.rect.bottom}, e.brush, 0.5f, hairline_.get());
      }
    });
  }
  pending_links_.clear();
  const row_geometry g = geometry();
  const float area = client_h_ - rows_top;
  std::uint64_t row = position_.row;
  // The first row starts above the area by the part scrolled away: with rows of 20, within at 5
  // and an area of 100, the tops are -5, 15, 35, 55, 75 and 95, so six rows are built.
  double y = -position_.within;
  std::uint64_t built = 0;
  while (y < area && row < rows_) {
    build_row(row, float(rows_top + y));
    y += g.row_height;
    ++row;
    ++built;
  }
  counters.rows_laid_out = built;
  if (with_header) build_header({0, 0, client_w_, header_h_});
}

// The text handlers are asked once per row for all columns and write into records_, a scratch
// array indexed by column id. It is cleared here first, or a column left unanswered would show the
// previous row's text.
template <class P>
void listview<P>::build_row(std::uint64_t row, float top) {
  const float rh = policy_.row_height;
  ui_element* r = rows_element_->add_child({0, top, client_w_, top + rh});
  const bool selected = selection->is_selected((long long)row);
  const bool is_caret = caret >= 0 && std::uint64_t(caret) == row;
  row_context context;
  context.state = (is_caret ? row_state_caret : 0) | (selected ? row_state_selected : 0);
  if (!cell_text_handlers.empty()) {
    for (cell_text_record& rec : records_) rec.clear();
    ++counters.text_requests;
    cell_text_handlers.fire(false, row, 0, records_.data(), records_.size(), context);
  }
  add_row_painters(r, row, selected, is_caret, context);
  r->on_pointer(event_id::left_click, [this, row](pointer_event_t&) { click_row(row); });
  if (has(options::right_click_selects))
    r->on_pointer(event_id::right_click, [this, row](pointer_event_t&) { click_row(row); });
  if (!has(options::no_hover)) r->set_text(event_result_t::redraw, false, u"");

  const std::uint32_t state = (selected ? cell_state_selected : 0) | (is_caret ? cell_state_caret : 0);
  // Columns scrolled out of view get no element: with an offset of 120 and widths of 100 and 50,
  // the first ends at -20 and is skipped, while the second spans -20 to 30 and is built.
  float x = -h_offset_;
  for (const column& c : columns) {
    if ((c.flags & column_hidden) || c.width == 0) continue;
    if (x > client_w_) break;
    const float left = x;
    x += c.width;
    if (x <= 0) continue;
    build_cell(r, row, c, {left, top, x, top + rh}, state, selected);
  }
}

// The first painter lays the background, the second the grid line and the caret frame. Selection
// and caret are captured by value, whereas hover, focus and colours are read while painting, so
// only the former need new elements after a change.
template <class P>
void listview<P>::add_row_painters(ui_element* r, std::uint64_t row, bool selected, bool is_caret,
                                   const row_context& context) {
  r->on_paint(
      [this, r, row, selected, context](paint_event_t& e) {
        if (outside_paint_area(e.rect, row_line)) return;
        ++counters.rows_painted;
        const bool hot = r->hot() && !has(options::no_hover);
        const D2D1_COLOR_F hover = color(hover_background);
        // An opaque hover colour would hide everything under it, so nothing else is filled.
        // Otherwise selection comes before the handler's background, which comes before the stripe
        // of odd rows, and the translucent hover goes on top.
        if (hot && hover.a == 1.0f) {
          fill(e, e.rect, hover);
          return;
        }
        if (selected)
          fill(e, e.rect, color(focused_ ? selected_background : selected_background_inactive));
        else if (context.has_background)
          fill(e, e.rect, context.background);
        else if (has(options::alternate_rows) && (row & 1))
          fill(e, e.rect, color(alternate_background));
        if (hot) fill(e, e.rect, hover);
      },
      true);
  r->on_paint([this, is_caret](paint_event_t& e) {
    // row_line stretches the test downwards because grid line and frame lie on the bottom edge;
    // without it, a repaint that starts just below the row could lose the line.
    if (outside_paint_area(e.rect, row_line)) return;
    // Aliased mode keeps the thin lines sharp. It has to be put back afterwards, since the same
    // target goes on to draw other elements.
    e.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
    if (has(options::horizontal_grid)) {
      e.brush->SetColor(color(grid));
      e.target->DrawLine({0, e.rect.bottom}, {client_w_, e.rect.bottom}, e.brush, 0.5f, hairline_.get());
    }
    if (is_caret) {
      e.brush->SetColor(color(focused_ ? caret_frame : caret_frame_inactive));
      e.target->DrawRectangle(e.rect, e.brush, 0.5f, hairline_.get());
    }
    e.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
  });
}

// Lets the handlers set up the new element, then adds text, tooltip, painter and mouse callbacks.
// The callbacks hold the record by value and the layout by shared pointer, because records_ is
// overwritten by the next row and the cache may evict the layout before it is painted.
template <class P>
void listview<P>::build_cell(ui_element* r, std::uint64_t row, const column& c, const D2D1_RECT_F& rect,
                             std::uint32_t state, bool selected) {
  const float* pad = style_.cell_padding;
  ui_element* cell = r->add_child(rect);
  cell->clip = rect;
  cell_element_context cc;
  cc.style = &style_;
  cc.rect = rect;
  cc.row = row;
  cc.column_id = c.id;
  cc.alignment = c.alignment;
  cc.state = state;
  cell_element_handlers.fire(cell, cc);
  const cell_text_record rec = c.id < records_.size() ? records_[c.id] : cell_text_record{};
  // One DIP beyond the padding stays free: a column of 100 with 4 of padding on each side gives a
  // text box of 91. A box without room gets no layout, and paint_cell then calls the draw handlers
  // instead.
  const float box_w = c.width - (pad[0] + pad[2]) - 1;
  const float box_h = policy_.row_height - (pad[1] + pad[3]);
  std::shared_ptr<cell_text_layout> layout;
  if (!rec.text.empty() && box_w > 0 && box_h > 0) layout = cell_layout(rec.text, box_w, box_h, c.alignment);
  bool truncated = false;
  // Cells with links are queued for link_tooltips and not probed for truncation, so they get a
  // tooltip for the whole cell only when always_tooltip is set.
  if (layout && !layout->text.links.empty())
    pending_links_.push_back({cell, layout});
  else if (layout)
    truncated = is_truncated(*layout);
  if (truncated || rec.always_tooltip) {
    const std::u16string& tip = !rec.tooltip.empty() ? rec.tooltip : layout ? layout->text.text : rec.tooltip;
    cell->set_text({}, false, tip);
  }
  cell->on_paint([this, cell, cc, rec, layout, selected](paint_event_t& e) {
    paint_cell(e, cell, cc, rec, layout.get(), selected);
  });
  // The column's id is captured, not its index, so the handlers still name the right column after
  // a drag has reordered them.
  auto mouse = [this, row, id = c.id, rect, layout](std::int32_t kind) {
    return [this, row, id, rect, layout, kind](pointer_event_t& e) {
      cell_mouse(row, id, rect, layout, e, kind);
    };
  };
  cell->on_pointer(event_id::left_click, mouse(mouse_left_click));
  cell->on_pointer(event_id::right_click, mouse(mouse_right_click));
  cell->on_pointer(event_id::middle_click, mouse(mouse_middle_click));
  cell->on_pointer(event_id::left_double_click, mouse(mouse_double_click));
  if (layout)
    cell->on_pointer(event_id::set_cursor, [this, rect, layout](pointer_event_t& e) {
      if (link_under(rect, layout.get(), e.x, e.y) < 0) return;
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      e.set_stop_after_this();
    });
}

template <class P>
bool listview<P>::outside_paint_area(const D2D1_RECT_F& rect, float below) const {
  return rect.right <= paint_area_.left || rect.left >= paint_area_.right ||
         rect.bottom + below <= paint_area_.top || rect.top >= paint_area_.bottom;
}

// Draws the cell's own background, then its text or, without a layout, whatever the draw handlers
// paint. The selection's text colour outranks the record's, which outranks the default, so a
// record's colour has no effect in a selected row.
template <class P>
void listview<P>::paint_cell(paint_event_t& e, ui_element* cell, const cell_element_context& cc,
                             const cell_text_record& rec, cell_text_layout* layout, bool selected) {
  // The paint's clip hides a cell outside its area: an animated icon repaints one cell, not its row.
  if (outside_paint_area(cc.rect)) return;
  ++counters.cells_painted;
  if (rec.has_background) {
    fill(e, cc.rect, rec.background);
    // The cell's fill covers the hover tint of its row, so the tint is laid again.
    if (cell->hot() && !has(options::no_hover)) fill(e, cc.rect, color(hover_background));
  }
  const D2D1_COLOR_F text = selected             ? color(focused_ ? selected_text : selected_text_inactive)
                            : rec.has_text_color ? rec.text_color
                                                 : color(cell_text);
  e.brush->SetColor(text);
  if (!layout) {
    cell_draw_context dc;
    static_cast<cell_element_context&>(dc) = cc;
    dc.colors = &effective_;
    dc.target = e.target;
    dc.brush = e.brush;
    cell_draw_handlers.fire(dc);
    return;
  }
  if (!layout->text.links.empty()) {
    // Brushes belong to the render target that created them, so another target needs new ones.
    if (!link_brush_ || link_brush_target_ != e.target) {
      link_brush_.reset();
      selected_link_brush_.reset();
      e.target->CreateSolidColorBrush(color(link_text), link_brush_.put());
      e.target->CreateSolidColorBrush(text, selected_link_brush_.put());
      link_brush_target_ = e.target;
    }
    ID2D1SolidColorBrush* brush = selected ? selected_link_brush_.get() : link_brush_.get();
    if (selected) brush->SetColor(text);
    // Cells with the same text and box share one cached layout, whether selected or not, so the
    // link effect is applied again whenever the brush last used on it differs.
    if (layout->link_brush != brush) {
      layout->text.links_colored = false;
      d2d::apply_link_effect(layout->text, brush);
      layout->link_brush = brush;
    }
  }
  const float* p = style_.cell_padding;
  d2d::draw_options o;
  o.icon_flag = dark_ ? 1 : 0;
  d2d::draw(layout->text, e.target, {cc.rect.left + p[0], cc.rect.top + p[1]}, e.brush, o);
}

// The key holds only box, alignment and text. Whoever changes the row format, the object table or
// the vector icons must clear the cache, or layouts built with the old ones are returned.
template <class P>
std::shared_ptr<cell_text_layout> listview<P>::cell_layout(const std::u16string& text, float w, float h,
                                                           std::uint32_t align) {
  return cache_.get({w, h, align, text}, [this](const layout_key& k) {
    auto l = std::make_shared<cell_text_layout>();
    l->text.imaging_factory = factories_.wic_factory;
    d2d::layout_options o;
    o.objects = objects_;
    o.vector_icons = vector_icons_;
    d2d::build_text_layout(l->text, factories_.dwrite_factory.get(), k.text, row_format_.get(), k.max_width,
                           k.max_height, o);
    set_alignment(l->text.layout.get(), k.alignment);
    return l;
  });
}

template <class P>
bool listview<P>::is_truncated(cell_text_layout& layout) {
  if (!layout.text.layout) return false;
  detail::truncation_probe probe;
  layout.text.layout->Draw(nullptr, &probe, 0, 0);
  return probe.foreign_objects > 0;
}

template <class P>
void listview<P>::paint() {
  // A deferred layout has to run before GetUpdateRect: it invalidates the whole client area, and
  // paint_area_ must include that, or the painters would skip rows that have changed.
  if (redraw_pending_) update_layout();
  RECT area{};
  GetUpdateRect(this->hwnd, &area, FALSE);
  paint_area_ = {float(area.left) / this->scale_x, float(area.top) / this->scale_y,
                 float(area.right) / this->scale_x, float(area.bottom) / this->scale_y};
  // A hairline stroke stays one pixel wide at any scale, whatever width the draw call passes. If
  // it cannot be created, the lines are drawn as plain strokes of 0.5 DIP.
  if (!hairline_ && factories_.d2d_factory) {
    D2D1_STROKE_STYLE_PROPERTIES1 p;
    p.transformType = D2D1_STROKE_TRANSFORM_TYPE_HAIRLINE;
    tess::com_ptr<ID2D1StrokeStyle1> style;
    if (SUCCEEDED(factories_.d2d_factory->CreateStrokeStyle(p, nullptr, 0, style.put())))
      hairline_ = tess::com_ptr<ID2D1StrokeStyle>(style.get());
  }
  this->paint_elements(factories_.d2d_factory.get(), factories_.dwrite_factory.get(),
                       color(window_background));
}

template <class P>
void listview<P>::drop_device_resources() {
  hairline_.reset();
  link_brush_.reset();
  selected_link_brush_.reset();
  link_brush_target_ = nullptr;
  this->discard_render_target();
}

// ---- columns and header ----

template <class P>
void listview<P>::set_columns(const std::vector<column_def>& defs) {
  // Columns are added after those already present. The id is the position at that moment and stays
  // with the column when a drag moves it, so records_ needs one entry per column and is indexed by
  // id.
  for (const column_def& def : defs) {
    column c;
    c.title.assign(def.title.begin(), def.title.end());
    c.width = def.width.value_or(style_.default_width);
    c.min_width = def.min_width.value_or(style_.default_min_width);
    c.alignment = def.alignment.value_or(style_.default_alignment);
    c.id = std::uint32_t(columns.size());
    columns.push_back(std::move(c));
  }
  records_.resize(columns.size());
  dirty_ |= 0x1;
  stretch_last_column(true);
}

template <class P>
void listview<P>::refresh_column(std::size_t index) {
  if (index >= columns.size()) return;
  build_header_layout(columns[index]);
  set_horizontal_scroll_bar();
  update_layout();
}

// Gives the last column what the others leave, less 1 DIP: with a client width of 500 and 320
// taken by the others it becomes 179. If that is not above its minimum, the width stays as it is.
// Callers that set the scroll bar themselves pass false.
template <class P>
void listview<P>::stretch_last_column(bool update_scroll_bar) {
  if (!has(options::stretch_last) || !this->hwnd || columns.empty()) return;
  column& last = columns.back();
  const float target = client_w_ - 1 - (total_width() - last.width);
  if (!(target > last.min_width)) return;
  last.width = target;
  build_header_layout(last);
  if (update_scroll_bar) set_horizontal_scroll_bar();
}

// The text is a sort glyph, when the header is clickable and the column sorted, followed by the
// title as literal text, so markup characters in it are not interpreted. The layout is made for
// the current width, so each change of width must be followed by a call.
template <class P>
void listview<P>::build_header_layout(column& c) {
  if (!this->hwnd) return;
  std::u16string text;
  if (has(options::clickable_header) && c.sort != 0) {
    const std::u16string glyph = c.sort == 1 ? u"3" : u"4";
    if (icon_font_key_) {
      const std::string key = std::to_string(icon_font_key_);
      text = u"[[[F:" + std::u16string(key.begin(), key.end()) + u":[[[f#[Fluent]#" + glyph + u"]]]]]] ";
    } else {
      text = u"[[[f#[Fluent]#" + glyph + u"]]] ";
    }
  }
  append_markup_literal(text, c.title);
  const float* pad = style_.header_padding;
  d2d::layout_options o;
  o.objects = &header_objects_;
  if (c.title_width == 0)
    c.title_width = pad[0] + pad[2] + measure_markup(text, header_format_.get(), true) + 1;
  // A hidden column, or one with no room beside the padding, drops its layout, and the header
  // painter then leaves the text out.
  if (c.width <= pad[0] + pad[2] + 1 || (c.flags & column_hidden)) {
    c.header_layout.reset();
    return;
  }
  auto l = std::make_shared<d2d::rich_text_layout>();
  d2d::build_text_layout(*l, factories_.dwrite_factory.get(), text, header_format_.get(),
                         c.width - (pad[0] + pad[2] + 1), header_h_, o);
  set_alignment(l->layout.get(), c.alignment);
  c.header_layout = std::move(l);
}

// Lays the markup out in an unbounded box, so the result is its natural width, neither wrapped nor
// trimmed; without a layout it is 0.
template <class P>
float listview<P>::measure_markup(std::u16string_view markup, IDWriteTextFormat* format, bool header) {
  d2d::rich_text_layout l;
  d2d::layout_options o;
  // Header and cells may share a format: the caller says whose objects the markup names.
  o.objects = header ? &header_objects_ : objects_;
  if (!header) {
    l.imaging_factory = factories_.wic_factory;
    o.vector_icons = vector_icons_;
  }
  d2d::build_text_layout(l, factories_.dwrite_factory.get(), markup, format, tess::unbounded_extent,
                         tess::unbounded_extent, o);
  DWRITE_TEXT_METRICS m{};
  if (!l.layout || FAILED(l.layout->GetMetrics(&m))) return 0;
  return m.width;
}

template <class P>
bool listview<P>::is_resizable(std::size_t i) const {
  if (has(options::no_resize) || (columns[i].flags & column_fixed_width)) return false;
  return !(i + 1 == columns.size() && has(options::stretch_last));
}

// Walks the columns with the same offset and skipping as build_row, so that titles stay above
// their cells. The callbacks refer to columns by index, so a reorder needs new elements;
// drag_column asks for them.
template <class P>
void listview<P>::build_header(const D2D1_RECT_F& area) {
  ui_element* header = this->root()->add_child(area);
  header->on_paint([this](paint_event_t& e) { fill(e, e.rect, color(header_background)); }, true);
  const bool clickable = has(options::clickable_header);
  float x = -h_offset_;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const column& c = columns[i];
    if ((c.flags & column_hidden) || c.width == 0) continue;
    if (x > client_w_) break;
    const float left = x;
    x += c.width;
    if (x <= 0) continue;
    const float right = x;
    ui_element* tab = header->add_child({left, 0, right, header_h_});
    tab->clip = tab->bounds();
    const bool last = i + 1 == columns.size();
    tab->on_paint([this, tab, i, clickable, last](paint_event_t& e) {
      D2D1_COLOR_F text = color(header_text);
      if (clickable && tab->hot()) {
        fill(e, e.rect, color(hover_background));
        text = color(hover_header_text);
      }
      const float* p = style_.header_padding;
      if (i < columns.size() && columns[i].header_layout) {
        e.brush->SetColor(text);
        d2d::draw(*columns[i].header_layout, e.target, {e.rect.left + p[0], e.rect.top + p[1]}, e.brush);
      }
      if (!(last && has(options::stretch_last))) {
        e.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
        e.brush->SetColor(color(grid));
        e.target->DrawLine({e.rect.right - 0.25f, e.rect.top}, {e.rect.right - 0.25f, e.rect.bottom}, e.brush,
                           0.5f, hairline_.get());
        e.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
      }
    });
    const bool resizable = is_resizable(i);
    if (resizable)
      tab->on_pointer(event_id::set_cursor, [right](pointer_event_t& e) {
        if (right - e.x >= separator_zone) return;
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        e.set_stop_after_this();
      });
    tab->on_pointer(event_id::left_down, [this, i, left, right, resizable](pointer_event_t& e) {
      // The zone is measured from the column's right edge: for an edge at 200, a press at 197
      // still takes the title for a reorder, and one at 197.5 takes the separator for a resize.
      if (right - e.x >= separator_zone) {
        if (has(options::no_reorder)) return;
        auto d = std::make_shared<tab_click_info>();
        d->column = i;
        // The edges are frozen at the press. If they followed each swap, columns of different
        // widths could put the other column under a resting pointer again and flip back and forth.
        float sum = 0;
        for (const column& c : columns) d->right_edges.push_back(sum += c.width);
        // The callback is stored inside the object it works on, so it holds a raw pointer; a
        // shared one would form a cycle that is never freed.
        tab_click_info* record = d.get();
        d->on_drag = [this, record](const d2d::point<float>& p) {
          return drag_column(record->column, record->right_edges, p.x);
        };
        this->drag = std::move(d);
      } else if (resizable) {
        auto d = std::make_shared<sep_click_info>();
        d->column = i;
        d->left = left;
        sep_click_info* record = d.get();
        d->on_drag = [this, record](const d2d::point<float>& p) {
          return drag_separator(record->column, record->left, p.x);
        };
        this->drag = std::move(d);
      }
    });
    tab->on_pointer(event_id::left_double_click, [this, i, right, clickable](pointer_event_t& e) {
      if (right - e.x < separator_zone) {
        const bool last_stretched = i + 1 == columns.size() && has(options::stretch_last);
        if (!last_stretched && !(columns[i].flags & column_fixed_width)) {
          fit_column(i, true);
          e.set_stop_after_this();
        }
      } else if (clickable) {
        header_click_handlers.fire(columns[i].id, mouse_double_click);
      }
    });
    if (clickable)
      tab->on_pointer(event_id::left_click, [this, i](pointer_event_t&) {
        header_click_handlers.fire(columns[i].id, mouse_left_click);
      });
    if (c.title_width > c.width)
      tab->set_text(event_result_t::redraw, false, c.title);
    else if (clickable)
      tab->set_text(event_result_t::redraw, false, u"");
  }
}

// Swaps the dragged column with the one under the pointer, found as the first right edge at or
// beyond it: with edges 100, 150 and 300 and no scroll offset, an x of 120 gives column 1. current
// refers to the drag record, so updating it lets the next move start from the new place. Beyond
// the last edge nothing happens.
template <class P>
event_result listview<P>::drag_column(std::size_t& current, const std::vector<float>& right_edges, float x) {
  const float content_x = x + h_offset_;
  const auto it = std::lower_bound(right_edges.begin(), right_edges.end(), content_x);
  if (it == right_edges.end()) return {};
  const std::size_t target = std::size_t(it - right_edges.begin());
  if (target == current || target >= columns.size() || current >= columns.size()) return {};
  std::swap(columns[target], columns[current]);
  current = target;
  return event_result_t::recreate;
}

// left is the column's left edge at the press, so the new width is the pointer's distance from it,
// but never below the minimum: left 100, x 130 and a minimum of 40 give 40.
template <class P>
event_result listview<P>::drag_separator(std::size_t index, float left, float x) {
  if (index >= columns.size()) return {};
  column& c = columns[index];
  const float width = std::max(c.min_width, x - left);
  if (width == c.width) return {};
  c.width = width;
  stretch_last_column(false);
  build_header_layout(columns[index]);
  set_horizontal_scroll_bar();
  return event_result_t::recreate;
}

// Sizes a column to its widest cell among the rows near the first visible one: with the top at row
// 5000 these are 4000 to 5999, at row 300 they are 0 to 1299. This limits the handler calls to
// 2000 rows per column, however long the list is.
template <class P>
void listview<P>::fit_column(std::size_t index, bool apply) {
  if (index >= columns.size()) return;
  column& c = columns[index];
  const std::uint64_t first = position_.row;
  const std::uint64_t begin = first > fit_rows_around ? first - fit_rows_around : 0;
  const std::uint64_t end = std::min(rows_, first + fit_rows_around);
  float widest = 0;
  for (std::uint64_t row = begin; row < end; ++row) {
    float w = 0;
    cell_text_record rec;
    row_context context;
    if (!cell_text_handlers.empty() && cell_text_handlers.fire(false, row, c.id, &rec, 1, context))
      w = measure_markup(rec.text, row_format_.get(), false);
    else
      w = cell_width_handlers.fire(0.0f, row, c.id);
    widest = std::max(widest, w);
  }
  // build_cell takes off the padding and 1 DIP, so adding 2 leaves the widest text 1 DIP to spare.
  c.width = style_.cell_padding[0] + style_.cell_padding[2] + widest + 2;
  build_header_layout(c);
  // key_down passes false for each column and then lays out once for all of them.
  if (apply) {
    stretch_last_column(false);
    set_horizontal_scroll_bar();
    update_layout();
  }
}

// ---- scrolling ----

template <class P>
void listview<P>::set_vertical_scroll_bar() {
  if (!this->hwnd) return;
  const thumb_state t = thumb_for(geometry(), position_);
  ui::scroll_bar_info info;
  info.mask = ui::scroll::mask_range | ui::scroll::mask_pos | ui::scroll::mask_page;
  info.min = 0;
  info.max = t.max;
  info.page = t.page;
  info.pos = t.pos;
  platform_->set_scroll_info(this->hwnd, ui::scroll::vertical, info, true);
}

template <class P>
void listview<P>::set_horizontal_scroll_bar() {
  if (!this->hwnd) return;
  // Range and page together, rounded alike: a bar shows only when the columns are wider than
  // the client area (a page clamped to an older, shorter range would show one).
  ui::scroll_bar_info info;
  info.mask = ui::scroll::mask_range | ui::scroll::mask_page | ui::scroll::mask_pos;
  info.min = 0;
  // The range includes its maximum, hence the 1 taken off: columns of 800 in a client area of 800
  // give a maximum of 799 and a page of 800, which shows no bar.
  info.max = std::max(int(std::lround(std::min(total_width(), 2147483647.0f))) - 1, 0);
  info.page = UINT(std::lround(std::max(client_w_, 0.0f)));
  info.pos = int(h_offset_);
  platform_->set_scroll_info(this->hwnd, ui::scroll::horizontal, info, true);
}

// Clamping before the comparison means that scrolling on at either end of the list changes nothing
// and costs no layout.
template <class P>
void listview<P>::scroll_to(row_position p) {
  p = geometry().clamp(p);
  if (p == position_) return;
  position_ = p;
  vscroll_stale_ = true;
  request_redraw();
}

template <class P>
void listview<P>::vertical_scroll(int code) {
  const row_geometry g = geometry();
  // A page keeps two rows of context, but always moves by at least one row.
  const double page = std::max(g.viewport - 2 * g.row_height, g.row_height);
  switch (code) {
    case ui::scroll::line_up:
      return scroll_to(g.moved(position_, -g.row_height));
    case ui::scroll::line_down:
      return scroll_to(g.moved(position_, g.row_height));
    case ui::scroll::page_up:
      return scroll_to(g.moved(position_, -page));
    case ui::scroll::page_down:
      return scroll_to(g.moved(position_, page));
    case ui::scroll::top:
      return scroll_to({});
    case ui::scroll::bottom:
      return scroll_to(g.max_position());
    case ui::scroll::thumb_track:
      return scroll_to(position_for_thumb(g, platform_->track_position(this->hwnd, ui::scroll::vertical)));
    default:
      return;
  }
}

// One wheel notch is 120 units, and 120 times 0.025 is 3 rows. A positive delta moves towards the
// first row, and smaller deltas scroll by fractions of a row.
template <class P>
void listview<P>::wheel(short delta) {
  const row_geometry g = geometry();
  scroll_to(g.moved(position_, -double(delta) * g.row_height * 0.025));
}

template <class P>
void listview<P>::horizontal_scroll(int code) {
  const float line = 20.0f, page = client_w_ - 40.0f;
  switch (code) {
    case ui::scroll::line_up:
      return set_horizontal_offset(h_offset_ - line);
    case ui::scroll::line_down:
      return set_horizontal_offset(h_offset_ + line);
    case ui::scroll::page_up:
      return set_horizontal_offset(h_offset_ - page);
    case ui::scroll::page_down:
      return set_horizontal_offset(h_offset_ + page);
    case ui::scroll::top:
      return set_horizontal_offset(0);
    case ui::scroll::bottom:
      return set_horizontal_offset(total_width() - client_w_);
    case ui::scroll::thumb_track:
      return set_horizontal_offset(float(platform_->track_position(this->hwnd, ui::scroll::horizontal)));
    default:
      return;
  }
}

// Columns of 1000 in a client width of 800 allow offsets from 0 to 200; columns that fit allow
// only 0. Unlike vertical scrolling, a change is laid out at once, without the throttle.
template <class P>
void listview<P>::set_horizontal_offset(float offset) {
  offset = std::clamp(offset, 0.0f, std::max(total_width() - client_w_, 0.0f));
  if (offset == h_offset_) return;
  h_offset_ = offset;
  set_horizontal_scroll_bar();
  update_layout();
}

// Scrolls only as far as needed to show the row and returns true only when the position changed. A
// layout has then run or is pending, so callers need to ask for one only after false.
template <class P>
bool listview<P>::show_row(std::uint64_t row) {
  const row_geometry g = geometry();
  row_position target = position_;
  if (row < position_.row || (row == position_.row && position_.within > 0)) {
    target = {row, 0};
  } else {
    const double bottom = double(row - position_.row + 1) * g.row_height - position_.within;
    // Puts the row's lower edge on the viewport's lower edge: with rows of 20 and a viewport of
    // 100 at the top of the list, row 7 ends at 160, so the view moves down by 60 and starts at
    // row 3.
    if (bottom > g.viewport) target = g.moved({row + 1, 0}, -g.viewport);
  }
  target = g.clamp(target);
  if (target == position_) return false;
  position_ = target;
  vscroll_stale_ = true;
  if (throttle_open()) {
    update_layout();
  } else {
    redraw_pending_ = true;
    InvalidateRect(this->hwnd, nullptr, FALSE);
  }
  return true;
}

// ---- input ----

template <class P>
int listview<P>::modifiers() const {
  int m = 0;
  if (GetKeyState(VK_CONTROL) < 0) m |= mod_ctrl;
  if (GetKeyState(VK_SHIFT) < 0) m |= mod_shift;
  if (GetKeyState(VK_MENU) < 0) m |= mod_alt;
  return m;
}

// Navigation keys move the caret; keys not listed go to the handlers, whose answer decides whether
// the key counts as handled. Targets may lie before the first row or past the last, because
// move_caret clamps them.
template <class P>
bool listview<P>::key_down(const key_message& m) {
  const int mods = modifiers();
  const long long cur = caret >= 0 ? caret : 0;
  const bool none = caret < 0;  // with no caret the first move lands on row 0
  const row_geometry g = geometry();
  const long long page = std::max<long long>(1, (long long)std::floor(g.viewport / g.row_height));
  // Stops at the largest value instead of overflowing. The moves upwards need no such guard, since
  // cur is never negative.
  auto sat_add = [](long long a, long long b) {
    return b > 0 && a > std::numeric_limits<long long>::max() - b ? std::numeric_limits<long long>::max()
                                                                  : a + b;
  };
  switch (m.wparam) {
    case VK_PRIOR:
      move_caret(none ? 0 : cur - page, mods);
      return true;
    case VK_NEXT:
      move_caret(none ? 0 : sat_add(cur, page), mods);
      return true;
    case VK_HOME:
      move_caret(0, mods);
      return true;
    case VK_END:
      move_caret((long long)rows_ - 1, mods);
      return true;
    case VK_UP:
      move_caret(none ? 0 : cur - 1, mods);
      return true;
    case VK_DOWN:
      move_caret(none ? 0 : sat_add(cur, 1), mods);
      return true;
    case VK_ADD:
      if ((mods & mod_ctrl) && (mods & mod_alt)) {
        for (std::size_t i = 0; i < columns.size(); ++i) fit_column(i, false);
        stretch_last_column(false);
        set_horizontal_scroll_bar();
        update_layout();
      }
      return true;
    default:
      return key_handlers.fire(false, m);
  }
}

// Shift extends the selection to the new row, Ctrl alone moves just the caret, and with neither
// the target becomes the only selection. Caret and selection change before show_row, because the
// layout it may run stores them in the row elements; when nothing scrolled, the rows are rebuilt
// at the next paint. An empty list or an unchanged target fires no events.
template <class P>
void listview<P>::move_caret(long long target, int mods) {
  if (rows_ == 0) return;
  target = std::clamp<long long>(target, 0, (long long)rows_ - 1);
  if (target == caret) return;
  caret = target;
  caret_changed_handlers.fire(true);
  if (mods & mod_shift) {
    selection->extend_to(target);
    selection_changed_handlers.fire(true);
  } else if (!(mods & mod_ctrl)) {
    selection->clear();
    selection->select_anchor(target);
    selection_changed_handlers.fire(true);
  }
  if (!show_row(std::uint64_t(target))) rebuild_rows_at_paint();
}

template <class P>
void listview<P>::rebuild_rows_at_paint() {
  // The rows' elements hold their selection and caret state: the next paint lays them out again.
  redraw_pending_ = true;
  InvalidateRect(this->hwnd, nullptr, FALSE);
}

// The row number was captured when the element was built, and rows may have been removed since,
// hence the range test. Unlike move_caret, a click on the caret row still acts, so it can reduce a
// larger selection to that row.
template <class P>
void listview<P>::click_row(std::uint64_t row) {
  const int mods = modifiers();
  if (row >= rows_) return;
  caret = (long long)row;
  caret_changed_handlers.fire(true);
  if (mods & mod_shift) {
    selection->extend_to((long long)row);
  } else if (mods & mod_ctrl) {
    selection->apply_range((long long)row, (long long)row + 1, 2);
  } else {
    selection->clear();
    selection->select_anchor((long long)row);
  }
  selection_changed_handlers.fire(true);
  rebuild_rows_at_paint();
}

// Gives the index of the link at a point of the window, or -1. The padding does not count, and the
// point is converted to the layout's own coordinates: in a cell starting at 100 with 4 of left
// padding, an x of 130 becomes 26.
template <class P>
int listview<P>::link_under(const D2D1_RECT_F& rect, const cell_text_layout* layout, float x, float y) const {
  if (!layout || layout->text.links.empty()) return -1;
  const float* p = style_.cell_padding;
  if (!(x >= rect.left + p[0] && x < rect.right - p[2] && y >= rect.top + p[1] && y < rect.bottom - p[3]))
    return -1;
  return d2d::link_at(layout->text, x - rect.left - p[0], y - rect.top - p[1]);
}

template <class P>
void listview<P>::cell_mouse(std::uint64_t row, std::uint32_t column_id, const D2D1_RECT_F& rect,
                             const std::shared_ptr<cell_text_layout>& layout, const pointer_event_t& e,
                             std::int32_t kind) {
  const int link = link_under(rect, layout.get(), e.x, e.y);
  cell_mouse_handlers.fire(row, column_id, d2d::point<float>{e.x - rect.left, e.y - rect.top}, link, kind);
}

// Adds the character to the prefix and looks for the first match from the caret on, through at
// most 10000 rows and without starting again at the top. The caret row is included, so typing
// further letters stays on a row that still matches. Each character restarts the 300 ms timer that
// empties the prefix.
template <class P>
void listview<P>::type_char(char16_t c) {
  if (has(options::no_type_ahead)) return;
  type_ahead_ += c;
  SetTimer(this->hwnd, type_ahead_timer, type_ahead_ms, nullptr);
  if (cell_text_handlers.empty()) return;
  const std::uint64_t start = caret >= 0 ? std::uint64_t(caret) : 0;
  const std::uint64_t end = std::min(start + type_ahead_rows, rows_);
  for (std::uint64_t row = start; row < end; ++row) {
    cell_text_record rec;
    row_context context;
    if (!cell_text_handlers.fire(false, row, style_.search_column, &rec, 1, context)) continue;
    if (!type_ahead_matches(rec.text, type_ahead_)) continue;
    if ((long long)row != caret) {
      caret = (long long)row;
      caret_changed_handlers.fire(true);
      selection->clear();
      selection->select_anchor((long long)row);
      selection_changed_handlers.fire(true);
      if (!show_row(row)) InvalidateRect(this->hwnd, nullptr, FALSE);
    }
    return;
  }
}

// An answer from a handler wins. Otherwise only the navigation keys and, unless type-ahead is off,
// characters are claimed, so that a key such as Tab still moves the focus in a dialog.
template <class P>
LRESULT listview<P>::dialog_code(const key_message* m) {
  if (!dialog_code_handlers.empty())
    if (std::optional<LRESULT> r = dialog_code_handlers.fire(std::nullopt, m)) return *r;
  if (!m) return 0;
  if (m->message == WM_KEYDOWN) {
    switch (m->wparam) {
      case VK_UP:
      case VK_DOWN:
      case VK_PRIOR:
      case VK_NEXT:
      case VK_HOME:
      case VK_END:
        return DLGC_WANTALLKEYS;
      default:
        return 0;
    }
  }
  if (m->message == WM_CHAR) return has(options::no_type_ahead) ? 0 : DLGC_WANTALLKEYS;
  return 0;
}

// Runs from the timer that update_layout sets, and works on the cells queued by the last layout.
// The queue is emptied after use, because its element pointers hold only until the next create_ui.
template <class P>
void listview<P>::link_tooltips() {
  this->tooltips.pending.clear();
  const float* p = style_.cell_padding;
  for (const pending_link& l : pending_links_) {
    IDWriteTextLayout* layout = l.layout->text.layout.get();
    if (!layout) continue;
    const D2D1_RECT_F& b = l.element->bounds();
    for (const d2d::link& k : l.layout->text.links) {
      DWRITE_HIT_TEST_METRICS m{};
      UINT32 count = 0;
      // There is room for one rectangle, so a link that splits into several, as mixed text
      // directions can cause, is skipped and gets no tooltip.
      if (FAILED(layout->HitTestTextRange(k.range.startPosition, k.range.length, b.left + p[0], b.top + p[1],
                                          &m, 1, &count)) ||
          count != 1)
        continue;
      this->tooltips.pending.push_back(
          {RECT{LONG(m.left * this->scale_x), LONG(m.top * this->scale_y),
                LONG((m.left + m.width) * this->scale_x), LONG((m.top + m.height) * this->scale_y)},
           k.target});
    }
  }
  pending_links_.clear();
  if (auto root = this->root()) this->collect_tooltips(*root);
  this->tooltips.update(this->hwnd, this->scale_x);
}

// The member functions are defined in this source file and not in a header, so a list view with
// another row policy needs its own instantiation here in order to link.
template class listview<uniform_height>;

}  // namespace vorn::windows::new_controls::listview::impl
