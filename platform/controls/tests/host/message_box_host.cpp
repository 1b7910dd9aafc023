// A program that registers no window class and shows a message box at once, as a program's first
// error does:   platform_message_box_host [PNG]
// When the box is active it prints each control of it ("<class>|<text>|<visible>|<width>x<height>"),
// saves the box as PNG (on the headless display) and answers with the box's "No" button; a box
// without that button is ended with 0. It prints the answer ("answer <id>") and exits with it.
#include <cstdio>
#include <string>

#include "platform/base/thread.hpp"
#include "platform/base/utf.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/message_box.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"

namespace {

constexpr UINT read_message = WM_APP + 1;

HHOOK activation_hook = nullptr;
HHOOK message_hook = nullptr;
const char* png_path = nullptr;
bool read = false;

void read_back(HWND box) {
  tess::headless::run_until_idle();
  for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    char16_t name[64]{}, text[512]{};
    GetClassNameW(c, name, 64);
    GetWindowTextW(c, text, 512);
    RECT r{};
    GetWindowRect(c, &r);
    std::printf("%s|%s|%d|%ldx%ld\n", tess::utf16_to_utf8(name).c_str(), tess::utf16_to_utf8(text).c_str(),
                IsWindowVisible(c) ? 1 : 0, long(r.right - r.left), long(r.bottom - r.top));
  }
  if (png_path != nullptr) tess::headless::save_png(box, png_path);
  if (HWND no = GetDlgItem(box, IDNO))
    PostMessageW(no, BM_CLICK, 0, 0);
  else
    EndDialog(box, 0);
}

LRESULT on_activation(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_ACTIVATE && !read) PostMessageW(reinterpret_cast<HWND>(wp), read_message, 0, 0);
  return CallNextHookEx(activation_hook, code, wp, lp);
}

// The box's own loop takes the message out: the box is shown and its controls are in place.
LRESULT on_message(int code, WPARAM wp, LPARAM lp) {
  auto* msg = reinterpret_cast<MSG*>(lp);
  if (code == HC_ACTION && wp == PM_REMOVE && msg->message == read_message && !read) {
    read = true;
    msg->message = WM_NULL;
    read_back(msg->hwnd);
  }
  return CallNextHookEx(message_hook, code, wp, lp);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) png_path = argv[1];
  MSG none;
  PeekMessageW(&none, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, for its hooks
  activation_hook = SetWindowsHookExW(WH_CBT, &on_activation, nullptr, GetCurrentThreadId());
  message_hook = SetWindowsHookExW(WH_GETMESSAGE, &on_message, nullptr, GetCurrentThreadId());
  const int answer = MessageBoxW(nullptr, u"Setup cannot continue until you complete a reboot. Reboot now?",
                                 u"Setup Error", MB_YESNO | MB_ICONQUESTION);
  std::printf("answer %d\n", answer);
  std::fflush(stdout);
  return answer;
}
