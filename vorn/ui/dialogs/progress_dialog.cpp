/*
 * Keeps the UI thread answering while an asynchronous operation runs. A coroutine awaits the
 * operation and raises a flag in a shared state; the caller polls that flag, at first silently and
 * then from behind a modal dialog. The end reaches an open dialog as a posted close message and a
 * sleeping caller through the condition variable. Flag and window handle are written under one
 * lock, so whichever comes second, the dialog's start or the operation's end, sees the other and
 * posts the close.
 */
#include "vorn/ui/dialogs/progress_dialog.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/base/clock.hpp"
#include "platform/comctl/progress.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/timers.hpp"
#include "platform/window/windows.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/ui/dialogs/dialog.hpp"
#include "vorn/ui/dialogs/rc/progress_dialog.rh"

namespace vorn::ui {
namespace {

using windows::impl::message_record;

// Shared by the caller and the coroutine that sees the operation end. The dialog's handle is
// set and cleared under the lock by the UI thread, so the close message never reaches a
// window that is gone or reused; nothing holds the lock while the dialog runs.
struct progress_wait_state {
  std::mutex lock;
  std::condition_variable ended;
  std::atomic<bool> done{false};
  HWND dialog = nullptr;
};

// The state is taken by value because this coroutine may still be at notify_all when the caller
// has already seen `done` and returned.
quarn::details::fire_and_forget progress_wait_body(std::shared_ptr<progress_wait_state> state,
                                                   quarn::details::future_base operation) {
  co_await operation;
  {
    const std::lock_guard guard(state->lock);
    // Set under the lock so that a waiter cannot test the flag, miss this change and then sleep
    // through the notification.
    state->done.store(true, std::memory_order_release);
    if (state->dialog != nullptr) PostMessageW(state->dialog, QVXWM_CLOSEPROGRESS, 0, 0);
  }
  state->ended.notify_all();
}

// Runs the messages sent to this thread without taking posted ones.
void run_sent_messages() {
  MSG m;
  // Peeking dispatches pending sent messages as a side effect; PM_NOREMOVE leaves the posted ones
  // queued for the dialog's loop or the caller's.
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
}

class progress_dialog : public windows::impl::dialog<progress_dialog, IDD_PROGRESS> {
 public:
  progress_dialog(std::shared_ptr<progress_wait_state> state, std::u16string caption,
                  const quarn::details::cancellation_source* cancel,
                  const std::atomic<std::int32_t>* progress)
      : state_(std::move(state)), caption_(std::move(caption)), cancel_(cancel), progress_(progress) {
    const UINT process_command = QVX_WM_PROCESSCOMMAND;
    const UINT close_progress = QVXWM_CLOSEPROGRESS;
    add_message_table({
        {WM_INITDIALOG,
         [this](message_record& m) {
           initialise();
           m.result = TRUE;
           return true;
         }},
        {WM_TIMER,
         [this](message_record&) {
           update_bar();
           return true;
         }},
        {WM_COMMAND, [this](message_record& m) { return on_cancel(m, 0); }},
        {process_command, [this](message_record& m) { return on_cancel(m, 1); }},
        {close_progress,
         [this](message_record& m) {
           EndDialog(m.window, IDOK);
           return true;
         }},
        {WM_NCDESTROY,
         [this](message_record&) {
           const std::lock_guard guard(state_->lock);
           state_->dialog = nullptr;
           return false;
         }},
    });
  }

  bool marquee() const { return marquee_; }

 private:
  void initialise() {
    bar_ = GetDlgItem(hwnd, IDC_PROGRESS_BAR);
    SetWindowTextW(hwnd, caption_.c_str());
    set_marquee(true);
    if (cancel_ == nullptr) EnableWindow(GetDlgItem(hwnd, IDCANCEL), FALSE);
    // update_bar reads progress_ without a null check and relies on the timer not being started
    // when there is none. The bar stays a marquee until the first tick, one second in.
    if (progress_ != nullptr) SetTimer(hwnd, 1, 1000, nullptr);
    const std::lock_guard guard(state_->lock);
    state_->dialog = hwnd;
    if (state_->done.load(std::memory_order_acquire)) PostMessageW(hwnd, QVXWM_CLOSEPROGRESS, 0, 0);
  }

