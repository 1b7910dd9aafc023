/*
 * Implements a toolbar as one child window that lays out, paints and hit-tests its own buttons;
 * only control buttons have a window of their own. Changes of size lead to relayout, usually
 * deferred while an update bracket is open. It measures the buttons, sizes the window and lets
 * place_buttons rebuild the element tree, whose handlers paint and take the mouse. Buttons that do
 * not fit move to a menu behind a chevron. Clicks are posted to the window and delivered from
 * there. All of this shares one paint context, which must hold scales and metrics before anything
 * is measured.
 */
#include "vorn/ui/toolbar/toolbar.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <utility>

#include "platform/base/display_units.hpp"
#include "platform/base/thread.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gdi/font.hpp"
#include "platform/gdi/text.hpp"
#include "platform/window/scrollbar.hpp"
#include "platform/window/timers.hpp"
#include "vorn/ui/host/ui_window_base.hpp"
#include "vorn/ui/menu/hairline.hpp"
#include "vorn/ui/menu/icon_strip.hpp"
#include "vorn/ui/menu/menu_window.hpp"
#include "vorn/ui/menu/mnemonics.hpp"
#include "vorn/ui/menu/window_paint.hpp"
#include "vorn/ui/text/fonts.hpp"
#include "vorn/ui/text/markup_escape.hpp"
#include "vorn/ui/text/rich_text_layout.hpp"

namespace vorn::toolbar {
namespace {

using details::event_id;
using details::event_result;
using details::event_result_t;
using details::paint_event_t;
using details::pointer_event_t;
using details::ui_element;
using windows::impl::message_record;

// Splits 0xRRGGBB into channels from 0 to 1: 0xF3 becomes 243 / 255, about 0.953.
constexpr D2D1_COLOR_F rgb(unsigned v, float a = 1.0f) {
  return {float((v >> 16) & 0xFF) / 255.0f, float((v >> 8) & 0xFF) / 255.0f, float(v & 0xFF) / 255.0f, a};
}

// Posts a finished click to the toolbar's own window; the call runs after the mouse message.
constexpr UINT click_message = WM_APP + 0x3C2;

// Factories and default colours that a site lends to its toolbars. A toolbar keeps a plain pointer
// to this and holds the site by shared_ptr, so the pointer stays valid for its whole life.
struct site_resources {
  tess::com_ptr<ID2D1Factory> d2d;
  tess::com_ptr<IDWriteFactory> dwrite;
  tess::com_ptr<ID2D1StrokeStyle1> hairline;
  const toolbar_colors* colors = nullptr;
};

// What measuring, placing and painting share. dpi_refresh fills the fonts, glyphs and scales,
// compute_metrics the sizes, and build_strips the icons. Sizes are in DIPs except icon_px, which
// is icon_dip in device pixels.
struct paint_context {
  const site_resources* res = nullptr;
  const toolbar_colors* colors = nullptr;
  tess::com_ptr<IDWriteTextFormat> label_format;
  tess::com_ptr<IDWriteTextLayout> chevron, arrow;
  float arrow_w = 0, arrow_h = 0, chevron_w = 0, chevron_h = 0;
  // cues decides whether access keys are underlined now; system_cues is the value that
  // reset_keyboard_cues returns to.
  bool cues = false, system_cues = false;
  ui::icon_strip normal, disabled;
  int icon_px = 16;
  float icon_dip = 16, metric_scale = 1, pad_x = 3, pad_y = 3, margin = 2, spacing = 2;
  float scale_x = 1, scale_y = 1;
};

void fill_and_outline(paint_event_t& e, const D2D1_RECT_F& r, const D2D1_COLOR_F& fill,
                      const D2D1_COLOR_F& stroke) {
  e.brush->SetColor(fill);
  e.target->FillRectangle(r, e.brush);
  if (stroke.a != 0) {
    e.brush->SetColor(stroke);
    e.target->DrawRectangle(r, e.brush, 1.0f);
  }
}

// Any button but the last must leave room for the chevron, because a later one may still fail to
// fit. With padding 3 and a chevron of 12, a button of 90 in a space of 100 is refused, since it
// needs 105, but is accepted as the last.
bool fits(const paint_context& c, float w, const D2D1_RECT_F& remaining, bool last) {
  const float reserve = last ? 0.0f : c.pad_x + c.chevron_w;
  return w + reserve <= remaining.right - remaining.left;
}

// Cuts w from the left of the remaining row. It does not check the width, so fits has to be asked
// first; the spacing between buttons is the caller's to add.
D2D1_RECT_F take(D2D1_RECT_F& remaining, float w) {
  D2D1_RECT_F slice{remaining.left, remaining.top, remaining.left + w, remaining.bottom};
  remaining.left += w;
  return slice;
}

class toolbar_t;

// What the toolbar needs from each kind of button. measure comes before place, since a button may
// place itself with the width it measured. place returns false and leaves the remaining row
// untouched when there is no room.
class button_impl : public button {
 public:
  explicit button_impl(toolbar_t* owner, std::uint64_t generation) : owner(owner), generation(generation) {}
  virtual float measure(paint_context& c) = 0;
  virtual bool place(paint_context& c, D2D1_RECT_F& remaining, ui_element* root, bool last) = 0;
  virtual void set_cell(const paint_context&, int) {}
  virtual void dpi_changed() {}
  toolbar_t* owner;
  // Unique within the toolbar and never reused, unlike an address, so a late click cannot be taken
  // for one on a newer button.
  std::uint64_t generation;
};

}  // namespace

namespace impl {
class toolbar_site_t;
}

namespace {

class toolbar_t final : public toolbar, public details::ui_window_base<toolbar_t> {
 public:
  toolbar_t(std::shared_ptr<impl::toolbar_site_t> site, const site_resources* res, std::uint32_t style);
  ~toolbar_t() override;

