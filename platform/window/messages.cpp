#include "platform/window/messages.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>
#include <exception>
#include <string>

#include "platform/window/detail/backend_events.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/input.hpp"

using namespace tess::winsys::detail;

namespace {

const HWND thread_messages_only = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

bool in_range(UINT msg, UINT lo, UINT hi) {
  if (lo == 0 && hi == 0) return true;
  if (lo <= hi) return msg >= lo && msg <= hi;
  return msg >= lo || msg <= hi;
}

bool window_matches(HWND msg_hwnd, HWND filter) {
  if (filter == nullptr) return true;
  if (filter == thread_messages_only) return msg_hwnd == nullptr;
  return msg_hwnd == filter || is_descendant(filter, msg_hwnd);
}

bool is_mouse_message(UINT m) {
  return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK);
}
bool is_key_message(UINT m) { return m >= WM_KEYFIRST && m <= WM_KEYLAST; }

void update_key_state(thread_queue& q, const MSG& m) {
  auto set = [&](int vk, bool down) { set_key_state(q.keys, vk, down); };
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      set(static_cast<int>(m.wParam), true);
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      set(static_cast<int>(m.wParam), false);
      break;
    default:
      if (is_mouse_message(m.message) && m.message < WM_NCMOUSEMOVE) {
        auto keys = GET_KEYSTATE_WPARAM(m.wParam);
        if (m.message == WM_MOUSEWHEEL || m.message == WM_MOUSEHWHEEL) break;
        set(VK_LBUTTON, keys & MK_LBUTTON);
        set(VK_RBUTTON, keys & MK_RBUTTON);
        set(VK_MBUTTON, keys & MK_MBUTTON);
      }
  }
}

// Drops an input message that was only peeked at (a hook discarded it).
void discard_input(thread_queue& q, const MSG& m) {
  lock_t lk(state().mtx);
  for (std::size_t i = 0; i < q.input.size(); ++i)
    if (q.input[i].message == m.message && q.input[i].hwnd == m.hwnd && q.input[i].lParam == m.lParam) {
      q.input.erase(q.input.begin() + static_cast<std::ptrdiff_t>(i));
      q.input_extra.erase(q.input_extra.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

// The next message for the calling thread, or false. Order: sent messages (answered on the
// way), posted messages, input, the quit flag, paint, timers.
bool next_message(MSG* out, HWND filter, UINT lo, UINT hi, UINT flags, bool block) {
  auto q = current_queue();
  auto& s = state();
  const bool remove = (flags & PM_REMOVE) != 0;
  for (;;) {
    process_incoming(q);
    route_raw_input(*q);
    lock_t lk(s.mtx);
    if (!q->incoming.empty()) continue;
    if (filter != nullptr && filter != thread_messages_only) {
      auto w = find_window(filter);
      if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
      }
    }
    MSG m{};
    bool found = false;
    bool input = false;
    LPARAM extra = 0;
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
      if (window_matches(it->hwnd, filter) && in_range(it->message, lo, hi)) {
        m = *it;
        if (remove) q->posted.erase(it);
        found = true;
        break;
      }
    }
    if (!found) {
      for (std::size_t i = 0; i < q->input.size(); ++i) {
        auto& it = q->input[i];
        if (window_matches(it.hwnd, filter) && in_range(it.message, lo, hi)) {
          m = it;
          extra = q->input_extra[i];
          if (remove) {
            q->input.erase(q->input.begin() + static_cast<std::ptrdiff_t>(i));
            q->input_extra.erase(q->input_extra.begin() + static_cast<std::ptrdiff_t>(i));
            update_key_state(*q, m);
          }
          found = input = true;
          break;
        }
      }
    }
    if (!found && q->quit) {
      m = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quit_code), 0, static_cast<DWORD>(now_ms()), s.cursor};
      if (remove) q->quit = false;
      found = true;
    }
    if (!found && in_range(WM_PAINT, lo, hi)) {
      if (HWND h = find_window_to_paint(q->thread_id, filter == thread_messages_only ? nullptr : filter)) {
        m = MSG{h, WM_PAINT, 0, 0, static_cast<DWORD>(now_ms()), s.cursor};
        found = true;
      } else if (filter == thread_messages_only) {
        // no paint for thread messages
      }
    }
    std::uint64_t next_due = UINT64_MAX;
    if (!found && in_range(WM_TIMER, lo, hi)) {
      auto now = now_ms();
      timer_entry* best = nullptr;
      for (auto& t : q->timers) {
        if (!window_matches(t.hwnd, filter)) continue;
        if (t.due <= now) {
          if (best == nullptr || t.due < best->due) best = &t;
        } else {
          next_due = std::min(next_due, t.due);
        }
      }
      if (best != nullptr) {
        m = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), static_cast<DWORD>(now), s.cursor};
        if (remove) best->due = now + best->interval;
        found = true;
      }
    }
    if (found) {
      lk.unlock();
      if (input && is_key_message(m.message) && (m.message == WM_KEYDOWN || m.message == WM_KEYUP ||
                                                 m.message == WM_SYSKEYDOWN || m.message == WM_SYSKEYUP)) {
        if (call_hooks(WH_KEYBOARD, remove ? HC_ACTION : HC_NOREMOVE, m.wParam, m.lParam) != 0) {
          if (!remove) discard_input(*q, m);  // the hook discarded it
          continue;
        }
      }
      if (input && is_mouse_message(m.message)) {
        MOUSEHOOKSTRUCT mh{m.pt, m.hwnd, static_cast<UINT>(HTCLIENT), static_cast<ULONG_PTR>(extra)};
        if (m.message >= WM_NCMOUSEMOVE && m.message <= WM_NCMBUTTONDBLCLK) mh.wHitTestCode = static_cast<UINT>(m.wParam);
        if (call_hooks(WH_MOUSE, remove ? HC_ACTION : HC_NOREMOVE, m.message, reinterpret_cast<LPARAM>(&mh)) != 0) {
          if (!remove) discard_input(*q, m);
          continue;
        }
      }
      call_hooks(WH_GETMESSAGE, HC_ACTION, remove ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(&m));
      q->last = m;
      q->last_extra = extra;
      *out = m;
      return true;
    }
    if (!block) return false;
    if (next_due != UINT64_MAX && !manual_clock()) {
      auto wait_ms = next_due - std::min(next_due, now_ms());
      q->wake.wait_for(lk, std::chrono::milliseconds(wait_ms));
    } else {
      q->wake.wait(lk);
    }
  }
}

}  // namespace

