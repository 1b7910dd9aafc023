// State of one render call: the drawing state stack, the reused path builder and the limits
// that stop reference cycles and runaway fan-out.
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/base/display_units.hpp"
#include "vorn/ui/svg/color_mode.hpp"
#include "vorn/ui/svg/model.hpp"

namespace svg::detail {

using canvas_ptr = std::shared_ptr<cairo_t>;

canvas_ptr make_canvas(int width, int height);

struct draw_state {
  canvas_ptr canvas;
  paint fill;
  paint stroke;
  length stroke_width{1, 2, 0};
  double fill_opacity = 1;
  double stroke_opacity = 1;
  double opacity = 1;
  double miter_limit = 4;
  std::int32_t line_cap = 0;
  std::int32_t line_join = 0;
  std::int32_t fill_rule = 0;
  std::int32_t visibility = 0;
  matrix transform;
  rect viewport;
  rect bbox;
  color current_color{0, 0, 0, 1};
};

struct render_context {
  draw_state* state = nullptr;
  path_data path;
  double dpi = tess::default_dpi;
  color_mode mode = std::uint32_t{0};
  int width = 0;
  int height = 0;
  // Elements entered through a reference (use targets, clip paths) that are still being drawn.
  std::vector<const element*> active;
  int depth = 0;
  long budget = 200000;  // element draws left in this render

  static constexpr int max_depth = 96;
};

enum class axis { horizontal, vertical, other };

double resolve_length(const length& l, axis a, const rect& viewport, double dpi);
std::optional<length> length_attr(const element& e, std::uint32_t id);

// Paints (colours and gradients) for the current state; null when the paint resolves to nothing.
struct pattern_deleter {
  void operator()(cairo_pattern_t* p) const noexcept { cairo_pattern_destroy(p); }
};
using pattern_ptr = std::unique_ptr<cairo_pattern_t, pattern_deleter>;
pattern_ptr resolve_paint(const render_context& ctx, const paint& p);

}  // namespace svg::detail
