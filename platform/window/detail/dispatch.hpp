// The subclass chain as the dispatcher runs it (for DefSubclassProc).
#pragma once

#include <vector>

#include "platform/window/detail/state.hpp"

namespace tess::winsys::detail {

// The subclass procedures being called on this thread, innermost last. They live in the
// thread's queue, not in a thread_local of their own, which could be gone when the thread's
// windows are destroyed at its exit.
std::vector<subclass_frame>& subclass_calls();
// Calls the subclass at `index` of the window's chain (newest first), or the window procedure
// past its end.
LRESULT run_subclasses(HWND hwnd, std::size_t index, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace tess::winsys::detail