namespace tess::winsys::detail {

void set_key_state(std::array<BYTE, 256>& keys, int vk, bool down) {
  auto set_one = [&](int key) {
    auto& k = keys[static_cast<BYTE>(key)];
    if (down && !(k & 0x80)) k ^= 0x01;
    k = static_cast<BYTE>(down ? (k | 0x80) : (k & ~0x80));
  };
  set_one(vk);
  switch (vk) {
    case VK_SHIFT: set_one(VK_LSHIFT); break;
    case VK_CONTROL: set_one(VK_LCONTROL); break;
    case VK_MENU: set_one(VK_LMENU); break;
    case VK_LSHIFT:
    case VK_RSHIFT: set_one(VK_SHIFT); break;
    case VK_LCONTROL:
    case VK_RCONTROL: set_one(VK_CONTROL); break;
    case VK_LMENU:
    case VK_RMENU: set_one(VK_MENU); break;
    default: break;
  }
}

void post_to(const queue_ptr& q, const MSG& m) {
  q->posted.push_back(m);
  q->wake.notify_all();
}

void post_input(const queue_ptr& q, const MSG& m, LPARAM extra) {
  q->input.push_back(m);
  q->input_extra.push_back(extra);
  q->wake.notify_all();
}

bool process_incoming(const queue_ptr& q) {
  bool any = false;
  for (;;) {
    std::shared_ptr<sent_message> sm;
    {
      lock_t lk(state().mtx);
      if (q->incoming.empty()) return any;
      sm = q->incoming.front();
      q->incoming.pop_front();
      ++q->receiving;
    }
    any = true;
    LRESULT r = deliver(sm->hwnd, sm->msg, sm->wparam, sm->lparam);
    lock_t lk(state().mtx);
    --q->receiving;
    sm->result = r;
    sm->done = true;
    wake(sm->sender);
  }
}

LRESULT call_proc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  if (proc == nullptr) return 0;
  try {
    return proc(hwnd, msg, wp, lp);
  } catch (const std::exception& e) {
    report_exception((std::string("window procedure: ") + e.what()).c_str());
  } catch (...) {
    report_exception("window procedure: unknown exception");
  }
  return 0;
}

}  // namespace tess::winsys::detail

