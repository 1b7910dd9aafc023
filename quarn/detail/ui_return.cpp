/*
 * Moves a coroutine to a UI thread by posting its handle's address as the WPARAM of a registered
 * thread message. The receiving side, a message hook or pump_ui_returns, rebuilds the handle from
 * it and resumes the coroutine there. A post that fails surfaces as an exception at the co_await.
 */
#include "quarn/ui_return.hpp"

#include "platform/base/thread.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/messages.hpp"
#include "quarn/error.hpp"

namespace quarn::details {

UINT ui_return_message() noexcept {
  static const UINT message = RegisterWindowMessageW(u"QVXWM_UIRETURN");
  return message;
}

bool post_ui_return_handle(DWORD ui_thread_id, std::coroutine_handle<> continuation) noexcept {
  // An empty handle counts as delivered, because there is nothing to resume.
  if (!continuation) return true;
  return PostThreadMessageW(ui_thread_id, ui_return_message(),
                            reinterpret_cast<WPARAM>(continuation.address()), 0) != FALSE;
}

void post_ui_return::await_suspend(std::coroutine_handle<> continuation) const {
  if (!post_ui_return_handle(ui_thread_id, continuation)) throw_last_error();
}

bool post_ui_return::await_ready() const noexcept {
  // Even on the UI thread, force or a token makes the coroutine go through the queue.
  return !force && token == nullptr && GetCurrentThreadId() == ui_thread_id;
}

namespace {
// The handle of this thread's ui_return_hook, which it passes to CallNextHookEx.
thread_local HHOOK installed_hook = nullptr;

void resume_posted(WPARAM wParam) {
  if (wParam != 0) std::coroutine_handle<>::from_address(reinterpret_cast<void*>(wParam)).resume();
}
}  // namespace

LRESULT ui_return_hook(int code, WPARAM wParam, LPARAM lParam) noexcept {
  // A peek without PM_REMOVE leaves the message queued to be seen again, so resuming then would
  // run the coroutine twice.
  if (code == HC_ACTION && wParam == PM_REMOVE) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (msg != nullptr && msg->hwnd == nullptr && msg->message == ui_return_message())
      resume_posted(msg->wParam);
  }
  return CallNextHookEx(installed_hook, code, wParam, lParam);
}

HHOOK install_ui_return_hook() noexcept {
  HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, &ui_return_hook, nullptr, 0);
  if (hook != nullptr) installed_hook = hook;
  return hook;
}

void pump_ui_returns() noexcept {
  const UINT message = ui_return_message();
  MSG msg;
  // The window value -1 limits the peek to messages posted to the thread itself.
  while (PeekMessageW(&msg, reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)), message, message, PM_REMOVE))
    resume_posted(msg.wParam);
}

}  // namespace quarn::details