  float dpi_scale() const override { return context_.metric_scale; }
  void refresh() override;
  float icon_scale() const override { return icon_scale_; }
  void set_icon_scale(float scale) override {
    if (scale == icon_scale_) return;
    icon_scale_ = scale;
    metrics_dirty_ = true;
    relayout_or_pend();
  }
  std::size_t button_count() const override { return buttons_.size(); }
  std::pair<float, float> padding() const override { return padding_base_; }
  // Lays out at once, even inside a bracket and even for unchanged values. That also settles a
  // pending layout, so the end of the bracket does not repeat it.
  void set_padding(std::pair<float, float> p) override {
    padding_base_ = p;
    metrics_dirty_ = true;
    relayout();
  }
  float margin() const override { return margin_base_; }
  void set_margin(float m) override {
    if (m == margin_base_) return;
    margin_base_ = m;
    metrics_dirty_ = true;
    relayout_or_pend();
  }
  // The second number is the width of the first item that takes room, in pixels.
  std::pair<int, int> ideal_size() const override { return {ideal_width_, minimum_width_}; }
  void begin_update() override { ++update_counter_; }
  // Only the outermost end lays out, and only if something asked for it. A surplus call is
  // ignored, so the counter cannot drop below zero.
  void end_update() override {
    if (update_counter_ > 0 && --update_counter_ == 0 && layout_pending_) relayout();
  }
  HWND create(HWND parent, POINT position) override {
    window_parameters.x = position.x;
    window_parameters.y = position.y;
    return window::create(parent);
  }
  HWND window() const override { return hwnd; }
  void clear() override {
    buttons_.clear();
    relayout_or_pend();
  }
  // Finds the button by address and destroys it, so b is invalid after a return of true. A null or
  // foreign pointer matches nothing and returns false.
  bool remove(button* b) override {
    auto it = std::find_if(buttons_.begin(), buttons_.end(), [b](const auto& p) { return p.get() == b; });
    if (it == buttons_.end()) return false;
    buttons_.erase(it);
    relayout_or_pend();
    return true;
  }
  button* add_button(int id, std::u16string label, std::u16string description, std::u16string tooltip,
                     svg::imagehash_t image, std::uint32_t state, button* before) override;
  button* add_separator(button* before) override;
  button* add_control(int id, std::function<HWND(HWND)> creator, float width, std::uint32_t state,
                      button* before) override;
  std::ptrdiff_t index_of(const button* b) const override {
    for (std::size_t i = 0; i < buttons_.size(); ++i)
      if (buttons_[i].get() == b) return std::ptrdiff_t(i);
    return -1;
  }
  button* at(std::size_t position) const override {
    return position < buttons_.size() ? buttons_[position].get() : nullptr;
  }
  // With duplicate ids the first in button order wins.
  button* find(int id) const override {
    for (const auto& b : buttons_)
      if (b->id == id) return b.get();
    return nullptr;
  }
  button* find_by_mnemonic(char16_t ch) const override {
    for (const auto& b : buttons_)
      if (b->has_mnemonic(ch)) return b.get();
    return nullptr;
  }
  // Underlined and plain labels are different text layouts, so turning the cues on takes a new
  // measurement, not just a repaint.
  void show_keyboard_cues() override {
    context_.cues = true;
    relayout_or_pend();
  }
  void reset_keyboard_cues() override {
    context_.cues = context_.system_cues;
    relayout_or_pend();
  }
  std::uint32_t get_style() const override { return style_; }
  // A bit in both arguments ends up set, since clear is applied first. Without a real change there
  // is no relayout.
  void set_style(std::uint32_t set, std::uint32_t clear) override {
    const std::uint32_t next = (style_ & ~clear) | set;
    if (next == style_) return;
    style_ = next;
    relayout_or_pend();
  }
  toolbar_colors colors() const override { return *context_.colors; }
  void reset_colors() override {
    custom_colors_.reset();
    context_.colors = res_->colors;
    follow_colors();
  }
  void set_colors(const toolbar_colors& colors) override {
    // The colours are copied, so the caller's object need not outlive the call.
    custom_colors_ = std::make_unique<toolbar_colors>(colors);
    context_.colors = custom_colors_.get();
    follow_colors();
  }

  // For the host and the buttons.
  void apply(event_result r) {
    if (r.has(event_result_t::relayout)) {
      relayout_or_pend();
    } else if (r.has(event_result_t::recreate)) {
      place_buttons();
      redraw();
    } else if (r.has(event_result_t::redraw)) {
      redraw();
    }
  }
  void fire_click(button_impl* b, ui::click_mode mode, bool drop_down);
  void notify_hover(button_impl* b, bool entered) {
    if (b->state() & state::disabled) return;
    // The loop runs over a copy, so a listener may add or remove listeners meanwhile.
    auto listeners = hovered;
    for (auto& l : listeners) l(b, entered);
  }
  // Without a normal bitmap the next paint renders both strips again.
  void drop_strips() {
    context_.normal = {};
    context_.disabled = {};
  }
  const paint_context& context() const { return context_; }
  std::uint64_t next_generation() { return ++generation_; }
  std::size_t overflow_position() const { return overflow_position_; }
  bool truncated() const { return truncated_; }

 private:
  void relayout_or_pend() {
    if (update_counter_ == 0)
      relayout();
    else
      layout_pending_ = true;
  }
  // No erase is asked for, since paint clears the whole target itself.
  void redraw() {
    if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
  }
  // Colours on a dark background make the icons and the controls the toolbar hosts dark.
  void follow_colors() {
    // Weighs the channels by how bright the eye sees them and calls anything below one half dark:
    // 0xF3F3F3 gives about 0.95 and is light, 0x202020 about 0.13 and is dark.
    const D2D1_COLOR_F& b = context_.colors->background;
    const bool dark = 0.2126f * b.r + 0.7152f * b.g + 0.0722f * b.b < 0.5f;
    const bool changed = std::exchange(dark_, dark) != dark;
    // The disabled icons are rendered differently on dark colours, so the old strips no longer
    // match.
    if (changed) drop_strips();
    // Colours may be set before the window exists; dpi_refresh calls this again once it does.
    if (!hwnd) return;
    tess::set_window_dark(hwnd, dark_);
    // The frame and the child windows are repainted only when dark and light actually swap.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | (changed ? RDW_FRAME | RDW_ALLCHILDREN : 0));
  }
  void dpi_refresh();
  void compute_metrics();
  void relayout();
  void place_buttons();
  void add_chevron(const D2D1_RECT_F& remaining, ui_element* root);
  void open_overflow_menu(const D2D1_RECT_F& chevron);
  void paint();
  void build_strips();
  button* insert(std::unique_ptr<button_impl> b, button* before);

  // Held by pointer, so the button addresses given to callers stay valid when the vector grows or
  // shifts.
  std::vector<std::unique_ptr<button_impl>> buttons_;
  // Index of the first button that did not fit, where the overflow menu starts; equal to the
  // button count when all were placed.
  std::size_t overflow_position_ = 0;
  std::shared_ptr<impl::toolbar_site_t> site_;
  const site_resources* res_;
  // Unscaled values; compute_metrics turns them into the rounded ones used for layout.
  std::pair<float, float> padding_base_{3.0f, 2.5f};
  std::pair<int, int> window_size_{};
  paint_context context_;
  std::unique_ptr<toolbar_colors> custom_colors_;
  std::uint32_t style_;
  float margin_base_ = 2.0f;
  float icon_scale_ = 1.0f;
  int ideal_width_ = 0, minimum_width_ = 0;
  int update_counter_ = 0;
  bool dark_ = false;
  // metrics_dirty_ makes the next relayout compute the metrics first, and layout_pending_ also
  // keeps paint from drawing.
  bool layout_pending_ = false, metrics_dirty_ = true, tooltips_dirty_ = false, truncated_ = false,
       first_erase_ = true;
  std::uint64_t generation_ = 0;
  // A click between its mouse message and its delivery. It holds the generation and no pointer,
  // because the button can be destroyed in that time.
  struct pending_click {
    std::uint64_t generation;
    ui::click_mode mode;
    bool drop_down;
  };
  std::map<std::uint64_t, pending_click> pending_clicks_;
  std::uint64_t next_click_ = 0;
};

// --- buttons ---

class normal_button final : public button_impl {
 public:
  // The access key is read from label_, not from the parameter, which has been moved from by then;
  // this relies on label_ being declared before access_key_.
  normal_button(toolbar_t* owner, std::uint64_t generation, int id_, std::u16string label,
                std::u16string description, std::u16string tooltip, svg::imagehash_t image, std::uint32_t st)
      : button_impl(owner, generation),
        label_(std::move(label)),
        description_(std::move(description)),
        tooltip_(std::move(tooltip)),
        image_(image),
        state_(st),
        access_key_(menu::mnemonic_of(label_)) {
    id = id_;
  }
  int kind() const override { return 0; }
  std::uint32_t state() const override { return state_; }
  // A bit named in both arguments ends up set. The choice of relayout looks at the bits named, not
  // at a change, so naming one of the 0x70 bits lays out again even if it keeps its value.
  void set_state(std::uint32_t set, std::uint32_t clear) override {
    state_ = set | (state_ & ~clear);
    owner->apply(((set | clear) & 0x70) ? event_result(event_result_t::relayout)
                                        : event_result(event_result_t::redraw));
  }
  // Until a display is set explicitly, a button with an image shows only its icon and any other
  // shows its label. Clearing all display bits returns to this rule.
  std::uint32_t display() const override {
    if (display_) return display_;
    return image_ ? display::icon : display::label;
  }
  void set_display(std::uint32_t set, std::uint32_t clear) override {
    display_ = set | (display_ & ~clear);
    owner->apply(event_result_t::relayout);
  }
  std::u16string_view label() const override { return label_; }
  void set_label(std::u16string_view l) override {
    // A visible label changes the button's width. A hidden one matters only as the substitute for
    // an empty tooltip, and then the elements that carry the text are rebuilt.
    label_ = l;
    if (display() & display::label)
      owner->apply(event_result_t::relayout);
    else if (tooltip_.empty())
      owner->apply(event_result_t::recreate);
  }
  std::u16string_view description() const override { return description_; }
  void set_description(std::u16string_view d) override { description_ = d; }
  std::u16string_view tooltip() const override { return tooltip_; }
  void set_tooltip(std::u16string_view t) override {
    tooltip_ = t;
    // The text is handed to the element when it is placed, so a new one needs new elements but no
    // new measurement.
    owner->apply(event_result_t::recreate);
  }
  svg::imagehash_t image() const override { return image_; }
  void set_image(svg::imagehash_t h) override {
    image_ = h;
    // All images share one strip, so changing one means rendering the strip again.
    owner->drop_strips();
    owner->apply(event_result_t::redraw);
  }
  RECT pixel_rect() const override {
    const auto& c = owner->context();
    return {LONG(rect_.left * c.scale_x), LONG(rect_.top * c.scale_y), LONG(rect_.right * c.scale_x),
            LONG(rect_.bottom * c.scale_y)};
  }
  D2D1_RECT_F rect() const override { return rect_; }
  // Zero stands for no access key and must not match a button that has none.
  bool has_mnemonic(char16_t ch) const override { return ch != 0 && ch == access_key_; }

