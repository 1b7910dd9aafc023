#include "platform/window/input.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/window/detail/backend_events.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/detail/tree.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/windows.hpp"

using namespace tess::winsys::detail;

namespace {

bool contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

bool is_minimized(HWND hwnd) {
  lock_t lk(state().mtx);
  auto w = find_window(hwnd);
  return w && (w->style & WS_MINIMIZE);
}

// A window of the thread that can take the activation when `leaving` goes away.
HWND next_active_candidate(HWND leaving) {
  auto& s = state();
  lock_t lk(s.mtx);
  auto w = find_window(leaving);
  auto usable = [&](const window_ptr& c) {
    return c && c->hwnd != leaving && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) && !c->destroying &&
           !(c->exstyle & WS_EX_NOACTIVATE) && c->thread_id == current_thread_id() && c->owner != leaving;
  };
  if (w && w->owner != nullptr) {
    auto o = find_window(w->owner);
    if (usable(o)) return o->hwnd;
  }
  for (HWND h : s.top_levels)
    if (auto c = find_window(h); usable(c) && !(c->exstyle & WS_EX_TOOLWINDOW)) return h;
  return nullptr;
}

// No visible window of the same band, other than its owned ones, is above it.
bool at_top_of_band(HWND hwnd) {
  lock_t lk(state().mtx);
  auto w = find_window(hwnd);
  if (!w) return true;
  const bool topmost = (w->exstyle & WS_EX_TOPMOST) != 0;
  for (HWND h : state().top_levels) {
    if (h == hwnd) return true;
    auto o = find_window(h);
    if (!o || o->owner == hwnd || !(o->style & WS_VISIBLE)) continue;
    if (((o->exstyle & WS_EX_TOPMOST) != 0) == topmost) return false;
  }
  return true;
}

struct hit_result {
  HWND hwnd = nullptr;
  LRESULT hit = HTNOWHERE;
};

hit_result hit_in(HWND hwnd, POINT pt) {
  std::vector<HWND> kids;
  bool in_client = false;
  {
    lock_t lk(state().mtx);
    auto w = find_window(hwnd);
    if (!w) return {};
    in_client = contains(client_rect_on_screen(*w), pt);
    if (in_client) kids = w->children;
  }
  for (HWND c : kids) {
    bool candidate = false;
    {
      lock_t lk(state().mtx);
      auto cw = find_window(c);
      candidate = cw && (cw->style & WS_VISIBLE) && !(cw->exstyle & WS_EX_TRANSPARENT) &&
                  contains(window_rect_on_screen(*cw), pt);
    }
    if (!candidate) continue;
    auto r = hit_in(c, pt);
    if (r.hwnd != nullptr) return r;
  }
  LRESULT ht = SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
  if (ht == HTTRANSPARENT) return {};
  return {hwnd, ht};
}

WPARAM mouse_keys() {
  auto& k = state().async_keys;
  WPARAM keys = 0;
  if (k[VK_LBUTTON] & 0x80) keys |= MK_LBUTTON;
  if (k[VK_RBUTTON] & 0x80) keys |= MK_RBUTTON;
  if (k[VK_MBUTTON] & 0x80) keys |= MK_MBUTTON;
  if (k[VK_SHIFT] & 0x80) keys |= MK_SHIFT;
  if (k[VK_CONTROL] & 0x80) keys |= MK_CONTROL;
  return keys;
}

void set_async(int vk, bool down) { set_key_state(state().async_keys, vk, down); }

bool enabled_chain(HWND hwnd) {
  lock_t lk(state().mtx);
  for (auto w = find_window(hwnd); w; w = w->parent ? find_window(w->parent) : nullptr)
    if (w->style & WS_DISABLED) return false;
  return true;
}

void fire_mouse_leave(HWND old, bool old_client) {
  queue_ptr q;
  UINT msg = 0;
  {
    lock_t lk(state().mtx);
    auto w = find_window(old);
    if (!w || !(w->mouse_tracking & TME_LEAVE)) return;
    bool nc = (w->mouse_tracking & TME_NONCLIENT) != 0;
    if (nc == old_client) return;  // tracking the other area
    msg = nc ? WM_NCMOUSELEAVE : WM_MOUSELEAVE;
    w->mouse_tracking = 0;
    q = w->queue;
    post_to(q, MSG{old, msg, 0, 0, static_cast<DWORD>(now_ms()), state().cursor});
  }
}

}  // namespace