  void set_marquee(bool on) {
    const LONG style = GetWindowLongW(bar_, GWL_STYLE);
    // PBM_SETMARQUEE works on a bar that has the PBS_MARQUEE style, so the style goes in before
    // the animation starts.
    SetWindowLongW(bar_, GWL_STYLE, on ? style | LONG(PBS_MARQUEE) : style & ~LONG(PBS_MARQUEE));
    SendMessageW(bar_, PBM_SETMARQUEE, on ? TRUE : FALSE, 0);
    marquee_ = on;
  }

  void update_bar() {
    const std::int32_t value = progress_->load(std::memory_order_acquire);
    if (value < 0) {
      if (!marquee_) set_marquee(true);
      // Forgetting the position matters when a value returns: for 40, -1, 40 the bar is reset to 0
      // on leaving the marquee, and the second 40 must be sent again.
      last_position_ = -1;
      return;
    }
    if (marquee_) {
      set_marquee(false);
      SendMessageW(bar_, PBM_SETRANGE32, 0, 100);
      SendMessageW(bar_, PBM_SETPOS, 0, 0);
    }
    const std::int32_t p = std::min(value, 100);
    if (p != last_position_) {
      SendMessageW(bar_, PBM_SETPOS, WPARAM(p), 0);
      last_position_ = p;
    }
  }

  // Cancelling asks the operation to stop but leaves the dialog open until the operation ends.
  // Disabling the button makes a repeated Cancel or Esc do nothing, yet the message still counts
  // as handled, so it cannot close the dialog.
  bool on_cancel(message_record& m, LRESULT result) {
    if (LOWORD(m.wparam) != IDCANCEL) return false;
    HWND button = GetDlgItem(hwnd, IDCANCEL);
    if (IsWindowEnabled(button)) {
      SetWindowTextW(button, u"Please Wait…");
      EnableWindow(button, FALSE);
      if (cancel_ != nullptr) cancel_->cancel();
    }
    m.result = result;
    return true;
  }

  std::shared_ptr<progress_wait_state> state_;
  std::u16string caption_;
  const quarn::details::cancellation_source* cancel_;
  const std::atomic<std::int32_t>* progress_;
  HWND bar_ = nullptr;
  bool marquee_ = true;
  std::int32_t last_position_ = -1;
};

}  // namespace

std::uint32_t timeout_milliseconds(std::int64_t hundred_ns) noexcept {
  if (hundred_ns <= 0) return 0;
  // 50,000,000 units (5 s) give 5000; anything under 10,000 units rounds down to 0.
  return std::uint32_t(std::min<std::int64_t>(hundred_ns / 10000, 0x7FFFFFFF));
}

void run_with_progress(quarn::details::future_base operation, HWND owner, std::u16string caption,
                       const quarn::details::cancellation_source* cancel, std::int64_t delay,
                       const std::atomic<std::int32_t>* progress) {
  auto state = std::make_shared<progress_wait_state>();
  progress_wait_body(state, std::move(operation));
  auto wait_a_while = [&] {
    std::unique_lock guard(state->lock);
    // The 2 ms limit brings the loop back to serve sent messages; the predicate covers an end that
    // came before the wait began.
    state->ended.wait_for(guard, std::chrono::milliseconds(2),
                          [&] { return state->done.load(std::memory_order_acquire); });
  };
  // The silent wait, on the platform clock.
  const std::int64_t deadline =
      tess::read_clock().steady_time + std::int64_t(timeout_milliseconds(delay)) * 10000;
  // A delay of 0 puts the deadline at the present, so the dialog follows practically at once.
  while (!state->done.load(std::memory_order_acquire) && tess::read_clock().steady_time < deadline) {
    run_sent_messages();
    wait_a_while();
  }
  if (!state->done.load(std::memory_order_acquire)) {
    progress_dialog dialog(state, std::move(caption), cancel, progress);
    dialog.run_modal(owner);
  }
  // A dialog that failed or a modal loop ended early: wait for the end all the same.
  while (!state->done.load(std::memory_order_acquire)) {
    run_sent_messages();
    wait_a_while();
  }
}

}  // namespace vorn::ui
