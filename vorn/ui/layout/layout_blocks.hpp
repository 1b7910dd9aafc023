// Building blocks of layout declarations: placing controls beside, below or centred on each
// other, and fixing sizes read from the dialog template or measured from the controls' texts.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/base/types.hpp"
#include "vorn/ui/layout/layout_expression.hpp"

namespace vorn::layout {

using control_id = std::uint32_t;

layout_expression right_of(control_id a, control_id b, scaled_value gap);
layout_expression below(control_id a, control_id b, scaled_value gap);
layout_expression right_of_full_height(control_id a, control_id b, scaled_value gap);
layout_expression below_full_width(control_id a, control_id b, scaled_value gap);
// x, y, z from left to right / top to bottom.
layout_expression row_of_three(control_id x, control_id y, control_id z, scaled_value gap);
layout_expression column_of_three(control_id x, control_id y, control_id z, scaled_value gap);
// a's centre on e's centre.
layout_expression centred_vertically(control_id a, control_id e);
layout_expression centred_horizontally(control_id a, control_id e);

// Operand pairs for equal-spans constraints.
struct layout_edge_pair {
  static edge_pair vertical(control_id id) noexcept { return {bottom_edge(id), top_edge(id)}; }
  static edge_pair horizontal(control_id id) noexcept { return {right_edge(id), left_edge(id)}; }
};

// A pixel length of the dialog as a scaled value of `scale` (pixels / current scale).
scaled_value logical_length(std::int32_t pixels, const float* scale) noexcept;

// Sizes as the dialog template gives them. `Manager` offers control_size(id) (pixels) and
// scale_pointer().
struct layout_control_item {
  template <class Manager>
  static layout_expression heights(const Manager& manager, std::initializer_list<control_id> ids) {
    layout_expression e;
    for (const control_id id : ids) {
      const SIZE size = manager.control_size(id);
      e.append(span(bottom_edge(id), top_edge(id), logical_length(size.cy, manager.scale_pointer())));
    }
    return e;
  }

  template <class Manager>
  static layout_expression size(const Manager& manager, control_id id) {
    const SIZE size = manager.control_size(id);
    return layout_expr_combine(
        span(right_edge(id), left_edge(id), logical_length(size.cx, manager.scale_pointer())),
        span(bottom_edge(id), top_edge(id), logical_length(size.cy, manager.scale_pointer())));
  }
};

// right - left = natural text width for each control; `measure(id)` gives the width in pixels.
template <class Manager, class Measure>
layout_expression layout_measure_group(const Manager& manager, Measure&& measure,
                                       std::initializer_list<control_id> ids) {
  layout_expression e;
  for (const control_id id : ids) {
    e.append(span(right_edge(id), left_edge(id),
                  logical_length(std::int32_t(measure(id)), manager.scale_pointer())));
  }
  return e;
}

}  // namespace vorn::layout
