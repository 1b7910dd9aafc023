/*
 * Keeps the list of subclass procedures on a window and passes messages along it. Setting, reading
 * and removing an entry happen under the lock of the window table, and an entry is matched by
 * procedure and id together. DefSubclassProc works out where the running procedure stands, then
 * lets run_subclasses continue from the entry after it.
 */
#include "platform/window/subclass.hpp"

#include <algorithm>

#include "platform/window/detail/dispatch.hpp"
#include "platform/window/detail/state.hpp"

using namespace tess::winsys::detail;

BOOL SetWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR refData) noexcept {
  if (proc == nullptr) return FALSE;
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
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
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w) return FALSE;
  for (auto& e : w->subclasses)
    if (e.proc == proc && e.id == id) {
      if (refData) *refData = e.ref;
      return TRUE;
    }
  return FALSE;
}

BOOL RemoveWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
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
    auto wt = state().windows.lock();
    auto w = find_window(*wt, hwnd);
    if (!w) return 0;
    auto& calls = subclass_calls();
    for (auto f = calls.rbegin(); f != calls.rend() && next == SIZE_MAX; ++f) {
      if (f->hwnd != hwnd) continue;
      // Looks the caller up again because the list may have changed since its call began. If A in
      // [A, B] installs C, the list is [C, A, B]: A is found at 1 and next is 2, which is B.
      for (std::size_t i = 0; i < w->subclasses.size(); ++i)
        if (w->subclasses[i].proc == f->proc && w->subclasses[i].id == f->id) next = i + 1;
      // The caller removed itself: the older entries moved up into its place.
      if (next == SIZE_MAX) next = f->index;
      break;
    }
    if (next == SIZE_MAX) next = w->subclasses.size();  // not inside a subclass: the window procedure
  }
  // The windows lock ended with the block above, so the next procedure runs without it.
  return run_subclasses(hwnd, next, msg, wParam, lParam);
}
