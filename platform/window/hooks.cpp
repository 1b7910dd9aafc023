#include "platform/window/hooks.hpp"

#include <string>
#include <vector>

#include "platform/window/detail/state.hpp"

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

}  // namespace

namespace tess::winsys::detail {

bool has_hooks(int kind) {
  auto q = current_queue();
  lock_t lk(state().mtx);
  for (auto& h : q->hooks[hook_index(kind)])
    if (!h->removed) return true;
  return false;
}

LRESULT call_hooks(int kind, int code, WPARAM wp, LPARAM lp) noexcept { return run_chain(kind, 0, code, wp, lp); }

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
