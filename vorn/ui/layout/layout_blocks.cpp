/*
 * Builds common placements from span() equations between two edges and combines them into one
 * expression. In the blocks that take a and b, a is placed against b; the row and column helpers
 * chain two such blocks, so y is anchored to x and itself anchors z.
 */
#include "vorn/ui/layout/layout_blocks.hpp"

namespace vorn::layout {

layout_expression right_of(control_id a, control_id b, scaled_value gap) {
  return layout_expr_combine(span(left_edge(a), right_edge(b), gap), span(top_edge(a), top_edge(b), 0));
}

layout_expression below(control_id a, control_id b, scaled_value gap) {
  return layout_expr_combine(span(top_edge(a), bottom_edge(b), gap), span(left_edge(a), left_edge(b), 0));
}

// Pinning both top and bottom also gives a the height of b, which right_of() leaves free.
layout_expression right_of_full_height(control_id a, control_id b, scaled_value gap) {
  return layout_expr_combine(span(top_edge(a), top_edge(b), 0), span(bottom_edge(a), bottom_edge(b), 0),
                             span(left_edge(a), right_edge(b), gap));
}

layout_expression below_full_width(control_id a, control_id b, scaled_value gap) {
  return layout_expr_combine(span(left_edge(a), left_edge(b), 0), span(right_edge(a), right_edge(b), 0),
                             span(top_edge(a), bottom_edge(b), gap));
}

layout_expression row_of_three(control_id x, control_id y, control_id z, scaled_value gap) {
  return layout_expr_combine(right_of(z, y, gap), right_of(y, x, gap));
}

layout_expression column_of_three(control_id x, control_id y, control_id z, scaled_value gap) {
  return layout_expr_combine(below_full_width(z, y, gap), below_full_width(y, x, gap));
}

layout_expression centred_vertically(control_id a, control_id e) {
  return centres_aligned({top_edge(e), bottom_edge(e)}, {top_edge(a), bottom_edge(a)});
}

layout_expression centred_horizontally(control_id a, control_id e) {
  return centres_aligned({left_edge(a), right_edge(a)}, {left_edge(e), right_edge(e)});
}

scaled_value logical_length(std::int32_t pixels, const float* scale) noexcept {
  // A null or non-positive scale counts as 1, so the division is defined; 150 pixels at scale 1.5
  // become 100.
  const float s = scale && *scale > 0.0f ? *scale : 1.0f;
  return {float(pixels) / s, scale};
}

}  // namespace vorn::layout
