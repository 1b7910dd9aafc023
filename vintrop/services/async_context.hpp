// The window's asynchronous context: the id of the thread that owns the window (the UI thread)
// and the window's cancellation source, which every coroutine that returns to the window
// observes. The main window owns one; ISiteUI hands out a pointer to it.
#pragma once

#include "platform/base/types.hpp"
#include "quarn/cancellation.hpp"

namespace vorn::windows::impl {

struct async_context_base {
  DWORD ui_thread_id = 0;
  quarn::details::cancellation_source cancellation;
};

}  // namespace vorn::windows::impl
