// A question whose answer ends the session takes only keys pressed and let go after it showed.
#include "setup/engine/detail/typed_ahead_keys.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "platform/base/thread.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/input.hpp"
#include "platform/window/message_box.hpp"

namespace {

constexpr UINT act_message = WM_APP + 7;

// Runs `act` once, inside the loop of the next box of this thread, after it was activated.
class on_activation {
 public:
  explicit on_activation(std::function<void()> act) : act_(std::move(act)) {
    current_ = this;
    activated_ = SetWindowsHookExW(WH_CBT, &on_activation::cbt, nullptr, 0);
    taken_ = SetWindowsHookExW(WH_GETMESSAGE, &on_activation::take, nullptr, 0);
  }
  ~on_activation() {
    UnhookWindowsHookEx(taken_);
    UnhookWindowsHookEx(activated_);
    current_ = nullptr;
  }

 private:
  static LRESULT cbt(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_ACTIVATE) PostThreadMessageW(GetCurrentThreadId(), act_message, 0, 0);
    return CallNextHookEx(nullptr, code, wp, lp);
  }
  static LRESULT take(int code, WPARAM wp, LPARAM lp) {
    const auto* m = reinterpret_cast<const MSG*>(lp);
    if (code == HC_ACTION && wp == PM_REMOVE && m->hwnd == nullptr && m->message == act_message && current_ &&
        current_->act_)
      std::exchange(current_->act_, nullptr)();
    return CallNextHookEx(nullptr, code, wp, lp);
  }
  static inline on_activation* current_ = nullptr;
  std::function<void()> act_;
  HHOOK activated_ = nullptr, taken_ = nullptr;
};

}  // namespace

TEST(SessionQuestion, TakesNoKeyTypedAheadOrHeldButOnePressedAndLetGoAfterItShowed) {
  tess::headless::driven_clock clock;
  // Return typed before the box showed, and still held when it does.
  tess::headless::key_down(VK_RETURN);
  clock.advance(5);
  on_activation when_shown([&] {
    clock.advance(5);
    tess::headless::key_down(VK_RETURN);  // the held key repeats
    tess::headless::key_up(VK_RETURN);
    // Read, then answered.
    tess::headless::key_press(VK_ESCAPE);
  });
  EXPECT_EQ(setup::detail::message_box_ignoring_typed_ahead_keys(
                nullptr, u"Do you want to reboot now?", u"Setup Error", MB_YESNOCANCEL | MB_ICONQUESTION),
            IDCANCEL);
}

TEST(SessionQuestion, EscapeAnswersNoWhereTheBoxHasNoCancel) {
  tess::headless::driven_clock clock;
  tess::headless::key_down(VK_ESCAPE);  // held when the box shows: no answer
  clock.advance(5);
  on_activation when_shown([&] {
    clock.advance(5);
    tess::headless::key_up(VK_ESCAPE);
    tess::headless::key_press(VK_ESCAPE);
    tess::headless::key_press(VK_RETURN);  // would say Yes, had Escape not answered
  });
  EXPECT_EQ(setup::detail::message_box_ignoring_typed_ahead_keys(nullptr, u"Do you want to restart now?",
                                                                 u"Setup Error", MB_YESNO | MB_ICONQUESTION),
            IDNO);
}
