// The openers started for targets: each is reaped when it ends, and one that ends with an error
// runs its failure report on the thread that started it, from that thread's message loop.
#pragma once

#include <functional>

#include "platform/base/types.hpp"

namespace tess::shell::detail {

// Takes `process` and watches it without blocking; it is reaped when it ends. When it ends with
// a non-zero code, `failed` (when set) runs on the calling thread once that thread's message
// loop dispatches; it is destroyed there too, never on another thread. A thread without a loop
// never runs it. False, with the handle left to the caller, when no watch could be set up.
bool watch_opener(HANDLE process, std::function<void()> failed) noexcept;

}  // namespace tess::shell::detail
