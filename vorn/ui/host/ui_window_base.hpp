// The host of a drawn window: owns a pooled tree of UI elements, turns mouse messages into
// element events (hover, presses, clicks, drags with capture), keeps the tooltips in step with
// the elements' texts and paints the tree. A control T derives from ui_window_base<T> and
// supplies `apply(event_result)` and `background_color()`.
#pragma once

#include <cmath>
#include <memory>
#include <memory_resource>
#include <vector>

#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "vorn/ui/host/click_info.hpp"
#include "vorn/ui/host/d2dsupport.hpp"
#include "vorn/ui/host/tooltips.hpp"
#include "vorn/ui/host/ui_element.hpp"
#include "vorn/ui/host/window.hpp"

namespace vorn::details {

// One pressed element per button, kept across a rebuild as its id and its place in the tree.
struct pressed_element {
  ui_element* element = nullptr;
  // Outlives the element pointer: forget_elements fills the saved fields while the old tree still
  // exists, and restore_pressed_elements turns them back into a pointer.
  std::uint64_t saved_id = 0;
  std::vector<std::size_t> saved_path;  // child indices from the root
  bool saved = false;
};

// The child-index path from the root to `e`.
std::vector<std::size_t> path_of(const ui_element* e);
// The root-first pre-order search of `restore_pressed_elements` for one button.
ui_element* find_pressed(ui_element* root, const pressed_element& p, event_id click, event_id up);

// Elements are allocated from pool_ and owned through root_, while hot_ and pressed_ are plain
// pointers into that tree. A rebuild therefore calls forget_elements first, then reset_root and
// the adding of children, then restore_pressed_elements. Methods that run handlers hold a copy of
// root_, so a handler that replaces the tree doesn't destroy the elements still being walked.
template <class T, class W = windows::impl::window<T>>
class ui_window_base : public W, public d2d::d2dsupport<T> {
 public:
  ui_window_base() = default;
  ~ui_window_base() { destroy(); }

  std::shared_ptr<ui_element> root() const { return root_; }
  ui_element* hot() const { return hot_; }
  ui_element* pressed(int button) const { return pressed_[button].element; }
  // A left_down handler starts a drag by filling this in. It is emptied on button release or when
  // capture is lost.
  std::shared_ptr<click_info_base> drag;
  tooltip_set tooltips;

  // Drops the old tree, so pointers into it must be gone by now; see forget_elements.
  void reset_root(const D2D1_RECT_F& bounds) {
    root_.reset();
    root_ =
        std::allocate_shared<ui_element>(std::pmr::polymorphic_allocator<ui_element>(&pool_), &pool_, bounds);
  }

  // Before a rebuild: forget the hot element and keep the pressed ones as ids.
  void forget_elements() {
    // No leave event is sent; the next mouse move finds no hot element and enters whichever one it
    // hits.
    hot_ = nullptr;
    for (pressed_element& p : pressed_) {
      // A button without an element keeps what was saved earlier, so two rebuilds in a row don't
      // lose a press.
      if (p.element) {
        p.saved_id = p.element->id();
        p.saved_path = path_of(p.element);
        p.saved = true;
      }
      p.element = nullptr;
    }
  }

  // Lets a press survive a rebuild, so that the release can still produce a click. The path [2, 0]
  // means the first child of the root's third child. If no match is found, the entry stays saved
  // and is tried again after the next rebuild.
  void restore_pressed_elements() {
    static constexpr event_id clicks[3] = {event_id::left_click, event_id::middle_click,
                                           event_id::right_click};
    static constexpr event_id ups[3] = {event_id::left_up, event_id::middle_up, event_id::right_up};
    for (int b = 0; b < 3; ++b) {
      pressed_element& p = pressed_[b];
      if (!p.saved || !root_) continue;
      if (ui_element* e = find_pressed(root_.get(), p, clicks[b], ups[b])) {
        p.element = e;
        p.saved = false;
      }
    }
  }

