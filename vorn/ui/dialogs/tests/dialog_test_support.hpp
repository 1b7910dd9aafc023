// Owner windows that run a scripted step from inside a modal loop, and the test display.
#pragma once

#include <cstdint>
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

// The program's appearance for standard dialogs: the system appearance, the dark-mode hook and
// the colour table made from them, as the shell sets them up (`with_table` false: the hook
// alone, on its built-in colours). Undone when it goes.
class program_appearance {
 public:
  explicit program_appearance(bool dark, bool with_table = true);
  ~program_appearance();
  program_appearance(const program_appearance&) = delete;
  program_appearance& operator=(const program_appearance&) = delete;

 private:
  struct table_holder;
  table_holder* table_;
};

// Pixel probes of a dialog's client area (window snapshot, client coordinates).
struct dialog_pixels {
  explicit dialog_pixels(HWND dialog);
  ~dialog_pixels();
  dialog_pixels(const dialog_pixels&) = delete;
  dialog_pixels& operator=(const dialog_pixels&) = delete;
  // 0xRRGGBB at a client point.
  std::uint32_t at(int x, int y) const;
  // Pixels inside `r` (client coordinates) that differ from `background` by a clear margin.
  int ink(const RECT& r, std::uint32_t background) const;

 private:
  void* surface_;
  POINT client_{};
};

}  // namespace vorn::ui::testing
