/*
 * Lays out child windows as bands in rows, draws a dotted grip in front of the visible ones and
 * lets the user drag them elsewhere. Public methods that change the bands go through
 * request_layout, which runs do_layout at once or, between begin_update and end_update, leaves it
 * pending. do_layout splits bands_ into rows, moves the windows, rebuilds the grip elements and
 * tells the listeners the height. A press on a grip starts a drag that edits the order and the
 * new_line flags in bands_ and lays out again, so that one vector stands behind the screen, the
 * drag and the saved layout.
 */
#include "vorn/ui/rebar/rebar.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/base/display_units.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gdi/text.hpp"
#include "vorn/ui/host/ui_window_base.hpp"
#include "vorn/ui/menu/hairline.hpp"
#include "vorn/ui/menu/window_paint.hpp"
#include "vorn/ui/toolbar/toolbar.hpp"

namespace vorn::rebar {
namespace {

using details::event_id;
using details::event_result;
using details::event_result_t;
using details::paint_event_t;
using details::pointer_event_t;
using windows::impl::message_record;

// Turns 0xRRGGBB into an opaque colour: a red byte of 0xF3 becomes 243 / 255, about 0.953.
constexpr D2D1_COLOR_F rgb(unsigned v) {
  return {float((v >> 16) & 0xFF) / 255.0f, float((v >> 8) & 0xFF) / 255.0f, float(v & 0xFF) / 255.0f, 1.0f};
}

// One band; its place in bands_ is its place on screen. grip and position are pixels in the
// rebar's client area, written by do_layout, and hold nothing useful before the first layout.
struct client_t {
  std::u16string id;
  HWND window = nullptr;
  bool visible = true;
  bool new_line = false;
  RECT grip{};
  POINT position{};
};

// One band's part in a single layout pass. band points into bands_, so the record is valid only
// until that vector changes; do_layout clears rows_ before it touches the list.
struct placed_band {
  client_t* band;
  int width, height;
  toolbar::toolbar* tb;
  std::pair<int, int> ideal;
};

// overflow is set when the bands reach past the rebar's width and the mode does not wrap; it
// selects the rows that shrink has to narrow.
struct band_row {
  std::vector<placed_band> bands;
  bool overflow = false;
  int height = 0;
};

// A visible band, other than the dragged one, as a place to drop. rect is in screen pixels and
// includes the grip; index goes out of date as soon as a band moves.
struct drop_target {
  RECT rect;
  int index;
  bool ends_row;
};

// dragged is an index and shifts with each move, so dragged_window is the lasting identity from
// which compute_targets finds the index again.
struct grip_click_info : details::click_info_base {
  std::vector<drop_target> targets;
  int dragged = -1;
  HWND dragged_window = nullptr;
};

class rebar_impl final : public rebar, public details::ui_window_base<rebar_impl> {
 public:
  // Null colours choose the light set. A caller's colours are kept by pointer, not copied, so they
  // must outlive the rebar.
  rebar_impl(int flags, const rebar_colors* colors)
      : flags_(flags), colors_(colors ? colors : &light_rebar_colors()) {
    factory_ = d2d::d2d_factory_holder().d2d_factory;
    size_all_ = LoadCursorW(nullptr, IDC_SIZEALL);
    class_parameters.class_name = u"QVX.VORN.REBAR.v1.0";
    class_parameters.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    class_parameters.cursor = LoadCursorW(nullptr, IDC_ARROW);
    window_parameters.style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
    add_message_table([this] {
      auto table = mouse_table();
      auto add = [&table](UINT msg, std::function<bool(message_record&)> act) {
        table.push_back({msg, std::move(act)});
      };
      auto created = [this](message_record& m) {
        refresh_metrics();
        if (update_counter_ == 0)
          do_layout(0);
        else
          layout_pending_ = true;
        m.result = 0;
        return true;
      };
      add(WM_CREATE, created);
      add(WM_SETTINGCHANGE, created);
      add(WM_DPICHANGED_BEFOREPARENT, [this](message_record&) {
        // When the scale in use already matches the window's dpi, the render target and the layout
        // are kept.
        if (UINT(std::lround(scale_x * tess::default_dpi)) != GetDpiForWindow(hwnd)) {
          discard_render_target();
          refresh_metrics();
          request_layout();
        }
        return true;
      });
      add(WM_SIZE, [this](message_record&) {
        ui::resize_render_target(*this, hwnd);
        return true;
      });
      add(WM_ERASEBKGND, [this](message_record& m) {
        ui::fill_client(reinterpret_cast<HDC>(m.wparam), hwnd, colors_->background);
        // A nonzero result tells Windows that the background is already erased.
        m.result = 1;
        return true;
      });
      add(WM_PAINT, [this](message_record&) {
        paint();
        return true;
      });
      // The bands are children of the rebar, so their commands and notifications arrive here. The
      // parent gets them instead, and its answer goes back to the sender.
      auto forward = [this](message_record& m) {
        m.result = SendMessageW(GetParent(hwnd), m.message, m.wparam, m.lparam);
        return true;
      };
      add(WM_COMMAND, forward);
      add(WM_NOTIFY, forward);
      return table;
    }());
  }
  ~rebar_impl() override {
    drag.reset();
    if (hwnd) DestroyWindow(hwnd);
    destroy();
  }

