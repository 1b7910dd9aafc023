// The window-system calls of the rich view that other parts of the platform are still
// providing (scroll bars and window themes), behind one small adapter: the control keeps its
// own scroll state and tells the adapter; the standard adapter switches to the real calls once
// they exist.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.hpp"

namespace vorn::ui {

// Scroll-bar codes and masks as the scroll messages carry them.
namespace scroll {
inline constexpr int horizontal = 0;  // SB_HORZ
inline constexpr int vertical = 1;    // SB_VERT
inline constexpr int line_up = 0, line_down = 1, page_up = 2, page_down = 3, thumb_position = 4,
                     thumb_track = 5, top = 6, bottom = 7, end_scroll = 8;
inline constexpr UINT mask_range = 0x1, mask_page = 0x2, mask_pos = 0x4, mask_track_pos = 0x10;
}  // namespace scroll

struct scroll_bar_info {
  UINT mask = 0;
  int min = 0, max = 0;
  UINT page = 0;
  int pos = 0;
  int track_pos = 0;
};

class richview_platform {
 public:
  virtual ~richview_platform() = default;
  virtual void set_scroll_info(HWND window, int bar, const scroll_bar_info& info, bool redraw) = 0;
  // The 32-bit position of a thumb being dragged.
  virtual int track_position(HWND window, int bar) = 0;
  virtual void set_window_theme(HWND window, std::u16string_view name) = 0;
};

// The window's own scroll bars (SetScrollInfo); window themes are not set.
class window_richview_platform final : public richview_platform {
 public:
  void set_scroll_info(HWND window, int bar, const scroll_bar_info& info, bool redraw) override;
  int track_position(HWND window, int bar) override;
  void set_window_theme(HWND, std::u16string_view) override {}
};

// Remembers what it was told; the track position is the last position set.
class recorded_richview_platform : public richview_platform {
 public:
  void set_scroll_info(HWND, int bar, const scroll_bar_info& info, bool) override {
    scroll_bar_info& s = bars[bar == scroll::vertical];
    if (info.mask & scroll::mask_range) {
      s.min = info.min;
      s.max = info.max;
    }
    if (info.mask & scroll::mask_page) s.page = info.page;
    if (info.mask & scroll::mask_pos) s.pos = s.track_pos = info.pos;
  }
  int track_position(HWND, int bar) override { return bars[bar == scroll::vertical].track_pos; }
  void set_window_theme(HWND, std::u16string_view name) override { theme.assign(name.begin(), name.end()); }

  scroll_bar_info bars[2];
  std::u16string theme;
};

}  // namespace vorn::ui
