// The single process-wide window-system instance and the per-thread queue registration. The
// window system is a shared library, so the program and every library it loads use this one
// instance.
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/base/clock.hpp"
#include "platform/base/display_units.hpp"
#include "platform/window/detail/state.hpp"

namespace tess::winsys::detail {

namespace {

void default_monitors(system_parameters& p) {
  monitor m;
  m.rect = {0, 0, 1920, 1080};
  m.work = {0, 0, 1920, 1040};
  m.dpi = default_dpi;
  m.device = u"\\\\.\\DISPLAY1";
  p.monitors.push_back(m);
}

void destroy_thread_windows(DWORD tid);

// Ties a queue to the life of its thread: the thread_local's destructor runs at thread exit. Only
// the registration whose current_queue() call created the queue has `owner` set and cleans up.
struct thread_registration {
  queue_ptr queue;
  bool owner = false;
  ~thread_registration() {
    if (!queue || !owner) return;
    // Comes first, while the queue is still alive and registered, because destroying windows runs
    // window procedures that may use it.
    destroy_thread_windows(queue->thread_id);
    auto& s = state();
    std::deque<std::shared_ptr<sent_message>> unanswered;
    {
      auto qs = queue->data.lock();
      // Cleared under the same lock that empties `incoming`: a sender that checks `alive` under
      // this lock either gets its message into the swapped list or sees that the queue is gone.
      qs->alive = false;
      queue->posts.close();
      unanswered.swap(qs->incoming);
      qs->timers.clear();
    }
    // Runs after the queue's lock is released, since it locks the senders' queues and a thread may
    // never hold two queue locks.
    answer_unhandled(unanswered);
    s.hooks.lock()->chains.erase(queue->thread_id);
    s.threads.lock()->erase(queue->thread_id);
  }
};
thread_local thread_registration this_thread;

// Searches the table afresh for each window, because DestroyWindow runs without the table lock and
// may change the table. The loop ends when each window left for the thread is marked as being
// destroyed.
void destroy_thread_windows(DWORD tid) {
  for (;;) {
    HWND victim = nullptr;
    {
      auto wt = state().windows.lock();
      for (auto& [h, w] : wt->windows) {
        if (w->thread_id != tid || w->destroying) continue;
        victim = h;  // climb to the highest ancestor that belongs to this thread
        // For a chain A > B > C with B and C on this thread and A on another, a search that hits C
        // stops at B.
        for (auto p = w->parent; p != nullptr;) {
          auto pw = find_window(*wt, p);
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
      auto wt = state().windows.lock();
      if (auto w = find_window(*wt, victim)) w->destroying = true;
    }
  }
}

}  // namespace

process_state& state() {
  static process_state* instance = [] {
    // Never destroyed: thread-exit clean-up of other threads may still use it at process exit.
    auto* s = new process_state;
    auto parameters = s->parameters.lock();
    if (parameters->monitors.empty()) default_monitors(*parameters);
    return s;
  }();
  // Waiting threads look at their timers again whenever the clock moves.
  static tess::clock_listener clock_moved{[] { wake_all_queues(); }};
  return *instance;
}

// steady_time is in units of 100 ns, so 10,000 of them make a millisecond; 25,000 gives 2.
std::uint64_t now_ms() { return static_cast<std::uint64_t>(tess::read_clock().steady_time / 10000); }

bool manual_clock() { return tess::read_clock().manual; }

DWORD current_thread_id() {
  static thread_local DWORD tid = static_cast<DWORD>(gettid());
  return tid;
}

// The first call on a thread registers the queue under the registry lock; later calls return the
// cached pointer without locking.
queue_ptr current_queue() {
  if (this_thread.queue) return this_thread.queue;
  auto threads = state().threads.lock();
  auto tid = current_thread_id();
  auto& slot = (*threads)[tid];
  if (!slot) {
    slot = std::make_shared<thread_queue>(tid);
    this_thread.owner = true;
  }
  this_thread.queue = slot;
  return slot;
}

queue_ptr queue_of_thread(DWORD tid) {
  auto threads = state().threads.lock();
  auto it = threads->find(tid);
  return it == threads->end() ? nullptr : it->second;
}

void wake(const queue_ptr& q) {
  if (q) q->wake_up();
}

// The caller must hold no queue lock. Each sender gets the result 0 and `done` under its own
// queue's lock, then is woken so that its wait can end.
void answer_unhandled(std::deque<std::shared_ptr<sent_message>>& messages) {
  for (auto& m : messages) {
    if (!m->sender) continue;  // handed over: nobody waits
    {
      auto sender = m->sender->data.lock();
      m->result = 0;
      m->done = true;
    }
    wake(m->sender);
  }
  messages.clear();
}

// The pointers are copied so that the registry lock is not held during the wake-ups; the shared
// ownership keeps a queue valid if its thread exits meanwhile.
void wake_all_queues() {
  std::vector<queue_ptr> queues;
  {
    auto threads = state().threads.lock();
    for (auto& [tid, q] : *threads) queues.push_back(q);
  }
  for (auto& q : queues) q->wake_up();
}

// Both coordinates come from one atomic load, so they belong to the same position without a lock.
// The casts to 32-bit signed values bring back negative coordinates.
POINT cursor_pos() {
  const std::uint64_t packed = state().cursor.load(std::memory_order_relaxed);
  return POINT{static_cast<LONG>(static_cast<std::int32_t>(packed & 0xFFFFFFFFu)),
               static_cast<LONG>(static_cast<std::int32_t>(packed >> 32))};
}

// x goes through uint32_t so that its sign does not spill into y's half: (-1, 5) is packed as
// 0x00000005FFFFFFFF.
void set_cursor_pos(input_state& in, POINT pt) {
  in.cursor = pt;
  state().cursor.store(
      static_cast<std::uint32_t>(pt.x) | (std::uint64_t{static_cast<std::uint32_t>(pt.y)} << 32),
      std::memory_order_relaxed);
}

void report_exception(const char* where, const char* what) noexcept {
  std::string text;
  try {
    text = std::string(where) + ": " + what;
  } catch (...) {
    text = where;
  }
  auto reporter = state().exception_reporter.load();
  if (reporter != nullptr) {
    reporter(text.c_str());
  } else {
    std::fprintf(stderr, "window system: exception at the dispatch boundary: %s\n", text.c_str());
  }
}

}  // namespace tess::winsys::detail

void tess::set_window_exception_reporter(window_exception_reporter reporter) noexcept {
  winsys::detail::state().exception_reporter = reporter;
}
