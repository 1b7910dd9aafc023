// A shared module that links the window system as an extension library does; the tests load it
// and compare what the program and the module see.
#include "platform/window/messages.hpp"

extern "C" __attribute__((visibility("default"))) UINT module_register_message(const char16_t* name) {
  return RegisterWindowMessageW(name);
}

extern "C" __attribute__((visibility("default"))) BOOL module_post_thread_message(DWORD tid, UINT msg) {
  return PostThreadMessageW(tid, msg, 7, 0);
}
