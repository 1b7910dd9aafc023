#include "platform/window/hooks.hpp"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/window/detail/state.hpp"
#include "platform/window/subclass.hpp"

using namespace tess::winsys::detail;

namespace {

bool valid_kind(int kind) {
  switch (kind) {
    case WH_MSGFILTER:
    case WH_KEYBOARD:
    case WH_GETMESSAGE:
    case WH_CALLWNDPROC:
    case WH_CBT:
    case WH_MOUSE:
    case WH_CALLWNDPROCRET:
      return true;
    default:
      return false;
  }
}


// Runs the chain of `kind` on the calling thread from position `start` (newest first).
LRESULT run_chain(int kind, std::size_t start, int code, WPARAM wp, LPARAM lp) {
  std::shared_ptr<hook_entry> hook;
  {
    auto q = current_queue();
    lock_t lk(state().mtx);
    auto& chain = q->hooks[hook_index(kind)];
    for (std::size_t i = start; i < chain.size(); ++i)
      if (!chain[i]->removed) {
        hook = chain[i];
        break;
      }
  }
  if (!hook) return 0;
  try {
    return hook->proc(code, wp, lp);
  } catch (const std::exception& e) {
    report_exception((std::string("hook procedure: ") + e.what()).c_str());
  } catch (...) {
    report_exception("hook procedure: unknown exception");
  }
  return 0;
}

// The subclasses being called on this thread live in its queue (not in a thread_local of
// their own, which could be gone when the thread's windows are destroyed at its exit).
std::vector<subclass_frame>& subclass_stack() { return current_queue()->subclass_calls; }

LRESULT run_subclasses(HWND hwnd, std::size_t index, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC proc = nullptr;
  subclass_entry entry{};
  {
    lock_t lk(state().mtx);
    auto w = find_window(hwnd);
    if (!w) return 0;
    if (index >= w->subclasses.size()) {
      proc = w->proc;
    } else {
      entry = w->subclasses[index];
    }
  }
  if (entry.proc == nullptr) return call_proc(proc, hwnd, msg, wp, lp);
  subclass_stack().push_back({hwnd, entry.proc, entry.id, index});
  LRESULT r = 0;
  try {
    r = entry.proc(hwnd, msg, wp, lp, entry.id, entry.ref);
  } catch (const std::exception& e) {
    report_exception((std::string("subclass procedure: ") + e.what()).c_str());
  } catch (...) {
    report_exception("subclass procedure: unknown exception");
  }
  subclass_stack().pop_back();
  return r;
}

LRESULT deliver_impl(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool hooks) {
  window_ptr keep;  // the record stays alive for the whole call
  {
    lock_t lk(state().mtx);
    keep = find_window(hwnd);
    if (!keep) return 0;
  }
  // Internal calls come only as sent messages carrying the process's secret key, so a posted or
  // forged message cannot make this thread call an arbitrary address.
  if (hooks && msg != 0 && msg == state().internal_call && wp == state().internal_call_key)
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

namespace tess::winsys::detail {

LRESULT run_on_window_thread(HWND hwnd, const std::function<LRESULT()>& fn) {
  auto& s = state();
  {
    lock_t lk(s.mtx);
    auto w = find_window(hwnd);
    if (!w) return 0;
    if (w->thread_id == current_thread_id()) {
      lk.unlock();
      return fn();
    }
    if (s.internal_call == 0) {
      s.internal_call = s.user_atoms.add_pinned(u"tess.window.internal_call");
      std::random_device random;
      s.internal_call_key = (static_cast<WPARAM>(random()) << 32) | random();
    }
  }
  return SendMessageW(hwnd, s.internal_call, s.internal_call_key, reinterpret_cast<LPARAM>(&fn));
}

bool has_hooks(int kind) {
  auto q = current_queue();
  lock_t lk(state().mtx);
  for (auto& h : q->hooks[hook_index(kind)])
    if (!h->removed) return true;
  return false;
}

LRESULT call_hooks(int kind, int code, WPARAM wp, LPARAM lp) noexcept { return run_chain(kind, 0, code, wp, lp); }

LRESULT deliver(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept { return deliver_impl(hwnd, msg, wp, lp, true); }

LRESULT deliver_without_hooks(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  return deliver_impl(hwnd, msg, wp, lp, false);
}

}  // namespace tess::winsys::detail

HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) noexcept {
  if (!valid_kind(idHook)) {
    SetLastError(ERROR_INVALID_HOOK_FILTER);
    return nullptr;
  }
  if (proc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& s = state();
  queue_ptr q = threadId == 0 ? current_queue() : nullptr;
  lock_t lk(s.mtx);
  if (!q) q = queue_of_thread(threadId);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return nullptr;
  }
  auto entry = std::make_shared<hook_entry>();
  entry->kind = idHook;
  entry->proc = proc;
  entry->handle = reinterpret_cast<HHOOK>(s.next_hook++);
  entry->thread_id = q->thread_id;
  auto& chain = q->hooks[hook_index(idHook)];
  chain.insert(chain.begin(), entry);
  return entry->handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) noexcept {
  auto& s = state();
  lock_t lk(s.mtx);
  for (auto& [tid, q] : s.threads)
    for (auto& chain : q->hooks)
      for (auto it = chain.begin(); it != chain.end(); ++it)
        if ((*it)->handle == hook) {
          (*it)->removed = true;  // a call in progress may still pass it on
          chain.erase(it);
          return TRUE;
        }
  SetLastError(ERROR_INVALID_HOOK_HANDLE);
  return FALSE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) noexcept {
  int kind = 0;
  std::size_t next = 0;
  {
    auto q = current_queue();
    lock_t lk(state().mtx);
    bool found = false;
    for (int k = 0; k < hook_kinds && !found; ++k) {
      auto& chain = q->hooks[k];
      for (std::size_t i = 0; i < chain.size(); ++i)
        if (chain[i]->handle == hook) {
          kind = chain[i]->kind;
          next = i + 1;
          found = true;
          break;
        }
    }
    if (!found) return 0;  // unhooked meanwhile (or null): the chain ends here
  }
  return run_chain(kind, next, code, wParam, lParam);
}

BOOL CallMsgFilterW(LPMSG msg, int code) noexcept {
  return call_hooks(WH_MSGFILTER, code, 0, reinterpret_cast<LPARAM>(msg)) != 0 ? TRUE : FALSE;
}

BOOL SetWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR refData) noexcept {
  if (proc == nullptr) return FALSE;
  lock_t lk(state().mtx);
  auto w = checked_window(hwnd);
  if (!w) return FALSE;
  for (auto& e : w->subclasses)
    if (e.proc == proc && e.id == id) {
      e.ref = refData;
      return TRUE;
    }
  w->subclasses.insert(w->subclasses.begin(), subclass_entry{proc, id, refData});
  return TRUE;
}

BOOL GetWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR* refData) noexcept {
  lock_t lk(state().mtx);
  auto w = checked_window(hwnd);
  if (!w) return FALSE;
  for (auto& e : w->subclasses)
    if (e.proc == proc && e.id == id) {
      if (refData) *refData = e.ref;
      return TRUE;
    }
  return FALSE;
}

