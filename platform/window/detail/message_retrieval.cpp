// The message-retrieval loop: each source of messages has its own function, tried in order
// under the window table's and the queue's locks; hooks run after both are released.
#include "platform/window/detail/message_retrieval.hpp"

#include <algorithm>
#include <chrono>

#include "platform/window/hooks.hpp"
#include "platform/window/input.hpp"

namespace tess::winsys::detail {
namespace {

// Both bounds 0 means no filter. With lo above hi the range wraps around: lo 0x200 and hi 0x100
// accept 0x300 and 0x50 but not 0x150.
bool in_range(UINT msg, UINT lo, UINT hi) {
  if (lo == 0 && hi == 0) return true;
  if (lo <= hi) return msg >= lo && msg <= hi;
  return msg >= lo || msg <= hi;
}

bool is_mouse_message(UINT m) {
  return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK);
}
bool is_key_message(UINT m) {
  return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP;
}

// Called by from_input only when the message is removed, so a peek leaves the key table as it was.
void update_key_state(queue_state& q, const MSG& m) {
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

// One search of the queue: the filter, and what was found.
struct retrieval {
  // References into data guarded by the window table's and the queue's locks, so the sources may
  // run only while next_message holds both. `msg` and `extra` are copies and stay usable
  // afterwards.
  const window_table& windows;
  queue_state& queue;
  DWORD thread_id;
  HWND filter;
  UINT lo, hi;
  bool remove;
  POINT cursor;
  MSG msg{};
  LPARAM extra = 0;
  bool input = false;
  // UINT64_MAX means that no timer gives the wait a deadline.
  std::uint64_t next_due = UINT64_MAX;  // the next timer that is not due yet

  bool window_matches(HWND msg_hwnd) const {
    if (filter == nullptr) return true;
    if (filter == thread_messages_only) return msg_hwnd == nullptr;
    return msg_hwnd == filter || is_descendant(windows, filter, msg_hwnd);
  }
  bool matches(HWND msg_hwnd, UINT message) const {
    return window_matches(msg_hwnd) && in_range(message, lo, hi);
  }
};

bool from_posted(retrieval& r) {
  auto& posted = r.queue.posted;
  auto it =
      std::find_if(posted.begin(), posted.end(), [&](const MSG& m) { return r.matches(m.hwnd, m.message); });
  if (it == posted.end()) return false;
  r.msg = *it;
  if (r.remove) posted.erase(it);
  return true;
}

bool from_input(retrieval& r) {
  auto& input = r.queue.input;
  auto it = std::find_if(input.begin(), input.end(),
                         [&](const input_record& e) { return r.matches(e.msg.hwnd, e.msg.message); });
  if (it == input.end()) return false;
  r.msg = it->msg;
  r.extra = it->extra;
  r.input = true;
  if (r.remove) {
    input.erase(it);
    update_key_state(r.queue, r.msg);
  }
  return true;
}

// The filter is not consulted, so WM_QUIT is returned even to a caller that asked for other
// messages.
bool from_quit(retrieval& r) {
  if (!r.queue.quit) return false;
  r.msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(r.queue.quit_code), 0, static_cast<DWORD>(now_ms()),
              r.cursor};
  if (r.remove) r.queue.quit = false;
  return true;
}

// Nothing is dequeued here and `remove` plays no part: the message is made up from the window
// table's state at each search.
bool from_paint(retrieval& r) {
  if (!in_range(WM_PAINT, r.lo, r.hi)) return false;
  HWND h =
      find_window_to_paint(r.windows, r.thread_id, r.filter == thread_messages_only ? nullptr : r.filter);
  if (h == nullptr) return false;
  r.msg = MSG{h, WM_PAINT, 0, 0, static_cast<DWORD>(now_ms()), r.cursor};
  return true;
}

bool from_timers(retrieval& r) {
  if (!in_range(WM_TIMER, r.lo, r.hi)) return false;
  auto now = now_ms();
  timer_entry* best = nullptr;
  for (auto& t : r.queue.timers) {
    if (!r.window_matches(t.hwnd)) continue;
    if (t.due <= now) {
      // The timer overdue the longest wins, and on a tie the earlier entry in the list.
      if (best == nullptr || t.due < best->due) best = &t;
    } else {
      r.next_due = std::min(r.next_due, t.due);
    }
  }
  if (best == nullptr) return false;
  r.msg = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), static_cast<DWORD>(now),
              r.cursor};
  // Counted from now, not from the missed time, so late ticks merge into one: due at 100 with
  // interval 50 and fetched at 400, the timer is next due at 450.
  if (r.remove) best->due = now + best->interval;
  return true;
}

// The order is the priority. The search stops at the first source that finds something, so a quit
// waits until no matching posted or input message is left, and timers come last.
constexpr bool (*message_sources[])(retrieval&) = {from_posted, from_input, from_quit, from_paint,
                                                   from_timers};

