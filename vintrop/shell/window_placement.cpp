/*
 * Builds a fresh placement from a stored record, taking over only a reduced show state and a
 * refitted normal rectangle.
 */
#include "vintrop/shell/window_placement.hpp"

#include "platform/window/monitors.hpp"

namespace vintrop::shell {

std::optional<WINDOWPLACEMENT> placement_to_restore(const vorn::settings::window_placement_record& stored) {
  const RECT& r = stored.rcNormalPosition;
  if (r.right <= r.left || r.bottom <= r.top) return std::nullopt;
  // Flags and the minimised and maximised positions stay zero instead of coming from the record.
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(WINDOWPLACEMENT);
  placement.showCmd = stored.showCmd == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  placement.rcNormalPosition = tess::fit_into_work_area(r, MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST));
  return placement;
}

}  // namespace vintrop::shell
