// What the general site needs of the balloon control: the main window adapts the process's one
// balloon window to it, so the site neither builds nor knows the balloon's window.
#pragma once

#include "platform/base/types.hpp"
#include "vintrop/sites/general/site.hpp"

class balloon_presenter {
 public:
  virtual ~balloon_presenter() = default;
  // Whether the params ask for a balloon that counts as a modal section while it is open.
  virtual bool is_modal(const vorn::ui::balloon_params& params) const = 0;
  // Creates the balloon over `owner`, replacing the current one; throws when it cannot. A modal
  // balloon leaves its modal section when its window is destroyed.
  virtual void show(HWND owner, balloon_show_flag show_flag, vorn::ui::balloon_params&& params) = 0;
  // Posts the closing of the current balloon, if there is one.
  virtual void close_current() = 0;
};