UINT RegisterWindowMessageW(LPCWSTR name) noexcept {
  if (name == nullptr || IS_INTRESOURCE(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& s = state();
  lock_t lk(s.mtx);
  return s.user_atoms.add_pinned(name);
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  auto& s = state();
  lock_t lk(s.mtx);
  auto q = queue_of_thread(threadId);
  if (!q || !q->alive) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  post_to(q, MSG{nullptr, msg, wParam, lParam, static_cast<DWORD>(now_ms()), s.cursor});
  return TRUE;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  if (hwnd == nullptr) return PostThreadMessageW(current_queue()->thread_id, msg, wParam, lParam);
  auto& s = state();
  lock_t lk(s.mtx);
  if (hwnd == HWND_BROADCAST) {
    for (HWND h : s.top_levels)
      if (auto w = find_window(h)) post_to(w->queue, MSG{h, msg, wParam, lParam, static_cast<DWORD>(now_ms()), s.cursor});
    return TRUE;
  }
  auto w = checked_window(hwnd);
  if (!w) return FALSE;
  if (!w->queue->alive) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  post_to(w->queue, MSG{hwnd, msg, wParam, lParam, static_cast<DWORD>(now_ms()), s.cursor});
  return TRUE;
}

void PostQuitMessage(int exitCode) noexcept {
  auto q = current_queue();
  lock_t lk(state().mtx);
  q->quit = true;
  q->quit_code = exitCode;
  q->wake.notify_all();
}

namespace {

// Sends to one window. With a time limit (real time, milliseconds), a message that the other
// thread has not started to handle by then is taken back and false is returned; one that it is
// handling is waited for, since its parameters may point into the caller's memory.
bool send_to_window(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::optional<unsigned> limit_ms, LRESULT* result) {
  auto& s = state();
  auto me = current_queue();
  lock_t lk(s.mtx);
  *result = 0;
  auto w = checked_window(hwnd);
  if (!w) return false;
  if (w->thread_id == me->thread_id) {
    lk.unlock();
    *result = deliver(hwnd, msg, wParam, lParam);
    return true;
  }
  auto target = w->queue;
  if (!target->alive) return false;
  auto sm = std::make_shared<sent_message>();
  *sm = sent_message{hwnd, msg, wParam, lParam, 0, false, me};
  target->incoming.push_back(sm);
  target->wake.notify_all();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms.value_or(0));
  while (!sm->done) {
    if (!me->incoming.empty()) {
      lk.unlock();
      process_incoming(me);
      lk.lock();
      continue;
    }
    if (!limit_ms) {
      me->wake.wait(lk);
    } else if (me->wake.wait_until(lk, deadline) == std::cv_status::timeout && !sm->done) {
      auto it = std::find(target->incoming.begin(), target->incoming.end(), sm);
      if (it != target->incoming.end()) {
        target->incoming.erase(it);
        return false;
      }
      limit_ms.reset();  // being handled: wait for it
    }
  }
  *result = sm->result;
  return true;
}

}  // namespace

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  if (hwnd == HWND_BROADCAST) {
    // Broadcasts do not wait long for a thread that is not taking its messages.
    std::vector<HWND> targets;
    unsigned limit = 0;
    {
      lock_t lk(state().mtx);
      targets = state().top_levels;
      limit = state().hung_thread_ms;
    }
    LRESULT ignored = 0;
    for (HWND h : targets) send_to_window(h, msg, wParam, lParam, limit, &ignored);
    return 0;
  }
  LRESULT result = 0;
  send_to_window(hwnd, msg, wParam, lParam, std::nullopt, &result);
  return result;
}

BOOL InSendMessage() noexcept {
  auto q = current_queue();
  lock_t lk(state().mtx);
  return q->receiving > 0;
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) noexcept {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (!next_message(msg, hwnd, filterMin, filterMax, PM_REMOVE, true)) return -1;
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) noexcept {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return next_message(msg, hwnd, filterMin, filterMax, removeMsg, false) ? TRUE : FALSE;
}

BOOL WaitMessage() noexcept {
  MSG m;
  return next_message(&m, nullptr, 0, 0, PM_NOREMOVE, true) ? TRUE : FALSE;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  return call_proc(proc, hwnd, msg, wParam, lParam);
}

