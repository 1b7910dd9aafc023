/*
 * Shows marked-up text in a window of its own, scrolls it, follows links and lets the user select
 * text. The markup in text_ is the source: rebuild_layout turns it into layout_, the line table,
 * the content size and the scroll ranges, and paint draws the result at origin(). What depends on
 * the render target is made on demand by ensure_render_target and given up together by
 * drop_device_resources, after which the next paint builds it anew. Mouse handlers turn pixels
 * into device-independent units, hit-test the layout and change the selection fields that paint
 * reads.
 */
#include "vorn/ui/text/richview.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "platform/gfx/d2d_factory.hpp"
#include "platform/registry/registry.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/timers.hpp"
#include "quarn/error.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/settings/registry_ex.hpp"
#include "vorn/ui/text/fonts.hpp"

namespace vorn::ui {
namespace {

constexpr std::uint32_t allow_dark_mode_service = 0x1856608F;
constexpr std::uint32_t is_dark_mode_service = 0xEC208079;
struct allow_dark_mode_request {
  bool allow;
  HWND window;
};

// on_timer takes any id other than scroll_up_timer as scrolling down.
constexpr UINT_PTR scroll_up_timer = 0, scroll_down_timer = 1;
// About 16 lines a second while the pointer is held above or below the window.
constexpr UINT auto_scroll_ms = 60;

}  // namespace

// Reads decimal "r,g,b" without spaces and stops at the first thing that does not fit, leaving the
// remaining parts 0: "255,128" gives red 1, green 0.502 and blue 0. Empty text gives blue. Parts
// above 255 are not limited, so 510 becomes 2.0.
D2D1_COLOR_F parse_anchor_color(std::u16string_view text) {
  if (text.empty()) return {0, 0, 1, 1};
  std::uint32_t parts[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (i >= text.size() || text[i] != u',') break;
      ++i;
    }
    const std::size_t begin = i;
    std::uint64_t v = 0;
    // Stops as soon as the value exceeds 32 bits, so the multiplication by ten cannot overflow the
    // 64-bit variable, however many digits follow.
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && v <= 0xFFFFFFFFull)
      v = v * 10 + (text[i++] - u'0');
    if (i == begin || v > 0xFFFFFFFFull) break;
    parts[k] = static_cast<std::uint32_t>(v);
  }
  return {float(parts[0]) / 255.0f, float(parts[1]) / 255.0f, float(parts[2]) / 255.0f, 1.0f};
}

// Hyphens and brackets are not in the list, so a double click on "e-mail" selects it as one word.
bool is_word_delimiter(char16_t c) {
  static constexpr std::u16string_view delimiters = u" \t\n.,:;`!?+~/\\&%$#@'\"";
  return delimiters.find(c) != std::u16string_view::npos;
}

