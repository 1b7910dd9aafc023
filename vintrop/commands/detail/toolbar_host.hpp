// What a toolbar list needs of the command site: new toolbar controls, the button scales and the
// way a clicked command is run.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/base/types.hpp"

namespace vorn::toolbar {
class toolbar;
}

namespace vorn::commands::detail {

class toolbar_host {
 public:
  // A toolbar control with the given style bits (not yet created as a window).
  virtual std::shared_ptr<vorn::toolbar::toolbar> make_toolbar_control(std::uint32_t style) = 0;
  // The scale of large (toolbar scale) or small buttons.
  virtual float button_scale(bool large) const = 0;
  // Runs a clicked button's command: the dispatcher first, then the main window.
  virtual void run_clicked_command(WORD id, HWND toolbar_parent) = 0;

 protected:
  ~toolbar_host() = default;
};

}  // namespace vorn::commands::detail