namespace tess::winsys::detail {

HWND hit_window(POINT screen, LRESULT* hit) {
  std::vector<HWND> tops;
  {
    lock_t lk(state().mtx);
    for (HWND h : state().top_levels) {
      auto w = find_window(h);
      if (w && (w->style & WS_VISIBLE) && !(w->exstyle & WS_EX_TRANSPARENT) && contains(window_rect_on_screen(*w), screen))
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

void activate(HWND hwnd, WORD how) {
  auto& s = state();
  auto q = current_queue();
  HWND old = nullptr;
  HWND old_fg = nullptr;
  DWORD old_fg_thread = 0;
  {
    lock_t lk(s.mtx);
    old = q->active;
    old_fg = s.foreground;
    if (auto f = find_window(old_fg)) old_fg_thread = f->thread_id;
    if (old == hwnd && (hwnd == nullptr || old_fg == hwnd)) return;
  }
  if (old != hwnd) {
    if (hwnd != nullptr && has_hooks(WH_CBT)) {
      CBTACTIVATESTRUCT cas{how == WA_CLICKACTIVE, old};
      if (call_hooks(WH_CBT, HCBT_ACTIVATE, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cas)) != 0) return;
    }
    if (old != nullptr && IsWindow(old)) {
      SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
      SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, is_minimized(old)), reinterpret_cast<LPARAM>(hwnd));
    }
  }
  const bool app_changes = hwnd != nullptr && old_fg_thread != q->thread_id;
  if (app_changes && old_fg != nullptr) {
    // The thread that had the foreground loses its activation and focus.
    DWORD me = q->thread_id;
    run_on_window_thread(old_fg, [hwnd, me]() -> LRESULT {
      auto other = current_queue();
      HWND active = nullptr, focus = nullptr;
      std::vector<HWND> tops;
      {
        lock_t lk(state().mtx);
        active = std::exchange(other->active, nullptr);
        focus = std::exchange(other->focus, nullptr);
        tops = thread_top_levels(other->thread_id);
      }
      if (active != nullptr && IsWindow(active)) {
        SendMessageW(active, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(active, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, is_minimized(active)), reinterpret_cast<LPARAM>(hwnd));
      }
      for (HWND h : tops) SendMessageW(h, WM_ACTIVATEAPP, FALSE, me);
      if (focus != nullptr && IsWindow(focus)) SendMessageW(focus, WM_KILLFOCUS, 0, 0);
      return 0;
    });
  }
  std::vector<HWND> gaining;
  {
    lock_t lk(s.mtx);
    q->active = hwnd;
    if (hwnd != nullptr) {
      s.foreground = hwnd;
      if (app_changes) gaining = thread_top_levels(q->thread_id);
    } else if (s.foreground == old) {
      s.foreground = nullptr;
    }
  }
  backend_window_activated(hwnd);
  for (HWND h : gaining) SendMessageW(h, WM_ACTIVATEAPP, TRUE, old_fg_thread);
  if (hwnd != nullptr && old != hwnd && IsWindow(hwnd)) {
    // The activated window comes to the top of its band (its owned windows above it).
    if (!at_top_of_band(hwnd)) SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
    SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(how, is_minimized(hwnd)), reinterpret_cast<LPARAM>(old));
  }
  if (hwnd == nullptr) SetFocus(nullptr);
}

void release_input_state(HWND hwnd, bool destroying) {
  auto& s = state();
  HWND capture = nullptr, focus = nullptr, active = nullptr;
  auto q = current_queue();
  {
    lock_t lk(s.mtx);
    capture = s.capture;
    focus = q->focus;
    active = q->active;
  }
  if (capture != nullptr && (capture == hwnd || IsChild(hwnd, capture))) ReleaseCapture();
  if (active == hwnd) activate(next_active_candidate(hwnd), WA_ACTIVE);
  {
    lock_t lk(s.mtx);
    focus = q->focus;
  }
  if (destroying && focus != nullptr && (focus == hwnd || IsChild(hwnd, focus))) {
    SendMessageW(focus, WM_KILLFOCUS, 0, 0);
    lock_t lk(s.mtx);
    if (q->focus == focus) q->focus = nullptr;
  }
}

