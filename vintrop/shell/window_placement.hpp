// A stored window placement is outside input: before it is applied it is made into one that
// shows the window on a monitor.
#pragma once

#include <optional>

#include "platform/window/geometry.hpp"
#include "vorn/core/settings/root_component.hpp"

namespace vintrop::shell {

// The placement to apply and the show command to use, or nullopt when the stored rectangle is
// empty (the window then opens with SW_SHOWDEFAULT). A maximised placement stays maximised;
// every other show command (hidden, minimised, unknown) becomes SW_SHOWNORMAL. The normal
// rectangle is fitted into the work area of the monitor nearest to it.
std::optional<WINDOWPLACEMENT> placement_to_restore(const vorn::settings::window_placement_record& stored);

}  // namespace vintrop::shell
