#include "platform/window/timers.hpp"

#include <algorithm>

#include "platform/window/detail/state.hpp"

using namespace tess::winsys::detail;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) noexcept {
  auto q = current_queue();
  auto& s = state();
  lock_t lk(s.mtx);
  if (hwnd != nullptr) {
    auto w = checked_window(hwnd);
    if (!w) return 0;
    if (w->thread_id != q->thread_id) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    q = w->queue;
  }
  elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  auto due = now_ms() + elapse;
  if (hwnd == nullptr) {
    bool exists = id != 0 && std::any_of(q->timers.begin(), q->timers.end(),
                                         [&](const timer_entry& t) { return t.hwnd == nullptr && t.id == id; });
    if (!exists) {
      id = 0x7FF0;
      while (std::any_of(q->timers.begin(), q->timers.end(), [&](const timer_entry& t) { return t.hwnd == nullptr && t.id == id; }))
        ++id;
    }
  }
  for (auto& t : q->timers)
    if (t.hwnd == hwnd && t.id == id) {
      t.interval = elapse;
      t.due = due;
      t.proc = proc;
      return hwnd ? (id ? id : 1) : id;
    }
  q->timers.push_back(timer_entry{hwnd, id, elapse, due, proc});
  q->wake.notify_all();
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) noexcept {
  auto q = current_queue();
  lock_t lk(state().mtx);
  if (hwnd != nullptr) {
    auto w = find_window(hwnd);
    if (w) q = w->queue;
  }
  auto n = std::erase_if(q->timers, [&](const timer_entry& t) { return t.hwnd == hwnd && t.id == id; });
  return n > 0 ? TRUE : FALSE;
}