void inject_mouse(mouse_event kind, POINT pt, int wheel_delta, LPARAM extra) {
  auto& s = state();
  {
    lock_t lk(s.mtx);
    s.cursor = pt;
    switch (kind) {
      case mouse_event::left_down: set_async(VK_LBUTTON, true); break;
      case mouse_event::left_up: set_async(VK_LBUTTON, false); break;
      case mouse_event::right_down: set_async(VK_RBUTTON, true); break;
      case mouse_event::right_up: set_async(VK_RBUTTON, false); break;
      case mouse_event::middle_down: set_async(VK_MBUTTON, true); break;
      case mouse_event::middle_up: set_async(VK_MBUTTON, false); break;
      default: break;
    }
    raw_input e;
    e.type = raw_input::kind::mouse;
    e.mouse = kind;
    e.pt = pt;
    e.delta = wheel_delta;
    e.mouse_keys = mouse_keys();
    e.extra = extra;
    e.time = static_cast<DWORD>(now_ms());
    s.raw.push_back(e);
  }
  wake_all_queues();
}

void inject_key(int vk, bool down, LPARAM extra) {
  auto& s = state();
  {
    lock_t lk(s.mtx);
    bool was_down = s.async_keys[static_cast<BYTE>(vk)] & 0x80;
    set_async(vk, down);
    raw_input e;
    e.type = raw_input::kind::key;
    e.vk = vk;
    e.down = down;
    e.alt = s.async_keys[VK_MENU] & 0x80;
    e.ctrl = s.async_keys[VK_CONTROL] & 0x80;
    LPARAM lp = 1;
    if (e.alt) lp |= LPARAM(1) << 29;
    if (down ? was_down : true) lp |= LPARAM(1) << 30;
    if (!down) lp |= LPARAM(1) << 31;
    e.key_lparam = static_cast<LPARAM>(static_cast<DWORD>(lp));
    e.extra = extra;
    e.time = static_cast<DWORD>(now_ms());
    e.pt = s.cursor;
    s.raw.push_back(e);
  }
  wake_all_queues();
}

void inject_char(char16_t ch, LPARAM extra) {
  auto& s = state();
  {
    lock_t lk(s.mtx);
    raw_input e;
    e.type = raw_input::kind::character;
    e.ch = ch;
    e.extra = extra;
    e.time = static_cast<DWORD>(now_ms());
    e.pt = s.cursor;
    s.raw.push_back(e);
  }
  wake_all_queues();
}

namespace {

// The focus window of the foreground thread (its active window when nothing has the focus).
window_ptr keyboard_target(bool* no_focus) {
  auto& s = state();
  auto fg = find_window(s.foreground);
  if (!fg) return nullptr;
  *no_focus = fg->queue->focus == nullptr;
  return find_window(fg->queue->focus ? fg->queue->focus : fg->hwnd);
}

void route_key(const raw_input& e) {
  auto& s = state();
  lock_t lk(s.mtx);
  bool no_focus = false;
  auto w = keyboard_target(&no_focus);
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
    case VK_RSHIFT: vk = VK_SHIFT; break;
    case VK_LCONTROL: vk = VK_CONTROL; break;
    case VK_LMENU: vk = VK_MENU; break;
    case VK_RCONTROL:
    case VK_RMENU:
      vk = e.vk == VK_RCONTROL ? VK_CONTROL : VK_MENU;
      lparam |= LPARAM(1) << 24;
      break;
    default: break;
  }
  bool sys = (e.alt && !e.ctrl) || vk == VK_F10 || no_focus || vk == VK_MENU;
  UINT msg = e.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  post_input(w->queue, MSG{w->hwnd, msg, static_cast<WPARAM>(vk), lparam, e.time, e.pt}, e.extra);
}