  std::pair<HWND, int> create(HWND parent, POINT position, int row_mode) override {
    row_mode_ = row_mode;
    RECT pr{};
    if (!GetClientRect(parent, &pr)) pr = {};
    window_parameters.x = position.x;
    window_parameters.y = position.y;
    window_parameters.width = pr.right - pr.left;
    // The height is a placeholder; do_layout sets the real one from the rows.
    window_parameters.height = 1;
    return {window::create(parent), 0};
  }
  // Lays out at once, even between begin_update and end_update, and returns the client height that
  // results. A width of 0 stands for the current client width.
  int layout(int width, bool force) override {
    if (force) forced_ = true;
    do_layout(width);
    RECT rc{};
    if (!hwnd || !GetClientRect(hwnd, &rc)) rc = {};
    return rc.bottom - rc.top;
  }
  HWND window() const override { return hwnd; }
  void clear() override {
    cancel_drag();
    bands_.clear();
    request_layout();
  }
  void add_band(std::u16string id, HWND w, bool visible) override {
    if (hwnd) SetParent(w, hwnd);
    client_t band;
    band.id = std::move(id);
    band.window = w;
    band.visible = visible;
    // The exchange clears the flag, so one break_line call affects just the next band added.
    band.new_line = std::exchange(break_next_, false);
    bands_.push_back(std::move(band));
    if (!visible) ShowWindow(w, SW_HIDE);
    request_layout();
  }
  void break_line() override { break_next_ = true; }
  // The new window takes over the band's id, place, row break and visibility. The old window is
  // neither hidden nor destroyed here.
  void replace_window(HWND old_window, HWND new_window) override {
    if (client_t* b = find(old_window)) {
      b->window = new_window;
      if (hwnd) SetParent(new_window, hwnd);
      if (!b->visible) ShowWindow(new_window, SW_HIDE);
    }
    request_layout();
  }
  void remove_band(HWND w) override {
    auto it = std::find_if(bands_.begin(), bands_.end(), [w](const client_t& b) { return b.window == w; });
    if (it == bands_.end()) return;
    cancel_drag();  // the drag's indexes and targets would point at other bands
    bands_.erase(it);
    request_layout();
  }
  void show_band(HWND w, bool visible) override {
    client_t* b = find(w);
    if (!b) return;
    b->visible = visible;
    ShowWindow(w, visible ? SW_SHOWNA : SW_HIDE);
    request_layout();
  }
  bool is_band_visible(HWND w) const override {
    for (const client_t& b : bands_)
      if (b.window == w) return b.visible;
    return false;
  }
  rebar_layout save_layout() const override {
    rebar_layout out;
    out.entries.reserve(bands_.size());
    for (const client_t& b : bands_) out.entries.push_back({b.id, b.visible, b.new_line});
    out.row_mode = row_mode_;
    return out;
  }
  void load_layout(const rebar_layout& layout) override;
  int get_row_mode() const override { return row_mode_; }
  void set_row_mode(int mode) override {
    if (mode == row_mode_) return;
    row_mode_ = mode;
    request_layout();
  }
  void begin_update() override { ++update_counter_; }
  // Calls nest: the layout runs when the outermost update ends, and only if something asked for
  // one meanwhile. A surplus call does nothing, as the counter stays at 0.
  void end_update() override {
    if (update_counter_ > 0 && --update_counter_ == 0 && layout_pending_) do_layout(0);
  }

