/*
 * Turns injected mouse and key events into window messages and keeps the activation, focus,
 * capture and cursor state they depend on. The inject functions update the shared key and cursor
 * state, append a raw event to one global queue and wake the threads; route_raw_input later takes
 * events one at a time, picks the target window and posts to its queue. Foreground and capture are
 * shared by all threads, while focus and active window belong to each thread's queue. Blocks that
 * hold several locks take windows first, then input, then queue data, and release them before
 * sending messages, since handlers call back into these functions.
 */
#include "platform/window/input.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/base/display_units.hpp"
#include "platform/window/detail/backend_events.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/detail/tree.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/windows.hpp"

using namespace tess::winsys::detail;

namespace {

// The right and bottom edges are outside, so windows side by side never share a pixel and an empty
// rectangle contains nothing: for left 0 and right 10, x 9 is in and 10 is out.
bool contains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

bool is_minimized(HWND hwnd) {
  auto wt = state().windows.lock();
  auto w = find_window(*wt, hwnd);
  return w && (w->style & WS_MINIMIZE);
}

// A window of the thread that can take the activation when `leaving` goes away.
HWND next_active_candidate(HWND leaving) {
  auto wt = state().windows.lock();
  auto w = find_window(*wt, leaving);
  auto usable = [&](const window_ptr& c) {
    return c && c->hwnd != leaving && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) &&
           !c->destroying && !(c->exstyle & WS_EX_NOACTIVATE) && c->thread_id == current_thread_id() &&
           c->owner != leaving;
  };
  // The owner is tried first, even if it is a tool window; the z-order search that follows passes
  // tool windows over. Null leaves the thread without an active window.
  if (w && w->owner != nullptr) {
    auto o = find_window(*wt, w->owner);
    if (usable(o)) return o->hwnd;
  }
  for (HWND h : wt->top_levels)
    if (auto c = find_window(*wt, h); usable(c) && !(c->exstyle & WS_EX_TOOLWINDOW)) return h;
  return nullptr;
}

// No visible window of the same band, other than its owned ones, is above it.
bool at_top_of_band(HWND hwnd) {
  auto wt = state().windows.lock();
  auto w = find_window(*wt, hwnd);
  if (!w) return true;
  const bool topmost = (w->exstyle & WS_EX_TOPMOST) != 0;
  for (HWND h : wt->top_levels) {
    if (h == hwnd) return true;
    auto o = find_window(*wt, h);
    if (!o || o->owner == hwnd || !(o->style & WS_VISIBLE)) continue;
    if (((o->exstyle & WS_EX_TOPMOST) != 0) == topmost) return false;
  }
  return true;
}

// A null hwnd means that the tested window passes the point on, and the caller then tries what
// lies beneath it.
struct hit_result {
  HWND hwnd = nullptr;
  LRESULT hit = HTNOWHERE;
};

// Goes depth first: the children under the point are asked before the window itself, in z-order,
// and the deepest one that accepts wins. The child list is copied because WM_NCHITTEST handlers
// run without the lock and may create or destroy windows, which is also why each child is looked
// up again.
hit_result hit_in(HWND hwnd, POINT pt) {
  std::vector<HWND> kids;
  bool in_client = false;
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, hwnd);
    if (!w) return {};
    in_client = contains(client_rect_on_screen(*wt, *w), pt);
    if (in_client) kids = w->children;
  }
  for (HWND c : kids) {
    bool candidate = false;
    {
      auto wt = state().windows.lock();
      auto cw = find_window(*wt, c);
      candidate = cw && (cw->style & WS_VISIBLE) && !(cw->exstyle & WS_EX_TRANSPARENT) &&
                  contains(window_rect_on_screen(*wt, *cw), pt);
    }
    if (!candidate) continue;
    auto r = hit_in(c, pt);
    if (r.hwnd != nullptr) return r;
  }
  LRESULT ht = SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
  if (ht == HTTRANSPARENT) return {};
  return {hwnd, ht};
}

