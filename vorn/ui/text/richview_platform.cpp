/*
 * Translates scroll-bar requests into Win32 calls on the given window, keeping no state of its
 * own.
 */
#include "vorn/ui/text/richview_platform.hpp"

#include "platform/window/scrollbar.hpp"

namespace vorn::ui {

void window_richview_platform::set_scroll_info(HWND window, int bar, const scroll_bar_info& info,
                                               bool redraw) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  // SetScrollInfo leaves values whose mask bit is clear unchanged, so a caller can move just the
  // position.
  si.fMask = info.mask;
  si.nMin = info.min;
  si.nMax = info.max;
  si.nPage = info.page;
  si.nPos = info.pos;
  si.nTrackPos = info.track_pos;
  SetScrollInfo(window, bar, &si, redraw ? TRUE : FALSE);
}

int window_richview_platform::track_position(HWND window, int bar) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_TRACKPOS;
  // A failed query gives 0, which looks the same as a thumb at position 0.
  return GetScrollInfo(window, bar, &si) ? si.nTrackPos : 0;
}

}  // namespace vorn::ui