  // Relayout comes first because do_layout rebuilds the grips and invalidates the window itself.
  // It does not set forced_, so a handler that changed bands at an unchanged width must set it, or
  // do_layout returns early.
  void apply(event_result r) {
    if (r.has(event_result_t::not_handled)) return;
    if (r.has(event_result_t::relayout)) {
      if (update_counter_ == 0)
        do_layout(0);
      else
        layout_pending_ = true;
    } else if (r.has(event_result_t::recreate)) {
      build_grips();
      InvalidateRect(hwnd, nullptr, FALSE);
    } else if (r.has(event_result_t::redraw)) {
      InvalidateRect(hwnd, nullptr, FALSE);
    }
  }

 private:
  client_t* find(HWND w) {
    for (client_t& b : bands_)
      if (b.window == w) return &b;
    return nullptr;
  }
  void cancel_drag() {
    if (drag) {
      // The drag goes before the capture: ReleaseCapture sends WM_CAPTURECHANGED while it runs,
      // and by then no drag should be left to act on.
      drag.reset();
      if (hwnd && GetCapture() == hwnd) ReleaseCapture();
    }
  }
  // Forces the layout because a change to the bands usually leaves the width as it was, and
  // do_layout skips an unchanged width.
  void request_layout() {
    forced_ = true;
    if (update_counter_ != 0)
      layout_pending_ = true;
    else
      do_layout(0);
  }
  // Sizes are whole pixels for the current scale: at a scale of 1.5 the grip is 18 wide and the
  // strip that starts a new row while dragging is 15 high.
  void refresh_metrics() {
    get_dpi_scale(hwnd, factory_.get());
    grip_width_ = (flags_ & no_grips) ? 0 : int(std::ceil(12 * scale_x));
    break_height_ = int(10 * scale_y);
    hairline_ = ui::create_hairline_style(factory_.get());
  }
  // DefWindowProc answers 0 to a registered message it does not know, so an ordinary control gives
  // null here and keeps its own window width.
  static toolbar::toolbar* toolbar_of(HWND w) {
    static const UINT message = RegisterWindowMessageW(toolbar::get_toolbar_message_name);
    return reinterpret_cast<toolbar::toolbar*>(SendMessageW(w, message, 0, 0));
  }
  void do_layout(int w);
  void finish_row(band_row& row, int& x, int& y, int& row_height);
  void shrink(band_row& row, int w);
  void build_grips();
  void paint();
  void paint_grip(paint_event_t& e, const D2D1_RECT_F& r);
  void start_drag(int index);
  void compute_targets(grip_click_info& info);
  event_result drag_move(grip_click_info& info, const d2d::point<float>& p);
  void move_band(int from, int to_before);

