#include "platform/window/messages.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/detail/backend_events.hpp"
#include "platform/window/detail/message_retrieval.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/input.hpp"

using namespace tess::winsys::detail;

namespace tess::winsys::detail {

void set_key_state(std::array<BYTE, 256>& keys, int vk, bool down) {
  auto set_one = [&](int key) {
    auto& k = keys[static_cast<BYTE>(key)];
    if (down && !(k & 0x80)) k ^= 0x01;
    k = static_cast<BYTE>(down ? (k | 0x80) : (k & ~0x80));
  };
  set_one(vk);
  switch (vk) {
    case VK_SHIFT:
      set_one(VK_LSHIFT);
      break;
    case VK_CONTROL:
      set_one(VK_LCONTROL);
      break;
    case VK_MENU:
      set_one(VK_LMENU);
      break;
    case VK_LSHIFT:
    case VK_RSHIFT:
      set_one(VK_SHIFT);
      break;
    case VK_LCONTROL:
    case VK_RCONTROL:
      set_one(VK_CONTROL);
      break;
    case VK_LMENU:
    case VK_RMENU:
      set_one(VK_MENU);
      break;
    default:
      break;
  }
}

// Thread messages pushed before come first: they move into the posted messages before `m`.
// The queue's thread is woken once the lock is let go, so that it does not wait for it.
void post_to(const queue_ptr& q, const MSG& m) {
  {
    auto qs = q->data.lock();
    q->posts.take_into(qs->posted);
    qs->posted.push_back(m);
    ++qs->wakes;
  }
  q->wake.notify_all();
}

void post_input(const queue_ptr& q, const MSG& m, LPARAM extra) {
  {
    auto qs = q->data.lock();
    qs->input.push_back(input_record{m, extra});
    ++qs->wakes;
  }
  q->wake.notify_all();
}

bool process_incoming(const queue_ptr& q) {
  bool any = false;
  for (;;) {
    std::shared_ptr<sent_message> sm;
    {
      auto qs = q->data.lock();
      if (qs->incoming.empty()) return any;
      sm = qs->incoming.front();
      qs->incoming.pop_front();
      ++qs->receiving;
    }
    any = true;
    // A call handed to the thread itself has no window to go through.
    LRESULT r =
        sm->hwnd == nullptr && sm->call ? sm->call() : deliver(sm->hwnd, sm->msg, sm->wparam, sm->lparam);
    --q->data.lock()->receiving;
    if (!sm->sender) continue;  // handed over: nobody waits
    {
      auto sender = sm->sender->data.lock();
      sm->result = r;
      sm->done = true;
      ++sender->wakes;
    }
    sm->sender->wake.notify_all();
  }
}

LRESULT call_proc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  if (proc == nullptr) return 0;
  return call_out("window procedure", [&] { return proc(hwnd, msg, wp, lp); });
}

}  // namespace tess::winsys::detail