// Drops an input message that was only peeked at (a hook discarded it).
void discard_input(thread_queue& q, const MSG& m) {
  // The queue was unlocked while the hooks ran, so the record is looked up again by its contents;
  // if it has gone meanwhile, nothing happens.
  auto qs = q.data.lock();
  auto it = std::find_if(qs->input.begin(), qs->input.end(), [&](const input_record& e) {
    return e.msg.message == m.message && e.msg.hwnd == m.hwnd && e.msg.lParam == m.lParam;
  });
  if (it != qs->input.end()) qs->input.erase(it);
}

// The keyboard and mouse hooks see input messages first; false when one discarded the message.
bool input_hooks_pass(thread_queue& q, const MSG& m, LPARAM extra, bool remove) {
  const int code = remove ? HC_ACTION : HC_NOREMOVE;
  LRESULT refused = 0;
  if (is_key_message(m.message)) {
    refused = call_hooks(WH_KEYBOARD, code, m.wParam, m.lParam);
  } else if (is_mouse_message(m.message)) {
    MOUSEHOOKSTRUCT mh{m.pt, m.hwnd, static_cast<UINT>(HTCLIENT), static_cast<ULONG_PTR>(extra)};
    if (m.message >= WM_NCMOUSEMOVE && m.message <= WM_NCMBUTTONDBLCLK)
      mh.wHitTestCode = static_cast<UINT>(m.wParam);
    refused = call_hooks(WH_MOUSE, code, m.message, reinterpret_cast<LPARAM>(&mh));
  }
  if (refused == 0) return true;
  // With `remove` set, from_input has already erased the record. After a peek it is still queued,
  // and the next round would find it and ask the hooks again without end.
  if (!remove) discard_input(q, m);
  return false;
}

}  // namespace

// Each round answers sent messages, then searches the sources under both locks, and either returns
// a message, returns false, or sleeps and starts over. False means an invalid filter window or,
// without `block`, that nothing matched.
bool next_message(MSG* out, HWND filter, UINT lo, UINT hi, UINT flags, bool block) {
  auto q = current_queue();
  auto& s = state();
  const bool remove = (flags & PM_REMOVE) != 0;
  for (;;) {
    // Read before any work, so that a wake-up arriving during the steps below shows as a changed
    // count before the thread goes to sleep.
    std::uint64_t wakes_seen = q->data.lock()->wakes;
    process_incoming(q);
    route_raw_input(*q);
    const POINT cursor = cursor_pos();
    auto wt = s.windows.lock();
    if (filter != nullptr && filter != thread_messages_only && !checked_window(*wt, filter)) return false;
    auto qs = q->data.lock();
    // A sent message that came in after process_incoming goes before queued ones; both locks are
    // dropped and the round starts again.
    if (!qs->incoming.empty()) continue;
    q->posts.take_into(qs->posted);
    retrieval r{*wt, *qs, q->thread_id, filter, lo, hi, remove, cursor};
    const bool found = std::any_of(std::begin(message_sources), std::end(message_sources),
                                   [&](auto source) { return source(r); });
    if (found) {
      // Hooks are user code and may call back into the window system, so neither lock may be held
      // from here on.
      qs.unlock();
      wt.unlock();
      if (r.input && !input_hooks_pass(*q, r.msg, r.extra, remove)) continue;
      call_hooks(WH_GETMESSAGE, HC_ACTION, remove ? PM_REMOVE : PM_NOREMOVE,
                 reinterpret_cast<LPARAM>(&r.msg));
      {
        // Recorded after the hook, which gets a pointer to the message and may have changed it.
        auto last = q->data.lock();
        last->last = r.msg;
        last->last_extra = r.extra;
      }
      *out = r.msg;
      return true;
    }
    if (!block) return false;
    // The window table must not stay locked while this thread sleeps; the queue's lock is kept,
    // and the wait itself releases it.
    wt.unlock();
    if (qs->wakes != wakes_seen) continue;
    // A thread message pushed from here on wakes this thread; one pushed before is seen now.
    q->posts.announce_sleep();
    if (!q->posts.empty()) {
      q->posts.end_sleep();
      continue;
    }
    // Under a manual clock a real-time deadline would mean nothing, so the thread waits without
    // one and the clock listener in state() wakes it when the clock moves.
    if (r.next_due != UINT64_MAX && !manual_clock()) {
      // The min keeps the unsigned subtraction from wrapping when the timer has come due since the
      // search: the wait is then 0.
      auto wait_ms = r.next_due - std::min(r.next_due, now_ms());
      qs.wait_until(q->wake, std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms));
    } else {
      qs.wait(q->wake);
    }
    q->posts.end_sleep();
  }
}

}  // namespace tess::winsys::detail