// inject_mouse updates async_keys first, so a left press already carries MK_LBUTTON and its
// release no longer does.
WPARAM mouse_keys(const input_state& in) {
  auto& k = in.async_keys;
  WPARAM keys = 0;
  if (k[VK_LBUTTON] & 0x80) keys |= MK_LBUTTON;
  if (k[VK_RBUTTON] & 0x80) keys |= MK_RBUTTON;
  if (k[VK_MBUTTON] & 0x80) keys |= MK_MBUTTON;
  if (k[VK_SHIFT] & 0x80) keys |= MK_SHIFT;
  if (k[VK_CONTROL] & 0x80) keys |= MK_CONTROL;
  return keys;
}

void set_async(input_state& in, int vk, bool down) { set_key_state(in.async_keys, vk, down); }

// A disabled ancestor disables everything below it. A window that no longer exists gives true;
// route_mouse drops that case at its own lookup.
bool enabled_chain(HWND hwnd) {
  auto wt = state().windows.lock();
  for (auto w = find_window(*wt, hwnd); w; w = w->parent ? find_window(*wt, w->parent) : nullptr)
    if (w->style & WS_DISABLED) return false;
  return true;
}

// Tracking is good for one notice: it is cleared here and must be requested again with
// TrackMouseEvent. The notice is posted, not sent, so routing does not wait for its handler.
void fire_mouse_leave(HWND old, bool old_client) {
  queue_ptr q;
  UINT msg = 0;
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, old);
    if (!w || !(w->mouse_tracking & TME_LEAVE)) return;
    bool nc = (w->mouse_tracking & TME_NONCLIENT) != 0;
    if (nc == old_client) return;  // tracking the other area
    msg = nc ? WM_NCMOUSELEAVE : WM_MOUSELEAVE;
    w->mouse_tracking = 0;
    q = w->queue;
  }
  post_to(q, MSG{old, msg, 0, 0, static_cast<DWORD>(now_ms()), cursor_pos()});
}

}  // namespace

namespace tess::winsys::detail {

HWND hit_window(POINT screen, LRESULT* hit) {
  std::vector<HWND> tops;
  {
    auto wt = state().windows.lock();
    for (HWND h : wt->top_levels) {
      auto w = find_window(*wt, h);
      if (w && (w->style & WS_VISIBLE) && !(w->exstyle & WS_EX_TRANSPARENT) &&
          contains(window_rect_on_screen(*wt, *w), screen))
        tops.push_back(h);
    }
  }
  for (HWND t : tops) {
    auto r = hit_in(t, screen);
    if (r.hwnd != nullptr) {
      if (hit) *hit = r.hit;
      return r.hwnd;
    }
  }
  if (hit) *hit = HTNOWHERE;
  return nullptr;
}

// Works on the calling thread's queue, so it must run on the thread that owns hwnd; callers that
// may be elsewhere go through run_on_window_thread. The order is: hook veto, notice to the old
// active window, notice to the thread losing the foreground, new state, then notice to the new
// window. A null hwnd only takes the activation away.
void activate(HWND hwnd, WORD how) {
  auto& s = state();
  auto q = current_queue();
  HWND old = nullptr;
  HWND old_fg = nullptr;
  DWORD old_fg_thread = 0;
  {
    auto wt = state().windows.lock();
    old_fg = s.input.lock()->foreground;
    old = q->data.lock()->active;
    if (auto f = find_window(*wt, old_fg)) old_fg_thread = f->thread_id;
    if (old == hwnd && (hwnd == nullptr || old_fg == hwnd)) return;
  }
  if (old != hwnd) {
    if (hwnd != nullptr && has_hooks(WH_CBT)) {
      CBTACTIVATESTRUCT cas{how == WA_CLICKACTIVE, old};
      if (call_hooks(WH_CBT, HCBT_ACTIVATE, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cas)) !=
          0)
        return;
    }
    if (old != nullptr && IsWindow(old)) {
      SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
      SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, is_minimized(old)),
                   reinterpret_cast<LPARAM>(hwnd));
    }
  }
  const bool app_changes = hwnd != nullptr && old_fg_thread != q->thread_id;
  if (app_changes && old_fg != nullptr) {
    // The thread that had the foreground loses its activation and focus.
    DWORD me = q->thread_id;
    // Active window and focus live in the queue of the thread that owns them, so this part runs
    // over there, where current_queue() gives that queue.
    run_on_window_thread(old_fg, [hwnd, me]() -> LRESULT {
      auto other = current_queue();
      HWND active = nullptr, focus = nullptr;
      std::vector<HWND> tops;
      {
        auto wt = state().windows.lock();
        tops = thread_top_levels(*wt, other->thread_id);
        auto qs = other->data.lock();
        // Both are cleared before the messages go out, so a handler that asks for them already
        // gets null.
        active = std::exchange(qs->active, nullptr);
        focus = std::exchange(qs->focus, nullptr);
      }
      if (active != nullptr && IsWindow(active)) {
        SendMessageW(active, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(active, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, is_minimized(active)),
                     reinterpret_cast<LPARAM>(hwnd));
      }
      for (HWND h : tops) SendMessageW(h, WM_ACTIVATEAPP, FALSE, me);
      if (focus != nullptr && IsWindow(focus)) SendMessageW(focus, WM_KILLFOCUS, 0, 0);
      return 0;
    });
  }
  std::vector<HWND> gaining;
  {
    auto wt = state().windows.lock();
    if (hwnd != nullptr && app_changes) gaining = thread_top_levels(*wt, q->thread_id);
    {
      auto in = s.input.lock();
      if (hwnd != nullptr) {
        in->foreground = hwnd;
      } else if (in->foreground == old) {
        // Giving up the activation clears the foreground only if this thread's window held it;
        // another thread's foreground stays.
        in->foreground = nullptr;
      }
    }
    // Recorded before the messages below, so that a WM_ACTIVATE handler that calls GetActiveWindow
    // or SetFocus finds the new window active and does not start a second activation.
    q->data.lock()->active = hwnd;
  }
  backend_window_activated(hwnd);
  for (HWND h : gaining) SendMessageW(h, WM_ACTIVATEAPP, TRUE, old_fg_thread);
  if (hwnd != nullptr && old != hwnd && IsWindow(hwnd)) {
    // The activated window comes to the top of its band (its owned windows above it).
    if (!at_top_of_band(hwnd))
      SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
    SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(how, is_minimized(hwnd)), reinterpret_cast<LPARAM>(old));
  }
  // Without an active window nothing keeps the focus. SetFocus(nullptr) skips its activation step,
  // so the call does not come back here.
  if (hwnd == nullptr) SetFocus(nullptr);
}

