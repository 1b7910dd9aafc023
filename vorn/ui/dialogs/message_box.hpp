// The program's message box: a marked-up text in a rich view, an optional stock icon, one of
// seven button sets and an optional "do not display again" check box, sized to its content.
// The caller's resources must hold the template of rc/message_box.rc.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/types.hpp"

namespace vorn::ui {

struct message_box_options {
  std::u16string_view caption;
  std::int32_t button_set = 0;      // 0 OK ... 6 Cancel, Try Again, Continue
  std::int32_t icon = 0;            // 0 none, 1 error, 2 question, 3 warning, else information
  std::int32_t default_button = 0;  // position in the set's order; out of range: none
  float tab_stop = 0.0f;            // DIPs; 0 keeps the text's default
  bool* show_again = nullptr;       // set to false when closed with the check box ticked
  std::int32_t suppressed_result = 0;
  bool has_check_box = false;
};

// Shows the box modally over `parent` and returns the id of the button that closed it (2 for Esc
// and the close button), or -1 for a button set outside 0...6 or a dialog that failed.
std::int32_t run_message_box(HWND parent, std::u16string_view text, const message_box_options& options);

}  // namespace vorn::ui