  // Computes the width and keeps the label's layout and size for painting. With padding 3, an icon
  // of 16 and a label of 50, the icon alone gives 22, both give 16 + 3 + 50 + 6 = 75, and the
  // label alone gives 50 + 2 * 7.8 = 65.6.
  float measure(paint_context& c) override {
    const std::uint32_t d = display();
    pad_x_ = c.pad_x;
    pad_y_ = c.pad_y;
    float w = 0;
    if (d & display::icon) w = c.icon_dip;
    label_w_ = label_h_ = 0;
    if (d & display::label) {
      // A label without an icon gets wider side padding, kept in the button's own pad_x_ so that
      // the shared value is unchanged.
      if (!(d & display::icon))
        pad_x_ *= 2.6f;
      else
        w += c.pad_x;
      // Labels are plain text (translations): only the access-key markers become markup.
      const std::u16string escaped = escape_label();
      // The old layout goes first; if no label format exists, the button then has no text and a
      // label width of 0.
      layout_ = {};
      if (c.label_format)
        d2d::build_text_layout(layout_, c.res->dwrite.get(),
                               c.cues ? menu::underline_mnemonics(escaped) : menu::remove_mnemonics(escaped),
                               c.label_format.get(), 1000, 2 * c.pad_y + c.icon_dip);
      DWRITE_TEXT_METRICS m{};
      if (layout_.layout) layout_.layout->GetMetrics(&m);
      label_w_ = m.width;
      label_h_ = m.height;
      w += label_w_;
    }
    // A split button pays for padding on both sides of its arrow and one more unit for the
    // divider; a plain drop-down only needs the gap before the arrow.
    if (state_ & state::split)
      w += c.arrow_w + 1 + 2 * c.pad_x;
    else if (state_ & state::drop_down)
      w += c.arrow_w + c.pad_x;
    width_ = 2 * pad_x_ + w;
    return width_;
  }

  // Takes the measured width from the row and creates the elements that paint and receive the
  // mouse. The handlers capture this button, so an element tree must not be used after its buttons
  // are gone.
  bool place(paint_context& c, D2D1_RECT_F& remaining, ui_element* root, bool last) override {
    if (!fits(c, width_, remaining, last)) return false;
    rect_ = take(remaining, width_);
    ui_element* e = root->add_child(rect_);
    e->set_text(event_result_t::redraw, false,
                tooltip_.empty() ? std::u16string(menu::remove_mnemonics(label_)) : tooltip_);
    e->on(event_id::pointer_enter, [this](details::event_t&) { owner->notify_hover(this, true); });
    e->on(event_id::pointer_leave, [this](details::event_t&) { owner->notify_hover(this, false); });
    ui_element* main = e;
    if (state_ & state::split) {
      // The arrow part is the arrow plus padding on both sides: with a right edge of 100, padding
      // 3 and an arrow of 10, the split lies at 84.
      const float split_x = rect_.right - 2 * c.pad_x - c.arrow_w;
      e->on_preview(event_id::paint,
                    [this, e](details::event_t& ev) { paint_split(static_cast<paint_event_t&>(ev), e); });
      ui_element* arrow = e->add_child({split_x, rect_.top, rect_.right, rect_.bottom});
      arrow->on_preview(event_id::paint, [this, e, arrow](details::event_t& ev) {
        paint_arrow_part(static_cast<paint_event_t&>(ev), e, arrow);
      });
      arrow->on_pointer(event_id::left_click, [this](pointer_event_t&) {
        owner->fire_click(this, ui::pointer_click_mode(GetMessageExtraInfo()), true);
      });
      main = e->add_child({rect_.left, rect_.top, split_x, rect_.bottom});
    }
    // For a button that is not split, main and e are the same element. Hovering is judged on e, so
    // both halves of a split button light up together.
    main->on_preview(event_id::paint, [this, e, main](details::event_t& ev) {
      paint_content(static_cast<paint_event_t&>(ev), e, main);
    });
    main->on_pointer(event_id::left_down, [this](pointer_event_t& ev) {
      // Sets the bit directly and asks for a redraw through the event; set_state would apply its
      // own request to the toolbar.
      state_ |= state::pressed;
      ev.result |= event_result_t::redraw;
    });
    main->on_pointer(event_id::left_up, [this](pointer_event_t& ev) {
      state_ &= ~state::pressed;
      ev.result |= event_result_t::redraw;
    });
    // Without this, a button left while held down would stay drawn as pressed, since the release
    // goes elsewhere.
    main->on(event_id::pointer_leave, [this](details::event_t& ev) {
      if (state_ & state::pressed) {
        state_ &= ~state::pressed;
        ev.result |= event_result_t::redraw;
      }
    });
    main->on_pointer(event_id::left_click, [this](pointer_event_t&) {
      // For a plain button the flag is read at the moment of the click, so a later change of state
      // applies without new elements.
      owner->fire_click(this, ui::pointer_click_mode(GetMessageExtraInfo()),
                        (state_ & state::drop_down) != 0);
    });
    return true;
  }

  void set_cell(const paint_context& c, int i) override {
    // A strip without columns was not rendered, so the button keeps whatever cell it had.
    if (c.normal.columns <= 0) return;
    cell_ = c.normal.cell(i, c.icon_px);
    has_cell_ = true;
  }