// Lets go of input for a window that is going away: capture first, then activation, then focus. A
// window that is not being destroyed keeps the focus unless the new activation moves it.
void release_input_state(HWND hwnd, bool destroying) {
  auto& s = state();
  HWND capture = nullptr, focus = nullptr, active = nullptr;
  auto q = current_queue();
  capture = s.input.lock()->capture;
  {
    auto qs = q->data.lock();
    focus = qs->focus;
    active = qs->active;
  }
  if (capture != nullptr && (capture == hwnd || IsChild(hwnd, capture))) ReleaseCapture();
  if (active == hwnd) activate(next_active_candidate(hwnd), WA_ACTIVE);
  // Read again because the activation above runs handlers that may have moved the focus.
  focus = q->data.lock()->focus;
  if (destroying && focus != nullptr && (focus == hwnd || IsChild(hwnd, focus))) {
    SendMessageW(focus, WM_KILLFOCUS, 0, 0);
    auto qs = q->data.lock();
    // A WM_KILLFOCUS handler may have set the focus elsewhere, and that choice is kept.
    if (qs->focus == focus) qs->focus = nullptr;
  }
}

// Applies the event to the key table and cursor at once, but leaves the message to
// route_raw_input. The event stores position, buttons and time as they are now, so routing it late
// does not change them.
void inject_mouse(mouse_event kind, POINT pt, int wheel_delta, LPARAM extra) {
  auto& s = state();
  {
    auto in = s.input.lock();
    set_cursor_pos(*in, pt);
    switch (kind) {
      case mouse_event::left_down:
        set_async(*in, VK_LBUTTON, true);
        break;
      case mouse_event::left_up:
        set_async(*in, VK_LBUTTON, false);
        break;
      case mouse_event::right_down:
        set_async(*in, VK_RBUTTON, true);
        break;
      case mouse_event::right_up:
        set_async(*in, VK_RBUTTON, false);
        break;
      case mouse_event::middle_down:
        set_async(*in, VK_MBUTTON, true);
        break;
      case mouse_event::middle_up:
        set_async(*in, VK_MBUTTON, false);
        break;
      default:
        break;
    }
    raw_input e;
    e.type = raw_input::kind::mouse;
    e.mouse = kind;
    e.pt = pt;
    e.delta = wheel_delta;
    e.mouse_keys = mouse_keys(*in);
    e.extra = extra;
    e.time = static_cast<DWORD>(now_ms());
    in->raw.push_back(e);
  }
  wake_all_queues();
}

