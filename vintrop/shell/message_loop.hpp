// The main window's class "QVXVINTROP", its creation and the thread's message loop, in which
// every message passes the main window's pre-translation before it is translated and
// dispatched.
#pragma once

#include "platform/window/messages.hpp"
#include "vintrop/shell/main_window.hpp"

namespace vintrop::shell {

struct show_option {
  int show = 10;  // SW_SHOWDEFAULT
  bool show_now = false;
};

class main_loop {
 public:
  // Installs the UI-return hook, registers the class (an existing one is reused) and creates the
  // window (WM_CREATE builds the user interface). The UI-return hook ends the hook chain, so it
  // goes in first: the hooks the window installs later run before it. Throws std::system_error with
  // "RegisterClassEx failed", "CreateWindowEx failed" or "UpdateWindow failed".
  main_loop(main_window& window, HINSTANCE instance, show_option show = {});
  ~main_loop();
  main_loop(const main_loop&) = delete;
  main_loop& operator=(const main_loop&) = delete;

  // GetMessageW until WM_QUIT; its exit code. Throws "GetMessage failed".
  int run();
  // Handles every queued message; true when WM_QUIT came (its code in `exit_code`).
  bool pump(int* exit_code = nullptr);
  // One message through the pre-translation, then translated and dispatched.
  void process(MSG& msg);

 private:
  // Removes the hook when the loop ends, also when its construction fails.
  struct hook_holder {
    HHOOK hook = nullptr;
    ~hook_holder();
  };
  main_window& window_;
  hook_holder ui_return_hook_;
};

// Creates the window and runs the loop; the WM_QUIT code.
int run_main_window(main_window& window, HINSTANCE instance, show_option show = {});

}  // namespace vintrop::shell