bool is_openable_link_target(std::u16string_view target) {
  auto starts = [&](std::u16string_view scheme) {
    if (target.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      char16_t c = target[i];
      if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  return starts(u"https:") || starts(u"mailto:");
}

// A target that is_openable_link_target refuses is dropped silently; `open` is not called for it.
richview::link_handler make_link_opener(std::function<void(std::u16string_view)> open) {
  return [open = std::move(open)](richview&, int, std::u16string_view, std::u16string_view target) {
    if (is_openable_link_target(target)) open(target);
  };
}

// Prepares the factories, the class and window parameters and the message table; the window itself
// comes with create(). Throws when Direct2D gives no factory.
richview::richview(richview_create_params params)
    : platform_(std::make_unique<recorded_richview_platform>()) {
  const HRESULT hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, d2d_factory_.put());
  if (FAILED(hr)) quarn::details::throw_hresult(hr);
  dwrite_factory_ = d2d::get_dwrite_factory(true);
  flags_ = params.flags;
  class_parameters.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  class_parameters.cursor = LoadCursorW(nullptr, (flags_ & richview_read_only) ? IDC_ARROW : IDC_IBEAM);
  // The cursor belongs to the window class and depends on the flags, so views with different flags
  // need classes of their own: flags 3 give "qvx.vorn.richview-3". The name is a member because
  // class_parameters keeps a pointer to its characters.
  class_name_ = u"qvx.vorn.richview-" + [](std::uint32_t v) {
    std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
  }(flags_);
  class_parameters.class_name = class_name_.c_str();
  window_parameters.style = params.style;
  window_parameters.ex_style = params.ex_style;
  has_hscroll_ = (params.style & WS_HSCROLL) != 0;
  has_vscroll_ = (params.style & WS_VSCROLL) != 0;
  has_border_ = (params.style & WS_BORDER) != 0;
  install_messages();
  std::copy(std::begin(params.margins), std::end(params.margins), margins_);
  if (!params.text.empty()) text_ = std::move(params.text);
  if (params.text_format) {
    text_format_ = params.text_format;
    text_format_->SetIncrementalTabStop(12.0f);
  }
  if (params.colors_given) std::copy(std::begin(params.colors), std::end(params.colors), colors_);
  tab_stop_ = params.tab_stop;
}

richview::~richview() {
  // Destroyed first, while the members that the WM_DESTROY and WM_NCDESTROY handlers use still
  // exist. An owner whose window has already gone must set hwnd to null beforehand.
  if (hwnd) DestroyWindow(hwnd);
  selection_handlers.clear();
  link_handlers.clear();
  tooltips.reset();
  destroy_message_handler();
}

// The table and the icon site are not owned and must live as long as the view may lay out or draw
// with them. Nothing is rebuilt here, so the call belongs before set_text.
void richview::set_markup_objects(const markup_object_table* objects, IWICImagingFactory* imaging_factory,
                                  d2d::vector_icon_site* vector_icons) {
  objects_ = objects;
  imaging_factory_ = tess::com_ptr<IWICImagingFactory>(imaging_factory);
  vector_icons_ = vector_icons;
}

// Not owned. Set it before create(), because on_create chooses the dark window theme from it.
void richview::set_color_table(const theme::details::color_table* table) { color_table_ = table; }

// Reads the current style of the window, whereas has_hscroll_, has_vscroll_ and has_border_ keep
// what the creation parameters said. False without a window.
bool richview::has_style(DWORD bit) const {
  return hwnd && (DWORD(GetWindowLongW(hwnd, GWL_STYLE)) & bit) != 0;
}

// The coordinates are signed: with the mouse captured they turn negative left of or above the
// window. At 150 % scaling, pixel 300 becomes 200.
D2D1_POINT_2F richview::dips(LPARAM lp) const {
  return {float(GET_X_LPARAM(lp)) / scale_x, float(GET_Y_LPARAM(lp)) / scale_y};
}

// 0 is the text, 1 the background, 2 the selection fill and 3 the links. A colour given at
// creation wins over the table, and without a table the light one is used.
D2D1_COLOR_F richview::color(int index) const {
  if (colors_[index].set) return colors_[index].color;
  const auto& table = color_table_ ? *color_table_ : theme::details::light_color_table();
  switch (index) {
    case 0:
      return table.defaults.text.effective;
    case 1:
      return table.defaults.background.effective;
    case 2:
      return table.defaults.selected.fill.effective;
    default:
      // The system's anchor colour is made for light backgrounds.
      return table.dark ? table.defaults.hyperlink.effective : anchor_color();
  }
}

D2D1_COLOR_F richview::anchor_color() const {
  registry_ex::registry_value value(HKEY_CURRENT_USER, u"Software\\Microsoft\\Internet Explorer\\Settings",
                                    std::u16string(u"Anchor Color"));
  return parse_anchor_color(value.get_string_or(u"0,0,255"));
}

// WM_ERASEBKGND is answered without erasing because paint clears the whole target itself; erasing
// first would just flicker.
void richview::install_messages() {
  add_message_table({
      handled_by(WM_CREATE, this, &richview::on_create),
      answered_with(WM_ERASEBKGND, 1),
      handled_by(WM_PAINT, this, &richview::paint, true),
      handled_by(WM_SIZE, this, &richview::on_size),
      handled_by(WM_VSCROLL, this, &richview::on_scroll),
      handled_by(WM_HSCROLL, this, &richview::on_scroll),
      handled_by(WM_LBUTTONDOWN, this, &richview::on_left_button_down),
      handled_by(WM_MOUSEMOVE, this, &richview::on_mouse_move),
      handled_by(WM_TIMER, this, &richview::on_timer),
      handled_by(WM_LBUTTONUP, this, &richview::on_left_button_up),
      handled_by(WM_CAPTURECHANGED, this, &richview::on_capture_changed),
      handled_by(WM_LBUTTONDBLCLK, this, &richview::on_double_click),
      handled_by(WM_SETCURSOR, this, &richview::on_set_cursor),
      handled_by(WM_GETDLGCODE, this, &richview::on_get_dialog_code),
      handled_by(WM_SETFOCUS, this, &richview::on_focus_changed),
      handled_by(WM_KILLFOCUS, this, &richview::on_focus_changed),
      handled_by(WM_DPICHANGED_BEFOREPARENT, this, &richview::refresh_display, true),
      handled_by(WM_DISPLAYCHANGE, this, &richview::refresh_display, false),
      handled_by(WM_DESTROY, this, &richview::drop_device_resources, false),
      handled_by(WM_NCDESTROY, this, &richview::on_nc_destroy, false),
  });
  // Keys and the wheel, in a table of their own.
  add_message_table({
      handled_by(WM_KEYDOWN, this, &richview::on_key_down),
      handled_by(WM_MOUSEWHEEL, this, &richview::on_mouse_wheel),
  });
}

bool richview::on_create(windows::impl::message_record&) {
  // The scale must be known before anything is measured, as layout and hit tests divide pixels by
  // it.
  get_dpi_scale(hwnd, d2d_factory_.get());
  const auto& table = color_table_ ? *color_table_ : theme::details::light_color_table();
  if (table.dark && services::process_services) {
    allow_dark_mode_request allow{true, hwnd};
    services::process_services->query_service(allow_dark_mode_service, &allow, nullptr);
    // Starts false, so a query that writes nothing leaves the normal theme in place.
    bool dark = false;
    HWND w = hwnd;
    services::process_services->query_service(is_dark_mode_service, &w, &dark);
    if (dark) {
      platform_->set_window_theme(hwnd, u"DarkMode_Explorer");
      dark_theme_ = true;
    }
  }
  // Fills in the system's message font when the caller gave no format. If that fails too,
  // rebuild_layout keeps the layout empty.
  if (!text_format_) {
    text_format_ =
        create_system_font_format(hwnd, {&NONCLIENTMETRICSW::lfMessageFont, dwrite_factory_, 1.0f});
    if (text_format_) text_format_->SetIncrementalTabStop(tab_stop_);
  }
  // Lets code that has just the window handle find this object; on_nc_destroy removes the property
  // before the handle dies.
  SetPropW(hwnd, richview_property, static_cast<HANDLE>(static_cast<void*>(this)));
  return false;
}

void richview::on_nc_destroy() { RemovePropW(hwnd, richview_property); }

bool richview::on_scroll(windows::impl::message_record& m) {
  scroll(m.message == WM_VSCROLL ? scroll::vertical : scroll::horizontal, LOWORD(m.wparam));
  return true;
}

bool richview::on_size(windows::impl::message_record&) {
  if (render_target) {
    RECT rc{};
    GetClientRect(hwnd, &rc);
    auto* target = static_cast<ID2D1HwndRenderTarget*>(render_target.get());
    // A target that cannot be resized is dropped, and the next paint then makes a new one and lays
    // the text out. Without a target there is nothing to do here for the same reason.
    if (FAILED(target->Resize(D2D1::SizeU(UINT32(rc.right), UINT32(rc.bottom))))) drop_device_resources();
  }
  if (render_target) rebuild_layout();
  return true;
}

bool richview::on_left_button_down(windows::impl::message_record& m) {
  if (!layout_.layout) return true;
  const D2D1_POINT_2F p = dips(m.lparam);
  // Links come before the read-only test, so they work in read-only views too. Without a handler a
  // click on a link is treated like one on plain text.
  if (!link_handlers.empty()) {
    const int index = d2d::link_at(layout_, p.x - origin().x, p.y - origin().y);
    if (index >= 0) {
      // Copied, as is the handler list below: a handler may call set_text, which replaces layout_,
      // or change the list while it is being walked.
      const d2d::link link = layout_.links[std::size_t(index)];
      const std::size_t start = std::min<std::size_t>(link.range.startPosition, layout_.text.size());
      const std::size_t length = std::min<std::size_t>(link.range.length, layout_.text.size() - start);
      const std::u16string shown = layout_.text.substr(start, length);
      for (auto& h : std::vector(link_handlers)) h(*this, index, shown, link.target);
      return true;
    }
  }
  if (flags_ & richview_read_only) return true;
  SetFocus(hwnd);
  // A value of 0 or more marks a drag in progress; on_mouse_move does nothing while it is -1,
  // which is also what a failed hit test gives.
  drag_anchor_ = text_position_at(p.x, p.y);
  // Remembers the selection as it was, so that on_left_button_up can tell a plain click from a
  // drag.
  saved_selection_ = selection_active_;
  if (selection_active_) {
    saved_start_ = selection_start_;
    saved_end_ = selection_end_;
  }
  // Keeps mouse moves coming when the pointer leaves the window, which automatic scrolling needs.
  SetCapture(hwnd);
  return true;
}

bool richview::on_mouse_move(windows::impl::message_record& m) {
  if ((flags_ & richview_read_only) || drag_anchor_ < 0) return false;
  const D2D1_POINT_2F p = dips(m.lparam);
  const int position = text_position_at(p.x, p.y);
  // Selects anew from the anchor at each step. The old range is cleared first, or text that a
  // shrinking selection leaves would keep the selection effect.
  if (position != -1 && position != drag_anchor_) {
    clear_selection();
    set_selection(drag_anchor_, position);
    report_selection();
  }
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const int y = GET_Y_LPARAM(m.lparam);
  // Compares pixels with pixels, unlike the hit test above. The timers keep scrolling while the
  // pointer rests outside, when no further moves arrive.
  if (y < 0)
    SetTimer(hwnd, scroll_up_timer, auto_scroll_ms, nullptr);
  else
    KillTimer(hwnd, scroll_up_timer);
  if (y > rc.bottom)
    SetTimer(hwnd, scroll_down_timer, auto_scroll_ms, nullptr);
  else
    KillTimer(hwnd, scroll_down_timer);
  return true;
}

bool richview::on_timer(windows::impl::message_record& m) {
  scroll(scroll::vertical, m.wparam == scroll_up_timer ? scroll::line_up : scroll::line_down);
  return true;
}

bool richview::on_left_button_up(windows::impl::message_record&) {
  if (flags_ & richview_read_only) return true;
  // Sends WM_CAPTURECHANGED before it returns, so the anchor and the timers are already cleared
  // when the selections are compared.
  ReleaseCapture();
  const bool same =
      saved_selection_ == selection_active_ &&
      (!selection_active_ || (saved_start_ == selection_start_ && saved_end_ == selection_end_));
  // Unchanged since the button went down means a plain click, which removes the selection: with 3
  // to 8 selected, a click without movement clears it.
  if (same) {
    clear_selection();
    report_selection();
  }
  return true;
}

// Ends a drag however the capture was lost, by the button or to another window, so no scroll timer
// keeps running.
bool richview::on_capture_changed(windows::impl::message_record&) {
  drag_anchor_ = -1;
  KillTimer(hwnd, scroll_up_timer);
  KillTimer(hwnd, scroll_down_timer);
  return true;
}

bool richview::on_double_click(windows::impl::message_record& m) {
  if (!layout_.layout || (flags_ & richview_read_only)) return true;
  const D2D1_POINT_2F p = dips(m.lparam);
  const int position = text_position_at(p.x, p.y);
  const std::u16string& t = layout_.text;
  if (position < 0 || std::size_t(position) >= t.size()) return true;
  // Widens to both sides up to a delimiter. In "foo bar", position 5 selects 4 to 7. Position 3,
  // the space, selects "foo", since the unit before it belongs to a word. Between two delimiters
  // start and end are equal, and set_selection ignores that.
  std::size_t start = std::size_t(position);
  while (start > 0 && !is_word_delimiter(t[start - 1])) --start;
  std::size_t end = std::size_t(position);
  while (end < t.size() && !is_word_delimiter(t[end])) ++end;
  clear_selection();
  set_selection(int(start), int(end));
  report_selection();
  // A drag that follows the double click extends from the start of the word.
  drag_anchor_ = int(start);
  // Differs from the selection now active, so the coming button release does not take this for a
  // plain click and clear the word.
  saved_selection_ = false;
  SetCapture(hwnd);
  return true;
}

bool richview::on_set_cursor(windows::impl::message_record& m) {
  if (layout_.links.empty() || !layout_.layout) return false;
  // WM_SETCURSOR carries no coordinates, so the position comes from the message queue. It goes
  // from screen to client pixels, then to device-independent units, and finally loses the origin,
  // because link_at expects layout coordinates.
  const DWORD pos = GetMessagePos();
  POINT pt{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
  ScreenToClient(hwnd, &pt);
  const float x = float(pt.x) / scale_x - origin().x, y = float(pt.y) / scale_y - origin().y;
  const int index = d2d::link_at(layout_, x, y);
  if (index < 0) return false;
  SetCursor(LoadCursorW(nullptr, IDC_HAND));
  const d2d::link& link = layout_.links[std::size_t(index)];
  if (!link.target.empty()) show_link_tooltip(link);
  m.result = TRUE;
  return true;
}

// A link broken over two lines has two rectangles, and each gets its own entry with the same
// target. The hit test already includes the origin, so the results just need scaling back to
// pixels.
void richview::show_link_tooltip(const d2d::link& link) {
  UINT32 count = 0;
  std::vector<DWRITE_HIT_TEST_METRICS> rects;
  if (layout_.layout->HitTestTextRange(link.range.startPosition, link.range.length, origin().x, origin().y,
                                       nullptr, 0, &count) == E_NOT_SUFFICIENT_BUFFER) {
    rects.resize(count);
    layout_.layout->HitTestTextRange(link.range.startPosition, link.range.length, origin().x, origin().y,
                                     rects.data(), count, &count);
  }
  for (const auto& r : rects)
    tooltips.pending.push_back({RECT{LONG(r.left * scale_x), LONG(r.top * scale_y),
                                     LONG((r.left + r.width) * scale_x), LONG((r.top + r.height) * scale_y)},
                                link.target});
  tooltips.update(hwnd, scale_x);
}

// Claims just the keys that can scroll an existing bar; Tab, Enter and Escape stay with the
// dialog. Without a message in lParam the answer is 0.
bool richview::on_get_dialog_code(windows::impl::message_record& m) {
  m.result = 0;
  if (const auto* msg = reinterpret_cast<const MSG*>(m.lparam)) {
    const WPARAM k = msg->wParam;
    if ((has_style(WS_VSCROLL) && (k == WPARAM(VK_UP) || k == WPARAM(VK_DOWN) || k == WPARAM(VK_PRIOR) ||
                                   k == WPARAM(VK_NEXT) || k == WPARAM(VK_HOME) || k == WPARAM(VK_END))) ||
        (has_style(WS_HSCROLL) && (k == WPARAM(VK_LEFT) || k == WPARAM(VK_RIGHT))))
      m.result = DLGC_WANTALLKEYS;
  }
  return true;
}

bool richview::on_focus_changed(windows::impl::message_record&) {
  if (has_border_) InvalidateRect(hwnd, nullptr, FALSE);
  return false;
}

bool richview::on_key_down(windows::impl::message_record& m) {
  struct key_scroll {
    int key, bar, code;
  };
  static constexpr key_scroll keys[] = {
      {VK_UP, scroll::vertical, scroll::line_up},     {VK_DOWN, scroll::vertical, scroll::line_down},
      {VK_PRIOR, scroll::vertical, scroll::page_up},  {VK_NEXT, scroll::vertical, scroll::page_down},
      {VK_HOME, scroll::vertical, scroll::top},       {VK_END, scroll::vertical, scroll::bottom},
      {VK_LEFT, scroll::horizontal, scroll::line_up}, {VK_RIGHT, scroll::horizontal, scroll::line_down},
  };
  // A listed key counts as handled even when the view lacks that scroll bar, in which case
  // scroll() returns without moving.
  for (const key_scroll& k : keys) {
    if (k.key != int(m.wparam)) continue;
    scroll(k.bar, k.code);
    return true;
  }
  return false;
}

bool richview::on_mouse_wheel(windows::impl::message_record& m) {
  if (!has_style(WS_VSCROLL)) return false;
  const float limit = std::max(0.0f, content_height_ - view_height_);
  // One wheel notch is 120, which moves the text by 20 units. The lower limit of 0 also holds when
  // the content is shorter than the view.
  const float y = std::clamp(scroll_y_ - float(GET_WHEEL_DELTA_WPARAM(m.wparam)) / 6.0f, 0.0f, limit);
  if (y != scroll_y_) {
    scroll_y_ = y;
    platform_->set_scroll_info(hwnd, scroll::vertical, {scroll::mask_pos, 0, 0, 0, int(scroll_y_), 0}, true);
    InvalidateRect(hwnd, nullptr, FALSE);
  }
  return true;
}

void richview::refresh_display() {
  // The order matters: the old target and layout belong to the previous scale, and the new layout
  // must be measured with the new one.
  drop_device_resources();
  get_dpi_scale(hwnd, d2d_factory_.get());
  rebuild_layout();
  InvalidateRect(hwnd, nullptr, FALSE);
}

void richview::set_text(std::u16string text) {
  // Positions in the old text mean nothing in the new one. The drawing effect needs no clearing,
  // as it goes with the old layout.
  selection_active_ = false;
  text_ = std::move(text);
  if (hwnd) {
    rebuild_layout();
    InvalidateRect(hwnd, nullptr, FALSE);
  }
}

void richview::set_tab_stop(float tab_stop) {
  // Kept even when there is no format yet; on_create applies it to the format it makes.
  tab_stop_ = tab_stop;
  if (text_format_) text_format_->SetIncrementalTabStop(tab_stop);
  if (hwnd) {
    rebuild_layout();
    InvalidateRect(hwnd, nullptr, FALSE);
  }
}

// rebuild_layout may call this in turn to colour links, but the target exists by then, so the
// recursion ends at once. False means that nothing can be drawn now.
bool richview::ensure_render_target() {
  if (render_target) return true;
  if (!create_render_target(d2d_factory_.get(), dwrite_factory_.get(), hwnd)) return false;
  render_target->CreateSolidColorBrush(color(0), nullptr, selection_brush_.put());
  rebuild_layout();
  return true;
}

// The layout goes too, because its effects and inline objects hold resources of the target. text_,
// the selection and the scroll position stay, so rebuild_layout can restore the view from them.
void richview::drop_device_resources() {
  selection_brush_.reset();
  layout_.layout.reset();
  layout_.links.clear();
  layout_.inline_objects.clear();
  lines_.clear();
  discard_render_target();  // the link brush is the extra resource
}

// Must run after each change of text, size, scale or tab stop. Without a window the size counts as
// zero, which leads to the empty layout at the end.
void richview::rebuild_layout() {
  RECT rc{};
  if (!hwnd || !GetClientRect(hwnd, &rc)) rc = {};
  const float width = float(rc.right - rc.left) / scale_x, height = float(rc.bottom - rc.top) / scale_y;
  const float horizontal_margins = margins_[0] + margins_[2], vertical_margins = margins_[1] + margins_[3];
  // The client area must be larger than the margins in both directions, or no room is left for
  // text and the view is emptied.
  if (!text_.empty() && width > horizontal_margins && height > vertical_margins && text_format_) {
    view_width_ = width - horizontal_margins;
    view_height_ = height - vertical_margins;
    d2d::rich_text_layout fresh;
    // Set before building, because the markup applier checks it when it meets a raster icon.
    fresh.imaging_factory = imaging_factory_;
    d2d::layout_options options;
    options.links_not_underlined = (flags_ & richview_links_not_underlined) != 0;
    options.objects = objects_;
    options.vector_icons = vector_icons_;
    // With a horizontal bar the width is practically unlimited, so lines end just at breaks in the
    // text; otherwise they wrap at the view's width.
    d2d::build_text_layout(fresh, dwrite_factory_.get(), text_, text_format_.get(),
                           has_hscroll_ ? 100000.0f : view_width_, 100000.0f, options);
    layout_ = std::move(fresh);
    // The link colour is a brush of the render target, so a text with links makes the target here
    // if there is none yet.
    if (!layout_.links.empty() && (render_target || ensure_render_target())) {
      if (!extra_resource) {
        tess::com_ptr<ID2D1SolidColorBrush> link_brush;
        if (SUCCEEDED(render_target->CreateSolidColorBrush(color(3), nullptr, link_brush.put())))
          extra_resource = tess::com_ptr<IUnknown>(link_brush.get());
      }
      if (extra_resource) d2d::apply_link_effect(layout_, extra_resource.get());
    }
    // Comes after the link effect, so that selected link text takes the selection's text colour.
    if (selection_active_) apply_selection_effect();
    DWRITE_TEXT_METRICS tm{};
    if (layout_.layout && SUCCEEDED(layout_.layout->GetMetrics(&tm))) {
      content_width_ = tm.width;
      content_height_ = tm.height;
    } else {
      content_width_ = content_height_ = 0;
    }
    lines_.clear();
    if (layout_.layout) {
      UINT32 count = 0;
      std::vector<DWRITE_LINE_METRICS> metrics;
      if (layout_.layout->GetLineMetrics(nullptr, 0, &count) == E_NOT_SUFFICIENT_BUFFER) {
        metrics.resize(count);
        layout_.layout->GetLineMetrics(metrics.data(), count, &count);
      }
      // Adds up the line lengths to get where each line starts: lengths 10, 4 and 6 give 0, 10 and
      // 14. scroll() searches these positions.
      std::uint32_t position = 0;
      for (const auto& m : metrics) {
        lines_.push_back({m, position});
        position += m.length;
      }
    }
    if (has_hscroll_) {
      // Goes back to the start when the position lies beyond the new content or the content is
      // narrower than the view.
      if (scroll_x_ > content_width_ || content_width_ < view_width_) scroll_x_ = 0;
      platform_->set_scroll_info(hwnd, scroll::horizontal,
                                 {scroll::mask_range | scroll::mask_page | scroll::mask_pos, 0,
                                  int(content_width_), UINT(view_width_), int(scroll_x_), 0},
                                 true);
    } else {
      scroll_x_ = 0;
    }
    if (has_vscroll_) {
      if (scroll_y_ > content_height_ || content_height_ < view_height_) scroll_y_ = 0;
      platform_->set_scroll_info(hwnd, scroll::vertical,
                                 {scroll::mask_range | scroll::mask_page | scroll::mask_pos, 0,
                                  int(content_height_), UINT(view_height_), int(scroll_y_), 0},
                                 true);
    } else {
      scroll_y_ = 0;
    }
  } else {
    layout_ = d2d::rich_text_layout();
    lines_.clear();
    content_width_ = content_height_ = 0;
    const UINT mask = scroll::mask_range | scroll::mask_page | scroll::mask_pos;
    if (has_hscroll_)
      platform_->set_scroll_info(hwnd, scroll::horizontal, {mask, 0, 0, UINT(view_width_), 0, 0}, true);
    if (has_vscroll_)
      platform_->set_scroll_info(hwnd, scroll::vertical, {mask, 0, 0, UINT(view_height_), 0, 0}, true);
    scroll_x_ = scroll_y_ = 0;
  }
}

void richview::paint() {
  PAINTSTRUCT ps;
  BeginPaint(hwnd, &ps);
  // Ends the paint on the early return too. The area then counts as painted, so a missing render
  // target does not cause endless WM_PAINT messages.
  struct end_paint {
    HWND w;
    PAINTSTRUCT* ps;
    ~end_paint() { EndPaint(w, ps); }
  } guard{hwnd, &ps};
  if (!ensure_render_target()) return;
  // A reference of its own keeps the target alive until EndDraw, even if the member is dropped
  // meanwhile.
  tess::com_ptr<ID2D1RenderTarget> target = render_target;
  target->BeginDraw();
  target->Clear(color(1));
  if (layout_.layout) {
    const D2D1_POINT_2F at = origin();
    if (selection_active_ && selection_end_ > selection_start_) {
      brush->SetColor(color(2));
      UINT32 count = 0;
      std::array<DWRITE_HIT_TEST_METRICS, 28> stack_rects;
      std::vector<DWRITE_HIT_TEST_METRICS> heap_rects;
      const UINT32 start = UINT32(selection_start_), length = UINT32(selection_end_ - selection_start_);
      HRESULT hr = layout_.layout->HitTestTextRange(start, length, at.x, at.y, stack_rects.data(),
                                                    UINT32(stack_rects.size()), &count);
      DWRITE_HIT_TEST_METRICS* rects = stack_rects.data();
      // Selections of up to 28 rectangles fit on the stack; for more, `count` holds the number
      // needed and the test is repeated on the heap.
      if (hr == E_NOT_SUFFICIENT_BUFFER) {
        heap_rects.resize(count);
        rects = heap_rects.data();
        hr = layout_.layout->HitTestTextRange(start, length, at.x, at.y, rects, count, &count);
      }
      if (SUCCEEDED(hr))
        for (UINT32 i = 0; i < count; ++i)
          target->FillRectangle(
              {rects[i].left, rects[i].top, rects[i].left + rects[i].width, rects[i].top + rects[i].height},
              brush.get());
    }
    brush->SetColor(color(0));
    d2d::draw(layout_, target.get(), at, brush.get(), {});
  }
  // The graphics device is gone. Everything made for it is dropped, and the new paint request
  // creates it again.
  if (target->EndDraw() == D2DERR_RECREATE_TARGET) {
    drop_device_resources();
    InvalidateRect(hwnd, nullptr, FALSE);
  }
}

// Takes client coordinates in device-independent units and gives -1 without a layout. Right of the
// last letter of "abc" the hit is 2, outside and trailing, so the result is 3 and a selection can
// include the "c". Inside a letter either half gives that letter's own position.
int richview::text_position_at(float x, float y) const {
  if (!layout_.layout) return -1;
  BOOL trailing = FALSE, inside = FALSE;
  DWRITE_HIT_TEST_METRICS m{};
  if (FAILED(layout_.layout->HitTestPoint(x - origin().x, y - origin().y, &trailing, &inside, &m))) return -1;
  return int(m.textPosition) + ((!inside && trailing) ? 1 : 0);
}

void richview::scroll(int bar, int code) {
  const bool vertical = bar == scroll::vertical;
  if (!has_style(vertical ? WS_VSCROLL : WS_HSCROLL)) return;
  float& position = vertical ? scroll_y_ : scroll_x_;
  const float view = vertical ? view_height_ : view_width_;
  const float content = vertical ? content_height_ : content_width_;
  float line = 40;
  if (vertical) {
    // A vertical step is as high as the line at the top of the view. If no line is found it stays
    // 0 and the text does not move.
    line = 0;
    const int p = text_position_at(margins_[0], margins_[1]);
    if (p >= 0 && !lines_.empty()) {
      // Finds the first line that starts after the position; the one before it holds the position.
      // With starts 0, 10 and 14, position 12 finds 14 and so takes the line at 10.
      auto it = std::upper_bound(lines_.begin(), lines_.end(), std::uint32_t(p),
                                 [](std::uint32_t v, const line_entry& e) { return v < e.first_position; });
      if (it != lines_.begin()) line = std::prev(it)->metrics.height;
    }
  }
  float next = position;
  switch (code) {
    case scroll::line_up:
      next = position - line;
      break;
    case scroll::line_down:
      next = position + line;
      break;
    case scroll::page_up:
      // Pages overlap by 10 units, so a view 200 high moves by 190 and the reader keeps some
      // context.
      next = position - (view - 10);
      break;
    case scroll::page_down:
      next = position + view - 10;
      break;
    case scroll::thumb_track:
      next = float(platform_->track_position(hwnd, bar));
      break;
    case scroll::top:
      next = 0;
      break;
    case scroll::bottom:
      next = content - view;
      break;
    default:
      break;
  }
  // Content of 500 in a view of 200 allows 0 to 300. Content that fits allows just 0.
  next = std::clamp(next, 0.0f, std::max(0.0f, content - view));
  if (next == position) return;
  position = next;
  // The pending tooltip rectangles were measured at the old scroll position.
  tooltips.pending.clear();
  tooltips.update(hwnd, scale_x);
  platform_->set_scroll_info(hwnd, bar, {scroll::mask_pos, 0, 0, 0, int(position), 0}, true);
  InvalidateRect(hwnd, nullptr, FALSE);
}

void richview::apply_selection_effect() {
  if (!layout_.layout) return;
  layout_.layout->SetDrawingEffect(selection_brush_.get(),
                                   {UINT32(selection_start_), UINT32(selection_end_ - selection_start_)});
  // Makes the next draw set the colours of the markup again, over this effect where the ranges
  // meet.
  d2d::reset_render_resources(layout_);
}

// An empty range is ignored. The ends are sorted, so dragging back from 8 to 3 stores 3 and 8. An
// earlier selection must be cleared first, as just the new range is touched here, and the handlers
// are told separately by report_selection.
void richview::set_selection(int a, int b) {
  if (a == b) return;
  selection_start_ = std::min(a, b);
  selection_end_ = std::max(a, b);
  selection_active_ = true;
  apply_selection_effect();
  InvalidateRect(hwnd, nullptr, FALSE);
}

// Needs the old start and end to find the range, so it has to run before these change.
void richview::clear_selection() {
  if (!selection_active_ || !layout_.layout) return;
  layout_.layout->SetDrawingEffect(nullptr,
                                   {UINT32(selection_start_), UINT32(selection_end_ - selection_start_)});
  d2d::reset_render_resources(layout_);
  selection_active_ = false;
  InvalidateRect(hwnd, nullptr, FALSE);
}

// Tells the handlers when a selection appears or goes, not when it grows from 3..5 to 3..9. Called
// after clear and set together, it hides the short moment without a selection. The list is copied
// because a handler may change it.
void richview::report_selection() {
  if (selection_active_ == reported_selection_) return;
  reported_selection_ = selection_active_;
  for (auto& h : std::vector(selection_handlers)) h(*this, selection_active_);
}

// Takes and returns pixels and leaves the shown layout alone. The options are the defaults, so
// icon commands are measured as the text they contain. With margins of 4 above and below, a text
// height of 50 and a scale of 1.5 the result is (4 + 4 + 50 + 2) * 1.5 = 90. It is 0 without text
// or a format.
int richview::height_for_width(int width) {
  if (text_.empty() || !text_format_) return 0;
  d2d::rich_text_layout temporary;
  const float max_width = std::max(0.0f, float(width) / scale_x - margins_[0] - margins_[2]);
  d2d::build_text_layout(temporary, dwrite_factory_.get(), text_, text_format_.get(), max_width, 100000.0f,
                         {});
  DWRITE_TEXT_METRICS tm{};
  float text_height = 0;
  if (temporary.layout && SUCCEEDED(temporary.layout->GetMetrics(&tm))) text_height = tm.height;
  return int((margins_[1] + margins_[3] + text_height + 2) * scale_y);
}

}  // namespace vorn::ui