void inject_key(int vk, bool down, LPARAM extra) {
  auto& s = state();
  {
    auto in = s.input.lock();
    bool was_down = in->async_keys[static_cast<BYTE>(vk)] & 0x80;
    set_async(*in, vk, down);
    raw_input e;
    e.type = raw_input::kind::key;
    e.vk = vk;
    e.down = down;
    e.alt = in->async_keys[VK_MENU] & 0x80;
    e.ctrl = in->async_keys[VK_CONTROL] & 0x80;
    // Builds the key message's lParam: repeat count 1, bit 29 for Alt held, bit 30 for a key that
    // was down before, bit 31 for a release. A first press gives 0x00000001, a repeat 0x40000001
    // and a release 0xC0000001.
    LPARAM lp = 1;
    if (e.alt) lp |= LPARAM(1) << 29;
    if (down ? was_down : true) lp |= LPARAM(1) << 30;
    if (!down) lp |= LPARAM(1) << 31;
    e.key_lparam = static_cast<LPARAM>(static_cast<DWORD>(lp));
    e.extra = extra;
    e.time = static_cast<DWORD>(now_ms());
    e.pt = in->cursor;
    in->raw.push_back(e);
  }
  wake_all_queues();
}

void inject_char(char16_t ch, LPARAM extra) {
  auto& s = state();
  {
    auto in = s.input.lock();
    raw_input e;
    e.type = raw_input::kind::character;
    e.ch = ch;
    e.extra = extra;
    e.time = static_cast<DWORD>(now_ms());
    e.pt = in->cursor;
    in->raw.push_back(e);
  }
  wake_all_queues();
}

namespace {

// The focus window of the foreground thread (its active window when nothing has the focus).
window_ptr keyboard_target(const window_table& t, bool* no_focus) {
  auto fg = find_window(t, state().input.lock()->foreground);
  if (!fg) return nullptr;
  HWND focus = fg->queue->data.lock()->focus;
  *no_focus = focus == nullptr;
  return find_window(t, focus ? focus : fg->hwnd);
}

void route_key(const raw_input& e) {
  auto wt = state().windows.lock();
  bool no_focus = false;
  auto w = keyboard_target(*wt, &no_focus);
  if (!w) return;
  if (e.type == raw_input::kind::character) {
    post_input(w->queue, MSG{w->hwnd, WM_CHAR, e.ch, 1, e.time, e.pt}, e.extra);
    return;
  }
  // Left and right modifier keys arrive as the generic key; the right-hand Ctrl and Alt carry
  // the extended-key flag.
  int vk = e.vk;
  LPARAM lparam = e.key_lparam;
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      vk = VK_SHIFT;
      break;
    case VK_LCONTROL:
      vk = VK_CONTROL;
      break;
    case VK_LMENU:
      vk = VK_MENU;
      break;
    case VK_RCONTROL:
    case VK_RMENU:
      vk = e.vk == VK_RCONTROL ? VK_CONTROL : VK_MENU;
      lparam |= LPARAM(1) << 24;
      break;
    default:
      break;
  }
  // Alt alone makes a system key, so Alt+Q is WM_SYSKEYDOWN, while Ctrl+Alt+Q stays WM_KEYDOWN
  // because that pair types characters on many layouts. Alt is also tested by its own code, since
  // its release is stored with alt already off.
  bool sys = (e.alt && !e.ctrl) || vk == VK_F10 || no_focus || vk == VK_MENU;
  UINT msg = e.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  post_input(w->queue, MSG{w->hwnd, msg, static_cast<WPARAM>(vk), lparam, e.time, e.pt}, e.extra);
}