  // Returns an empty result when nothing was hot, but one holding not_handled when no leave
  // handler ran; pointer_move tells these apart from real work.
  event_result end_hover() {
    if (!hot_) return {};
    const D2D1_RECT_F& b = hot_->bounds();
    // Leaving has no useful pointer position, so the centre of the element stands in for it.
    pointer_event_t e((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    auto keep = root_;
    // hot_ is cleared before the handlers run, so a nested call finds nothing left to leave.
    ui_element* h = std::exchange(hot_, nullptr);
    h->dispatch_pointer_leave(e);
    return e.result;
  }

  void update_tooltip() {
    tooltips.pending.clear();
    if (root_) collect_tooltips(*root_);
    tooltips.update(this->hwnd, this->scale_x);
  }

  // The tree must go before pool_.release(), because element destructors still use memory from the
  // pool. A running drag is dropped without calling on_drop.
  void destroy() {
    tooltips.reset();
    drag.reset();
    hot_ = nullptr;
    for (pressed_element& p : pressed_) p = {};
    root_.reset();
    pool_.release();
    this->discard_render_target();
    this->destroy_message_handler();
  }

  // The host's mouse entries, for T's message table.
  std::vector<windows::impl::messages::entry> mouse_table() {
    using windows::impl::message_record;
    // The entries capture this, so the table must not be used after the object is gone.
    auto self = [this] { return static_cast<T*>(this); };
    return {
        {WM_SETCURSOR,
         [this](message_record& m) {
           if (LOWORD(m.lparam) != HTCLIENT || !root_) return false;
           // WM_SETCURSOR carries no coordinates, so the position comes from the message queue in
           // screen pixels.
           const DWORD pos = GetMessagePos();
           POINT pt{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
           ScreenToClient(this->hwnd, &pt);
           pointer_event_t e = event_at(pt);
           dispatch(event_id::set_cursor, e);
           // A handler claims the cursor by stopping propagation; merely handling the event isn't
           // enough. TRUE then keeps the default cursor from being set.
           if (!e.stopped()) return false;
           m.result = TRUE;
           return true;
         }},
        {WM_MOUSEMOVE,
         [this, self](message_record& m) {
           return finish(m, pointer_move(m.lparam, (m.wparam & MK_LBUTTON) != 0));
         }},
        {WM_LBUTTONDOWN,
         [this](message_record& m) {
           // Noted before the dispatch, so that only a drag created by this very press captures
           // the mouse and records its start point.
           const bool had_drag = drag != nullptr;
           POINT pt = pixel(m.lparam);
           pointer_event_t e = event_at(pt);
           dispatch(event_id::left_down, e);
           pressed_[0].element = e.target;
           pressed_[0].saved = false;
           if (drag && !had_drag) {
             // With capture, moves and the release still arrive when the pointer is outside the
             // window.
             SetCapture(this->hwnd);
             drag->start = {e.x, e.y};
             drag->start_pixels = {pt.x, pt.y};
           }
           return finish(m, e.result);
         }},
        {WM_LBUTTONUP, [this](message_record& m) { return finish(m, left_up(m.lparam)); }},
        {WM_MBUTTONDOWN,
         [this](message_record& m) { return finish(m, button_down(1, event_id::middle_down, m.lparam)); }},
        {WM_MBUTTONUP,
         [this](message_record& m) {
           return finish(m, button_up(1, event_id::middle_up, event_id::middle_click, m.lparam));
         }},
        {WM_RBUTTONDOWN,
         [this](message_record& m) { return finish(m, button_down(2, event_id::right_down, m.lparam)); }},
        {WM_RBUTTONUP,
         [this](message_record& m) {
           return finish(m, button_up(2, event_id::right_up, event_id::right_click, m.lparam));
         }},
        {WM_LBUTTONDBLCLK,
         [this](message_record& m) {
           // This message replaces the second WM_LBUTTONDOWN and sets no pressed element, so the
           // release after it gives left_up but no second left_click.
           pointer_event_t e = event_at(pixel(m.lparam));
           dispatch(event_id::left_double_click, e);
           return finish(m, e.result);
         }},
        {WM_MOUSELEAVE,
         [this, self](message_record& m) {
           self()->apply(end_hover());
           m.result = 0;
           return true;
         }},
        {WM_CAPTURECHANGED,
         [this](message_record& m) {
           // Moving drag out empties it before on_drop runs. Passing false tells the callback that
           // the drag was broken off, where left_up passes true.
           if (auto d = std::move(drag)) {
             if (d->dragging && d->on_drop) {
               const POINT pt = cursor_in_client();
               d->on_drop({pt.x / this->scale_x, pt.y / this->scale_y}, false);
             }
           }
           m.result = 0;
           return true;
         }},
    };
  }

  // The paint cycle on WM_PAINT.
  void paint_elements(ID2D1Factory* factory, IDWriteFactory* dwrite, const D2D1_COLOR_F& background) {
    PAINTSTRUCT ps;
    BeginPaint(this->hwnd, &ps);
    // Ends the paint on every way out, including the early return and an exception; without
    // EndPaint the window would keep getting WM_PAINT.
    struct end_paint {
      HWND w;
      PAINTSTRUCT* ps;
      ~end_paint() { EndPaint(w, ps); }
    } guard{this->hwnd, &ps};
    auto target = this->create_render_target(factory, dwrite, this->hwnd);
    if (!target) return;
    target->BeginDraw();
    target->Clear(background);
    auto context = tess::query<ID2D1DeviceContext>(target.get());
    paint_event_t e(target.get(), context.get(), this->brush.get());
    auto keep = root_;
    // The exception is held back so that EndDraw still closes the frame.
    std::exception_ptr error;
    try {
      if (keep) keep->paint(e);
    } catch (...) {
      error = std::current_exception();
    }
    // The device is lost: the target is thrown away and the window invalidated, so the next
    // WM_PAINT draws with a new one.
    if (target->EndDraw() == D2DERR_RECREATE_TARGET) {
      this->discard_render_target();
      InvalidateRect(this->hwnd, nullptr, FALSE);
    }
    // A painter's exception goes on to the window system's reporter once the frame is closed.
    if (error) std::rethrow_exception(error);
  }

 protected:
  // The macros keep the sign, which matters under capture, when coordinates left of or above the
  // client area are negative.
  POINT pixel(LPARAM lp) const { return POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}; }
  // Converts pixels to the DIPs that element bounds use: at scale 1.5, pixel 150 becomes 100.
  pointer_event_t event_at(POINT pt) const {
    return pointer_event_t(pt.x / this->scale_x, pt.y / this->scale_y);
  }
  POINT cursor_in_client() const {
    const DWORD pos = GetMessagePos();
    POINT pt{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
    ScreenToClient(this->hwnd, &pt);
    return pt;
  }

  // Without a root nothing runs, and the event keeps not_handled and a null target.
  void dispatch(event_id id, event_t& e) {
    if (auto keep = root_) keep->dispatch(id, e);
  }

  // An unhandled result returns false without reaching apply or touching m.result.
  bool finish(windows::impl::message_record& m, event_result r) {
    if (r.has(event_result_t::not_handled)) return false;
    static_cast<T*>(this)->apply(r);
    m.result = 0;
    return true;
  }

  // Serves a drag first, then the move handlers, then the change of hot element: leave the old
  // one, enter the new one. The results are merged, with not_handled tracked apart.
  event_result pointer_move(LPARAM lp, bool left_down) {
    event_result result;
    const POINT pt = pixel(lp);
    pointer_event_t e = event_at(pt);
    if (auto d = drag) {
      // The threshold is compared in pixels, the unit of the system metrics. With a metric of 4
      // and a press at x = 100, 103 does nothing yet and 104 starts the drag.
      if (!d->dragging && left_down &&
          (std::abs(pt.x - d->start_pixels.x) >= GetSystemMetrics(SM_CXDRAG) ||
           std::abs(pt.y - d->start_pixels.y) >= GetSystemMetrics(SM_CYDRAG))) {
        d->dragging = true;
        if (d->on_drag_start) result |= d->on_drag_start({e.x, e.y});
      }
      if (d->dragging) {
        if (d->on_drag) result |= d->on_drag({e.x, e.y});
        result |= event_result_t::dragging;
      }
    }
    // While dragging, elements get no move events and the hot element stays as it was.
    if (result.has(event_result_t::dragging)) return result;
    dispatch(event_id::pointer_move, e);
    bool handled = !e.result.has(event_result_t::not_handled);
    // The bit is stripped before merging, because a plain OR would keep it: an unhandled move
    // (0x10) with an enter asking for redraw (0x8) would give 0x18, which finish treats as
    // unhandled.
    result |= event_result(e.result.bits() & ~std::uint32_t(event_result_t::not_handled));
    if (e.target != hot_) {
      event_result leave = end_hover();
      handled |= !leave.has(event_result_t::not_handled) && leave.bits() != 0;
      result |= event_result(leave.bits() & ~std::uint32_t(event_result_t::not_handled));
      hot_ = e.target;
      if (hot_) {
        // A fresh event, since the stop bits left from the move dispatch could cut the enter walk
        // short.
        pointer_event_t enter(e.x, e.y);
        auto keep = root_;
        hot_->dispatch_pointer_enter(enter);
        handled |= !enter.result.has(event_result_t::not_handled);
        result |= event_result(enter.result.bits() & ~std::uint32_t(event_result_t::not_handled));
      }
    }
    // Tracking ends once WM_MOUSELEAVE is delivered, so it is requested again on each move that
    // gets here.
    TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE, this->hwnd, HOVER_DEFAULT};
    TrackMouseEvent(&tme);
    if (!handled) result |= event_result_t::not_handled;
    return result;
  }

  // A real drag ends in on_drop and sends neither left_up nor left_click. A drag that never passed
  // the threshold is discarded and the release is treated as an ordinary one.
  event_result left_up(LPARAM lp) {
    pointer_event_t e = event_at(pixel(lp));
    if (auto d = drag) {
      if (d->dragging) {
        event_result r = d->on_drop ? d->on_drop({e.x, e.y}, true) : event_result{};
        pressed_[0].element = nullptr;
        // drag is emptied before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that
        // handler would otherwise report a second, broken-off drop. The local d keeps the object
        // alive.
        drag.reset();
        ReleaseCapture();
        return r;
      }
      drag.reset();
      ReleaseCapture();
    }
    return button_up(0, event_id::left_up, event_id::left_click, lp);
  }

  event_result button_down(int b, event_id id, LPARAM lp) {
    pointer_event_t e = event_at(pixel(lp));
    dispatch(id, e);
    pressed_[b].element = e.target;
    pressed_[b].saved = false;
    return e.result;
  }

  // Sends the up event, then a click if the release hit the element that was pressed. The result
  // is unhandled only if both were, and the press is forgotten wherever the release happened.
  event_result button_up(int b, event_id up, event_id click, LPARAM lp) {
    pointer_event_t e = event_at(pixel(lp));
    dispatch(up, e);
    event_result r = e.result;
    if (pressed_[b].element && pressed_[b].element == e.target) {
      pointer_event_t c(e.x, e.y);
      dispatch(click, c);
      const bool not_handled =
          r.has(event_result_t::not_handled) && c.result.has(event_result_t::not_handled);
      r = event_result((r.bits() | c.result.bits()) & ~std::uint32_t(event_result_t::not_handled));
      if (not_handled) r |= event_result_t::not_handled;
    }
    pressed_[b].element = nullptr;
    pressed_[b].saved = false;
    return r;
  }

  // Adds a parent before its children. Edges become whole pixels by truncation: 10.5 DIPs at scale
  // 1.5 is 15.75 and gives 15.
  void collect_tooltips(const ui_element& e) {
    if (!e.text().empty()) {
      const D2D1_RECT_F& b = e.bounds();
      tooltips.pending.push_back({RECT{LONG(b.left * this->scale_x), LONG(b.top * this->scale_y),
                                       LONG(b.right * this->scale_x), LONG(b.bottom * this->scale_y)},
                                  std::u16string(e.text().begin(), e.text().end())});
    }
    e.for_each_child([&](const ui_element& c) { collect_tooltips(c); });
  }

  // Declared before root_, so it is destroyed after it. The pool has no locking, so the tree must
  // stay on one thread.
  std::pmr::unsynchronized_pool_resource pool_;
  std::shared_ptr<ui_element> root_;
  ui_element* hot_ = nullptr;
  // Indexed by button: 0 left, 1 middle, 2 right, matching the tables in restore_pressed_elements.
  pressed_element pressed_[3];
};

}  // namespace vorn::details
