#include "setup/engine/detail/typed_ahead_keys.hpp"

#include <string>

#include "platform/base/time.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/input.hpp"
#include "platform/window/message_box.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"

namespace setup::detail {
namespace {

constexpr LPARAM previous_state_down = LPARAM(1) << 30;

// The keys of one box: which message the thread takes, while the box runs.
struct key_filter {
  HHOOK get_message = nullptr;
  HHOOK call_window = nullptr;
  bool shown = false;
  DWORD shown_at = 0;
  WPARAM pressed = 0;     // a key that went down since the box was shown and has not repeated
  WPARAM replayed = 0;    // its release, posted again after the press it gave back
  int escape_answer = 0;  // the answer Escape gives a box without Cancel (No of Yes/No)
};

thread_local key_filter* active = nullptr;

bool is_key_down(UINT message) { return message == WM_KEYDOWN || message == WM_SYSKEYDOWN; }
bool is_key_up(UINT message) { return message == WM_KEYUP || message == WM_SYSKEYUP; }

LRESULT watch_shown(int code, WPARAM wp, LPARAM lp) {
  if (key_filter* f = active; code == HC_ACTION && f != nullptr && !f->shown) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lp);
    if (call->message == WM_SHOWWINDOW && call->wParam != 0 &&
        (GetWindowLongPtrW(call->hwnd, GWL_STYLE) & WS_CHILD) == 0) {
      f->shown = true;
      f->shown_at = GetTickCount();
    }
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

LRESULT filter_keys(int code, WPARAM wp, LPARAM lp) {
  key_filter* f = active;
  auto* m = reinterpret_cast<MSG*>(lp);
  if (code != HC_ACTION || wp != PM_REMOVE || f == nullptr || m->message < WM_KEYFIRST ||
      m->message > WM_KEYLAST)
    return CallNextHookEx(nullptr, code, wp, lp);
  if (is_key_up(m->message) && f->replayed == m->wParam) {
    f->replayed = 0;  // the release that follows a press given back
  } else if (!f->shown || LONG(m->time - f->shown_at) < 0) {
    m->message = WM_NULL;  // on its way before the box was shown
  } else if (is_key_down(m->message)) {
    // Held down: a repeat takes the key out of the answer.
    f->pressed = (m->lParam & previous_state_down) != 0 ? 0 : m->wParam;
    m->message = WM_NULL;
  } else if (is_key_up(m->message) && f->pressed == m->wParam && m->wParam == VK_ESCAPE &&
             f->escape_answer != 0) {
    // Escape declines a question that has no Cancel button.
    f->pressed = 0;
    PostMessageW(GetAncestor(m->hwnd, GA_ROOT), WM_COMMAND, MAKEWPARAM(f->escape_answer, BN_CLICKED), 0);
    m->message = WM_NULL;
  } else if (is_key_up(m->message) && f->pressed == m->wParam) {
    // Pressed and let go: the press goes to the box now, and its release after it.
    f->pressed = 0;
    f->replayed = m->wParam;
    PostMessageW(m->hwnd, m->message, m->wParam, m->lParam);
    m->message = m->message == WM_KEYUP ? WM_KEYDOWN : WM_SYSKEYDOWN;
    m->lParam &= ~(previous_state_down | LPARAM(1) << 31);
  } else if (is_key_up(m->message)) {
    m->message = WM_NULL;
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

}  // namespace

int message_box_ignoring_typed_ahead_keys(HWND owner, std::u16string_view text, std::u16string_view caption,
                                          UINT type) {
  key_filter filter;
  if ((type & MB_TYPEMASK) == MB_YESNO) filter.escape_answer = IDNO;
  key_filter* outer = active;
  active = &filter;
  filter.call_window = SetWindowsHookExW(WH_CALLWNDPROC, &watch_shown, nullptr, 0);
  filter.get_message = SetWindowsHookExW(WH_GETMESSAGE, &filter_keys, nullptr, 0);
  const std::u16string t(text), c(caption);
  const int answer = MessageBoxW(owner, t.c_str(), c.c_str(), type);
  UnhookWindowsHookEx(filter.get_message);
  UnhookWindowsHookEx(filter.call_window);
  active = outer;
  return answer;
}

}  // namespace setup::detail
