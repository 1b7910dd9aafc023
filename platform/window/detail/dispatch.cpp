// Delivering messages to window procedures: hooks, the subclass chain, the exception boundary
// and calls run on a window's own thread.
#include "platform/window/detail/dispatch.hpp"

#include <random>
#include <string>
#include <vector>

#include "platform/window/detail/state.hpp"

namespace tess::winsys::detail {

std::vector<subclass_frame>& subclass_calls() { return current_queue()->subclass_calls; }

LRESULT run_subclasses(HWND hwnd, std::size_t index, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC proc = nullptr;
  subclass_entry entry{};
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, hwnd);
    if (!w) return 0;
    if (index >= w->subclasses.size()) {
      proc = w->proc;
    } else {
      entry = w->subclasses[index];
    }
  }
  if (entry.proc == nullptr) return call_proc(proc, hwnd, msg, wp, lp);
  subclass_calls().push_back({hwnd, entry.proc, entry.id, index});
  LRESULT r =
      call_out("subclass procedure", [&] { return entry.proc(hwnd, msg, wp, lp, entry.id, entry.ref); });
  subclass_calls().pop_back();
  return r;
}

namespace {

LRESULT deliver_impl(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool hooks) {
  window_ptr keep;  // the record stays alive for the whole call
  {
    auto wt = state().windows.lock();
    keep = find_window(*wt, hwnd);
    if (!keep) return 0;
  }
  // Internal calls come only as sent messages carrying the process's secret key, so a posted or
  // forged message cannot make this thread call an arbitrary address.
  if (hooks && msg != 0 && msg == state().internal_call.load(std::memory_order_acquire) &&
      wp == state().internal_call_key.load(std::memory_order_relaxed))
    return (*reinterpret_cast<const std::function<LRESULT()>*>(lp))();
  if (hooks && has_hooks(WH_CALLWNDPROC)) {
    CWPSTRUCT cwp{lp, wp, msg, hwnd};
    call_hooks(WH_CALLWNDPROC, HC_ACTION, 0, reinterpret_cast<LPARAM>(&cwp));
  }
  LRESULT r = run_subclasses(hwnd, 0, msg, wp, lp);
  if (hooks && has_hooks(WH_CALLWNDPROCRET)) {
    CWPRETSTRUCT ret{r, lp, wp, msg, hwnd};
    call_hooks(WH_CALLWNDPROCRET, HC_ACTION, 0, reinterpret_cast<LPARAM>(&ret));
  }
  return r;
}

}  // namespace

namespace {

// The message that carries internal calls, registered on first use with its secret key.
UINT internal_call_message() {
  auto& s = state();
  if (s.internal_call.load(std::memory_order_acquire) == 0) {
    auto atoms = s.atoms.lock();
    if (s.internal_call.load(std::memory_order_relaxed) == 0) {
      WPARAM key = 0;
      try {
        std::random_device random;
        key = (static_cast<WPARAM>(random()) << 32) | random();
      } catch (...) {
        // No entropy source: the address of a local still differs from run to run.
        WPARAM local = 0;
        key = reinterpret_cast<WPARAM>(&s) ^ reinterpret_cast<WPARAM>(&local);
      }
      s.internal_call_key.store(key, std::memory_order_relaxed);
      s.internal_call.store(atoms->user.add_pinned(u"tess.window.internal_call"), std::memory_order_release);
    }
  }
  return s.internal_call.load(std::memory_order_acquire);
}

}  // namespace

LRESULT run_on_window_thread(HWND hwnd, const std::function<LRESULT()>& fn) {
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, hwnd);
    if (!w) return 0;
    if (w->thread_id == current_thread_id()) {
      wt.unlock();
      return fn();
    }
  }
  const UINT message = internal_call_message();
  return SendMessageW(hwnd, message, state().internal_call_key.load(std::memory_order_relaxed),
                      reinterpret_cast<LPARAM>(&fn));
}

namespace {

// Queues `fn` as a sent message for `target`'s thread: about `hwnd` (which must still be there
// when its turn comes), or about none.
bool queue_call(const queue_ptr& target, HWND hwnd, std::function<void()> fn) {
  const UINT message = internal_call_message();
  auto sm = std::make_shared<sent_message>();
  sm->hwnd = hwnd;
  sm->msg = message;
  sm->wparam = state().internal_call_key.load(std::memory_order_relaxed);
  sm->call = [fn = std::move(fn)] {
    fn();
    return LRESULT{0};
  };
  sm->lparam = reinterpret_cast<LPARAM>(&sm->call);
  {
    auto qs = target->data.lock();
    if (!qs->alive) return false;
    qs->incoming.push_back(sm);
    ++qs->wakes;
  }
  target->wake.notify_all();
  return true;
}

}  // namespace

bool hand_to_window_thread(HWND hwnd, std::function<void()> fn) {
  queue_ptr target;
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, hwnd);
    if (!w) return false;
    if (w->thread_id != current_thread_id()) target = w->queue;
  }
  if (!target) {
    fn();
    return true;
  }
  return queue_call(target, hwnd, std::move(fn));
}

bool hand_to_thread(DWORD thread, std::function<void()> fn) {
  if (thread == current_thread_id()) {
    fn();
    return true;
  }
  queue_ptr target;
  {
    auto threads = state().threads.lock();
    auto it = threads->find(thread);
    if (it == threads->end()) return false;
    target = it->second;
  }
  return target && queue_call(target, nullptr, std::move(fn));
}

namespace {

thread_local bool hands_over = false;  // never_wait_on_window_threads

}  // namespace

void never_wait_on_window_threads() noexcept { hands_over = true; }

bool waits_on_window_threads() noexcept { return !hands_over; }

LRESULT deliver(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  return deliver_impl(hwnd, msg, wp, lp, true);
}

LRESULT deliver_without_hooks(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  return deliver_impl(hwnd, msg, wp, lp, false);
}

}  // namespace tess::winsys::detail
