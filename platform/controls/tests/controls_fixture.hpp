// Test fixture of the control tests: a clean headless state with the classes registered, a
// parent window that records the notifications of its controls, and screen helpers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/controls/controls.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/windows.hpp"

namespace controls_test {

// One WM_COMMAND notification: control id and code.
struct notification {
  int id;
  WORD code;
  bool operator==(const notification&) const = default;
};

class fixture : public ::testing::Test {
 public:
  static std::vector<notification>& log();
  // Called for each notification before it is logged (a test may destroy the control).
  static std::function<void(HWND control, WORD code)>& on_notify();
  // Answers WM_MEASUREITEM and WM_DRAWITEM (lParam: the record) for owner-drawn controls.
  static std::function<LRESULT(UINT msg, LPARAM record)>& on_owner_draw();

 protected:
  void SetUp() override;
  void TearDown() override;
  // A visible top-level window whose WM_COMMAND notifications are recorded.
  HWND make_parent(RECT r = RECT{100, 100, 500, 400});
  HWND make_control(const char16_t* cls, const char16_t* text, DWORD style, RECT r, int id,
                    DWORD exstyle = 0);
  // The centre of a control's client rectangle (or a point in it) on the screen.
  static POINT screen_point(HWND hwnd, int x, int y);
  static POINT centre(HWND hwnd);
  static std::u16string text_of(HWND hwnd);
  std::vector<notification> codes_of(int id) const;
  // Pixels of the control's client area (as painted into its top-level window) that differ from
  // `background`, after painting what is pending.
  int ink(HWND control, COLORREF background);

  tess::headless::driven_clock clock;
  HWND parent = nullptr;
};

}  // namespace controls_test