void route_mouse(const raw_input& e) {
  auto& s = state();
  const POINT pt = e.pt;
  if (e.mouse == mouse_event::wheel || e.mouse == mouse_event::hwheel) {
    lock_t lk(s.mtx);
    bool no_focus = false;
    auto w = keyboard_target(&no_focus);
    if (!w) return;
    post_input(w->queue,
               MSG{w->hwnd, e.mouse == mouse_event::wheel ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL,
                   MAKEWPARAM(e.mouse_keys, e.delta), MAKELPARAM(pt.x, pt.y), e.time, pt},
               e.extra);
    return;
  }
  HWND capture = nullptr;
  {
    lock_t lk(s.mtx);
    capture = s.capture;
  }
  HWND target = capture;
  LRESULT hit = HTCLIENT;
  if (e.mouse == mouse_event::leave) {
    if (capture != nullptr) return;  // the capture keeps the mouse
    hit = HTNOWHERE;
  } else if (target == nullptr) {
    target = hit_window(pt, &hit);
  }
  bool client = hit == HTCLIENT;
  HWND previous = nullptr;
  bool previous_client = false;
  {
    lock_t lk(s.mtx);
    previous = s.mouse_window;
    previous_client = s.mouse_hit == HTCLIENT;
    s.mouse_window = target;
    s.mouse_hit = static_cast<UINT>(hit);
  }
  if (previous != nullptr && (previous != target || previous_client != client)) fire_mouse_leave(previous, previous_client);
  if (target == nullptr || !enabled_chain(target)) return;
  UINT base = 0;
  bool down = false;
  switch (e.mouse) {
    case mouse_event::move: base = WM_MOUSEMOVE; break;
    case mouse_event::left_down: base = WM_LBUTTONDOWN; down = true; break;
    case mouse_event::left_up: base = WM_LBUTTONUP; break;
    case mouse_event::right_down: base = WM_RBUTTONDOWN; down = true; break;
    case mouse_event::right_up: base = WM_RBUTTONUP; break;
    case mouse_event::middle_down: base = WM_MBUTTONDOWN; down = true; break;
    case mouse_event::middle_up: base = WM_MBUTTONUP; break;
    default: return;
  }
  if (capture == nullptr) {
    SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, base));
  }
  if (down && capture == nullptr) {
    HWND top = nullptr, active = nullptr;
    DWORD ex = 0;
    {
      lock_t lk(s.mtx);
      top = top_level_of(target);
      active = s.foreground;
      if (auto tw = find_window(top)) ex = tw->exstyle;
    }
    if (top != nullptr && top != active) {
      LRESULT ma = SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(hit, base));
      if ((ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT) && !(ex & WS_EX_NOACTIVATE)) {
        run_on_window_thread(top, [&]() -> LRESULT {
          activate(top, WA_CLICKACTIVE);
          return 0;
        });
      }
      if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT) return;
      if (!IsWindow(target)) return;
    }
  }
  lock_t lk(s.mtx);
  auto w = find_window(target);
  if (!w) return;
  UINT msg = base;
  if (down) {
    bool dbl_allowed = !client || (w->cls->style & CS_DBLCLKS);
    int cx = scale_for_dpi(4, 96) / 2, cy = cx;
    bool is_double = dbl_allowed && s.last_click_hwnd == target && s.last_click_msg == base &&
                     e.time - s.last_click_time <= s.double_click_time && std::abs(pt.x - s.last_click_pt.x) <= cx &&
                     std::abs(pt.y - s.last_click_pt.y) <= cy;
    if (is_double) {
      msg = base + 2;  // the DBLCLK message follows DOWN and UP
      s.last_click_hwnd = nullptr;
    } else {
      s.last_click_hwnd = target;
      s.last_click_msg = base;
      s.last_click_time = e.time;
      s.last_click_pt = pt;
    }
  }
  WPARAM wp = e.mouse_keys;
  LPARAM lp = 0;
  if (client) {
    auto o = client_origin(*w);
    lp = MAKELPARAM(pt.x - o.x, pt.y - o.y);
  } else {
    msg = msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
    wp = static_cast<WPARAM>(hit);
    lp = MAKELPARAM(pt.x, pt.y);
  }
  post_input(w->queue, MSG{target, msg, wp, lp, e.time, pt}, e.extra);
}

}  // namespace