BOOL RemoveWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id) noexcept {
  lock_t lk(state().mtx);
  auto w = checked_window(hwnd);
  if (!w) return FALSE;
  auto it = std::find_if(w->subclasses.begin(), w->subclasses.end(),
                         [&](const subclass_entry& e) { return e.proc == proc && e.id == id; });
  if (it == w->subclasses.end()) return FALSE;
  w->subclasses.erase(it);
  return TRUE;
}

LRESULT DefSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  std::size_t next = SIZE_MAX;
  {
    lock_t lk(state().mtx);
    auto w = find_window(hwnd);
    if (!w) return 0;
    auto& calls = subclass_stack();
    for (auto f = calls.rbegin(); f != calls.rend() && next == SIZE_MAX; ++f) {
      if (f->hwnd != hwnd) continue;
      for (std::size_t i = 0; i < w->subclasses.size(); ++i)
        if (w->subclasses[i].proc == f->proc && w->subclasses[i].id == f->id) next = i + 1;
      // The caller removed itself: the older entries moved up into its place.
      if (next == SIZE_MAX) next = f->index;
      break;
    }
    if (next == SIZE_MAX) next = w->subclasses.size();  // not inside a subclass: the window procedure
  }
  return run_subclasses(hwnd, next, msg, wParam, lParam);
}