 private:
  std::u16string escape_label() const {
    // Keeps the "&" markers and escapes everything else that the markup reads.
    return vorn::escape_markup(label_);
  }
  // The highlighted state gives the hover look without the pointer.
  bool hot(const ui_element* e) const { return e->hot() || (state_ & state::highlighted); }
  void pressed_background(paint_event_t& ev, const D2D1_RECT_F& r) {
    const toolbar_colors& k = *owner->context().colors;
    if (state_ & state::disabled)
      fill_and_outline(ev, r, k.disabled_pressed_background, k.disabled_pressed_stroke);
    else
      fill_and_outline(ev, r, k.pressed_background, k.pressed_stroke);
  }
  // Paints in layers: the background by state, then icon, label and arrow from left to right, with
  // r.left moving past each part.
  void paint_content(paint_event_t& ev, const ui_element* e, const ui_element* m) {
    const paint_context& c = owner->context();
    const toolbar_colors& k = *c.colors;
    D2D1_RECT_F r = m->bounds();
    const bool is_hot = hot(e);
    if ((state_ & state::checked) || ((state_ & state::pressed) && !(state_ & state::disabled))) {
      pressed_background(ev, r);
      // A pushed button moves its content by a pixel; a menu title or open drop-down stays put.
      if (!(state_ & state::pressed_look)) r.left += 1, r.top += 1, r.bottom += 1;
    }
    // A split button is left out because paint_split has already filled its common background; a
    // second fill here would cover only the main half.
    if (!(state_ & (state::disabled | state::pressed | state::split)) && is_hot)
      fill_and_outline(ev, r, k.hover_background, k.hover_stroke);
    r.left += pad_x_, r.top += pad_y_, r.bottom -= pad_y_;
    const std::uint32_t d = display();
    if (d & display::icon) {
      const float s = c.metric_scale;
      // Moves the icon to a whole device pixel so that the nearest-neighbour copy maps pixels one
      // to one. At a scale of 1.5 a left of 9 is pixel 13.5, becomes 14 and is drawn at 9.33.
      const float x = std::round(s * r.left) / s;
      const float y = std::round(((r.bottom - r.top - c.icon_dip) / 2 + r.top) * s) / s;
      const ui::icon_strip& strip = (state_ & state::disabled) ? c.disabled : c.normal;
      if (has_cell_ && strip.usable())
        ev.target->DrawBitmap(strip.bitmap.get(), {x, y, x + c.icon_dip, y + c.icon_dip}, 1.0f,
                              D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, &cell_);
      // The room is used even when no bitmap was drawn, so the label does not jump once the icons
      // arrive.
      r.left += c.pad_x + c.icon_dip;
    }
    if ((d & display::label) && layout_.layout) {
      // Disabled outranks hover, and hover outranks the pressed look.
      ev.brush->SetColor((state_ & state::disabled)       ? k.disabled_text
                         : is_hot                         ? k.hover_text
                         : (state_ & state::pressed_look) ? k.pressed_text
                                                          : k.text);
      d2d::draw(layout_, ev.target, {r.left, (r.bottom - r.top - label_h_) / 2 + r.top}, ev.brush);
      r.left += c.pad_x + label_w_;
    }
    if ((state_ & state::drop_down) && c.arrow) {
      ev.brush->SetColor((state_ & state::disabled) ? k.disabled_text : k.text);
      ev.target->DrawTextLayout({r.left, (r.bottom - r.top - c.arrow_h) / 2 + r.top}, c.arrow.get(),
                                ev.brush);
    }
  }
  // Paints the background under both halves. Hover comes first, so a pressed split button keeps
  // the hover fill here while the pointer is on it, and paint_content adds the pressed fill to the
  // main half.
  void paint_split(paint_event_t& ev, const ui_element* e) {
    const toolbar_colors& k = *owner->context().colors;
    if (hot(e) && !(state_ & state::disabled))
      fill_and_outline(ev, e->bounds(), k.hover_background, k.hover_stroke);
    else if (state_ & (state::pressed | state::pressed_look))
      pressed_background(ev, e->bounds());
  }
  void paint_arrow_part(paint_event_t& ev, const ui_element* e, const ui_element* a) {
    const paint_context& c = owner->context();
    const toolbar_colors& k = *c.colors;
    const D2D1_RECT_F r = a->bounds();
    const bool is_hot = hot(e) && !(state_ & state::disabled);
    const D2D1_COLOR_F* divider = is_hot                           ? &k.hover_stroke
                                  : (state_ & state::pressed_look) ? &k.pressed_stroke
                                                                   : nullptr;
    // The divider between the halves shows only while the button is hot or has the pressed look;
    // otherwise the two read as one button.
    if (divider && divider->a != 0) {
      ev.brush->SetColor(*divider);
      ev.target->DrawLine({r.left, r.top}, {r.left, r.bottom}, ev.brush, 1.0f);
    }
    if (!c.arrow) return;
    ev.brush->SetColor((state_ & state::disabled)       ? k.disabled_text
                       : hot(e)                         ? k.hover_text
                       : (state_ & state::pressed_look) ? k.pressed_text
                                                        : k.text);
    ev.target->DrawTextLayout(
        {(r.right - r.left - c.arrow_w) / 2 + r.left, (r.bottom - r.top - c.arrow_h) / 2 + r.top},
        c.arrow.get(), ev.brush);
  }

