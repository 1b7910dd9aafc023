// The Devices pane's two children as the dialog layout engine places them: the toolbar across
// the top at a fixed height, the list from the toolbar's bottom edge to the pane's, both the
// pane's full width. The pane forwards its size and DPI messages.
#pragma once

#include "platform/base/display_units.hpp"
#include "vorn/ui/layout/dialog_layout_manager.hpp"

namespace valdrin::detail {

class pane_layout : public vorn::layout::details::dialog_layout_manager_winapi<
                        pane_layout, vorn::params::value_impl<vorn::layout::tags::add_gripper, bool, false>,
                        vorn::params::value_impl<vorn::layout::tags::capture_min_size, bool, false>,
                        vorn::params::value_impl<vorn::layout::tags::dialog, bool, false>> {
 public:
  HWND hwnd = nullptr;

  // One rule for the pane `window`: `toolbar` (none: 0) `toolbar_height` DIPs high on top, `list`
  // below it. Lays the children out at once.
  void attach(HWND window, unsigned toolbar, unsigned list, float toolbar_height) {
    using namespace vorn::layout;
    hwnd = window;
    set_scale(tess::scale_of(vorn::windows::dpi_for_window(window)));
    layout_expression e;
    const scaled_value height{toolbar ? toolbar_height : 0.0f, scale_pointer()};
    if (toolbar) {
      e.append(span(left_edge(toolbar), left_edge(parent_id), 0));
      e.append(span(right_edge(toolbar), right_edge(parent_id), 0));
      e.append(span(top_edge(toolbar), top_edge(parent_id), 0));
      e.append(span(bottom_edge(toolbar), top_edge(toolbar), height));
      e.append(span(top_edge(list), bottom_edge(toolbar), 0));
    } else {
      e.append(span(top_edge(list), top_edge(parent_id), 0));
    }
    e.append(span(left_edge(list), left_edge(parent_id), 0));
    e.append(span(right_edge(list), right_edge(parent_id), 0));
    e.append(span(bottom_edge(list), bottom_edge(parent_id), 0));
    add(std::move(e));
    update_layout(true);
  }

  // After a move or resize of the pane.
  void on_window_pos_changed() {
    if (hwnd) update_layout(false);
  }

  // After a change of the pane's DPI: the fixed height follows the new scale.
  void on_dpi_changed() {
    if (!hwnd) return;
    const float scale = tess::scale_of(vorn::windows::dpi_for_window(hwnd));
    if (scale == this->scale()) return;
    set_scale(scale);
    rebuild();
    update_layout(true);
  }
};

}  // namespace valdrin::detail
