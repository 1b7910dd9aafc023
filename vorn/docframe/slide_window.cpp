/*
 * Slides a child window in from one edge of its host to show an auto-hidden client, and out again.
 * Opening moves the client's own window into it, collapses the rectangle onto the edge and
 * animates the opposite side; each step moves the window, and the resulting size change lays out
 * the frame and rebuilds the elements. Thread hooks start the closing on a press elsewhere in the
 * host or on Escape. The mouse hook handle doubles as the open state: closing removes it first, so
 * that the end of the animation knows to release the client.
 */
#include "vorn/docframe/slide_window.hpp"

#include <cmath>

#include "platform/base/thread.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/monitors.hpp"
#include "vorn/docframe/client.hpp"

namespace vorn::docframe::impl {

using vorn::details::event_id;
using vorn::details::event_result;
using vorn::details::event_result_t;
using vorn::details::event_t;
using vorn::details::paint_event_t;
using vorn::windows::impl::message_record;

namespace {

// Read by the hook procedures; written on the UI thread only.
slide_window* open_flyout = nullptr;
// Where mouse_hook stops its walk up the window chain; set when the flyout window is created.
HWND flyout_host = nullptr;

// Hiding comes before the change of parent and showing after it, so the window doesn't appear in
// the wrong place. SW_SHOWNA shows it without activating it.
void parent_and_show(HWND window, HWND parent, bool show) {
  if (!window || !IsWindow(window)) return;
  if (!show) ShowWindow(window, SW_HIDE);
  SetParent(window, parent);
  if (show) ShowWindow(window, SW_SHOWNA);
}

}  // namespace

slide_window::slide_window(frame_context& context) : context_(context) {
  class_parameters.class_name = u"QVX.DOCFRAME.SITE.v1.0.SLIDE";
  class_parameters.style = CS_HREDRAW | CS_VREDRAW;
  class_parameters.cursor = LoadCursorW(nullptr, IDC_ARROW);
  window_parameters.style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  animation_.update_callbacks.push_back([this](auto&, bool) { on_timer_update(); });
  // Runs when the animation has come to rest. With the mouse hook in place the flyout has just
  // opened and keeps its client; without it the flyout has just closed.
  animation_.idle_callbacks.push_back([this](auto&) {
    if (!mouse_hook_) forget_client();
  });
  add_message_table([this] {
    auto table = mouse_table();
    table.push_back({WM_CREATE, [this](message_record& m) {
                       flyout_host = GetParent(m.window);
                       get_dpi_scale(m.window, factories.d2d_factory.get());
                       return false;
                     }});
    table.push_back({WM_PAINT, [this](message_record& m) {
                       RECT r{};
                       GetClientRect(m.window, &r);
                       // A client area of exactly 10 by 10 is validated without drawing.
                       // Validating is still needed, because Windows keeps sending WM_PAINT while
                       // an update region remains.
                       if (r.right - r.left == 10 && r.bottom - r.top == 10) {
                         ValidateRect(m.window, nullptr);
                         return true;
                       }
                       paint_elements(factories.d2d_factory.get(), factories.dwrite_factory.get(),
                                      context_.colors->background);
                       return true;
                     }});
    table.push_back({WM_ERASEBKGND, [](message_record& m) {
                       // Reports the background as erased, since painting fills it anyway; erasing
                       // separately would flicker during the slide.
                       m.result = 1;
                       return true;
                     }});
    table.push_back({WM_WINDOWPOSCHANGED, [this](message_record& m) {
                       const auto* pos = reinterpret_cast<const WINDOWPOS*>(m.lparam);
                       // Pure moves carry SWP_NOSIZE and need no new layout.
                       if (!(pos->flags & SWP_NOSIZE)) on_pos_changed(SIZE{pos->cx, pos->cy});
                       return false;
                     }});
    table.push_back({WM_DESTROY, [this](message_record&) {
                       // Destroyed with the host: nothing may close or move it any more.
                       remove_hooks();
                       stop_animation();
                       return false;
                     }});
    return table;
  }());
}

// Hooks and animation go before the window, so that neither can call into an object that is being
// torn down.
slide_window::~slide_window() {
  remove_hooks();
  stop_animation();
  if (hwnd) DestroyWindow(hwnd);
}

// The window is made once; later calls do nothing while it exists.
void slide_window::create_window(HWND host) {
  if (!hwnd) create(host);
}

void slide_window::apply(event_result r) {
  if (!hwnd) return;
  if (r.has(event_result_t::recreate) || r.has(event_result_t::relayout)) {
    // An impossible size defeats the early return in on_pos_changed. The explicit call below
    // covers the case where moving the window changes no size; if the move has already triggered a
    // layout, that call returns at once.
    last_size_ = {-1, -1};
    move_to_rect(SWP_NOACTIVATE);
    RECT c{};
    GetClientRect(hwnd, &c);
    on_pos_changed(SIZE{c.right - c.left, c.bottom - c.top});
    InvalidateRect(hwnd, nullptr, FALSE);
  } else if (r.has(event_result_t::redraw)) {
    InvalidateRect(hwnd, nullptr, FALSE);
  }
}

// The flyout's full size in pixels across its edge, whatever the animation has reached. It
// reverses the conversion in show: with a scale of 1.5 and a separator of 4, a size of 300 becomes
// a width of 196 there, and (4 + 196) * 1.5 gives 300 again.
std::int32_t slide_window::current_extent() const {
  const float s = context_.metrics.separator_thickness;
  return side_ == 0 || side_ == 2 ? std::int32_t((s + width_) * scale_x)
                                  : std::int32_t((s + height_) * scale_y);
}

// bar_size is both read and written: it gives the size to open at, and later receives the size the
// user has dragged to. The pointer is kept, so it must stay valid while the flyout is in use.
void slide_window::show(client_t* client, const RECT& area, int side, std::int32_t* bar_size) {
  if (!hwnd || !client || !client->frame) return;
  client_ = client;
  // Must run before side_, width_ and height_ change, because it saves the previous client's size
  // to the previous client's bar.
  if (bar_size_ && frame_.lock()) *bar_size_ = current_extent();
  bar_size_ = bar_size;
  // Switching to a client with the same window leaves that window where it is. Otherwise the old
  // one returns to the host, hidden, before the new one moves in.
  if (client_window_ != client->client_window) {
    if (client_window_) parent_and_show(client_window_, GetParent(hwnd), false);
    client_window_ = client->client_window;
    parent_and_show(client_window_, hwnd, true);
  }
  client->placed.reset();
  frame_ = client->frame->weak_from_this();
  side_ = side;
  rect_ = area;
  const int size = bar_size ? *bar_size : 0;
  const float sep = context_.metrics.separator_thickness;
  int target = 0;
  // The rectangle collapses onto the edge it slides from, and animated_edge_ points at the side of
  // rect_ that will move. For side 2 with a right edge of 1000 and a size of 300, left starts at
  // 1000 and runs to 700.
  switch (side) {
    case 0:
      rect_.right = rect_.left;
      target = rect_.left + size;
      animated_edge_ = &rect_.right;
      break;
    case 1:
      rect_.bottom = rect_.top;
      target = rect_.top + size;
      animated_edge_ = &rect_.bottom;
      break;
    case 2:
      rect_.left = rect_.right;
      target = rect_.right - size;
      animated_edge_ = &rect_.left;
      break;
    default:
      rect_.top = rect_.bottom;
      target = rect_.bottom - size;
      animated_edge_ = &rect_.top;
      break;
  }
  if (side == 0 || side == 2) {
    width_ = float(size) / scale_x - sep;
    height_ = float(area.bottom - area.top) / scale_y;
  } else {
    width_ = float(area.right - area.left) / scale_x;
    height_ = float(size) / scale_y - sep;
  }
  // The collapsed position, to which hide animates back.
  start_value_ = *animated_edge_;
  // Forces a layout at the first size change even if the new client's flyout has the size of the
  // last one.
  last_size_ = {-1, -1};
  animate_to(target);
  // When another client is shown while the flyout is open, the hooks are already there and stay.
  if (!mouse_hook_) {
    open_flyout = this;
    // A handle still held is released first; that keeps the thread's last error.
    if (keyboard_hook_) {
      const DWORD error = GetLastError();
      UnhookWindowsHookEx(std::exchange(keyboard_hook_, nullptr));
      SetLastError(error);
    }
    // A null module with this thread's id limits the hook to messages of the current thread.
    mouse_hook_ = SetWindowsHookExW(WH_MOUSE, &slide_window::mouse_hook, nullptr, GetCurrentThreadId());
    keyboard_hook_ =
        SetWindowsHookExW(WH_KEYBOARD, &slide_window::keyboard_hook, nullptr, GetCurrentThreadId());
  }
}

// Can be called repeatedly, since the handles are nulled as they are released. The last error is
// put back, so callers that run inside message handling don't disturb it.
void slide_window::remove_hooks() {
  const DWORD error = GetLastError();
  if (open_flyout == this) open_flyout = nullptr;
  if (mouse_hook_) UnhookWindowsHookEx(std::exchange(mouse_hook_, nullptr));
  if (keyboard_hook_) UnhookWindowsHookEx(std::exchange(keyboard_hook_, nullptr));
  SetLastError(error);
}

// Closes at once or by sliding back. The hooks must go first: the idle callback releases the
// client only when it finds no mouse hook.
void slide_window::hide(bool immediately) {
  if (!frame_.lock()) {
    // The frame is gone: nothing is shown any more, whatever was animating.
    remove_hooks();
    if (immediately) forget_client();
    return;
  }
  remove_hooks();
  // The size is saved only when no animation is running.
  if (!animation_.busy && bar_size_) *bar_size_ = current_extent();
  if (immediately) {
    stop_animation();
    forget_client();
  } else {
    // The client stays in the flyout during the slide and is released by the idle callback.
    animate_to(start_value_);
  }
}

// Hands the client's window back to the host, hidden, and clears everything tied to it. The frame
// is marked as changed before the reference to it is dropped, and the elements are forgotten
// before their root is reset.
void slide_window::forget_client() {
  stop_animation();
  if (client_window_) parent_and_show(client_window_, hwnd ? GetParent(hwnd) : nullptr, false);
  if (hwnd) ShowWindow(hwnd, SW_HIDE);
  if (auto f = frame_.lock()) f->mark_changed();
  frame_.reset();
  client_window_ = nullptr;
  client_ = nullptr;
  if (hwnd) {
    forget_elements();
    reset_root({0, 0, 0, 0});
  }
}

// Dropping the variable makes a late timer update return without moving anything.
void slide_window::stop_animation() {
  if (storyboard_) storyboard_->Abandon();
  storyboard_.reset();
  variable_.reset();
  animation_.busy = false;
}

// Starts from the edge's present position, so a reversal halfway doesn't jump: a left flyout that
// has opened to 180 of 300 slides back from 180. Any earlier animation is stopped first.
void slide_window::animate_to(int value) {
  stop_animation();
  auto* manager = animation_.animation_manager.get();
  vorn::animation::impl::com_ptr<IUIAnimationTransition> transition;
  if (FAILED(manager->CreateAnimationVariable(double(*animated_edge_), variable_.put())) ||
      FAILED(animation_.transition_library->CreateAccelerateDecelerateTransition(
          slide_seconds, double(value), 0.2, 0.2, transition.put())) ||
      FAILED(manager->CreateStoryboard(storyboard_.put())) ||
      FAILED(storyboard_->AddTransition(variable_.get(), transition.get())) ||
      FAILED(storyboard_->Schedule(animation_.now(), nullptr))) {
    // Without an animation the flyout goes straight to its end.
    stop_animation();
    *animated_edge_ = value;
    if (frame_.lock()) move_to_rect(SWP_NOCOPYBITS | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    if (!mouse_hook_) forget_client();
  }
}

void slide_window::on_timer_update() {
  if (!variable_) return;
  INT32 value = 0;
  if (FAILED(variable_->GetIntegerValue(&value))) return;
  *animated_edge_ = value;
  if (frame_.lock()) move_to_rect(SWP_NOCOPYBITS | SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

// rect_ is in the host's client coordinates. Width and height are held at zero or more, in case
// the moving edge has passed the fixed one.
void slide_window::move_to_rect(UINT flags) {
  SetWindowPos(hwnd, nullptr, rect_.left, rect_.top, std::max<LONG>(0, rect_.right - rect_.left),
               std::max<LONG>(0, rect_.bottom - rect_.top), flags | SWP_NOZORDER);
}

void slide_window::on_pos_changed(SIZE size) {
  // The same size again means there is nothing to rebuild; callers that need a rebuild reset
  // last_size_ first.
  if (size.cx == last_size_.cx && size.cy == last_size_.cy) return;
  last_size_ = size;
  // A target that can't be resized is discarded rather than used at the old size.
  if (render_target) {
    if (FAILED(static_cast<ID2D1HwndRenderTarget*>(render_target.get())
                   ->Resize(
                       D2D1::SizeU(UINT32(std::max<LONG>(0, size.cx)), UINT32(std::max<LONG>(0, size.cy))))))
      discard_render_target();
  }
  auto frame = frame_.lock();
  if (!frame) return;
  const float w = float(size.cx) / scale_x, h = float(size.cy) / scale_y;
  const float s = context_.metrics.separator_thickness;
  const float W = width_, H = height_;
  rect_f content, frame_rect, separator;
  // The content keeps its full extent and follows the moving edge, so it slides instead of being
  // squeezed. On side 0 with a width of 296 and a separator of 4, a window that has opened to 100
  // puts the frame at -196 to 96 and the separator at 96 to 100.
  switch (side_) {
    case 0:
      content = {w - W, 0, w, h};
      frame_rect = {w - W, 0, w - s, h};
      separator = {w - s, 0, w, h};
      break;
    case 1:
      content = {0, h - H, w, h};
      frame_rect = {0, h - H, w, h - s};
      separator = {0, h - s, w, h};
      break;
    case 2:
      content = {0, 0, W, h};
      frame_rect = {s, 0, W, h};
      separator = {0, 0, s, h};
      break;
    default:
      content = {0, 0, w, H};
      frame_rect = {0, s, w, H};
      separator = {0, 0, w, s};
      break;
  }
  // The client's window is now a child of the flyout, and one deferred batch takes only windows
  // with the same parent. The host's batch is therefore set aside during place and restored after
  // it.
  const HDWP batch = std::exchange(context_.positioning_batch, nullptr);
  frame->place(frame_rect, true);
  context_.positioning_batch = batch;
  forget_elements();
  reset_root({content.left, content.top, content.right, content.bottom});
  frame->create_visuals(*root(), frame_state_t::auto_hidden);
  vorn::details::ui_element* bar =
      root()->add_child({separator.left, separator.top, separator.right, separator.bottom});
  bar->on_paint(
      [this, separator](paint_event_t& e) {
        e.brush->SetColor(context_.colors->background);
        e.target->FillRectangle({separator.left, separator.top, separator.right, separator.bottom}, e.brush);
      },
      true);
  const bool across = side_ == 0 || side_ == 2;
  bar->on(event_id::set_cursor, [across](event_t& e) {
    SetCursor(LoadCursorW(nullptr, across ? IDC_SIZEWE : IDC_SIZENS));
    e.propagation |= vorn::details::propagation_stopped;
  });
  bar->on(event_id::left_down, [this](event_t& e) {
    e.propagation |= vorn::details::propagation_stopped;
    // A drag in progress is not replaced by a second press.
    if (drag) return;
    auto record = std::make_shared<vorn::details::click_info_base>();
    record->on_drag = [this](const vorn::d2d::point<float>& p) { return drag_separator(p); };
    drag = std::move(record);
  });
  restore_pressed_elements();
  update_tooltip();
  RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_INVALIDATE);
  // Raises the flyout above its siblings. SWP_NOSIZE also keeps this call from starting another
  // layout through WM_WINDOWPOSCHANGED.
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The point arrives in the flyout's scaled units. It is turned into pixels and then, by way of the
// screen, into the host's coordinates, which rect_ uses.
event_result slide_window::drag_separator(const vorn::d2d::point<float>& p) {
  POINT at{LONG(p.x * scale_x), LONG(p.y * scale_y)};
  ClientToScreen(hwnd, &at);
  ScreenToClient(GetParent(hwnd), &at);
  const RECT before = rect_;
  const float s = context_.metrics.separator_thickness;
  if (side_ == 0 || side_ == 2) {
    *animated_edge_ = at.x;
    // A drag that would make the flyout smaller than min_extent is undone as a whole, so the edge
    // stays at its last accepted position.
    if (rect_.right - rect_.left < min_extent) rect_ = before;
    width_ = float(rect_.right - rect_.left) / scale_x - s;
  } else {
    *animated_edge_ = at.y;
    if (rect_.bottom - rect_.top < min_extent) rect_ = before;
    height_ = float(rect_.bottom - rect_.top) / scale_y - s;
  }
  // Saved on each step of the drag, so the bar has the new size however the flyout is closed.
  if (bar_size_) *bar_size_ = current_extent();
  // Width and height are already updated here, because the size change lays out the content from
  // them.
  move_to_rect(SWP_NOCOPYBITS | SWP_NOACTIVATE);
  RedrawWindow(GetParent(hwnd), nullptr, nullptr, RDW_UPDATENOW | RDW_NOCHILDREN | RDW_INVALIDATE);
  return {};
}

// The press is passed on in every case; the hook only watches.
LRESULT slide_window::mouse_hook(int code, WPARAM wparam, LPARAM lparam) {
  slide_window* flyout = open_flyout;
  const LRESULT next = CallNextHookEx(flyout ? flyout->mouse_hook_ : nullptr, code, wparam, lparam);
  // A look at the queue that leaves the message there (HC_NOREMOVE) is not the press yet.
  if (code != HC_ACTION || !flyout || !lparam) return next;
  if (wparam != WM_LBUTTONDOWN && wparam != WM_RBUTTONDOWN && wparam != WM_MBUTTONDOWN) return next;
  const auto* info = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lparam);
  // Walks up from the pressed window. Reaching the flyout first means a press inside it, which
  // keeps it open; reaching the host first means a press beside it, which closes it. A window
  // under neither, such as another top-level window, changes nothing.
  for (HWND w = info->hwnd; w; w = GetAncestor(w, GA_PARENT)) {
    if (w == flyout->hwnd) break;
    if (w == flyout_host) {
      flyout->hide(false);
      break;
    }
  }
  return next;
}

LRESULT slide_window::keyboard_hook(int code, WPARAM wparam, LPARAM lparam) {
  slide_window* flyout = open_flyout;
  const LRESULT next = CallNextHookEx(flyout ? flyout->keyboard_hook_ : nullptr, code, wparam, lparam);
  // The hook sees both press and release of Escape. The press clears open_flyout through hide, so
  // the release finds no flyout, and the key itself still goes on to its window.
  if (code == HC_ACTION && flyout && wparam == VK_ESCAPE) flyout->hide(false);
  return next;
}

}  // namespace vorn::docframe::impl