// Wheel input follows the keyboard target, not the window under the mouse, and keeps screen
// coordinates. The delta sits in the high word, so -120 is stored there as 0xFF88.
void route_wheel(const raw_input& e) {
  auto wt = state().windows.lock();
  bool no_focus = false;
  auto w = keyboard_target(*wt, &no_focus);
  if (!w) return;
  post_input(w->queue,
             MSG{w->hwnd, e.mouse == mouse_event::wheel ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL,
                 MAKEWPARAM(e.mouse_keys, e.delta), MAKELPARAM(e.pt.x, e.pt.y), e.time, e.pt},
             e.extra);
}

// The client-area message of a mouse event, and whether it presses a button.
struct mouse_message {
  mouse_event event;
  UINT base;
  bool down;
};
constexpr mouse_message mouse_messages[] = {
    {mouse_event::move, WM_MOUSEMOVE, false},      {mouse_event::left_down, WM_LBUTTONDOWN, true},
    {mouse_event::left_up, WM_LBUTTONUP, false},   {mouse_event::right_down, WM_RBUTTONDOWN, true},
    {mouse_event::right_up, WM_RBUTTONUP, false},  {mouse_event::middle_down, WM_MBUTTONDOWN, true},
    {mouse_event::middle_up, WM_MBUTTONUP, false},
};

// The window under the mouse (or the capture) is remembered; the one it left hears of it.
void track_mouse_window(HWND target, LRESULT hit) {
  const bool client = hit == HTCLIENT;
  HWND previous = nullptr;
  bool previous_client = false;
  {
    auto in = state().input.lock();
    previous = in->mouse_window;
    previous_client = in->mouse_hit == HTCLIENT;
    in->mouse_window = target;
    in->mouse_hit = static_cast<UINT>(hit);
  }
  // Passing from the client area to the frame of the same window counts as leaving too, since each
  // is tracked on its own.
  if (previous != nullptr && (previous != target || previous_client != client))
    fire_mouse_leave(previous, previous_client);
}

// A press in an inactive top-level window asks it with WM_MOUSEACTIVATE; false when the press
// is eaten or its window is gone.
bool activate_on_press(HWND target, LRESULT hit, UINT base) {
  HWND top = nullptr, active = nullptr;
  DWORD ex = 0;
  {
    auto wt = state().windows.lock();
    top = top_level_of(*wt, target);
    active = state().input.lock()->foreground;
    if (auto tw = find_window(*wt, top)) ex = tw->exstyle;
  }
  if (top == nullptr || top == active) return true;
  LRESULT ma = SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(hit, base));
  // MA_NOACTIVATE falls through both tests: the press is delivered but the window is not
  // activated. The two EAT answers drop the press whether or not they activate.
  if ((ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT) && !(ex & WS_EX_NOACTIVATE)) {
    run_on_window_thread(top, [&]() -> LRESULT {
      activate(top, WA_CLICKACTIVE);
      return 0;
    });
  }
  if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT) return false;
  return IsWindow(target) != FALSE;
}

// A press close enough in time and place to the last one on the same window is its double click.
UINT press_message(const window_record& w, UINT base, bool client, const raw_input& e,
                   UINT double_click_time) {
  auto in = state().input.lock();
  const bool dbl_allowed = !client || (w.cls->style & CS_DBLCLKS);
  // Four pixels at the default DPI, halved, give 2: the second press may lie up to 2 pixels away
  // on either axis.
  const int cx = scale_for_dpi(4, tess::default_dpi) / 2, cy = cx;
  const bool is_double = dbl_allowed && in->last_click_hwnd == w.hwnd && in->last_click_msg == base &&
                         e.time - in->last_click_time <= double_click_time &&
                         std::abs(e.pt.x - in->last_click_pt.x) <= cx &&
                         std::abs(e.pt.y - in->last_click_pt.y) <= cy;
  if (is_double) {
    // Forgetting the click makes a third quick press a plain one again: down, double click, down.
    in->last_click_hwnd = nullptr;
    return base + 2;  // the DBLCLK message follows DOWN and UP
  }
  in->last_click_hwnd = w.hwnd;
  in->last_click_msg = base;
  in->last_click_time = e.time;
  in->last_click_pt = e.pt;
  return base;
}

