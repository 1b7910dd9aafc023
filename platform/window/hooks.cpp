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

// The hook procedures running on this thread, a stack of the callers' records: CallNextHookEx
// goes on from the innermost one, whatever handle it is given (procedures often pass null). The
// thread's pointer has no destructor, so hooks that windows destroyed at thread exit call still
// find it.
struct running_hook;
thread_local running_hook* innermost_hook = nullptr;

struct running_hook {
  explicit running_hook(const hook_entry* hook) : entry(hook), outer(innermost_hook) {
    innermost_hook = this;
  }
  ~running_hook() { innermost_hook = outer; }
  running_hook(const running_hook&) = delete;
  running_hook& operator=(const running_hook&) = delete;

  const hook_entry* entry;
  running_hook* outer;
};

// Runs the chain of `kind` on the calling thread from position `start` (newest first).
LRESULT run_chain(int kind, std::size_t start, int code, WPARAM wp, LPARAM lp) {
  std::shared_ptr<hook_entry> hook;
  {
    auto table = state().hooks.lock();
    auto it = table->chains.find(current_thread_id());
    if (it == table->chains.end()) return 0;
    auto& chain = it->second[hook_index(kind)];
    for (std::size_t i = start; i < chain.size(); ++i)
      if (!chain[i]->removed) {
        hook = chain[i];
        break;
      }
  }
  if (!hook) return 0;
  running_hook running(hook.get());
  return call_out("hook procedure", [&] { return hook->proc(code, wp, lp); });
}

}  // namespace

namespace tess::winsys::detail {

bool has_hooks(int kind) {
  auto table = state().hooks.lock();
  auto it = table->chains.find(current_thread_id());
  if (it == table->chains.end()) return false;
  for (auto& h : it->second[hook_index(kind)])
    if (!h->removed) return true;
  return false;
}

LRESULT call_hooks(int kind, int code, WPARAM wp, LPARAM lp) noexcept {
  return run_chain(kind, 0, code, wp, lp);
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
  queue_ptr q = threadId == 0 ? current_queue() : queue_of_thread(threadId);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return nullptr;
  }
  auto entry = std::make_shared<hook_entry>();
  auto table = state().hooks.lock();
  entry->kind = idHook;
  entry->proc = proc;
  entry->handle = reinterpret_cast<HHOOK>(table->next_hook++);
  entry->thread_id = q->thread_id;
  auto& chain = table->chains[q->thread_id][hook_index(idHook)];
  chain.insert(chain.begin(), entry);
  return entry->handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) noexcept {
  auto table = state().hooks.lock();
  for (auto& [tid, chains] : table->chains)
    for (auto& chain : chains)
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
  const hook_entry* current = innermost_hook != nullptr ? innermost_hook->entry : nullptr;
  int kind = 0;
  std::size_t next = 0;
  {
    auto table = state().hooks.lock();
    auto it = table->chains.find(current_thread_id());
    if (it == table->chains.end()) return 0;
    bool found = false;
    for (int k = 0; k < hook_kinds && !found; ++k) {
      auto& chain = it->second[static_cast<std::size_t>(k)];
      for (std::size_t i = 0; i < chain.size(); ++i)
        if (current ? chain[i].get() == current : chain[i]->handle == hook) {
          kind = chain[i]->kind;
          next = i + 1;
          found = true;
          break;
        }
    }
    if (!found) return 0;  // unhooked meanwhile, or called outside a hook: the chain ends here
  }
  return run_chain(kind, next, code, wParam, lParam);
}

BOOL CallMsgFilterW(LPMSG msg, int code) noexcept {
  return call_hooks(WH_MSGFILTER, code, 0, reinterpret_cast<LPARAM>(msg)) != 0 ? TRUE : FALSE;
}
