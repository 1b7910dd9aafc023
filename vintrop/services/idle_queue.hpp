// The run-when-idle queue of the main window with its modal sections: items run on the UI
// thread, in order, when the window is enabled and no modal section is open. The queue owns a
// copy of each item; an item learns through its argument whether it runs cancelled (the window
// is closing). A member object of the main window; the owner provides the three hooks below and
// calls on_enable for WM_ENABLE and cancel_all in its destroy work.
#pragma once

#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "quarn/error.hpp"

namespace vintrop {

using idle_call = std::function<void(bool cancelled)>;

class idle_queue {
 public:
  struct hooks {
    std::function<bool()> closing;  // the window's lifecycle has left "running"
    std::function<bool()> enabled;  // IsWindowEnabled of the window
    // Posts the runner as a deferred call without waiting (IDelayedSite::post).
    std::function<void(std::function<void()>)> post;
  };

  explicit idle_queue(hooks h);
  idle_queue(const idle_queue&) = delete;
  idle_queue& operator=(const idle_queue&) = delete;

  // UI thread. While closing, runs `call` at once as cancelled; otherwise queues it and posts the
  // runner when the window is enabled and no modal section is open.
  void run_when_idle(idle_call call);
  void enter_modal_section();
  // Posts the runner when the last section closes and items wait.
  void leave_modal_section();
  // WM_ENABLE: posts the runner when enabled and items wait.
  void on_enable(bool enabled);

  // The destroy work: takes every waiting item out and runs it once as cancelled, also those
  // queued by the items themselves, until none is left.
  void cancel_all();

  std::size_t size() const;
  std::uint32_t modal_count() const;

 private:
  void post_runner_if_idle_locked();
  void run_queue();
  idle_call take_front();  // empty when the queue is

  hooks hooks_;
  mutable std::recursive_mutex lock_;
  std::deque<idle_call> queue_;
  std::uint32_t modal_count_ = 0;
};

// co_await vintrop::wait_ui_idle(site): suspends until `site` runs it when idle; throws
// quarn::details::operation_cancelled when it ran cancelled. `Site` is anything with
// run_when_idle(idle_call) (the idle queue, ISiteUI).
template <class Site>
class wait_ui_idle {
 public:
  explicit wait_ui_idle(Site& site) noexcept : site_(site) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    site_.run_when_idle([this, h](bool cancelled) {
      cancelled_ = cancelled;
      h.resume();
    });
  }
  void await_resume() const {
    if (cancelled_) throw quarn::details::operation_cancelled();
  }

 private:
  Site& site_;
  bool cancelled_ = false;
};

}  // namespace vintrop
