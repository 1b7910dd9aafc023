// The model of a compiled vector document: elements with numeric kinds and typed attributes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace svg {

// 32-bit key of an icon in a collection.
using imagehash_t = std::uint32_t;

enum class value_type : std::uint16_t {
  number = 0,
  length = 1,
  rect = 2,
  units = 3,
  matrix = 4,
  spread = 5,
  paint = 6,
  path = 7,
  fill_rule = 8,
  line_cap = 9,
  line_join = 10,
  clip_rule = 11,
  visibility = 12,
  display = 13,
  aspect_ratio = 14,
  reference = 15,
  points = 16,
};
inline constexpr std::uint16_t max_value_type = 16;

enum class unit : std::uint32_t {
  none = 0,
  user = 1,
  px = 2,
  pt = 3,
  pc = 4,
  in = 5,
  cm = 6,
  mm = 7,
  hundredths_a = 8,
  hundredths_b = 9,
  percent = 10,
};

struct length {
  double value = 0;
  std::uint32_t unit = std::uint32_t(svg::unit::user);  // a svg::unit code as stored (any value)
  std::uint32_t padding = 0;                            // kept as decoded so a rewrite is byte-exact
};

constexpr std::uint32_t unit_code(unit u) noexcept { return std::uint32_t(u); }
constexpr length make_length(double value, unit u) noexcept { return {value, unit_code(u), 0}; }
constexpr bool has_unit(const length& l, unit u) noexcept { return l.unit == unit_code(u); }
// Hundredths (8, 9) and percent (10): fractions of a reference size.
constexpr bool is_fraction(const length& l) noexcept {
  return has_unit(l, unit::hundredths_a) || has_unit(l, unit::hundredths_b) || has_unit(l, unit::percent);
}

struct rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// x' = a*x + c*y + e, y' = b*x + d*y + f
struct matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  // this × m: m applies first, then this.
  matrix operator*(const matrix& m) const {
    return {a * m.a + c * m.b, b * m.a + d * m.b,     a * m.c + c * m.d,
            b * m.c + d * m.d, a * m.e + c * m.f + e, b * m.e + d * m.f + f};
  }
  static matrix translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static matrix scale(double x, double y) { return {x, 0, 0, y, 0, 0}; }
};

struct color {
  double r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(const color&, const color&) = default;
};

struct point {
  double x = 0, y = 0;
};

class element;

// A reference to a referenceable element, by its position in the document's reference table.
struct reference {
  std::uint16_t index = 0;
  const element* target = nullptr;  // resolved after decoding; null when the index is out of range
};

enum class paint_kind : std::uint32_t { none = 0, color = 1, server = 2, current_color = 3 };

struct paint {
  bool set = false;
  std::uint32_t kind = 0;  // a paint_kind, or an unknown value kept as stored
  color rgba;
  reference ref;
};

enum path_command : std::uint32_t { move_to = 0, line_to = 1, cubic_to = 2, close_path = 3 };

struct path_data {
  bool set = false;
  std::uint32_t contours = 0;
  point start;
  std::vector<std::uint32_t> commands;
  std::vector<point> points;

  void clear() {
    contours = 0;
    start = {};
    commands.clear();
    points.clear();
  }
};

struct aspect_ratio {
  std::uint32_t align = 5;  // 0 none, 1..9 xMinYMin..xMaxYMax
  std::uint32_t slice = 0;
};

struct point_list {
  std::vector<point> items;
};

// The typed value of an attribute. The alternative depends on the type code; several codes
// share the 32-bit integer alternatives.
struct attribute_value {
  value_type type = value_type::number;
  std::variant<double, length, rect, std::uint32_t, matrix, std::int32_t, paint, path_data, aspect_ratio,
               reference, point_list>
      value;
};

struct attribute {
  std::uint32_t id = 0;
  attribute_value value;
};

enum element_kind : std::uint32_t {
  kind_circle = 1,
  kind_defs = 2,
  kind_ellipse = 3,
  kind_group = 4,
  kind_line = 5,
  kind_linear_gradient = 6,
  kind_path = 7,
  kind_polygon = 8,
  kind_polyline = 9,
  kind_radial_gradient = 10,
  kind_rect = 11,
  kind_solid_color = 12,
  kind_stop = 13,
  kind_svg = 14,
  kind_symbol = 15,
  kind_use = 18,
  kind_clip_path = 19,
};

enum attribute_id : std::uint32_t {
  attr_color = 1,
  attr_display = 2,
  attr_fill = 3,
  attr_fill_opacity = 4,
  attr_fill_rule = 5,
  attr_font_size = 6,
  attr_opacity = 7,
  attr_solid_color = 8,
  attr_solid_opacity = 9,
  attr_stop_color = 10,
  attr_stop_opacity = 11,
  attr_stroke = 12,
  attr_stroke_linecap = 13,
  attr_stroke_linejoin = 14,
  attr_stroke_miterlimit = 15,
  attr_stroke_opacity = 16,
  attr_stroke_width = 17,
  attr_clip_rule = 18,
  attr_visibility = 19,
  attr_clip_path = 20,
  attr_cx = 21,
  attr_cy = 22,
  attr_d = 23,
  attr_fx = 24,
  attr_fy = 25,
  attr_gradient_transform = 26,
  attr_gradient_units = 27,
  attr_height = 28,
  attr_offset = 30,
  attr_points = 31,
  attr_preserve_aspect_ratio = 32,
  attr_r = 33,
  attr_rx = 34,
  attr_ry = 35,
  attr_spread_method = 36,
  attr_transform = 38,
  attr_view_box = 39,
  attr_width = 40,
  attr_x = 41,
  attr_x1 = 42,
  attr_x2 = 43,
  attr_href = 44,
  attr_y = 45,
  attr_y1 = 46,
  attr_y2 = 47,
};

// One node of the document tree.
class element {
 public:
  std::uint32_t kind = 0;  // 31 significant bits
  bool referenceable = false;
  element* parent = nullptr;
  std::vector<attribute> attributes;
  std::vector<std::unique_ptr<element>> children;

  // The first attribute with this id (later duplicates are ignored), or null.
  const attribute_value* find(std::uint32_t id) const noexcept;

  // Typed lookups: null when absent or stored with another type.
  const double* number(std::uint32_t id) const noexcept;
  const length* length_of(std::uint32_t id) const noexcept;
  const paint* paint_of(std::uint32_t id) const noexcept;  // null also when the paint is not set
  const element* reference_of(std::uint32_t id) const noexcept;
  const std::int32_t* integer(std::uint32_t id) const noexcept;
  const std::uint32_t* unsigned_of(std::uint32_t id) const noexcept;
  const matrix* matrix_of(std::uint32_t id) const noexcept;
  const rect* rect_of(std::uint32_t id) const noexcept;
  const aspect_ratio* aspect_of(std::uint32_t id) const noexcept;
  const path_data* path_of(std::uint32_t id) const noexcept;
  const point_list* points_of(std::uint32_t id) const noexcept;
};

}  // namespace svg
