// A stand-in for the main window: an object with the deferred-call and async parts over a
// hidden headless window whose procedure routes the deferred-call messages to them.
#pragma once

#include <string>

#include "platform/base/thread.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/services/async_site_impl.hpp"
#include "vintrop/services/delayed_impl.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/window_messages.hpp"

namespace services_test {

// Both service parts are templated on this class, which supplies the window, the dialog owner and
// the async context through its public accessors. Messages travel the other way: the window
// procedure finds the object and hands each deferred-call message to its handler.
class fake_window : public vorn::com::details::object<fake_window, vorn::services::DelayedImpl<fake_window>,
                                                      vintrop::AsyncSiteImpl<fake_window>> {
 public:
  fake_window() {
    // The constructing thread is recorded as the UI thread. It also owns the window, so the same
    // thread has to pump the messages.
    context_.ui_thread_id = GetCurrentThreadId();
    WNDCLASSEXW wc{};
    wc.lpfnWndProc = &fake_window::procedure;
    wc.lpszClassName = u"TessServicesTestWindow";
    RegisterClassExW(&wc);
    // `this` travels as the creation parameter, because messages arrive during this call, before
    // hwnd_ is assigned.
    hwnd_ = CreateWindowExW(0, u"TessServicesTestWindow", u"fake main window", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                            100, nullptr, nullptr, nullptr, this);
  }
  ~fake_window() override {
    // Destroying the window here, while the members still exist, keeps later messages from
    // reaching a dead object.
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }

  HWND delayed_window() const noexcept { return hwnd_; }
  HWND progress_owner() const noexcept { return hwnd_; }
  vorn::windows::impl::async_context_base& async_context() noexcept { return context_; }
  HWND hwnd() const noexcept { return hwnd_; }

 private:
  static LRESULT procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Stores the object for later messages, then falls through to the default procedure, whose
    // result lets the creation go on.
    if (msg == WM_NCCREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    // Null for messages sent before WM_NCCREATE; those get the default handling.
    auto* self = reinterpret_cast<fake_window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr && msg == vorn::QVXTARVEXWM_DELAYEDPROCESSING) {
      self->on_delayed_processing(wParam);
      return 0;
    }
    if (self != nullptr && msg == vorn::QVXTARVEXWM_CORODELAYED) {
      self->on_coroutine_delayed(wParam);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

  vorn::windows::impl::async_context_base context_;
  HWND hwnd_ = nullptr;
};

using owner = vorn::com::details::value_on_stack<fake_window>;

}  // namespace services_test
