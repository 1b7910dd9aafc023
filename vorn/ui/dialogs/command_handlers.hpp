// Command handlers of a dialog by control id: each id answers WM_COMMAND (result 0) and the
// registered "QVX_WM_PROCESSCOMMAND" (result 1) whose low word of wParam is that id, with the
// same parameters. Ids not listed stay unhandled.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "vorn/core/base/window_messages.hpp"
#include "vorn/ui/host/window.hpp"

namespace vorn::windows::impl {

// Called with the notification code (high word of wParam).
using command_action = std::function<void(WORD notification)>;
using command_list = std::vector<std::pair<int, command_action>>;

inline std::vector<messages::entry> command_table(command_list commands) {
  auto shared = std::make_shared<command_list>(std::move(commands));
  auto dispatch = [shared](message_record& m, LRESULT answer) {
    for (const auto& [id, action] : *shared)
      if (id == LOWORD(m.wparam)) {
        action(HIWORD(m.wparam));
        m.result = answer;
        return true;
      }
    return false;
  };
  return {{WM_COMMAND, [dispatch](message_record& m) { return dispatch(m, 0); }},
          {QVX_WM_PROCESSCOMMAND, [dispatch](message_record& m) { return dispatch(m, 1); }}};
}

}  // namespace vorn::windows::impl