UINT RegisterWindowMessageW(LPCWSTR name) noexcept {
  if (name == nullptr || IS_INTRESOURCE(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return state().atoms.lock()->user.add_pinned(name);
}

namespace {

// The queue this thread posted a thread message to last: a run of posts to one thread (results
// going back to a UI thread) skips the lookup in the thread table.
struct last_post_target {
  DWORD thread_id = 0;
  std::weak_ptr<thread_queue> queue;
};
thread_local last_post_target t_last_post_target;

// Null when the thread has no queue or its queue no longer takes posts. A thread id that is
// used again belongs to a new queue: the one cached for the ended thread is closed by then.
queue_ptr post_target(DWORD thread_id) {
  auto& last = t_last_post_target;
  if (last.thread_id == thread_id)
    if (auto q = last.queue.lock(); q && q->posts.open()) return q;
  auto q = queue_of_thread(thread_id);
  if (!q || !q->posts.open()) return nullptr;
  last.thread_id = thread_id;
  last.queue = q;
  return q;
}

}  // namespace

// No lock on the way: the message goes onto the thread's list of posts, and the thread is woken
// only if it waits for messages.
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  auto q = post_target(threadId);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  bool asleep = false;
  if (!q->posts.push(MSG{nullptr, msg, wParam, lParam, static_cast<DWORD>(now_ms()), cursor_pos()}, asleep)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (asleep) q->wake_up();
  return TRUE;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  if (hwnd == nullptr) return PostThreadMessageW(current_queue()->thread_id, msg, wParam, lParam);
  const POINT cursor = cursor_pos();
  auto wt = state().windows.lock();
  if (hwnd == HWND_BROADCAST) {
    for (HWND h : wt->top_levels)
      if (auto w = find_window(*wt, h))
        post_to(w->queue, MSG{h, msg, wParam, lParam, static_cast<DWORD>(now_ms()), cursor});
    return TRUE;
  }
  queue_ptr q;
  {
    auto w = checked_window(*wt, hwnd);
    if (!w) return FALSE;
    q = w->queue;
    auto qs = q->data.lock();
    if (!qs->alive) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    q->posts.take_into(qs->posted);
    qs->posted.push_back(MSG{hwnd, msg, wParam, lParam, static_cast<DWORD>(now_ms()), cursor});
    ++qs->wakes;
  }
  wt.unlock();
  q->wake.notify_all();
  return TRUE;
}

void PostQuitMessage(int exitCode) noexcept {
  auto q = current_queue();
  auto qs = q->data.lock();
  qs->quit = true;
  qs->quit_code = exitCode;
  ++qs->wakes;
  q->wake.notify_all();
}

namespace {

// Sends to one window. With a time limit (real time, milliseconds), a message that the other
// thread has not started to handle by then is taken back and false is returned; one that it is
// handling is waited for, since its parameters may point into the caller's memory.
bool send_to_window(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::optional<unsigned> limit_ms,
                    LRESULT* result) {
  auto me = current_queue();
  *result = 0;
  queue_ptr target;
  DWORD thread_id = 0;
  {
    auto wt = state().windows.lock();
    auto w = checked_window(*wt, hwnd);
    if (!w) return false;
    target = w->queue;
    thread_id = w->thread_id;
  }
  // The desktop window belongs to no thread: a message sent to it is handled by the sender.
  if (thread_id == me->thread_id || thread_id == 0) {
    *result = deliver(hwnd, msg, wParam, lParam);
    return true;
  }
  auto sm = std::make_shared<sent_message>();
  *sm = sent_message{hwnd, msg, wParam, lParam, 0, false, me, {}};
  {
    auto qs = target->data.lock();
    if (!qs->alive) return false;
    qs->incoming.push_back(sm);
    ++qs->wakes;
  }
  target->wake.notify_all();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms.value_or(0));
  auto mine = me->data.lock();
  while (!sm->done) {
    if (!mine->incoming.empty()) {
      mine.unlock();
      process_incoming(me);
      mine.lock();
      continue;
    }
    if (!limit_ms) {
      mine.wait(me->wake);
    } else if (mine.wait_until(me->wake, deadline) == std::cv_status::timeout && !sm->done) {
      // Not started by the deadline: take it back. Being handled: wait for it.
      mine.unlock();
      bool taken_back = false;
      {
        auto qs = target->data.lock();
        auto it = std::find(qs->incoming.begin(), qs->incoming.end(), sm);
        if (it != qs->incoming.end()) {
          qs->incoming.erase(it);
          taken_back = true;
        }
      }
      if (taken_back) return false;
      mine.lock();
      limit_ms.reset();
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
    targets = state().windows.lock()->top_levels;
    limit = state().parameters.lock()->hung_thread_ms;
    LRESULT ignored = 0;
    if (!waits_on_window_threads()) {
      for (HWND h : targets)
        hand_to_window_thread(h, [h, msg, wParam, lParam] { SendMessageW(h, msg, wParam, lParam); });
      return 0;
    }
    for (HWND h : targets) send_to_window(h, msg, wParam, lParam, limit, &ignored);
    return 0;
  }
  LRESULT result = 0;
  send_to_window(hwnd, msg, wParam, lParam, std::nullopt, &result);
  return result;
}

BOOL InSendMessage() noexcept { return current_queue()->data.lock()->receiving > 0; }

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
      auto qs = current_queue()->data.lock();
      bool known = std::any_of(qs->timers.begin(), qs->timers.end(), [&](const timer_entry& t) {
        return t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc;
      });
      if (!known) return 0;
    }
    call_out("timer procedure",
             [&] { proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(now_ms())); });
    return 0;
  }
  if (msg->hwnd == nullptr) return 0;
  {
    auto wt = state().windows.lock();
    auto w = checked_window(*wt, msg->hwnd);
    if (!w) return 0;
    if (w->thread_id != current_thread_id()) {
      SetLastError(ERROR_MESSAGE_SYNC_ONLY);
      return 0;
    }
  }
  return deliver_without_hooks(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LONG GetMessageTime() noexcept { return static_cast<LONG>(current_queue()->data.lock()->last.time); }

DWORD GetMessagePos() noexcept {
  auto qs = current_queue()->data.lock();
  return static_cast<DWORD>(MAKELONG(qs->last.pt.x, qs->last.pt.y));
}

LPARAM GetMessageExtraInfo() noexcept { return current_queue()->data.lock()->last_extra; }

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
    case VK_SPACE:
      return u' ';
    case VK_RETURN:
      return ctrl ? u'\n' : u'\r';
    case VK_BACK:
      return ctrl ? 0x7F : 0x08;
    case VK_TAB:
      return ctrl ? 0 : u'\t';
    case VK_ESCAPE:
      return 0x1B;
    case VK_MULTIPLY:
      return u'*';
    case VK_ADD:
      return u'+';
    case VK_SUBTRACT:
      return u'-';
    case VK_DECIMAL:
      return u'.';
    case VK_DIVIDE:
      return u'/';
    case VK_OEM_PLUS:
      return ctrl ? 0 : (shift ? u'+' : u'=');
    case VK_OEM_MINUS:
      return ctrl ? 0 : (shift ? u'_' : u'-');
    case VK_OEM_COMMA:
      return ctrl ? 0 : (shift ? u'<' : u',');
    case VK_OEM_PERIOD:
      return ctrl ? 0 : (shift ? u'>' : u'.');
    case VK_OEM_1:
      return ctrl ? 0 : (shift ? u':' : u';');
    default:
      return 0;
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
    auto qs = q->data.lock();
    if (qs->last.message == msg->message && qs->last.time == msg->time && qs->last.wParam == msg->wParam)
      extra = qs->last_extra;
  }
  std::u16string text;
  if (extra != 0 && backend_key_text(extra, text)) {
    UINT char_msg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    auto qs = q->data.lock();
    for (auto it = text.rbegin(); it != text.rend(); ++it)
      qs->posted.push_front(MSG{msg->hwnd, char_msg, *it, msg->lParam, msg->time, msg->pt});
    return TRUE;
  }
  auto qs = q->data.lock();
  auto pressed = [&](int vk) { return (qs->keys[static_cast<BYTE>(vk)] & 0x80) != 0; };
  bool ctrl = pressed(VK_CONTROL), alt = pressed(VK_MENU);
  char16_t ch = char_for_key(static_cast<int>(msg->wParam), pressed(VK_SHIFT),
                             (qs->keys[VK_CAPITAL] & 0x01) != 0, ctrl && !alt);
  if (ch != 0) {
    UINT char_msg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    qs->posted.push_front(MSG{msg->hwnd, char_msg, ch, msg->lParam, msg->time, msg->pt});
  }
  return TRUE;
}