void route_raw_input(const thread_queue& q) {
  auto& s = state();
  for (;;) {
    raw_input e;
    {
      lock_t lk(s.mtx);
      // One event at a time, and only while this thread has no input waiting: the capture or
      // focus may change while that input is handled.
      if (s.raw.empty() || s.routing || !q.input.empty()) return;
      s.routing = true;
      e = s.raw.front();
      s.raw.pop_front();
    }
    if (e.type == raw_input::kind::mouse) {
      route_mouse(e);
    } else {
      route_key(e);
    }
    lock_t lk(s.mtx);
    s.routing = false;
  }
}

}  // namespace tess::winsys::detail

HWND SetFocus(HWND hwnd) noexcept {
  auto& s = state();
  auto q = current_queue();
  if (hwnd != nullptr) {
    lock_t lk(s.mtx);
    auto w = checked_window(hwnd);
    if (!w) return nullptr;
    if (w->thread_id != q->thread_id) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
  }
  HWND old = nullptr;
  {
    lock_t lk(s.mtx);
    old = q->focus;
  }
  if (old == hwnd) return old;
  if (has_hooks(WH_CBT) &&
      call_hooks(WH_CBT, HCBT_SETFOCUS, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(old)) != 0)
    return nullptr;
  if (hwnd != nullptr) {
    HWND top = nullptr;
    HWND active = nullptr;
    {
      lock_t lk(s.mtx);
      top = top_level_of(hwnd);
      active = q->active;
    }
    // A hidden window is not activated: it gets the activation when it is shown.
    if ((top != active || s.foreground != top) && IsWindowVisible(top)) {
      activate(top, WA_ACTIVE);
      if (!IsWindow(hwnd)) return nullptr;
    }
    lock_t lk(s.mtx);
    old = q->focus;
    if (old == hwnd) return old;
  }
  if (old != nullptr && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd != nullptr && !IsWindow(hwnd)) return nullptr;
  {
    lock_t lk(s.mtx);
    q->focus = hwnd;
  }
  if (hwnd != nullptr) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() noexcept {
  auto q = current_queue();
  lock_t lk(state().mtx);
  return q->focus;
}

HWND SetActiveWindow(HWND hwnd) noexcept {
  auto q = current_queue();
  HWND old = nullptr;
  {
    lock_t lk(state().mtx);
    old = q->active;
    if (hwnd != nullptr) {
      auto w = checked_window(hwnd);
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

HWND GetActiveWindow() noexcept {
  auto q = current_queue();
  lock_t lk(state().mtx);
  return q->active;
}

BOOL SetForegroundWindow(HWND hwnd) noexcept {
  HWND top = nullptr;
  {
    lock_t lk(state().mtx);
    if (!checked_window(hwnd)) return FALSE;
    top = top_level_of(hwnd);
  }
  run_on_window_thread(top, [&]() -> LRESULT {
    activate(top, WA_ACTIVE);
    return 0;
  });
  return TRUE;
}

HWND GetForegroundWindow() noexcept {
  lock_t lk(state().mtx);
  return state().foreground;
}

HWND SetCapture(HWND hwnd) noexcept {
  auto& s = state();
  HWND old = nullptr;
  {
    lock_t lk(s.mtx);
    if (hwnd != nullptr && !checked_window(hwnd)) return nullptr;
    old = s.capture;
    if (old == hwnd) return old;
    s.capture = hwnd;
  }
  backend_capture_changed(hwnd);
  if (old != nullptr && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  lock_t lk(s.mtx);
  auto ow = find_window(old);
  return (ow && ow->thread_id == current_thread_id()) ? old : nullptr;
}

BOOL ReleaseCapture() noexcept {
  auto& s = state();
  HWND old = nullptr;
  {
    lock_t lk(s.mtx);
    old = s.capture;
    s.capture = nullptr;
  }
  if (old != nullptr) backend_capture_changed(nullptr);
  if (old != nullptr && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() noexcept {
  lock_t lk(state().mtx);
  auto w = find_window(state().capture);
  return (w && w->thread_id == current_thread_id()) ? w->hwnd : nullptr;
}

SHORT GetKeyState(int vk) noexcept {
  auto q = current_queue();
  lock_t lk(state().mtx);
  BYTE k = q->keys[static_cast<BYTE>(vk)];
  return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

SHORT GetAsyncKeyState(int vk) noexcept {
  lock_t lk(state().mtx);
  BYTE k = state().async_keys[static_cast<BYTE>(vk)];
  return static_cast<SHORT>((k & 0x80) ? 0x8000 : 0);
}

BOOL GetCursorPos(LPPOINT pt) noexcept {
  if (pt == nullptr) return FALSE;
  lock_t lk(state().mtx);
  *pt = state().cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) noexcept {
  inject_mouse(mouse_event::move, POINT{x, y}, 0, 0);
  return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) noexcept {
  HCURSOR old = nullptr;
  {
    lock_t lk(state().mtx);
    old = std::exchange(state().cursor_shape, cursor);
  }
  if (old != cursor) backend_cursor_changed(cursor);
  return old;
}

HCURSOR GetCursor() noexcept {
  lock_t lk(state().mtx);
  return state().cursor_shape;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) noexcept {
  if (tme == nullptr || tme->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& s = state();
  lock_t lk(s.mtx);
  if (tme->dwFlags & TME_QUERY) {
    auto w = find_window(s.mouse_window);
    tme->dwFlags = w ? w->mouse_tracking : 0;
    tme->hwndTrack = w && w->mouse_tracking ? w->hwnd : nullptr;
    return TRUE;
  }
  auto w = checked_window(tme->hwndTrack);
  if (!w) return FALSE;
  if (tme->dwFlags & TME_CANCEL) {
    w->mouse_tracking &= ~(tme->dwFlags & (TME_LEAVE | TME_HOVER | TME_NONCLIENT));
    return TRUE;
  }
  w->mouse_tracking = tme->dwFlags & (TME_LEAVE | TME_NONCLIENT);
  bool nc = (tme->dwFlags & TME_NONCLIENT) != 0;
  bool over = s.mouse_window == w->hwnd && ((s.mouse_hit == HTCLIENT) != nc);
  if ((tme->dwFlags & TME_LEAVE) && !over) {
    w->mouse_tracking = 0;
    post_to(w->queue, MSG{w->hwnd, nc ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0, static_cast<DWORD>(now_ms()), s.cursor});
  }
  return TRUE;
}

UINT GetDoubleClickTime() noexcept {
  lock_t lk(state().mtx);
  return state().double_click_time;
}

HWND WindowFromPoint(POINT pt) noexcept { return hit_window(pt, nullptr); }

HWND ChildWindowFromPointEx(HWND parent, POINT pt, UINT flags) noexcept {
  lock_t lk(state().mtx);
  auto p = checked_window(parent);
  if (!p) return nullptr;
  auto local = POINT{pt.x, pt.y};
  if (!contains(RECT{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top}, local)) return nullptr;
  for (HWND c : p->children) {
    auto cw = find_window(c);
    if (!cw) continue;
    if ((flags & CWP_SKIPINVISIBLE) && !(cw->style & WS_VISIBLE)) continue;
    if ((flags & CWP_SKIPDISABLED) && (cw->style & WS_DISABLED)) continue;
    if ((flags & CWP_SKIPTRANSPARENT) && (cw->exstyle & WS_EX_TRANSPARENT)) continue;
    if (contains(cw->rect, local)) return c;
  }
  return parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) noexcept { return ChildWindowFromPointEx(parent, pt, CWP_ALL); }

namespace {
constexpr std::uintptr_t system_cursor_base = 0x7F000000;
bool is_system_cursor_id(std::uintptr_t id) { return (id >= 32512 && id <= 32516) || (id >= 32642 && id <= 32651 && id != 32647); }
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
  if (v < system_cursor_base || !is_system_cursor_id(v - system_cursor_base)) return 0;
  return static_cast<WORD>(v - system_cursor_base);
}
