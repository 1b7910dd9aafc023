// GetMessageW/PeekMessageW's search of the calling thread's queue, one function per source.
#pragma once

#include "platform/window/detail/state.hpp"

namespace tess::winsys::detail {

// The filter value that asks for thread messages only (hwnd -1).
inline const HWND thread_messages_only = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

// The next message for the calling thread, or false. Order: sent messages (answered on the
// way), posted messages, input, the quit flag, paint, timers. `block` waits for one.
bool next_message(MSG* out, HWND filter, UINT lo, UINT hi, UINT flags, bool block);

}  // namespace tess::winsys::detail
