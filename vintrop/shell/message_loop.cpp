/*
 * Gives a main_window object its real window and feeds it the thread's messages. Construction
 * registers the class and creates the window; run then blocks for messages, while pump only drains
 * what is queued, and both hand each message to process. Before each fetch both also let the
 * window close itself if the session has ended.
 */
#include "vintrop/shell/message_loop.hpp"

#include <system_error>

#include "platform/base/thread.hpp"
#include "platform/comctl/common_controls.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"
#include "quarn/ui_return.hpp"

namespace vintrop::shell {

namespace {

// Reads the thread's last error itself, so call it straight after the failing API call, before
// anything can overwrite the code.
[[noreturn]] void throw_last_error(const char* what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

constexpr char16_t class_name[] = u"QVXVINTROP";

}  // namespace

main_loop::hook_holder::~hook_holder() {
  if (hook) UnhookWindowsHookEx(hook);
}

main_loop::main_loop(main_window& window, HINSTANCE instance, show_option show) : window_(window) {
  InitCommonControls();
  ui_return_hook_.hook = SetWindowsHookExW(WH_GETMESSAGE, &quarn::details::ui_return_hook, nullptr, 0);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &main_window::window_procedure;
  wc.hInstance = instance;
  wc.lpszClassName = class_name;
  if (RegisterClassExW(&wc) == 0) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS || !GetClassInfoExW(instance, class_name, &existing))
      throw_last_error("RegisterClassEx failed");
  }
  // WM_NCCREATE and WM_CREATE run inside this call, and the last argument reaches them as
  // lpCreateParams. A null return therefore also covers a failure while the user interface is
  // built.
  HWND hwnd = CreateWindowExW(0, class_name, nullptr, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, &window);
  if (hwnd == nullptr) throw_last_error("CreateWindowEx failed");
  if (show.show_now) ShowWindow(hwnd, show.show);
  if (!UpdateWindow(hwnd)) throw_last_error("UpdateWindow failed");
}

main_loop::~main_loop() = default;

void main_loop::process(MSG& msg) {
  if (window_.pre_translate_message(msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

int main_loop::run() {
  MSG msg{};
  for (;;) {
    // The end of the session closes the window here, outside every nested loop; the close's own
    // WM_QUIT ends the loop, also when the session's WM_QUIT came first.
    window_.close_for_session();
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // True means the window has just closed, so this WM_QUIT is dropped and the loop goes on to
      // the one from the close; false makes this one final.
      if (window_.close_for_session()) continue;
      return static_cast<int>(msg.wParam);
    }
    // GetMessageW returns -1 on failure, which a plain truth test would take for a message.
    if (got == -1) throw_last_error("GetMessage failed");
    process(msg);
  }
}

bool main_loop::pump(int* exit_code) {
  MSG msg{};
  for (;;) {
    window_.close_for_session();
    // An empty queue ends the drain and leaves exit_code untouched.
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
      if (window_.close_for_session()) continue;
      if (exit_code) *exit_code = static_cast<int>(msg.wParam);
      return true;
    }
    process(msg);
  }
}

int run_main_window(main_window& window, HINSTANCE instance, show_option show) {
  main_loop loop(window, instance, show);
  return loop.run();
}

}  // namespace vintrop::shell
