// The top-level window of a floating leaf frame ("QVX.DOCFRAME.SITE.v1.0.FLOATING"): owned by
// the host window, it draws the frame's tab strip and border, hosts the client windows and
// remembers where it floated.
#pragma once

#include "vorn/docframe/frame_tree.hpp"
#include "vorn/ui/host/ui_window_base.hpp"

namespace vorn::docframe::impl {

class site;

class floating_window : public vorn::details::ui_window_base<floating_window> {
 public:
  floating_window(site& host, child_frame_t& frame);
  ~floating_window();

  // Creates the window at the frame's remembered place, its first client's, or the cursor.
  void open();
  // Lays the frame out in the window and rebuilds its visuals.
  void relayout_window(bool force);
  void apply(vorn::details::event_result r);
  // After a change of the tab set: rebuild (and re-place with at most two tabs), then show the
  // window while the frame has visible clients.
  void refresh();
  // Stores the window's rectangle in DIPs as the frame's (and a lone client's) floating place.
  void save_position();

  vorn::d2d::factory_holder<0, 1, 2> factories;

 private:
  site& host_;
  child_frame_t& frame_;
  SIZE last_size_{0, 0};
};

// The window that parents a frame's client windows: its floating window, else the host window.
HWND parent_window_of(const child_frame_t& frame);
// Refreshes a floating frame's window after its tabs changed; nothing for other frames.
void refresh_floating(child_frame_t& frame);

}  // namespace vorn::docframe::impl
