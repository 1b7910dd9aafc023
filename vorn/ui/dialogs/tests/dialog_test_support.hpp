// Owner windows that run a scripted step from inside a modal loop, and the test display.
#pragma once

#include <functional>
#include <string>

#include "platform/base/types.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/windows.hpp"

namespace vorn::ui::testing {

// A visible top-level owner; post_step() makes `step` run inside the next message loop.
class scripted_owner {
 public:
  explicit scripted_owner(RECT rect = {100, 100, 900, 700});
  ~scripted_owner();
  void post_step(std::function<void()> step);
  HWND hwnd = nullptr;

 private:
  std::function<void()> step_;
};

// The enabled top-level popup owned by `owner` (the running dialog), or null.
HWND owned_dialog(HWND owner);
// A control's rectangle in its dialog's client coordinates.
RECT control_rect(HWND dialog, int id);
std::string output_path(const std::string& name);

}  // namespace vorn::ui::testing
