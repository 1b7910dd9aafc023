// The deferred calls of a window: calls queued for the window's thread as
// "QVXTARVEXWM_DELAYEDPROCESSING" (wParam = the call's number, never a pointer) and coroutine
// continuations queued as "QVXTARVEXWM_CORODELAYED". The window's message map hands both
// messages to deliver() and resume_coroutine(). Used through DelayedImpl (delayed_impl.hpp).
#pragma once

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/base/types.hpp"
#include "vintrop/services/async_context.hpp"
#include "vintrop/services/delayed_site.hpp"

namespace vintrop {

// HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK): a waiting post while the UI thread cannot run it.
inline constexpr HRESULT possible_deadlock_hresult = make_hresult(0x8007049A);

class delayed_calls {
 public:
  delayed_calls();
  ~delayed_calls();  // frees the calls never delivered (not run)
  delayed_calls(const delayed_calls&) = delete;
  delayed_calls& operator=(const delayed_calls&) = delete;

  // IDelayedSite::post for the window `hwnd` owned by `context.ui_thread_id`.
  vorn::services::delayed_handle post(HWND hwnd, vorn::windows::impl::async_context_base& context,
                                      std::function<void()> call, bool wait, LPARAM mark);
  void cancel(vorn::services::delayed_handle handle);
  bool post_coroutine(HWND hwnd, std::coroutine_handle<> frame);

  // "QVXTARVEXWM_DELAYEDPROCESSING": runs the call numbered `wParam` unless it was cancelled or
  // is unknown (0 included); exceptions of a call that nobody waits for propagate.
  void deliver(WPARAM wParam);
  // "QVXTARVEXWM_CORODELAYED": resumes the frame in wParam (null is ignored).
  static void resume_coroutine(WPARAM wParam);

  // Closing: no more coroutine posts; then the ones already queued for `hwnd` are removed from
  // the queue and resumed in order.
  void close_coroutine_posts() noexcept { closed_.exchange(1); }
  bool closed() const noexcept { return closed_.load() != 0; }
  static void resume_queued_coroutines(HWND hwnd);

  // The UI thread is in a block wait (it pumps no messages): waiting posts from other threads
  // fail with possible_deadlock_hresult, and those already waiting are failed the same way.
  void enter_ui_block();
  void leave_ui_block();
  bool ui_blocked() const;

  // Calls posted and neither delivered nor freed.
  std::size_t pending() const;

 private:
  struct waiter;
  struct record {
    std::function<void()> call;
    bool cancelled = false;
    waiter* wait = nullptr;  // the blocked poster, while it waits
  };
  void fail_waiters_locked(const std::exception_ptr& error);

  mutable std::mutex lock_;
  std::unordered_map<std::uint64_t, std::unique_ptr<record>> records_;
  std::atomic<std::uint8_t> closed_{0};
  bool ui_blocked_ = false;
  struct cancellation_watch;
  std::mutex watch_lock_;
  std::unique_ptr<cancellation_watch> watch_;  // made by the first waiting post
};

// Marks the UI thread as blocked for its lifetime: the owner holds one around each block wait.
class ui_block_scope {
 public:
  explicit ui_block_scope(delayed_calls& calls) : calls_(calls) { calls_.enter_ui_block(); }
  ~ui_block_scope() { calls_.leave_ui_block(); }
  ui_block_scope(const ui_block_scope&) = delete;
  ui_block_scope& operator=(const ui_block_scope&) = delete;

 private:
  delayed_calls& calls_;
};

}  // namespace vintrop
