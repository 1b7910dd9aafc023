// The IDelayedSite part of the main window: `vorn::services::DelayedImpl<Owner>` is an interface
// part of the owner's object list. The owner provides
//   HWND delayed_window() const noexcept;                              // target of the posts
//   vorn::windows::impl::async_context_base& async_context() noexcept;  // UI thread, cancellation
//   HWND progress_owner() const noexcept;                              // owner of the progress dialog
// and routes "QVXTARVEXWM_DELAYEDPROCESSING" / "QVXTARVEXWM_CORODELAYED" of its window to
// on_delayed_processing / on_coroutine_delayed. Around its UI block waits it holds a
// vintrop::ui_block_scope over calls().
#pragma once

#include <utility>

#include "vintrop/services/delayed_calls.hpp"

namespace vorn::services {

// Shows the progress dialog until `operation` ends (vorn::ui::run_with_progress).
void run_with_progress_dialog(quarn::details::future_base operation, HWND owner, std::u16string text,
                              const quarn::details::cancellation_source* cancel, std::int64_t delay,
                              const std::atomic<std::int32_t>* progress);

template <class Owner>
class DelayedImpl : public vorn::com::details::intermediate<Owner, IDelayedSite> {
 public:
  delayed_handle post(std::function<void()> call, bool wait) override {
    return calls_.post(this->self().delayed_window(), this->self().async_context(), std::move(call), wait, 0);
  }
  delayed_handle post_again(std::function<void()> call, bool wait) override {
    return calls_.post(this->self().delayed_window(), this->self().async_context(), std::move(call), wait, 1);
  }
  void cancel(delayed_handle handle) override { calls_.cancel(handle); }
  bool post_coroutine(std::coroutine_handle<> frame) override {
    return calls_.post_coroutine(this->self().delayed_window(), frame);
  }
  void run_with_progress(quarn::details::future_base operation, std::u16string text,
                         const quarn::details::cancellation_source* cancel, std::int64_t delay,
                         const std::atomic<std::int32_t>* progress) override {
    run_with_progress_dialog(std::move(operation), this->self().progress_owner(), std::move(text), cancel,
                             delay, progress);
  }

  void on_delayed_processing(WPARAM wParam) { calls_.deliver(wParam); }
  void on_coroutine_delayed(WPARAM wParam) { vintrop::delayed_calls::resume_coroutine(wParam); }
  vintrop::delayed_calls& calls() noexcept { return calls_; }

 private:
  vintrop::delayed_calls calls_;
};

}  // namespace vorn::services