// Resolves the target in steps: the capture or the window under the mouse, then leave tracking,
// the enabled test, the cursor and activation questions, and last the post. The locks are not held
// across the sends, so the target is looked up again before its record is used.
void route_mouse(const raw_input& e) {
  if (e.mouse == mouse_event::wheel || e.mouse == mouse_event::hwheel) return route_wheel(e);
  const POINT pt = e.pt;
  HWND capture = state().input.lock()->capture;
  HWND target = capture;
  // A captured mouse is reported as client input wherever it is, so client coordinates can be
  // negative or beyond the window.
  LRESULT hit = HTCLIENT;
  if (e.mouse == mouse_event::leave) {
    if (capture != nullptr) return;  // the capture keeps the mouse
    hit = HTNOWHERE;
  } else if (target == nullptr) {
    target = hit_window(pt, &hit);
  }
  const bool client = hit == HTCLIENT;
  track_mouse_window(target, hit);
  // Tested after the tracking, so a disabled window still takes over the mouse and the previous
  // one hears of it, though its own events are dropped.
  if (target == nullptr || !enabled_chain(target)) return;
  const auto* m = std::find_if(std::begin(mouse_messages), std::end(mouse_messages),
                               [&](const mouse_message& candidate) { return candidate.event == e.mouse; });
  if (m == std::end(mouse_messages)) return;
  if (capture == nullptr) {
    SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, m->base));
    if (m->down && !activate_on_press(target, hit, m->base)) return;
  }
  const UINT double_click_time = state().parameters.lock()->double_click_time;
  auto wt = state().windows.lock();
  auto w = find_window(*wt, target);
  if (!w) return;
  UINT msg = m->down ? press_message(*w, m->base, client, e, double_click_time) : m->base;
  WPARAM wp = e.mouse_keys;
  LPARAM lp = 0;
  if (client) {
    auto o = client_origin(*wt, *w);
    // For a client origin of (100, 50), a captured point (90, 60) becomes (-10, 10).
    lp = MAKELPARAM(pt.x - o.x, pt.y - o.y);
  } else {
    // Frame messages lie at the same distances from WM_NCMOUSEMOVE as client ones from
    // WM_MOUSEMOVE: WM_LBUTTONDOWN 0x0201 becomes 0x00A1, WM_NCLBUTTONDOWN. They carry the hit
    // code and screen coordinates.
    msg = msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
    wp = static_cast<WPARAM>(hit);
    lp = MAKELPARAM(pt.x, pt.y);
  }
  post_input(w->queue, MSG{target, msg, wp, lp, e.time, pt}, e.extra);
}

}  // namespace

void route_raw_input(thread_queue& q) {
  auto& s = state();
  for (;;) {
    raw_input e;
    {
      // One event at a time, and only while this thread has no input waiting: the capture or
      // focus may change while that input is handled. Threads without windows (workers with a
      // queue) leave the routing to the threads that can receive input, so a thread that
      // injected input finds it in its own queue when it looks.
      auto in = s.input.lock();
      // The routing flag stands in for the lock while an event is delivered: other threads, and
      // handlers that look for messages during the sends, return here, so events keep their order.
      if (in->raw.empty() || in->routing) return;
      {
        auto qs = q.data.lock();
        if (!qs->input.empty() || qs->windows == 0) return;
      }
      in->routing = true;
      e = in->raw.front();
      in->raw.pop_front();
    }
    if (e.type == raw_input::kind::mouse) {
      route_mouse(e);
    } else {
      route_key(e);
    }
    s.input.lock()->routing = false;
  }
}

}  // namespace tess::winsys::detail