LRESULT DispatchMessageW(const MSG* msg) noexcept {
  if (msg == nullptr) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    {
      // Only the procedure of one of this thread's timers is called, never an address that a
      // posted WM_TIMER happens to carry.
      auto q = current_queue();
      lock_t lk(state().mtx);
      bool known = std::any_of(q->timers.begin(), q->timers.end(), [&](const timer_entry& t) {
        return t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc;
      });
      if (!known) return 0;
    }
    try {
      proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(now_ms()));
    } catch (const std::exception& e) {
      report_exception((std::string("timer procedure: ") + e.what()).c_str());
    } catch (...) {
      report_exception("timer procedure: unknown exception");
    }
    return 0;
  }
  if (msg->hwnd == nullptr) return 0;
  {
    lock_t lk(state().mtx);
    auto w = checked_window(msg->hwnd);
    if (!w) return 0;
    if (w->thread_id != current_thread_id()) {
      SetLastError(ERROR_MESSAGE_SYNC_ONLY);
      return 0;
    }
  }
  return deliver_without_hooks(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LONG GetMessageTime() noexcept {
  auto q = current_queue();
  lock_t lk(state().mtx);
  return static_cast<LONG>(q->last.time);
}

DWORD GetMessagePos() noexcept {
  auto q = current_queue();
  lock_t lk(state().mtx);
  return static_cast<DWORD>(MAKELONG(q->last.pt.x, q->last.pt.y));
}

LPARAM GetMessageExtraInfo() noexcept {
  auto q = current_queue();
  lock_t lk(state().mtx);
  return q->last_extra;
}

namespace {

char16_t char_for_key(int vk, bool shift, bool caps, bool ctrl) {
  if (vk >= 'A' && vk <= 'Z') {
    if (ctrl) return static_cast<char16_t>(vk - 'A' + 1);
    return static_cast<char16_t>((shift != caps) ? vk : vk + 32);
  }
  if (vk >= '0' && vk <= '9') {
    if (ctrl) return 0;
    static constexpr char16_t shifted[] = u")!@#$%^&*(";
    return shift ? shifted[vk - '0'] : static_cast<char16_t>(vk);
  }
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<char16_t>(u'0' + (vk - VK_NUMPAD0));
  switch (vk) {
    case VK_SPACE: return u' ';
    case VK_RETURN: return ctrl ? u'\n' : u'\r';
    case VK_BACK: return ctrl ? 0x7F : 0x08;
    case VK_TAB: return ctrl ? 0 : u'\t';
    case VK_ESCAPE: return 0x1B;
    case VK_MULTIPLY: return u'*';
    case VK_ADD: return u'+';
    case VK_SUBTRACT: return u'-';
    case VK_DECIMAL: return u'.';
    case VK_DIVIDE: return u'/';
    case VK_OEM_PLUS: return ctrl ? 0 : (shift ? u'+' : u'=');
    case VK_OEM_MINUS: return ctrl ? 0 : (shift ? u'_' : u'-');
    case VK_OEM_COMMA: return ctrl ? 0 : (shift ? u'<' : u',');
    case VK_OEM_PERIOD: return ctrl ? 0 : (shift ? u'>' : u'.');
    case VK_OEM_1: return ctrl ? 0 : (shift ? u':' : u';');
    default: return 0;
  }
}

}  // namespace

BOOL TranslateMessage(const MSG* msg) noexcept {
  if (msg == nullptr) return FALSE;
  const bool down = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  const bool key = down || msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP;
  if (!key) return FALSE;
  if (!down) return TRUE;
  auto q = current_queue();
  // A desktop backend knows the text of its key presses (keyboard layout, dead keys).
  LPARAM extra = 0;
  {
    lock_t lk(state().mtx);
    if (q->last.message == msg->message && q->last.time == msg->time && q->last.wParam == msg->wParam) extra = q->last_extra;
  }
  std::u16string text;
  if (extra != 0 && backend_key_text(extra, text)) {
    UINT char_msg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    lock_t lk(state().mtx);
    for (auto it = text.rbegin(); it != text.rend(); ++it) q->posted.push_front(MSG{msg->hwnd, char_msg, *it, msg->lParam, msg->time, msg->pt});
    return TRUE;
  }
  lock_t lk(state().mtx);
  auto pressed = [&](int vk) { return (q->keys[static_cast<BYTE>(vk)] & 0x80) != 0; };
  bool ctrl = pressed(VK_CONTROL), alt = pressed(VK_MENU);
  char16_t ch = char_for_key(static_cast<int>(msg->wParam), pressed(VK_SHIFT),
                             (q->keys[VK_CAPITAL] & 0x01) != 0, ctrl && !alt);
  if (ch != 0) {
    UINT char_msg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    q->posted.push_front(MSG{msg->hwnd, char_msg, ch, msg->lParam, msg->time, msg->pt});
  }
  return TRUE;
}
