/*
 * Keeps timers as entries in a thread's queue, where setting one adds or restarts an entry and
 * killing one erases it. A window's timer goes to the queue of the window's thread. Both functions
 * lock the window table before the queue data.
 */
#include "platform/window/timers.hpp"

#include <algorithm>

#include "platform/window/detail/state.hpp"

using namespace tess::winsys::detail;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) noexcept {
  auto q = current_queue();
  auto wt = state().windows.lock();
  if (hwnd != nullptr) {
    auto w = checked_window(*wt, hwnd);
    if (!w) return 0;
    // Another thread's window is refused with an error.
    if (w->thread_id != q->thread_id) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    q = w->queue;
  }
  auto qs = q->data.lock();
  auto& timers = qs->timers;
  elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  auto due = now_ms() + elapse;
  if (hwnd == nullptr) {
    bool exists = id != 0 && std::any_of(timers.begin(), timers.end(), [&](const timer_entry& t) {
                    return t.hwnd == nullptr && t.id == id;
                  });
    if (!exists) {
      // Thread timers get the first free id from 0x7FF0 up, unless the given id is already in use
      // by one.
      id = 0x7FF0;
      while (std::any_of(timers.begin(), timers.end(),
                         [&](const timer_entry& t) { return t.hwnd == nullptr && t.id == id; }))
        ++id;
    }
  }
  for (auto& t : timers)
    if (t.hwnd == hwnd && t.id == id) {
      t.interval = elapse;
      t.due = due;
      t.proc = proc;
      return hwnd ? (id ? id : 1) : id;
    }
  timers.push_back(timer_entry{hwnd, id, elapse, due, proc});
  // A thread already waiting has to wake and take the new due time into account.
  ++qs->wakes;
  q->wake.notify_all();
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) noexcept {
  auto q = current_queue();
  auto wt = state().windows.lock();
  if (hwnd != nullptr) {
    auto w = find_window(*wt, hwnd);
    if (w) q = w->queue;
  }
  auto n = std::erase_if(q->data.lock()->timers,
                         [&](const timer_entry& t) { return t.hwnd == hwnd && t.id == id; });
  return n > 0 ? TRUE : FALSE;
}
