// Returning a coroutine to the UI thread: the continuation is posted to that thread as the
// registered thread message "QVXWM_UIRETURN" (wParam = the coroutine handle, lParam = 0) and run
// by the thread's WH_GETMESSAGE hook `ui_return_hook`, also inside modal loops; after the
// message loop has ended, `pump_ui_returns` runs what is left. Messages never leave the
// process, so the handle in wParam always comes from this process.
//
//   HHOOK h = quarn::details::install_ui_return_hook();  // UnhookWindowsHookEx(h) when done
//   co_await quarn::details::post_ui_return{ui_thread_id};
#pragma once

#include <coroutine>

#include "platform/base/types.hpp"
#include "quarn/cancellation.hpp"

namespace quarn::details {

// The number of "QVXWM_UIRETURN", registered on first use.
UINT ui_return_message() noexcept;

// Posts `continuation` to the UI thread; nothing is posted for a null handle. False (with the
// last error set) when the thread cannot take the message.
bool post_ui_return_handle(DWORD ui_thread_id, std::coroutine_handle<> continuation) noexcept;

// Continues the coroutine on the UI thread with id `ui_thread_id`. On that thread already, it
// goes on at once unless `force` is set or a token is attached; after the move, an attached
// token that was cancelled throws operation_cancelled. When the message cannot be posted the coroutine goes
// on where it was with the error thrown, instead of waiting for ever.
struct post_ui_return {
  DWORD ui_thread_id = 0;
  bool force = false;
  const cancellation_token* token = nullptr;

  bool await_ready() const noexcept;
  void await_suspend(std::coroutine_handle<> continuation) const;
  void await_resume() const {
    if (token) token->throw_if_cancelled();
  }
};

// WH_GETMESSAGE hook procedure: resumes the continuation of every removed "QVXWM_UIRETURN",
// then passes the call on to the hooks installed before it (through the handle that
// install_ui_return_hook recorded for the thread).
LRESULT ui_return_hook(int code, WPARAM wParam, LPARAM lParam) noexcept;

// Installs ui_return_hook on the calling thread and records its handle for the calls it
// passes on; null (last error set) on failure. Installed once per thread.
HHOOK install_ui_return_hook() noexcept;

// Runs the "QVXWM_UIRETURN" continuations queued for the calling thread until none is left
// (a null handle is removed and ignored). Not while ui_return_hook is installed on the thread.
void pump_ui_returns() noexcept;

}  // namespace quarn::details