// Returns the window that had the focus, or null on failure or a hook's refusal. Activation comes
// before the focus messages, and its handlers can destroy the window or move the focus, hence the
// repeated tests.
HWND SetFocus(HWND hwnd) noexcept {
  auto& s = state();
  auto q = current_queue();
  if (hwnd != nullptr) {
    auto wt = state().windows.lock();
    auto w = checked_window(*wt, hwnd);
    if (!w) return nullptr;
    if (w->thread_id != q->thread_id) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
  }
  HWND old = q->data.lock()->focus;
  if (old == hwnd) return old;
  if (has_hooks(WH_CBT) &&
      call_hooks(WH_CBT, HCBT_SETFOCUS, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(old)) != 0)
    return nullptr;
  if (hwnd != nullptr) {
    HWND top = nullptr;
    HWND active = nullptr;
    {
      auto wt = state().windows.lock();
      top = top_level_of(*wt, hwnd);
    }
    active = q->data.lock()->active;
    // A hidden window is not activated: it gets the activation when it is shown.
    if ((top != active || s.input.lock()->foreground != top) && IsWindowVisible(top)) {
      activate(top, WA_ACTIVE);
      if (!IsWindow(hwnd)) return nullptr;
    }
    // A WM_ACTIVATE handler often sets the focus itself; if it chose this window already, going on
    // would send the focus messages twice.
    old = q->data.lock()->focus;
    if (old == hwnd) return old;
  }
  if (old != nullptr && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd != nullptr && !IsWindow(hwnd)) return nullptr;
  // Stored between the two messages: GetFocus gives the old window during WM_KILLFOCUS and the new
  // one during WM_SETFOCUS.
  q->data.lock()->focus = hwnd;
  if (hwnd != nullptr) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() noexcept { return current_queue()->data.lock()->focus; }

HWND SetActiveWindow(HWND hwnd) noexcept {
  auto q = current_queue();
  HWND old = nullptr;
  {
    auto wt = state().windows.lock();
    old = q->data.lock()->active;
    if (hwnd != nullptr) {
      auto w = checked_window(*wt, hwnd);
      if (!w) return nullptr;
      if (w->thread_id != q->thread_id || (w->style & WS_CHILD)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
    }
  }
  activate(hwnd, WA_ACTIVE);
  return old;
}

HWND GetActiveWindow() noexcept { return current_queue()->data.lock()->active; }

BOOL SetForegroundWindow(HWND hwnd) noexcept {
  HWND top = nullptr;
  {
    auto wt = state().windows.lock();
    if (!checked_window(*wt, hwnd)) return FALSE;
    top = top_level_of(*wt, hwnd);
  }
  run_on_window_thread(top, [&]() -> LRESULT {
    activate(top, WA_ACTIVE);
    return 0;
  });
  return TRUE;
}

HWND GetForegroundWindow() noexcept { return state().input.lock()->foreground; }

HWND SetCapture(HWND hwnd) noexcept {
  auto& s = state();
  HWND old = nullptr;
  {
    auto wt = state().windows.lock();
    if (hwnd != nullptr && !checked_window(*wt, hwnd)) return nullptr;
    auto in = s.input.lock();
    old = in->capture;
    if (old == hwnd) return old;
    in->capture = hwnd;
  }
  backend_capture_changed(hwnd);
  if (old != nullptr && IsWindow(old))
    SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  auto wt = state().windows.lock();
  auto ow = find_window(*wt, old);
  return (ow && ow->thread_id == current_thread_id()) ? old : nullptr;
}

BOOL ReleaseCapture() noexcept {
  auto& s = state();
  HWND old = nullptr;
  // Cleared in one step before the notice, so a WM_CAPTURECHANGED handler that releases again
  // finds nothing and sends nothing.
  old = std::exchange(s.input.lock()->capture, nullptr);
  if (old != nullptr) backend_capture_changed(nullptr);
  if (old != nullptr && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() noexcept {
  auto wt = state().windows.lock();
  auto w = find_window(*wt, state().input.lock()->capture);
  return (w && w->thread_id == current_thread_id()) ? w->hwnd : nullptr;
}

// Reads this thread's own key table, not the shared one behind GetAsyncKeyState. A held key sets
// the sign bit, so the result is negative; bit 0 is the toggle state.
SHORT GetKeyState(int vk) noexcept {
  BYTE k = current_queue()->data.lock()->keys[static_cast<BYTE>(vk)];
  return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

SHORT GetAsyncKeyState(int vk) noexcept {
  BYTE k = state().input.lock()->async_keys[static_cast<BYTE>(vk)];
  return static_cast<SHORT>((k & 0x80) ? 0x8000 : 0);
}

BOOL GetCursorPos(LPPOINT pt) noexcept {
  if (pt == nullptr) return FALSE;
  *pt = cursor_pos();
  return TRUE;
}

BOOL SetCursorPos(int x, int y) noexcept {
  inject_mouse(mouse_event::move, POINT{x, y}, 0, 0);
  return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) noexcept {
  HCURSOR old = std::exchange(state().input.lock()->cursor_shape, cursor);
  if (old != cursor) backend_cursor_changed(cursor);
  return old;
}

HCURSOR GetCursor() noexcept { return state().input.lock()->cursor_shape; }

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) noexcept {
  if (tme == nullptr || tme->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& s = state();
  auto wt = state().windows.lock();
  HWND mouse_window = nullptr;
  UINT mouse_hit = 0;
  POINT cursor{};
  {
    auto in = s.input.lock();
    mouse_window = in->mouse_window;
    mouse_hit = in->mouse_hit;
    cursor = in->cursor;
  }
  if (tme->dwFlags & TME_QUERY) {
    auto w = find_window(*wt, mouse_window);
    tme->dwFlags = w ? w->mouse_tracking : 0;
    tme->hwndTrack = w && w->mouse_tracking ? w->hwnd : nullptr;
    return TRUE;
  }
  auto w = checked_window(*wt, tme->hwndTrack);
  if (!w) return FALSE;
  if (tme->dwFlags & TME_CANCEL) {
    w->mouse_tracking &= ~(tme->dwFlags & (TME_LEAVE | TME_HOVER | TME_NONCLIENT));
    return TRUE;
  }
  w->mouse_tracking = tme->dwFlags & (TME_LEAVE | TME_NONCLIENT);
  bool nc = (tme->dwFlags & TME_NONCLIENT) != 0;
  // The mouse must be in the area asked for: a client request with the mouse on the frame counts
  // as outside.
  bool over = mouse_window == w->hwnd && ((mouse_hit == HTCLIENT) != nc);
  // No later move would report a leave that has already happened, so it is posted right away and
  // the tracking ends.
  if ((tme->dwFlags & TME_LEAVE) && !over) {
    w->mouse_tracking = 0;
    post_to(w->queue,
            MSG{w->hwnd, nc ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0, static_cast<DWORD>(now_ms()), cursor});
  }
  return TRUE;
}

UINT GetDoubleClickTime() noexcept { return state().parameters.lock()->double_click_time; }

HWND WindowFromPoint(POINT pt) noexcept { return hit_window(pt, nullptr); }

// Takes client coordinates of the parent and looks at its direct children only, topmost first, by
// their rectangles without asking them. A point in no child gives the parent, one outside the
// client area null.
HWND ChildWindowFromPointEx(HWND parent, POINT pt, UINT flags) noexcept {
  auto wt = state().windows.lock();
  auto p = checked_window(*wt, parent);
  if (!p) return nullptr;
  auto local = POINT{pt.x, pt.y};
  if (!contains(RECT{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top}, local))
    return nullptr;
  for (HWND c : p->children) {
    auto cw = find_window(*wt, c);
    if (!cw) continue;
    if ((flags & CWP_SKIPINVISIBLE) && !(cw->style & WS_VISIBLE)) continue;
    if ((flags & CWP_SKIPDISABLED) && (cw->style & WS_DISABLED)) continue;
    if ((flags & CWP_SKIPTRANSPARENT) && (cw->exstyle & WS_EX_TRANSPARENT)) continue;
    if (contains(cw->rect, local)) return c;
  }
  return parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) noexcept {
  return ChildWindowFromPointEx(parent, pt, CWP_ALL);
}

namespace {
// A system cursor handle is this base plus the resource id, with no object behind it: id 32512
// (0x7F00) becomes 0x7F007F00.
constexpr std::uintptr_t system_cursor_base = 0x7F000000;
bool is_system_cursor_id(std::uintptr_t id) {
  return (id >= 32512 && id <= 32516) || (id >= 32642 && id <= 32651 && id != 32647);
}
}  // namespace

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) noexcept {
  auto id = reinterpret_cast<std::uintptr_t>(name);
  if (instance != nullptr || !IS_INTRESOURCE(name) || !is_system_cursor_id(id)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HCURSOR>(system_cursor_base + id);
}

WORD tess::system_cursor_id(HCURSOR cursor) noexcept {
  auto v = reinterpret_cast<std::uintptr_t>(cursor);
  // The base is compared first, since the subtraction would wrap for null and other small values;
  // 0 means not a system cursor.
  if (v < system_cursor_base || !is_system_cursor_id(v - system_cursor_base)) return 0;
  return static_cast<WORD>(v - system_cursor_base);
}
