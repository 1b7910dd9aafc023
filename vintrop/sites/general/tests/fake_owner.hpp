// A headless main window stand-in that records what the site parts ask of their owner.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/thread.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vorn/core/base/util/cmd_line_parser.hpp"
#include "vorn/core/base/window_messages.hpp"

namespace sites_test {

// WM_CLOSE and the focus messages received by the windows of class "tess.test.sites.window".
struct received {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  friend bool operator==(const received&, const received&) = default;
};
inline std::vector<received>& inbox() {
  static std::vector<received> messages;
  return messages;
}

inline LRESULT recording_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE || message == vorn::QVXWM_FOCUSPATH || message == vorn::QVXWM_FOCUSLEAFCHANGE) {
    inbox().push_back({window, message, wparam, lparam});
    if (message == WM_CLOSE) return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

inline void register_test_class(const char16_t* name, LRESULT (*proc)(HWND, UINT, WPARAM, LPARAM)) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

// The headless backend with the driven clock and a top-level window that records WM_CLOSE.
struct headless_fixture : ::testing::Test {
  tess::headless::driven_clock clock;
  HWND main = nullptr;

  void SetUp() override {
    tess::headless::reset();
    inbox().clear();
    register_test_class(u"tess.test.sites.window", recording_proc);
    main = CreateWindowExW(0, u"tess.test.sites.window", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640,
                           480, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    if (IsWindow(main)) DestroyWindow(main);
    tess::headless::run_until_idle();
  }
  HWND child(HWND parent) {
    return CreateWindowExW(0, u"tess.test.sites.window", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent,
                           nullptr, nullptr, nullptr);
  }
};

}  // namespace sites_test
