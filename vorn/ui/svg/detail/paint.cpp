// Paint servers: colours, the current colour, solid colour elements and gradients.
#include <algorithm>
#include <cmath>

#include "vorn/ui/svg/detail/render_context.hpp"

namespace svg::detail {
namespace {

double clamp01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }

pattern_ptr solid(const color& c) {
  return pattern_ptr(cairo_pattern_create_rgba(clamp01(c.r), clamp01(c.g), clamp01(c.b), clamp01(c.a)));
}

// The colour of the nearest element from `from` upwards whose color attribute is a set colour.
std::optional<color> inherited_color(const element* from) {
  for (const element* e = from; e; e = e->parent)
    if (const paint* p = e->paint_of(attr_color); p && p->kind == std::uint32_t(paint_kind::color))
      return p->rgba;
  return std::nullopt;
}

color rgb_of(const paint& p, const element& owner) {
  if (p.kind == std::uint32_t(paint_kind::color)) return p.rgba;
  if (p.kind == std::uint32_t(paint_kind::current_color)) {
    if (auto c = inherited_color(owner.parent)) return *c;
  }
  return {0, 0, 0, 1};
}

pattern_ptr solid_color_element(const render_context& ctx, const element& e) {
  const paint* p = nullptr;
  for (const element* a = &e; a && !p; a = a->parent) p = a->paint_of(attr_solid_color);
  color c = p ? rgb_of(*p, e) : color{0, 0, 0, 1};
  if (!p ||
      (p->kind != std::uint32_t(paint_kind::color) && p->kind != std::uint32_t(paint_kind::current_color)))
    c = {0, 0, 0, 1};
  const double* opacity = e.number(attr_solid_opacity);
  c.a = opacity ? *opacity : 1;
  return solid(apply_color_mode(c, ctx.mode));
}

bool is_gradient(const element* e) {
  return e && (e->kind == kind_linear_gradient || e->kind == kind_radial_gradient);
}

bool first_child_is_stop(const element& e) {
  return !e.children.empty() && e.children.front()->kind == kind_stop;
}

// The gradient that supplies the stops: the gradient itself or the first template along its
// href chain with a stop as first child. Null when the chain breaks or loops.
const element* stop_holder(const element& g) {
  const element* e = &g;
  for (int hops = 0; hops < 32; ++hops) {
    if (first_child_is_stop(*e)) return e;
    const element* next = e->reference_of(attr_href);
    if (!is_gradient(next)) return nullptr;
    e = next;
  }
  return nullptr;
}

template <class Get>
auto from_gradient(const element& g, const element& holder, Get get) -> decltype(get(g)) {
  if (auto v = get(g)) return v;
  return get(holder);
}

double resolve_bbox_length(const length& l, double dpi) {
  switch (unit(l.unit)) {
    case unit::user:
    case unit::px:
      return l.value;
    case unit::hundredths_a:
    case unit::hundredths_b:
    case unit::percent:
      return l.value * 0.01;
    default:
      return resolve_length(l, axis::other, {}, dpi);  // absolute units; others give 0
  }
}

// Appends the stops of the holder ordered by offset (clamped to [0, 1]), equal offsets in
// document order.
void add_gradient_stops(cairo_pattern_t* pattern, const element& holder, const color_mode& mode) {
  std::vector<std::pair<double, const element*>> stops;
  for (const auto& c : holder.children)
    if (c->kind == kind_stop) {
      const double* off = c->number(attr_offset);
      stops.emplace_back(clamp01(off ? *off : 0), c.get());
    }
  std::stable_sort(stops.begin(), stops.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [offset, stop] : stops) {
    color c{0, 0, 0, 1};
    if (const paint* p = stop->paint_of(attr_stop_color)) {
      if (p->kind == std::uint32_t(paint_kind::color) || p->kind == std::uint32_t(paint_kind::current_color))
        c = rgb_of(*p, *stop);
    }
    const double* alpha = nullptr;
    for (const element* a = stop; a && !alpha; a = a->parent) alpha = a->number(attr_stop_opacity);
    c.a = alpha ? *alpha : 1;
    c = apply_color_mode(c, mode);
    cairo_pattern_add_color_stop_rgba(pattern, offset, clamp01(c.r), clamp01(c.g), clamp01(c.b),
                                      clamp01(c.a));
  }
}

pattern_ptr gradient(const render_context& ctx, const element& g) {
  const element* holder = stop_holder(g);
  if (!holder) return nullptr;
  const draw_state& st = *ctx.state;
  auto len = [&](std::uint32_t id, length def) {
    if (auto v = from_gradient(g, *holder, [id](const element& e) { return length_attr(e, id); })) return *v;
    return def;
  };
  const std::uint32_t* units_attr =
      from_gradient(g, *holder, [](const element& e) { return e.unsigned_of(attr_gradient_units); });
  const bool user_space = units_attr && *units_attr != 0;
  const matrix* gt =
      from_gradient(g, *holder, [](const element& e) { return e.matrix_of(attr_gradient_transform); });
  const std::int32_t* spread =
      from_gradient(g, *holder, [](const element& e) { return e.integer(attr_spread_method); });

  auto resolve = [&](const length& l, axis a) {
    if (user_space) {
      if (has_unit(l, unit::hundredths_a) || has_unit(l, unit::hundredths_b)) return l.value * 0.01;
      return resolve_length(l, a, st.viewport, ctx.dpi);
    }
    return resolve_bbox_length(l, ctx.dpi);
  };
  matrix m = gt ? *gt : matrix{};
  if (!user_space) m = matrix{st.bbox.width, 0, 0, st.bbox.height, st.bbox.x, st.bbox.y} * m;

  pattern_ptr pattern;
  if (g.kind == kind_linear_gradient) {
    double x1 = resolve(len(attr_x1, make_length(0, unit::user)), axis::horizontal);
    double y1 = resolve(len(attr_y1, make_length(0, unit::user)), axis::vertical);
    double x2 = resolve(len(attr_x2, make_length(100, unit::percent)), axis::horizontal);
    double y2 = resolve(len(attr_y2, make_length(0, unit::user)), axis::vertical);
    pattern.reset(cairo_pattern_create_linear(x1, y1, x2, y2));
  } else {
    double cx = resolve(len(attr_cx, make_length(50, unit::percent)), axis::horizontal);
    double cy = resolve(len(attr_cy, make_length(50, unit::percent)), axis::vertical);
    double r = resolve(len(attr_r, make_length(50, unit::percent)), axis::other);
    length fxl = len(attr_fx, make_length(0, unit::none)), fyl = len(attr_fy, make_length(0, unit::none));
    double fx = has_unit(fxl, unit::none) ? cx : resolve(fxl, axis::horizontal);
    double fy = has_unit(fyl, unit::none) ? cy : resolve(fyl, axis::vertical);
    pattern.reset(cairo_pattern_create_radial(fx, fy, 0, cx, cy, std::max(r, 0.0)));
  }
  // Spread codes: 0 pad, 1 reflect, 2 repeat.
  cairo_extend_t extend = CAIRO_EXTEND_PAD;
  if (spread && *spread == 1) extend = CAIRO_EXTEND_REFLECT;
  if (spread && *spread == 2) extend = CAIRO_EXTEND_REPEAT;
  cairo_pattern_set_extend(pattern.get(), extend);
  // cairo maps user space to pattern space: the inverse of the gradient's matrix.
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.e, m.f);
  if (cairo_matrix_invert(&cm) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_pattern_set_matrix(pattern.get(), &cm);

  add_gradient_stops(pattern.get(), *holder, ctx.mode);
  return pattern;
}

}  // namespace

pattern_ptr resolve_paint(const render_context& ctx, const paint& p) {
  switch (paint_kind(p.kind)) {
    case paint_kind::none:
      return nullptr;
    case paint_kind::color:
      return solid(apply_color_mode(p.rgba, ctx.mode));
    case paint_kind::current_color:
      return solid(apply_color_mode(ctx.state->current_color, ctx.mode));
    case paint_kind::server: {
      const element* target = p.ref.target;
      if (!target) return nullptr;
      if (target->kind == kind_solid_color) return solid_color_element(ctx, *target);
      if (is_gradient(target)) return gradient(ctx, *target);
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace svg::detail