  std::u16string label_, description_, tooltip_;
  d2d::rich_text_layout layout_;
  D2D1_RECT_F rect_{};
  D2D1_RECT_F cell_{};
  // False until a strip has been rendered for this button; before that cell_ means nothing and no
  // icon is drawn.
  bool has_cell_ = false;
  float pad_x_ = 0, pad_y_ = 0, label_w_ = 0, label_h_ = 0;
  svg::imagehash_t image_;
  std::uint32_t state_;
  std::uint32_t display_ = 0;
  // Set by measure and trusted by place, so a change of content has to be measured before it is
  // placed.
  float width_ = 0;
  char16_t access_key_;
};

// A thin vertical line with padding around it, 7 wide at a padding of 3. Control buttons derive
// from it, so kind, not the type, tells the two apart.
class separator_button : public button_impl {
 public:
  using button_impl::button_impl;
  int kind() const override { return 1; }
  std::uint32_t state() const override { return 0; }
  void set_state(std::uint32_t, std::uint32_t) override {}
  float measure(paint_context& c) override { return 2 * c.pad_x + 1; }
  bool place(paint_context& c, D2D1_RECT_F& remaining, ui_element* root, bool last) override {
    const float w = 2 * c.pad_x + 1;
    if (!fits(c, w, remaining, last)) return false;
    const D2D1_RECT_F slice = take(remaining, w);
    ui_element* e = root->add_child(slice);
    toolbar_t* t = owner;
    e->on_preview(event_id::paint, [t, slice](details::event_t& ev) {
      auto& p = static_cast<paint_event_t&>(ev);
      const paint_context& c = t->context();
      p.brush->SetColor(c.colors->separator);
      // The half unit puts the stroke in the middle of the one-unit gap between the paddings.
      const float x = slice.left + c.pad_x + 0.5f;
      // Without smoothing the line stays crisp; the mode is put back afterwards because everything
      // drawn later uses the same target.
      p.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
      p.target->DrawLine({x, slice.top + 4.75f}, {x, slice.bottom - 4.75f}, p.brush, 1.0f,
                         c.res->hairline.get());
      p.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    });
    return true;
  }
};

// Hosts a window made by the caller's creator. It gets no element in the tree: the window paints
// itself and takes its own input, while this class sizes, shows and hides it.
class control_button final : public separator_button {
 public:
  control_button(toolbar_t* owner, std::uint64_t generation, int id_, std::function<HWND(HWND)> creator,
                 float width, std::uint32_t st)
      : separator_button(owner, generation), creator_(std::move(creator)), width_(width), state_(st) {
    id = id_;
    // Before the toolbar has a window there is no parent to offer, so creation waits for the first
    // measure, which relayout runs only once the window exists.
    if (owner->window()) create_window();
  }
  ~control_button() override {
    // The window is its creator's: hidden and handed to the top-level window, never destroyed;
    // left alone when another toolbar has taken it already.
    if (control_ && IsWindow(control_) && (!owner->window() || GetParent(control_) == owner->window())) {
      ShowWindow(control_, SW_HIDE);
      HWND top = owner->window() ? GetAncestor(owner->window(), GA_ROOT) : nullptr;
      SetParent(control_, top);
    }
    if (font_) DeleteObject(font_);
  }
  int kind() const override { return 2; }
  std::uint32_t state() const override { return state_; }
  void set_state(std::uint32_t set, std::uint32_t clear) override {
    const std::uint32_t before = state_;
    state_ = set | (state_ & ~clear);
    // The exclusive or picks out a real change of the disabled bit, so the window is not enabled
    // or disabled again needlessly.
    if (control_ && ((before ^ state_) & state::disabled))
      EnableWindow(control_, (state_ & state::disabled) ? FALSE : TRUE);
  }
  D2D1_RECT_F rect() const override { return control_rect_; }
  float measure(paint_context& c) override {
    // A creator that returned null is called again at each measurement until it delivers a window.
    // An existing window is read afresh, so a size it gave itself counts.
    if (!control_)
      create_window();
    else
      measure_window();
    return 2 * c.pad_x + width_;
  }
  bool place(paint_context& c, D2D1_RECT_F& remaining, ui_element*, bool last) override {
    const float w = 2 * c.pad_x + width_;
    if (!fits(c, w, remaining, last)) {
      // A child window would stay visible on top of the bar, so not placing it is not enough; it
      // has to be hidden.
      if (control_) ShowWindow(control_, SW_HIDE);
      return false;
    }
    const D2D1_RECT_F slice = take(remaining, w);
    // The sides keep the padding, and the top is set so that the control sits centred: a row from
    // 5 to 21 and a height of 14 give a top of 6.
    const float x0 = slice.left + c.pad_x, x1 = slice.right - c.pad_x, y1 = slice.bottom - c.pad_y,
                yt = slice.top + c.pad_y, y0 = ((y1 - yt) - height_) / 2 + yt;
    control_rect_ = {x0, y0, x1, y1};
    if (control_) {
      ShowWindow(control_, SW_SHOWNA);
      const int X0 = int(x0 * c.scale_x), Y0 = int(y0 * c.scale_y), X1 = int(x1 * c.scale_x),
                Y1 = int(y1 * c.scale_y);
      SetWindowPos(control_, nullptr, X0, Y0, X1 - X0, Y1 - Y0,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    return true;
  }
  HWND control() const { return control_; }
  // The message font at the control's DPI replaces the previous one.
  void dpi_changed() override {
    if (!control_) return;
    UINT dpi = GetDpiForWindow(control_);
    if (dpi == 0) dpi = tess::default_dpi;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    HFONT font = nullptr;
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
      font = CreateFontIndirectW(&metrics.lfMessageFont);
    // Without a new font the control keeps the one it has.
    if (!font) return;
    if (font_) DeleteObject(font_);
    // WM_SETFONT does not pass ownership, so the button keeps the font until it is replaced or the
    // button goes.
    font_ = font;
    SendMessageW(control_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }

 private:
  void create_window() {
    control_ = creator_(owner->window());
    // set_state cannot reach a window that does not exist yet, so a disabled state given earlier
    // is applied here.
    if (control_ && (state_ & state::disabled)) EnableWindow(control_, FALSE);
    measure_window();
  }
  // Converts the window's pixels to DIPs: 60 pixels at a scale of 1.5 are 40. The result replaces
  // the width given at construction, and a missing window counts as 0 by 0.
  void measure_window() {
    RECT r{};
    if (!control_ || !GetWindowRect(control_, &r)) r = {};
    const auto& c = owner->context();
    width_ = float(r.right - r.left) / c.scale_x;
    height_ = float(r.bottom - r.top) / c.scale_y;
  }
  std::function<HWND(HWND)> creator_;
  HWND control_ = nullptr;
  HFONT font_ = nullptr;
  D2D1_RECT_F control_rect_{};
  float width_ = 0, height_ = 0;
  std::uint32_t state_;
};

}  // namespace

// --- site ---

namespace impl {

// Owns the shared resources and lists its live toolbars by plain pointer. Each toolbar enters
// itself in its constructor and leaves in its destructor, and holds the site alive in between.
class toolbar_site_t final : public site, public std::enable_shared_from_this<toolbar_site_t> {
 public:
  explicit toolbar_site_t(const toolbar_colors* colors) {
    resources.d2d = d2d::d2d_factory_holder().d2d_factory;
    resources.dwrite = d2d::get_dwrite_factory(true);
    resources.hairline = ui::create_hairline_style(resources.d2d.get());
    // The pointer is kept, not the colours, so a caller's object has to outlive the site.
    resources.colors = colors ? colors : &light_toolbar_colors();
  }
  std::shared_ptr<toolbar> create_toolbar(std::uint32_t style) override {
    // shared_from_this requires that a shared_ptr already owns the site, as make_site arranges.
    return std::make_shared<toolbar_t>(shared_from_this(), &resources, style);
  }
  void refresh_all() override {
    // A refresh can call resized listeners, and one that creates a toolbar would change the list
    // under the loop; the copy avoids that.
    auto list = toolbars;
    for (toolbar* t : list) t->refresh();
  }
  site_resources resources;
  std::vector<toolbar*> toolbars;
};

}  // namespace impl

std::shared_ptr<site> make_site(const toolbar_colors* default_colors) {
  return std::make_shared<impl::toolbar_site_t>(default_colors);
}

const toolbar_colors& light_toolbar_colors() noexcept {
  // Colours are matched to fields by position, background first, so both tables must follow the
  // order of the struct. Static storage lets sites keep the address.
  static const toolbar_colors c{rgb(0xF3F3F3), rgb(0x1A1A1A), rgb(0x9A9A9A), rgb(0xC8C8C8),
                                rgb(0xE0EEF9), rgb(0x99C9EF), rgb(0x000000), rgb(0xCCE4F7),
                                rgb(0x66A7E0), rgb(0x000000), rgb(0xE6E6E6), rgb(0xCCCCCC)};
  return c;
}
const toolbar_colors& dark_toolbar_colors() noexcept {
  static const toolbar_colors c{rgb(0x202020), rgb(0xF0F0F0), rgb(0x6E6E6E), rgb(0x4A4A4A),
                                rgb(0x383838), rgb(0x5C8DB8), rgb(0xFFFFFF), rgb(0x1F4A6E),
                                rgb(0x3C78AA), rgb(0xFFFFFF), rgb(0x303030), rgb(0x454545)};
  return c;
}

namespace {

toolbar_t::toolbar_t(std::shared_ptr<impl::toolbar_site_t> site, const site_resources* res,
                     std::uint32_t style)
    : site_(std::move(site)), res_(res), style_(style) {
  context_.res = res_;
  context_.colors = res_->colors;
  site_->toolbars.push_back(this);
  class_parameters.class_name = u"QVX.VORN.TOOLBAR.v1.0";
  class_parameters.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  class_parameters.cursor = LoadCursorW(nullptr, IDC_ARROW);
  window_parameters.style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
  // A placeholder size; the first relayout sets the real one.
  window_parameters.width = window_parameters.height = 1;
  static const UINT get_toolbar = RegisterWindowMessageW(get_toolbar_message_name);
  add_message_table([this] {
    auto table = mouse_table();
    auto add = [&table](UINT msg, std::function<bool(message_record&)> act) {
      table.push_back({msg, std::move(act)});
    };
    add(get_toolbar, [this](message_record& m) {
      // The cast matters with two base classes: the receiver reads the number back as a toolbar
      // pointer, so it must be the address of that base. It has meaning only within this process.
      m.result = reinterpret_cast<LRESULT>(static_cast<toolbar*>(this));
      return true;
    });
    // Hosted controls report to their parent, which is the toolbar; passing the message on lets
    // the host answer as if the control were its own.
    auto forward = [this](message_record& m) {
      m.result = SendMessageW(GetParent(hwnd), m.message, m.wparam, m.lparam);
      return true;
    };
    add(WM_NOTIFY, forward);
    add(WM_COMMAND, forward);
    add(TB_GETITEMRECT, [this](message_record& m) {
      auto* out = reinterpret_cast<RECT*>(m.lparam);
      if (m.wparam >= buttons_.size() || !out) {
        m.result = 0;  // any window can send it: a bad position answers nothing
        return true;
      }
      const D2D1_RECT_F r = buttons_[m.wparam]->rect();
      *out = {LONG((r.left - context_.pad_x) * scale_x), LONG((r.top - context_.pad_y) * scale_y),
              LONG((r.right + context_.pad_x) * scale_x), LONG((r.bottom + context_.pad_y) * scale_y)};
      m.result = 1;
      return true;
    });
    add(TB_BUTTONCOUNT, [this](message_record& m) {
      m.result = LRESULT(buttons_.size());
      return true;
    });
    add(WM_SIZE, [this](message_record&) {
      // Strips are made by the render target, so they go when it cannot be resized.
      if (!ui::resize_render_target(*this, hwnd)) drop_strips();
      const bool was = truncated_;
      RECT wr{};
      GetWindowRect(hwnd, &wr);
      truncated_ = (wr.right - wr.left) < ideal_width_;
      // Buttons are placed from the left, so a width change moves nothing while all fit. The old
      // flag is checked too, because growing out of an overflow must bring back the missing
      // buttons.
      if (truncated_ || was) place_buttons();
      return true;
    });
    // Arrives once the bar has not been painted for 200 ms and frees the device resources; the
    // next paint creates them again. Killing the timer makes it fire once.
    add(WM_TIMER, [this](message_record&) {
      drop_strips();
      discard_render_target();
      KillTimer(hwnd, 0);
      return true;
    });
    add(WM_PAINT, [this](message_record&) {
      paint();
      return true;
    });
    add(WM_MOUSEACTIVATE, [](message_record& m) {
      // A click on the bar must not activate it; fire_click decides where the focus goes.
      m.result = MA_NOACTIVATE;
      return true;
    });
    add(WM_ERASEBKGND, [this](message_record& m) {
      // Only the first erase fills, so that the new window does not show stale content. Later ones
      // just report success, since paint covers everything and a fill would flicker.
      if (first_erase_) {
        first_erase_ = false;
        ui::fill_client(reinterpret_cast<HDC>(m.wparam), hwnd, context_.colors->background);
      }
      m.result = 1;
      return true;
    });
    add(WM_DPICHANGED_BEFOREPARENT, [this](message_record&) {
      for (auto& b : buttons_)
        if (!(b->state() & state::hidden)) b->dpi_changed();
      dpi_refresh();
      relayout_or_pend();
      return true;
    });
    add(WM_CREATE, [this](message_record& m) {
      dpi_refresh();
      // Holds back painting until the first relayout has sized the window.
      layout_pending_ = true;
      metrics_dirty_ = true;
      m.result = 0;
      return true;
    });
    add(click_message, [this](message_record& m) {
      auto it = pending_clicks_.find(std::uint64_t(m.wparam));
      if (it == pending_clicks_.end()) return true;
      const pending_click click = it->second;
      // The entry is removed before the listeners run, since they may cause further clicks and
      // change the map.
      pending_clicks_.erase(it);
      // The button may be gone by now: then the click is dropped.
      for (auto& b : buttons_) {
        if (b->generation != click.generation) continue;
        auto listeners = clicked;
        for (auto& l : listeners) l(b.get(), click.mode, click.drop_down);
        // The listeners may have changed buttons_, so the loop must not go on after them.
        break;
      }
      return true;
    });
    return table;
  }());
}

toolbar_t::~toolbar_t() {
  // Leaves the site's list first, so that refresh_all can no longer reach a toolbar that is being
  // taken apart.
  auto& list = site_->toolbars;
  if (auto it = std::find(list.begin(), list.end(), this); it != list.end()) list.erase(it);
  // Control buttons hand their windows to the top-level window while the toolbar still exists.
  buttons_.clear();
  if (hwnd) {
    HWND w = hwnd;
    SetWindowLongPtrW(w, GWLP_USERDATA, 0);
    // Cleared before the window goes, so code here that checks hwnd does nothing while the
    // destruction messages arrive.
    hwnd = nullptr;
    DestroyWindow(w);
  }
  drop_strips();
  destroy();
  clicked.clear();
  hovered.clear();
  resized.clear();
}

// Inserts in front of before, or at the end when it is null or not one of this toolbar's buttons.
button* toolbar_t::insert(std::unique_ptr<button_impl> b, button* before) {
  auto it = std::find_if(buttons_.begin(), buttons_.end(),
                         [before](const auto& p) { return before && p.get() == before; });
  button* raw = b.get();
  buttons_.insert(it, std::move(b));
  return raw;
}

button* toolbar_t::add_button(int id, std::u16string label, std::u16string description,
                              std::u16string tooltip, svg::imagehash_t image, std::uint32_t st,
                              button* before) {
  button* b = insert(std::make_unique<normal_button>(this, next_generation(), id, std::move(label),
                                                     std::move(description), std::move(tooltip), image, st),
                     before);
  metrics_dirty_ = true;
  // Cells are matched to buttons by position, so a new button makes the old strips wrong.
  drop_strips();
  relayout_or_pend();
  return b;
}

button* toolbar_t::add_separator(button* before) {
  button* b = insert(std::make_unique<separator_button>(this, next_generation()), before);
  relayout_or_pend();
  return b;
}

button* toolbar_t::add_control(int id, std::function<HWND(HWND)> creator, float width, std::uint32_t st,
                               button* before) {
  if (!creator) throw std::bad_function_call();
  // The creator can run inside this construction, before the button is in the list; if it throws,
  // the list stays as it was.
  button* b = insert(
      std::make_unique<control_button>(this, next_generation(), id, std::move(creator), width, st), before);
  metrics_dirty_ = true;
  relayout_or_pend();
  return b;
}

void toolbar_t::refresh() {
  dpi_refresh();
  drop_strips();
  metrics_dirty_ = true;
  relayout_or_pend();
  // In an open bracket the relayout only waits, so the elements are rebuilt here at once with the
  // widths measured last.
  place_buttons();
  redraw();
}

// Rereads all that depends on the window's DPI or on system settings: scales, label font, glyph
// layouts and keyboard cues. It measures no buttons; callers follow it with a layout.
void toolbar_t::dpi_refresh() {
  if (!hwnd) return;
  get_dpi_scale(hwnd, res_->d2d.get());
  context_.scale_x = scale_x;
  context_.scale_y = scale_y;
  context_.metric_scale = scale_x;
  follow_colors();
  context_.label_format =
      ui::create_system_font_format(hwnd, {&NONCLIENTMETRICSW::lfMenuFont, res_->dwrite, 1.0f});
  if (!context_.label_format)  // a missing system font falls back to a default format
    res_->dwrite->CreateTextFormat(u"DejaVu Sans", nullptr, DWRITE_FONT_WEIGHT(400), DWRITE_FONT_STYLE_NORMAL,
                                   DWRITE_FONT_STRETCH_NORMAL, 12.0f, u"en-us", context_.label_format.put());
  // Cleared first, so that without a format or an icon font the glyphs are absent with zero width;
  // painting checks for that.
  context_.chevron.reset();
  context_.arrow.reset();
  context_.chevron_w = context_.chevron_h = context_.arrow_w = context_.arrow_h = 0;
  if (context_.label_format) {
    context_.label_format->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    const float size = context_.label_format->GetFontSize();
    if (auto collection = ui::get_icon_font_collection()) {
      auto glyph = [&](char16_t ch, float sz, tess::com_ptr<IDWriteTextLayout>& out, float& w, float& h) {
        tess::com_ptr<IDWriteTextFormat> f;
        if (FAILED(res_->dwrite->CreateTextFormat(u"Fluent", collection.get(), DWRITE_FONT_WEIGHT(400),
                                                  DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, sz,
                                                  u"en-us", f.put())))
          return;
        res_->dwrite->CreateTextLayout(&ch, 1, f.get(), 100, 100, out.put());
        DWRITE_TEXT_METRICS m{};
        if (out) out->GetMetrics(&m);
        w = m.width;
        h = m.height;
      };
      glyph(u'5', size, context_.chevron, context_.chevron_w, context_.chevron_h);
      // The drop-down arrow at the label's size: a target the pointer finds.
      glyph(u'3', size, context_.arrow, context_.arrow_w, context_.arrow_h);
    }
  }
  BOOL cues = FALSE;
  SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &cues, 0);
  // A setting that is off changes nothing, so cues turned on by show_keyboard_cues survive a
  // refresh.
  if (cues) context_.cues = context_.system_cues = true;
}

void toolbar_t::compute_metrics() {
  const bool any_icon = std::any_of(buttons_.begin(), buttons_.end(),
                                    [](const auto& b) { return (b->display() & display::icon) != 0; });
  // With no button showing an icon the icon scale is ignored, and a bar of labels keeps its
  // height.
  const float f = any_icon ? icon_scale_ : 1.0f;
  // Rounds up to whole pixels: a small icon of 16 at a scale of 1.25 becomes 20.
  context_.icon_px = int(std::ceil(f * float(ui::small_icon_size_for_window(hwnd).first)));
  context_.icon_dip = float(context_.icon_px) / scale_x;
  context_.metric_scale = scale_x;
  // Padding grows much more slowly than the icons: doubling them gives a factor of 1.30, so a
  // padding of 3 becomes 3.9 and rounds to 4. The icon scale must be above zero for the logarithm.
  const float m = 1.0f + std::log10(f), s = scale_x;
  // Rounded in device pixels and converted back, so that edges fall on whole pixels: 3 at a scale
  // of 1.5 is 4.5, becomes 5 pixels and is stored as 3.33.
  context_.pad_x = std::round(s * m * padding_base_.first) / s;
  context_.pad_y = std::round(s * m * padding_base_.second) / s;
  context_.margin = std::round(s * m * margin_base_) / s;
  context_.spacing = std::round(s * m * 2.0f) / s;
  metrics_dirty_ = false;
}

// Measures the visible buttons, sizes the window, rebuilds the elements and then tells the
// listeners. Without a window it does nothing and leaves a pending layout pending.
void toolbar_t::relayout() {
  if (!hwnd) return;
  if (metrics_dirty_) compute_metrics();
  float sum = 0;
  // Starting as if after a separator drops leading ones, and the same test drops repeats.
  // place_buttons follows the same rule, so measured and placed widths agree.
  bool after_separator = true;
  minimum_width_ = 0;
  for (auto& b : buttons_) {
    if (b->state() & state::hidden) continue;
    const bool separator = b->kind() == 1;
    if (separator && after_separator) continue;
    after_separator = separator;
    const float w = b->measure(context_) + context_.spacing;
    // The sum is still zero at the first item that counts, whose width becomes the minimum.
    if (sum == 0) minimum_width_ = int(std::ceil(w * scale_x));
    sum += w;
  }
  ideal_width_ = int(std::ceil(sum * scale_x));
  // At 96 DPI with default settings: 2 * 3 padding, 16 icon and 2 * 2 margin give 26.
  const int height =
      int(std::round((2 * context_.pad_y + context_.icon_dip + 2 * context_.margin) * scale_y));
  window_size_ = {ideal_width_, height};
  bool notify = true;
  const UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_DEFERERASE;
  RECT wr{};
  if (style_ & style::host_sized) {
    const int current = GetWindowRect(hwnd, &wr) ? wr.bottom - wr.top : 0;
    // With host_sized the width belongs to the host, so the window is resized and the listeners
    // are called only when the height differs.
    notify = current != height;
    if (notify) SetWindowPos(hwnd, nullptr, 0, 0, ideal_width_, height, flags);
  } else {
    SetWindowPos(hwnd, nullptr, 0, 0, ideal_width_, height, flags);
  }
  GetWindowRect(hwnd, &wr);
  // The width is read back, because a host-sized window may not have the ideal one.
  truncated_ = (wr.right - wr.left) < ideal_width_;
  drop_strips();
  discard_render_target();
  place_buttons();
  // The listeners run after the buttons are placed, so they can already ask for rectangles.
  if (notify) {
    auto listeners = resized;
    for (auto& l : listeners) l(this, window_size_);
  }
  InvalidateRect(hwnd, nullptr, FALSE);
  // From here on paint may draw; the invalidation above brings the paint message.
  layout_pending_ = false;
}

// Rebuilds the element tree from the measured widths for the current client size, without
// measuring. Buttons are taken from the left until one does not fit.
void toolbar_t::place_buttons() {
  if (!hwnd) return;
  RECT rc{};
  if (!GetClientRect(hwnd, &rc)) rc = {};
  D2D1_RECT_F remaining{float(rc.left) / scale_x, float(rc.top) / scale_y + context_.margin,
                        float(rc.right) / scale_x, float(rc.bottom) / scale_y - context_.margin};
  forget_elements();
  reset_root(remaining);
  ui_element* r = root().get();
  std::size_t i = 0;
  while (i < buttons_.size() && (buttons_[i]->state() & state::hidden)) ++i;
  bool after_separator = true;
  overflow_position_ = buttons_.size();
  // Hidden buttons at the end must not count as the last one: with two visible and one hidden, the
  // second visible button needs no room for the chevron.
  std::size_t last_visible = buttons_.size();
  while (last_visible > i && (buttons_[last_visible - 1]->state() & state::hidden)) --last_visible;
  for (; i < buttons_.size(); ++i) {
    button_impl* b = buttons_[i].get();
    if (b->state() & state::hidden) continue;
    // Assumed to be the first that does not fit; after a successful placement the value goes back
    // to the button count.
    overflow_position_ = i;
    const bool last = i + 1 == last_visible;
    const bool separator = b->kind() == 1;
    if (separator && after_separator) continue;
    after_separator = separator;
    if (!b->place(context_, remaining, r, last)) {
      // Control buttons after the first that does not fit are hidden too.
      for (std::size_t j = i + 1; j < buttons_.size(); ++j)
        if (auto* c = dynamic_cast<control_button*>(buttons_[j].get()); c && c->control())
          ShowWindow(c->control(), SW_HIDE);
      add_chevron(remaining, r);
      break;
    }
    remaining.left += context_.spacing;
    overflow_position_ = buttons_.size();
  }
  // New elements mean new tooltip areas; they are registered at the next paint, so several
  // placements in a row cost one update.
  if (!(style_ & style::no_tooltips)) tooltips_dirty_ = true;
}

void toolbar_t::add_chevron(const D2D1_RECT_F& remaining, ui_element* root) {
  // Sits at the right edge of the row, exactly as wide as the reserve in fits, so it cannot
  // overlap a placed button.
  const D2D1_RECT_F b{remaining.right - (context_.pad_x + context_.chevron_w), remaining.top, remaining.right,
                      remaining.bottom};
  ui_element* e = root->add_child(b);
  e->on_preview(event_id::paint, [this, e](details::event_t& ev) {
    auto& p = static_cast<paint_event_t&>(ev);
    const toolbar_colors& k = *context_.colors;
    if (e->hot()) fill_and_outline(p, e->bounds(), k.hover_background, k.hover_stroke);
    if (context_.chevron) {
      p.brush->SetColor(k.text);
      // Centred on the buttons' row.
      const D2D1_RECT_F r = e->bounds();
      p.target->DrawTextLayout(
          {(r.left + r.right - context_.chevron_w) / 2, (r.top + r.bottom - context_.chevron_h) / 2},
          context_.chevron.get(), p.brush);
    }
  });
  e->set_text(event_result_t::redraw, true, u"");
  e->on_pointer(event_id::left_click, [this, b](pointer_event_t&) { open_overflow_menu(b); });
}

void toolbar_t::open_overflow_menu(const D2D1_RECT_F& chevron) {
  POINT anchor{LONG(chevron.left * scale_x), LONG(chevron.bottom * scale_y)};
  ClientToScreen(hwnd, &anchor);
  menu::item_list items;
  for (std::size_t i = overflow_position_; i < buttons_.size(); ++i) {
    button_impl* b = buttons_[i].get();
    // A control's window cannot be shown as a menu item, so it is left out.
    if (b->kind() == 2 || (b->state() & state::hidden)) continue;
    if (b->kind() == 1) {
      // A separator becomes an empty entry, but not as the first one, where it would divide
      // nothing.
      if (!items.empty()) items.emplace_back();
      continue;
    }
    menu::item it;
    // Menu ids have 16 bits and the choice is compared with the full id below, so ids need to lie
    // between 0 and 65535.
    it.id = std::uint16_t(b->id);
    it.text = b->label();
    if (b->image()) it.icon = b->image();
    it.flags = b->state() & 0x3;
    items.push_back(std::move(it));
  }
  const auto chosen =
      menu::show_popup_menu(hwnd, std::move(items), {int(anchor.x), int(anchor.y)}, ui::click_mode::mouse);
  if (!chosen) return;
  // The buttons may have changed while the menu was open, so the choice is looked up again by id
  // instead of through a kept pointer.
  for (auto& b : buttons_) {
    if (b->kind() != 1 && b->id == int(*chosen)) {
      // A choice from the menu counts as a plain click, also for drop-down and split buttons.
      fire_click(b.get(), ui::pointer_click_mode(GetMessageExtraInfo()), false);
      return;
    }
  }
}

// Moves the focus if needed and queues the click. The listeners run later from click_message, so
// one that removes the button does not pull it away from under its own mouse handler.
void toolbar_t::fire_click(button_impl* b, ui::click_mode mode, bool drop_down) {
  HWND foreground = GetForegroundWindow();
  DWORD process = 0;
  if (foreground) GetWindowThreadProcessId(foreground, &process);
  // The focus goes to the host when the style asks for it, or when the foreground window belongs
  // to another process or there is none.
  if ((style_ & style::focus_parent) || !foreground || process != GetCurrentProcessId())
    SetFocus(GetParent(hwnd));
  // Checked after the focus change, so a click on a disabled button can still move the focus but
  // is not delivered.
  if (b->state() & state::disabled) return;
  const std::uint64_t key = ++next_click_;
  pending_clicks_[key] = {b->generation, mode, drop_down};
  PostMessageW(hwnd, click_message, WPARAM(key), 0);
}

void toolbar_t::build_strips() {
  auto* renderer = ui::get_icon_strip_renderer();
  if (!renderer || !render_target) return;
  std::vector<std::uint32_t> ids;
  // Every button gives an entry, including those without an image, so that a column number equals
  // a button position.
  for (auto& b : buttons_) ids.push_back(b->image());
  context_.normal = renderer->render_strip(render_target.get(), ids, context_.icon_px, 0);
  context_.disabled = renderer->render_strip(render_target.get(), ids, context_.icon_px, dark_ ? 3 : 1);
  for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->set_cell(context_, int(i));
}

void toolbar_t::paint() {
  if (tooltips_dirty_) {
    update_tooltip();
    tooltips_dirty_ = false;
  }
  // Taken before create_render_target can make a new one, for which strips of an earlier target
  // would be useless.
  const bool had_target = render_target != nullptr;
  PAINTSTRUCT ps;
  BeginPaint(hwnd, &ps);
  // Ends the paint on every way out, including the early returns below.
  struct end_paint {
    HWND w;
    PAINTSTRUCT* ps;
    ~end_paint() { EndPaint(w, ps); }
  } guard{hwnd, &ps};
  // Nothing is drawn before the first relayout; the window is validated all the same so that
  // no paint message repeats (the relayout invalidates it again).
  if (layout_pending_) return;
  auto target = create_render_target(res_->d2d.get(), res_->dwrite.get(), hwnd);
  if (!target) return;
  if (!had_target || !context_.normal.bitmap) build_strips();
  target->BeginDraw();
  target->Clear(context_.colors->background);
  auto dc = tess::query<ID2D1DeviceContext>(target.get());
  paint_event_t e(target.get(), dc.get(), brush.get());
  // The copy holds the root for the whole paint, in case a handler causes the tree to be rebuilt.
  if (auto keep = root()) keep->paint(e);
  // The device was lost: all it made is dropped, and the repaint asked for here starts afresh.
  if (target->EndDraw() == D2DERR_RECREATE_TARGET) {
    drop_strips();
    discard_render_target();
    InvalidateRect(hwnd, nullptr, FALSE);
  } else {
    // Each finished paint starts the 200 ms again, so the resources are kept while the bar is in
    // use.
    SetTimer(hwnd, 0, 200, nullptr);
  }
}

}  // namespace
}  // namespace vorn::toolbar