  std::vector<client_t> bands_;
  std::vector<band_row> rows_;
  int flags_;
  const rebar_colors* colors_;
  int row_mode_ = 0;
  tess::com_ptr<ID2D1Factory> factory_;
  int grip_width_ = 0, break_height_ = 0;
  tess::com_ptr<ID2D1StrokeStyle1> hairline_;
  // No client area is -1 wide, so the first layout is never taken for a repeat.
  int update_counter_ = 0, last_width_ = -1;
  bool layout_pending_ = false, forced_ = false, break_next_ = false;
  HCURSOR size_all_ = nullptr;
};

void rebar_impl::do_layout(int w) {
  if (!hwnd) return;
  if (w == 0) {
    RECT rc{};
    if (!GetClientRect(hwnd, &rc)) rc = {};
    w = rc.right - rc.left;
  }
  // Repeated calls with the same width end here, which spares the windows and the listeners
  // needless work.
  if (w == last_width_ && !forced_) {
    layout_pending_ = false;
    return;
  }
  forced_ = false;
  last_width_ = w;
  rows_.clear();
  // Bands whose window was destroyed are dropped; toolbars are looked up by window every time.
  std::erase_if(bands_, [](const client_t& b) { return !IsWindow(b.window); });
  if (bands_.empty()) {
    layout_pending_ = false;
    return;
  }
  int x = 0, y = 0, row_height = 0;
  band_row row;
  for (client_t& b : bands_) {
    if (!b.visible) continue;
    // A row break counts only once the current row has some height; at the very start there is
    // nothing to close.
    if (b.new_line && row_height != 0) finish_row(row, x, y, row_height);
    RECT wr{};
    if (!GetWindowRect(b.window, &wr)) wr = {};
    toolbar::toolbar* tb = toolbar_of(b.window);
    const std::pair<int, int> ideal = tb ? tb->ideal_size() : std::pair<int, int>{0, 0};
    const int height = wr.bottom - wr.top;
    // A toolbar gets its ideal width, another window the width it has now. The height is in both
    // cases the window's current one.
    const int width = tb ? ideal.first : wr.right - wr.left;
    // The first band of a row never wraps here, since x is still 0. A band wider than the rebar
    // thus gets a row to itself instead of wrapping without end.
    if (row_height != 0 && x != 0 && x + grip_width_ + width > w) {
      if (row_mode_ == wrap_rows)
        finish_row(row, x, y, row_height);
      else
        row.overflow = true;
    }
    b.grip.left = x;
    b.grip.top = y;
    x += grip_width_;
    b.position = {x, y};
    row_height = int(std::max(unsigned(row_height), unsigned(height)));
    x += width;
    if (x > w) {
      if (row_mode_ == wrap_rows)
        finish_row(row, x, y, row_height);
      else
        row.overflow = true;
    }
    // A band that closed its own row above still belongs to that row.
    band_row& target = (row.bands.empty() && x == 0 && !rows_.empty()) ? rows_.back() : row;
    target.bands.push_back({&b, width, height, tb, ideal});
  }
  finish_row(row, x, y, row_height);
  if (row_mode_ == shrink_rows)
    for (band_row& r : rows_)
      if (r.overflow) shrink(r, w);
  SetWindowPos(hwnd, nullptr, 0, 0, w, y + row_height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  HDWP batch = BeginDeferWindowPos(int(bands_.size()));
  for (band_row& r : rows_) {
    for (placed_band& p : r.bands) {
      // Centres the band in its row: 20 pixels in a row of 24 move down by 2. This has to wait
      // until the row's final height is known.
      p.band->position.y += (r.height - p.height) / 2;
      batch = DeferWindowPos(batch, p.band->window, nullptr, p.band->position.x, p.band->position.y, p.width,
                             p.height, SWP_NOZORDER | SWP_NOACTIVATE);
      p.band->grip.right = p.band->grip.left + grip_width_;
      p.band->grip.bottom = p.band->grip.top + r.height;
    }
  }
  build_grips();
  // The copy lets a listener add or remove listeners without disturbing this loop.
  auto listeners = height_listeners;
  for (auto& l : listeners) l(y + row_height);
  InvalidateRect(hwnd, nullptr, FALSE);
  EndDeferWindowPos(batch);
  layout_pending_ = false;
}

// Closes the current row and moves x and y to the start of the next. A row without bands, width or
// height is not closed, so no empty row enters rows_.
void rebar_impl::finish_row(band_row& row, int& x, int& y, int& row_height) {
  if (x == 0 || row_height == 0 || row.bands.empty()) return;
  row.height = row_height;
  y += row_height;
  x = 0;
  row_height = 0;
  rows_.push_back(std::move(row));
  // The moved-from row must be reset, or its height and overflow flag would carry over into the
  // next one.
  row = {};
}

// Divides the width left by grips and fixed windows among the toolbars, so that small ones keep
// their ideal width and the larger ones share the rest equally.
void rebar_impl::shrink(band_row& row, int w) {
  int available = w - int(row.bands.size()) * grip_width_;
  std::vector<placed_band*> toolbars;
  for (placed_band& p : row.bands) {
    if (p.tb)
      toolbars.push_back(&p);
    else
      available -= p.width;
  }
  // Ascending order matters: what a small toolbar leaves of its share raises the share of those
  // after it. Only pointers are sorted, so the bands keep their order on screen.
  std::stable_sort(toolbars.begin(), toolbars.end(), [](const placed_band* a, const placed_band* b) {
    return a->ideal.first < b->ideal.first;
  });
  const int n = int(toolbars.size());
  for (int i = 0; i < n; ++i) {
    // With 450 pixels and ideal widths 50, 200 and 400, the shares are 150, 200 and 200: the first
    // two fit and the last is cut to 200.
    const int share = std::max(0, available / (n - i));  // never a negative width
    if (toolbars[std::size_t(i)]->ideal.first <= share) {
      available -= toolbars[std::size_t(i)]->ideal.first;
      continue;
    }
    for (int j = i; j < n; ++j) toolbars[std::size_t(j)]->width = share;
    break;
  }
  // Widths have changed, so the whole row is placed again from the left. Toolbars that kept their
  // ideal width get host_sized as well.
  int x = 0;
  for (placed_band& p : row.bands) {
    if (p.tb) {
      p.tb->begin_update();
      p.tb->set_style(toolbar::style::host_sized, 0);
      p.tb->end_update();
    }
    const int grip_w =
        p.band->grip.right > p.band->grip.left ? p.band->grip.right - p.band->grip.left : grip_width_;
    p.band->grip.left = x;
    p.band->grip.right = x + grip_w;
    p.band->position.x = x + grip_width_;
    x += p.width + grip_width_;
  }
}

void rebar_impl::build_grips() {
  RECT rc{};
  if (!GetClientRect(hwnd, &rc)) rc = {};
  forget_elements();
  // Elements live in device-independent units while the bands are laid out in pixels, hence the
  // division by the scale.
  reset_root({0, 0, float(rc.right) / scale_x, float(rc.bottom) / scale_y});
  if (flags_ & no_grips) return;
  for (std::size_t i = 0; i < bands_.size(); ++i) {
    const client_t& b = bands_[i];
    if (!b.visible) continue;
    const D2D1_RECT_F r{float(b.grip.left) / scale_x, float(b.grip.top) / scale_y,
                        float(b.grip.right) / scale_x, float(b.grip.bottom) / scale_y};
    auto* e = root()->add_child(r);
    e->on_preview(event_id::paint,
                  [this, r](details::event_t& ev) { paint_grip(static_cast<paint_event_t&>(ev), r); });
    e->on(event_id::set_cursor, [this](details::event_t& ev) {
      SetCursor(size_all_);
      ev.propagation |= details::propagation_stopped;
    });
    // The handlers keep the window rather than the index, because bands may have moved by the time
    // of the click.
    const HWND band_window = b.window;
    e->on(event_id::left_down, [this, band_window](details::event_t& ev) {
      for (std::size_t j = 0; j < bands_.size(); ++j)
        if (bands_[j].window == band_window) start_drag(int(j));
      // The relayout runs because start_drag has set forced_.
      ev.result |= event_result_t::relayout;
      ev.propagation |= details::propagation_stopped;
    });
    e->on(event_id::left_double_click, [this, band_window](details::event_t& ev) {
      // A double click toggles the row break: the band starts its own row or joins the one before.
      if (client_t* c = find(band_window)) c->new_line = !c->new_line;
      forced_ = true;
      ev.result |= event_result_t::relayout;
      ev.propagation |= details::propagation_stopped;
    });
  }
}

void rebar_impl::paint() {
  PAINTSTRUCT ps;
  BeginPaint(hwnd, &ps);
  struct end_paint {
    HWND w;
    // EndPaint must run on the early returns too; without the BeginPaint and EndPaint pair the
    // window stays invalid and WM_PAINT keeps coming.
    PAINTSTRUCT* ps;
    ~end_paint() { EndPaint(w, ps); }
  } guard{hwnd, &ps};
  // Until the pending layout has run, the grip elements may not match the bands.
  if (layout_pending_) return;
  auto target = create_render_target(factory_.get(), nullptr, hwnd);
  if (!target) return;
  target->BeginDraw();
  target->Clear(colors_->background);
  auto dc = tess::query<ID2D1DeviceContext>(target.get());
  paint_event_t e(target.get(), dc.get(), brush.get());
  if (auto keep = root()) keep->paint(e);
  // The device is lost, so its resources are dropped and another WM_PAINT is requested, which
  // creates a new target.
  if (target->EndDraw() == D2DERR_RECREATE_TARGET) {
    discard_render_target();
    InvalidateRect(hwnd, nullptr, FALSE);
  }
}

// Draws two outer columns of dots 6 units apart and a middle column shifted by 3. In a grip 20
// high, h is 12, n is 1 and margin is 3: outer dots at 7 and 13, a middle one at 10. In a grip 8
// high n is -1, which puts last before first, and nothing is drawn.
void rebar_impl::paint_grip(paint_event_t& e, const D2D1_RECT_F& r) {
  const float inner_top = r.top + 4, inner_bottom = r.bottom - 4, h = inner_bottom - inner_top;
  const float left = r.left + 4, right = r.right - 4, middle = (left + right) / 2;
  const float n = std::floor((h - 1.6f) / 6);
  const float margin = (h - 6 * n) / 2;
  const float first = inner_top + margin, last = inner_bottom - margin;
  auto dot = [&](float x, float y) {
    const D2D1_ELLIPSE el = D2D1::Ellipse({x, y}, 0.4f, 0.4f);
    e.brush->SetColor(colors_->grip_fill);
    e.target->FillEllipse(el, e.brush);
    e.brush->SetColor(colors_->grip_stroke);
    e.target->DrawEllipse(el, e.brush, 0.5f, hairline_.get());
  };
  for (float y = first; y <= last; y += 6) {
    dot(left, y);
    dot(right, y);
  }
  for (float y = first + 3; y <= last; y += 6) dot(middle, y);
}

void rebar_impl::start_drag(int index) {
  auto info = std::make_shared<grip_click_info>();
  info->dragged_window = bands_[std::size_t(index)].window;
  compute_targets(*info);
  // on_drag belongs to the object it needs, so it captures a plain pointer; a shared one would
  // keep the object alive in a cycle.
  grip_click_info* raw = info.get();
  info->on_drag = [this, raw](const d2d::point<float>& p) { return drag_move(*raw, p); };
  info->on_drop = [this](const d2d::point<float>&, bool) {
    forced_ = true;
    return event_result(event_result_t::relayout);
  };
  drag = std::move(info);
  forced_ = true;
}

// Reads the targets from the windows' present places. dragged stays -1 if the dragged window has
// left the list, and drag_move then does nothing.
void rebar_impl::compute_targets(grip_click_info& info) {
  info.targets.clear();
  info.dragged = -1;
  for (std::size_t i = 0; i < bands_.size(); ++i)
    if (bands_[i].window == info.dragged_window) info.dragged = int(i);
  for (std::size_t i = 0; i < bands_.size(); ++i) {
    if (int(i) == info.dragged || !bands_[i].visible) continue;
    RECT r{};
    if (!GetWindowRect(bands_[i].window, &r)) r = {};
    // The grip counts as part of its band, so a drop on it hits the band to its right.
    r.left -= grip_width_;
    const bool ends_row = i + 1 == bands_.size() || bands_[i + 1].new_line;
    info.targets.push_back({r, int(i), ends_row});
  }
}

// Moves a band in front of the one at to_before, an index counted before the move. Going forward
// it lands one lower: from 0 to 2 turns ABCD into BACD. A to_before equal to the size means the
// end.
void rebar_impl::move_band(int from, int to_before) {
  auto b = bands_.begin();
  if (from < to_before)
    std::rotate(b + from, b + from + 1, b + to_before);
  else if (from > to_before)
    std::rotate(b + to_before, b + from, b + from + 1);
}

event_result rebar_impl::drag_move(grip_click_info& info, const d2d::point<float>& p) {
  // The pointer comes in device-independent units of the client area; the targets are in screen
  // pixels.
  POINT pt{LONG(p.x * scale_x), LONG(p.y * scale_y)};
  ClientToScreen(hwnd, &pt);
  const auto& T = info.targets;
  const int d = info.dragged;
  const int n = int(bands_.size());
  if (T.empty() || d < 0) return {};
  bool changed = false;
  if (pt.y < T.front().rect.top) {
    if (d == 0) return {};
    move_band(d, 0);
    // The band that was first must now break, or it would share the row of the dragged one.
    if (n > 1) bands_[1].new_line = true;
    changed = true;
  } else if (pt.y > T.back().rect.bottom) {
    if (d != n - 1) move_band(d, n);
    bands_.back().new_line = true;
    changed = true;
  } else {
    for (const drop_target& t : T) {
      if (pt.y < t.rect.top || pt.y > t.rect.bottom) continue;
      // Tested before the left and right halves, so the top strip of a band always means a new
      // row, wherever the pointer is across it.
      if (pt.y < t.rect.top + break_height_) {
        // A row of its own right before the target.
        if (d + 1 != t.index) move_band(d, t.index);
        // Taking out a band ahead of the target shifts the target down by one. The target follows
        // the moved band directly, so moved + 1 is a valid index.
        const int moved = d < t.index ? t.index - 1 : t.index;
        bands_[std::size_t(moved)].new_line = true;
        bands_[std::size_t(moved + 1)].new_line = true;
        changed = true;
        break;
      }
      const int m = (t.rect.left + t.rect.right) / 2;
      if (pt.x < m) {
        if (d + 1 == t.index) return {};
        // If the dragged band opened a row, the next band takes over the break; otherwise the rest
        // of that row would slide up into the row above.
        if (bands_[std::size_t(d)].new_line && d != n - 1) bands_[std::size_t(d + 1)].new_line = true;
        // The dragged band takes the target's place, including a row break the target may have
        // had.
        bands_[std::size_t(d)].new_line = bands_[std::size_t(t.index)].new_line;
        bands_[std::size_t(t.index)].new_line = false;
        move_band(d, t.index);
        changed = true;
        break;
      }
      if (t.ends_row && pt.x > m) {
        if (bands_[std::size_t(d)].new_line && d != n - 1) bands_[std::size_t(d + 1)].new_line = true;
        bands_[std::size_t(d)].new_line = false;
        move_band(d, t.index + 1);
        changed = true;
        break;
      }
    }
  }
  if (!changed) return {};
  forced_ = true;
  request_layout();
  // The move changed both indexes and rectangles, and the next pointer move must be judged by the
  // new ones.
  compute_targets(info);
  return event_result_t::recreate;
}

// Applies a saved order, visibility and row breaks to the bands present. Entries without a band
// are ignored; bands without an entry go last in their old order, keep their visibility and lose
// their row break. An empty layout changes nothing, not even the row mode.
void rebar_impl::load_layout(const rebar_layout& layout) {
  if (layout.entries.empty()) return;
  for (client_t& b : bands_) b.new_line = false;
  // Sorted by id, stable: the first of several entries with one id ranks them.
  std::vector<std::pair<std::u16string_view, int>> sorted;
  for (std::size_t i = 0; i < layout.entries.size(); ++i) sorted.push_back({layout.entries[i].id, int(i)});
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<int, client_t>> ranked;
  for (client_t& b : bands_) {
    // lower_bound finds the first entry with the id, and the stable sort made that the earliest
    // one saved.
    auto it = std::lower_bound(sorted.begin(), sorted.end(), std::u16string_view(b.id),
                               [](const auto& e, std::u16string_view id) { return e.first < id; });
    // The largest rank puts unlisted bands behind the listed ones.
    int rank = INT_MAX;
    if (it != sorted.end() && it->first == b.id) {
      rank = it->second;
      b.visible = layout.entries[std::size_t(rank)].visible;
      b.new_line = layout.entries[std::size_t(rank)].new_line;
    }
    ranked.push_back({rank, std::move(b)});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  bands_.clear();
  for (auto& r : ranked) bands_.push_back(std::move(r.second));
  for (client_t& b : bands_) ShowWindow(b.window, b.visible ? SW_SHOWNA : SW_HIDE);
  row_mode_ = layout.row_mode;
  request_layout();
}

}  // namespace

const rebar_colors& light_rebar_colors() noexcept {
  static const rebar_colors c{rgb(0xF3F3F3), rgb(0x9A9A9A), rgb(0x7A7A7A)};
  return c;
}
const rebar_colors& dark_rebar_colors() noexcept {
  static const rebar_colors c{rgb(0x202020), rgb(0x8A8A8A), rgb(0xA0A0A0)};
  return c;
}

std::shared_ptr<rebar> make_rebar(int flags, const rebar_colors* colors) {
  return std::make_shared<rebar_impl>(flags, colors);
}

}  // namespace vorn::rebar
