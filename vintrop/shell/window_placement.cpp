#include "vintrop/shell/window_placement.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/window/monitors.hpp"

namespace vintrop::shell {

namespace {

// Moves `r` inside `area`, shrinking it first where it is larger.
RECT fit_into(RECT r, const RECT& area) {
  // A stored rectangle may span more than LONG holds.
  const auto extent = [](LONG low, LONG high) { return std::int64_t(high) - std::int64_t(low); };
  const LONG width = LONG(std::min(extent(r.left, r.right), extent(area.left, area.right)));
  const LONG height = LONG(std::min(extent(r.top, r.bottom), extent(area.top, area.bottom)));
  const LONG left = std::clamp(r.left, area.left, area.right - width);
  const LONG top = std::clamp(r.top, area.top, area.bottom - height);
  return {left, top, left + width, top + height};
}

}  // namespace

std::optional<WINDOWPLACEMENT> placement_to_restore(const vorn::settings::window_placement_record& stored) {
  const RECT& r = stored.rcNormalPosition;
  if (r.right <= r.left || r.bottom <= r.top) return std::nullopt;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(WINDOWPLACEMENT);
  placement.showCmd = stored.showCmd == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  HMONITOR monitor = MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST);
  placement.rcNormalPosition = monitor && GetMonitorInfoW(monitor, &info) ? fit_into(r, info.rcWork) : r;
  return placement;
}

}  // namespace vintrop::shell
