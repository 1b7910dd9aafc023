// The drag record of a drawn window: where the press started, whether the pointer has moved
// past the drag threshold, and what to call when the drag starts, moves and ends.
#pragma once

#include <functional>

#include "vorn/ui/host/ui_element.hpp"

namespace vorn::d2d {
template <class T>
struct point {
  T x{}, y{};
};
}  // namespace vorn::d2d

namespace vorn::details {

struct click_info_base {
  virtual ~click_info_base() = default;
  d2d::point<float> start;  // DIPs
  d2d::point<int> start_pixels;
  bool dragging = false;
  std::function<event_result(const d2d::point<float>&)> on_drag_start;
  std::function<event_result(const d2d::point<float>&)> on_drag;
  // The bool is true for a button release, false for a lost capture.
  std::function<event_result(const d2d::point<float>&, bool)> on_drop;
};

}  // namespace vorn::details
