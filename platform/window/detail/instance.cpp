// The single process-wide window-system instance and the per-thread queue registration. The
// window system is a shared library, so the program and every library it loads use this one
// instance.
#include <unistd.h>

#include <cstdio>

#include "platform/base/clock.hpp"
#include "platform/window/detail/state.hpp"

namespace tess::winsys::detail {

namespace {

void default_monitors(process_state& s) {
  monitor m;
  m.rect = {0, 0, 1920, 1080};
  m.work = {0, 0, 1920, 1040};
  m.dpi = 96;
  m.device = u"\\\\.\\DISPLAY1";
  s.monitors.push_back(m);
}

void destroy_thread_windows(DWORD tid);

struct thread_registration {
  queue_ptr queue;
  bool owner = false;
  ~thread_registration() {
    if (!queue || !owner) return;
    destroy_thread_windows(queue->thread_id);
    auto& s = state();
    lock_t lk(s.mtx);
    queue->alive = false;
    for (auto& m : queue->incoming) {
      m->done = true;
      wake(m->sender);
    }
    queue->incoming.clear();
    for (auto& chain : queue->hooks) chain.clear();
    queue->timers.clear();
    s.threads.erase(queue->thread_id);
  }
};
thread_local thread_registration this_thread;

void destroy_thread_windows(DWORD tid) {
  for (;;) {
    HWND victim = nullptr;
    {
      lock_t lk(state().mtx);
      for (auto& [h, w] : state().windows) {
        if (w->thread_id != tid || w->destroying) continue;
        victim = h;  // climb to the highest ancestor that belongs to this thread
        for (auto p = w->parent; p != nullptr;) {
          auto pw = find_window(p);
          if (!pw || pw->thread_id != tid || pw->destroying) break;
          victim = p;
          p = pw->parent;
        }
        break;
      }
    }
    if (victim == nullptr) return;
    if (!DestroyWindow(victim)) {
      // A hook refused: give up on the window so that the loop ends.
      lock_t lk(state().mtx);
      if (auto w = find_window(victim)) w->destroying = true;
    }
  }
}

}  // namespace

process_state& state() {
  static process_state* instance = [] {
    // Never destroyed: thread-exit clean-up of other threads may still use it at process exit.
    auto* s = new process_state;
    lock_t lk(s->mtx);
    if (s->monitors.empty()) default_monitors(*s);
    return s;
  }();
  // Waiting threads look at their timers again whenever the clock moves.
  static tess::clock_listener clock_moved{[] { wake_all_queues(); }};
  return *instance;
}

std::uint64_t now_ms() { return static_cast<std::uint64_t>(tess::read_clock().steady_time / 10000); }

bool manual_clock() { return tess::read_clock().manual; }

DWORD current_thread_id() {
  static thread_local DWORD tid = static_cast<DWORD>(gettid());
  return tid;
}

queue_ptr current_queue() {
  if (this_thread.queue) return this_thread.queue;
  auto& s = state();
  lock_t lk(s.mtx);
  auto tid = current_thread_id();
  auto& slot = s.threads[tid];
  if (!slot) {
    slot = std::make_shared<thread_queue>();
    slot->thread_id = tid;
    this_thread.owner = true;
  }
  this_thread.queue = slot;
  return slot;
}

queue_ptr queue_of_thread(DWORD tid) {
  auto& s = state();
  auto it = s.threads.find(tid);
  return it == s.threads.end() ? nullptr : it->second;
}

void wake(const queue_ptr& q) {
  if (q) q->wake.notify_all();
}

void wake_all_queues() {
  lock_t lk(state().mtx);
  for (auto& [tid, q] : state().threads) q->wake.notify_all();
}

void report_exception(const char* what) noexcept {
  auto reporter = state().exception_reporter;
  if (reporter != nullptr) {
    reporter(what);
  } else {
    std::fprintf(stderr, "window system: exception at the dispatch boundary: %s\n", what);
  }
}

}  // namespace tess::winsys::detail

void tess::set_window_exception_reporter(window_exception_reporter reporter) noexcept {
  auto& s = winsys::detail::state();
  winsys::detail::lock_t lk(s.mtx);
  s.exception_reporter = reporter;
}
