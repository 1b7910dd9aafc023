// Drawing a document: lengths, states, layers and clip masks, shapes and viewports.
#include <algorithm>
#include <cmath>

#include "vorn/ui/svg/detail/render_context.hpp"
#include "vorn/ui/svg/document.hpp"

namespace svg::detail {

canvas_ptr make_canvas(int width, int height) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  cairo_surface_destroy(s);  // the context keeps its reference
  return canvas_ptr(cr, [](cairo_t* c) { cairo_destroy(c); });
}

double resolve_length(const length& l, axis a, const rect& viewport, double dpi) {
  switch (unit(l.unit)) {
    case unit::user:
    case unit::px:
      return l.value;
    case unit::pt:
      return l.value * dpi * 0.013888888888888888;
    case unit::pc:
      return l.value * dpi * 0.16666666666666666;
    case unit::in:
      return l.value * dpi;
    case unit::cm:
      return l.value * dpi * 0.39370078740157477;
    case unit::mm:
      return l.value * dpi * 0.03937007874015748;
    case unit::hundredths_a:
    case unit::hundredths_b:
      return l.value * 0.01;
    case unit::percent:
      if (a == axis::horizontal) return l.value * 0.01 * viewport.width;
      if (a == axis::vertical) return l.value * 0.01 * viewport.height;
      return l.value * 0.01 * std::sqrt(viewport.width * viewport.width + viewport.height * viewport.height) *
             0.7071067811865475;
    default:
      return 0;
  }
}

std::optional<length> length_attr(const element& e, std::uint32_t id) {
  if (const length* l = e.length_of(id)) return *l;
  return std::nullopt;
}

namespace {

constexpr double kappa = 0.5522847498307935;

double clamp01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }

void set_matrix(cairo_t* cr, const matrix& m) {
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.e, m.f);
  cairo_set_matrix(cr, &cm);
}

bool invertible(const matrix& m) {
  const double det = m.a * m.d - m.b * m.c;
  return std::isfinite(det) && det != 0;
}

// Path builders over the context's reused path.
struct path_builder {
  path_data& p;

  void move(double x, double y) {
    p.commands.push_back(move_to);
    p.points.push_back({x, y});
    p.start = {x, y};
    ++p.contours;
  }
  void line(double x, double y) {
    p.commands.push_back(line_to);
    p.points.push_back({x, y});
  }
  void cubic(point c1, point c2, point end) {
    p.commands.push_back(cubic_to);
    p.points.push_back(c1);
    p.points.push_back(c2);
    p.points.push_back(end);
  }
  void close_contour() {
    if (p.commands.empty() || p.commands.back() == close_path) return;
    p.commands.push_back(close_path);
    p.points.push_back(p.start);
  }
};

void add_ellipse(path_data& path, double cx, double cy, double rx, double ry) {
  path_builder b{path};
  b.move(cx, cy - ry);
  b.cubic({cx + rx * kappa, cy - ry}, {cx + rx, cy - ry * kappa}, {cx + rx, cy});
  b.cubic({cx + rx, cy + ry * kappa}, {cx + rx * kappa, cy + ry}, {cx, cy + ry});
  b.cubic({cx - rx * kappa, cy + ry}, {cx - rx, cy + ry * kappa}, {cx - rx, cy});
  b.cubic({cx - rx, cy - ry * kappa}, {cx - rx * kappa, cy - ry}, {cx, cy - ry});
  b.close_contour();
}

void add_rounded_rect(path_data& path, double x, double y, double w, double h, double rx, double ry) {
  rx = std::min(w / 2, rx);
  ry = std::min(h / 2, ry);
  path_builder b{path};
  b.move(x, y + ry);
  b.cubic({x, y + ry - ry * kappa}, {x + rx - rx * kappa, y}, {x + rx, y});
  b.line(x + w - rx, y);
  b.cubic({x + w - rx + rx * kappa, y}, {x + w, y + ry - ry * kappa}, {x + w, y + ry});
  b.line(x + w, y + h - ry);
  b.cubic({x + w, y + h - ry + ry * kappa}, {x + w - rx + rx * kappa, y + h}, {x + w - rx, y + h});
  b.line(x + rx, y + h);
  b.cubic({x + rx - rx * kappa, y + h}, {x, y + h - ry + ry * kappa}, {x, y + h - ry});
  b.line(x, y + ry);
  b.close_contour();
}

void add_points(path_data& path, const std::vector<point>& pts, bool closed) {
  if (pts.empty()) return;
  path_builder b{path};
  b.move(pts[0].x, pts[0].y);
  for (std::size_t i = 1; i < pts.size(); ++i) b.line(pts[i].x, pts[i].y);
  if (closed) b.close_contour();
}

rect bounds_of(const std::vector<point>& pts) {
  if (pts.empty()) return {};
  double x0 = pts[0].x, y0 = pts[0].y, x1 = x0, y1 = y0;
  for (const auto& p : pts) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

class renderer;

// Enters an element: inherits the parent's state, applies the element's presentation
// attributes, opens a layer and a clip mask when needed; leaving composites them back.
class state_scope {
 public:
  state_scope(renderer& r, const element& e);
  ~state_scope();
  state_scope(const state_scope&) = delete;
  state_scope& operator=(const state_scope&) = delete;
  draw_state& state() { return state_; }

 private:
  renderer& r_;
  const element& e_;
  draw_state state_;
  draw_state* parent_;
  canvas_ptr layer_;
  canvas_ptr mask_;
};

class renderer {
 public:
  explicit renderer(render_context& ctx) : ctx_(ctx) {}

  render_context& ctx() { return ctx_; }
  draw_state& state() { return *ctx_.state; }

  void draw_element(const element& e);
  void draw_viewport(const element& e, double x, double y, double w, double h);

  // Draws the children of a clip path into the current state's canvas; nothing on a cycle.
  void draw_clip_children(const element& clip) {
    if (!enter_reference(clip)) return;
    for (const auto& c : clip.children) draw_element(*c);
    leave_reference();
  }

  bool enter_reference(const element& target) {
    if (std::find(ctx_.active.begin(), ctx_.active.end(), &target) != ctx_.active.end()) return false;
    ctx_.active.push_back(&target);
    return true;
  }
  void leave_reference() { ctx_.active.pop_back(); }

 private:
  render_context& ctx_;

  double len(const element& e, std::uint32_t id, length def, axis a) {
    return resolve_length(length_attr(e, id).value_or(def), a, state().viewport, ctx_.dpi);
  }
  void draw_path();
  void draw_shape(const element& e);
};

state_scope::state_scope(renderer& r, const element& e) : r_(r), e_(e), parent_(r.ctx().state) {
  state_ = *parent_;
  draw_state& s = state_;
  s.opacity = 1;
  if (const paint* p = e.paint_of(attr_fill)) s.fill = *p;
  if (const paint* p = e.paint_of(attr_stroke)) s.stroke = *p;
  if (const length* l = e.length_of(attr_stroke_width)) s.stroke_width = *l;
  if (const double* v = e.number(attr_opacity)) s.opacity = *v;
  if (const double* v = e.number(attr_fill_opacity)) s.fill_opacity = *v;
  if (const double* v = e.number(attr_stroke_opacity)) s.stroke_opacity = *v;
  if (const double* v = e.number(attr_stroke_miterlimit)) s.miter_limit = *v;
  if (const std::int32_t* v = e.integer(attr_stroke_linecap)) s.line_cap = *v;
  if (const std::int32_t* v = e.integer(attr_stroke_linejoin)) s.line_join = *v;
  if (const std::int32_t* v = e.integer(attr_fill_rule)) s.fill_rule = *v;
  if (const std::int32_t* v = e.integer(attr_visibility)) s.visibility = *v;

  const element* clip = e.reference_of(attr_clip_path);
  if (clip && clip->kind != kind_clip_path) clip = nullptr;
  const render_context& ctx = r.ctx();
  if ((!e.children.empty() && s.opacity != 1) || clip) {
    layer_ = make_canvas(ctx.width, ctx.height);
    s.canvas = layer_;
  }
  if (const matrix* m = e.matrix_of(attr_transform)) s.transform = s.transform * *m;
  for (const element* a = &e; a; a = a->parent) {
    if (const paint* p = a->paint_of(attr_color)) {
      if (p->kind == std::uint32_t(paint_kind::color)) s.current_color = p->rgba;
      break;
    }
  }
  s.bbox = {};
  r.ctx().state = &s;
  if (clip) {
    mask_ = make_canvas(ctx.width, ctx.height);
    draw_state saved = s;
    s.fill = paint{true, std::uint32_t(paint_kind::color), {1, 1, 1, 1}, {}};
    s.stroke = paint{};
    s.canvas = mask_;
    r.draw_clip_children(*clip);
    s = saved;  // back to the layer and the element's own properties
  }
}

state_scope::~state_scope() {
  if (mask_) {
    cairo_t* cr = layer_.get();
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, cairo_get_target(mask_.get()), 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  if (layer_) {
    cairo_t* cr = parent_->canvas.get();
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, cairo_get_target(layer_.get()), 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_paint_with_alpha(cr, e_.children.empty() ? 1.0 : clamp01(state_.opacity));
    cairo_restore(cr);
  }
  r_.ctx().state = parent_;
}

void renderer::draw_path() {
  draw_state& s = state();
  if (s.visibility == 1) return;
  const path_data& path = ctx_.path;
  if (path.commands.empty() || !invertible(s.transform)) return;
  cairo_t* cr = s.canvas.get();
  cairo_save(cr);
  set_matrix(cr, s.transform);
  cairo_new_path(cr);
  std::size_t pi = 0;
  const std::size_t np = path.points.size();
  for (std::uint32_t c : path.commands) {
    if (c == move_to && pi + 1 <= np) {
      cairo_move_to(cr, path.points[pi].x, path.points[pi].y);
      pi += 1;
    } else if (c == line_to && pi + 1 <= np) {
      cairo_line_to(cr, path.points[pi].x, path.points[pi].y);
      pi += 1;
    } else if (c == cubic_to && pi + 3 <= np) {
      cairo_curve_to(cr, path.points[pi].x, path.points[pi].y, path.points[pi + 1].x, path.points[pi + 1].y,
                     path.points[pi + 2].x, path.points[pi + 2].y);
      pi += 3;
    } else if (c == close_path && pi + 1 <= np) {
      cairo_close_path(cr);
      pi += 1;
    } else {
      break;  // a command without its points ends the path
    }
  }
  auto paint_with = [&](pattern_ptr& pattern, double alpha, bool stroke) {
    cairo_set_source(cr, pattern.get());
    if (alpha >= 1) {
      stroke ? cairo_stroke_preserve(cr) : cairo_fill_preserve(cr);
      return;
    }
    cairo_push_group(cr);
    cairo_set_source(cr, pattern.get());
    stroke ? cairo_stroke_preserve(cr) : cairo_fill_preserve(cr);
    cairo_pop_group_to_source(cr);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
  };
  if (auto fill = resolve_paint(ctx_, s.fill)) {
    cairo_set_fill_rule(cr, s.fill_rule == 1 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    paint_with(fill, clamp01(s.opacity * s.fill_opacity), false);
  }
  if (auto stroke = resolve_paint(ctx_, s.stroke)) {
    cairo_set_line_width(cr,
                         std::max(0.0, resolve_length(s.stroke_width, axis::other, s.viewport, ctx_.dpi)));
    cairo_set_line_cap(cr, s.line_cap == 1   ? CAIRO_LINE_CAP_ROUND
                           : s.line_cap == 2 ? CAIRO_LINE_CAP_SQUARE
                                             : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, s.line_join == 1   ? CAIRO_LINE_JOIN_ROUND
                            : s.line_join == 2 ? CAIRO_LINE_JOIN_BEVEL
                                               : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, s.miter_limit);
    paint_with(stroke, clamp01(s.opacity * s.stroke_opacity), true);
  }
  cairo_new_path(cr);
  cairo_restore(cr);
}

void renderer::draw_shape(const element& e) {
  path_data& path = ctx_.path;
  path.clear();
  switch (e.kind) {
    case kind_circle: {
      double cx = len(e, attr_cx, make_length(0, unit::user), axis::horizontal),
             cy = len(e, attr_cy, make_length(0, unit::user), axis::vertical);
      double r = len(e, attr_r, make_length(0, unit::user), axis::other);
      if (r == 0) return;
      state_scope scope(*this, e);
      scope.state().bbox = {cx - r, cy - r, 2 * r, 2 * r};
      add_ellipse(path, cx, cy, r, r);
      draw_path();
      return;
    }
    case kind_ellipse: {
      auto rxl = length_attr(e, attr_rx).value_or(make_length(0, unit::user));
      auto ryl = length_attr(e, attr_ry).value_or(make_length(0, unit::user));
      if (rxl.value == 0 || ryl.value == 0) return;
      double cx = len(e, attr_cx, make_length(0, unit::user), axis::horizontal),
             cy = len(e, attr_cy, make_length(0, unit::user), axis::vertical);
      double rx = resolve_length(rxl, axis::horizontal, state().viewport, ctx_.dpi);
      double ry = resolve_length(ryl, axis::vertical, state().viewport, ctx_.dpi);
      state_scope scope(*this, e);
      scope.state().bbox = {cx - rx, cy - ry, 2 * rx, 2 * ry};
      add_ellipse(path, cx, cy, rx, ry);
      draw_path();
      return;
    }
    case kind_line: {
      double x1 = len(e, attr_x1, make_length(0, unit::user), axis::horizontal),
             y1 = len(e, attr_y1, make_length(0, unit::user), axis::vertical);
      double x2 = len(e, attr_x2, make_length(0, unit::user), axis::horizontal),
             y2 = len(e, attr_y2, make_length(0, unit::user), axis::vertical);
      state_scope scope(*this, e);
      scope.state().bbox = {std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)};
      path_builder b{path};
      b.move(x1, y1);
      b.line(x2, y2);
      draw_path();
      return;
    }
    case kind_rect: {
      double x = len(e, attr_x, make_length(0, unit::user), axis::horizontal),
             y = len(e, attr_y, make_length(0, unit::user), axis::vertical);
      double w = len(e, attr_width, make_length(0, unit::user), axis::horizontal);
      double h = len(e, attr_height, make_length(0, unit::user), axis::vertical);
      if (w == 0 || h == 0) return;
      auto rxl = length_attr(e, attr_rx).value_or(make_length(0, unit::none));
      auto ryl = length_attr(e, attr_ry).value_or(make_length(0, unit::none));
      const bool rx_given = !has_unit(rxl, unit::none), ry_given = !has_unit(ryl, unit::none);
      double rx = rx_given ? resolve_length(rxl, axis::horizontal, state().viewport, ctx_.dpi) : 0;
      double ry = ry_given ? resolve_length(ryl, axis::vertical, state().viewport, ctx_.dpi) : 0;
      if (!rx_given) rx = ry;
      if (!ry_given) ry = rx;
      state_scope scope(*this, e);
      scope.state().bbox = {x, y, w, h};
      add_rounded_rect(path, x, y, w, h, rx, ry);
      draw_path();
      return;
    }
    case kind_polygon:
    case kind_polyline: {
      const point_list* pts = e.points_of(attr_points);
      if (!pts || pts->items.empty()) return;
      add_points(path, pts->items, e.kind == kind_polygon);
      state_scope scope(*this, e);
      scope.state().bbox = bounds_of(pts->items);
      draw_path();
      return;
    }
    case kind_path: {
      const path_data* d = e.path_of(attr_d);
      if (!d || !d->set) return;
      path = *d;
      state_scope scope(*this, e);
      scope.state().bbox = bounds_of(d->points);
      draw_path();
      return;
    }
    default:
      return;
  }
}

void renderer::draw_element(const element& e) {
  if (const std::int32_t* display = e.integer(attr_display); display && *display == 1) return;
  if (ctx_.depth >= render_context::max_depth || --ctx_.budget < 0) return;
  ++ctx_.depth;
  switch (e.kind) {
    case kind_circle:
    case kind_ellipse:
    case kind_line:
    case kind_path:
    case kind_polygon:
    case kind_polyline:
    case kind_rect:
      draw_shape(e);
      break;
    case kind_group: {
      state_scope scope(*this, e);
      for (const auto& c : e.children) draw_element(*c);
      break;
    }
    case kind_svg: {
      double x = len(e, attr_x, make_length(0, unit::user), axis::horizontal),
             y = len(e, attr_y, make_length(0, unit::user), axis::vertical);
      double w = len(e, attr_width, make_length(100, unit::percent), axis::horizontal);
      double h = len(e, attr_height, make_length(100, unit::percent), axis::vertical);
      draw_viewport(e, x, y, w, h);
      break;
    }
    case kind_use: {
      const element* target = e.reference_of(attr_href);
      if (!target) break;
      auto wl = length_attr(e, attr_width).value_or(make_length(100, unit::percent));
      auto hl = length_attr(e, attr_height).value_or(make_length(100, unit::percent));
      if (wl.value == 0 || hl.value == 0) break;
      if (!enter_reference(*target)) break;  // a use of itself or of an ancestor
      {
        state_scope scope(*this, e);
        draw_state& s = scope.state();
        double w = resolve_length(wl, axis::horizontal, s.viewport, ctx_.dpi);
        double h = resolve_length(hl, axis::vertical, s.viewport, ctx_.dpi);
        double x = len(e, attr_x, make_length(0, unit::user), axis::horizontal),
               y = len(e, attr_y, make_length(0, unit::user), axis::vertical);
        s.transform = s.transform * matrix::translate(x, y);
        if (target->kind == kind_svg || target->kind == kind_symbol)
          draw_viewport(*target, 0, 0, w, h);
        else
          draw_element(*target);
      }
      leave_reference();
      break;
    }
    default:
      break;
  }
  --ctx_.depth;
}

void renderer::draw_viewport(const element& e, double x, double y, double w, double h) {
  if (const std::int32_t* display = e.integer(attr_display); display && *display == 1) return;
  state_scope scope(*this, e);
  draw_state& s = scope.state();
  s.viewport = {x, y, w, h};
  const rect* vb = e.rect_of(attr_view_box);
  if (!vb) {
    s.transform = s.transform * matrix::translate(x, y);
  } else {
    aspect_ratio ar;
    for (const element* a = &e; a; a = a->parent)
      if (const aspect_ratio* found = a->aspect_of(attr_preserve_aspect_ratio)) {
        ar = *found;
        break;
      }
    const double sx = w / vb->width, sy = h / vb->height;
    auto bad = [](double v) { return v == 0 || !std::isfinite(v); };
    if (bad(vb->width) || bad(vb->height) || bad(sx) || bad(sy)) {
      s.transform = s.transform * matrix::translate(x, y);
    } else if (ar.align == 0) {
      s.transform = s.transform * matrix{sx, 0, 0, sy, x - vb->x * sx, y - vb->y * sy};
    } else {
      const double sc = ar.slice ? std::max(sx, sy) : std::min(sx, sy);
      double tx = -vb->x, ty = -vb->y;
      const std::uint32_t col = (ar.align - 1) % 3, row = (ar.align - 1) / 3;
      if (ar.align <= 9) {
        if (col == 1) tx -= (vb->width - w / sc) / 2;
        if (col == 2) tx -= vb->width - w / sc;
        if (row == 1) ty -= (vb->height - h / sc) / 2;
        if (row == 2) ty -= vb->height - h / sc;
      }
      s.transform = s.transform * matrix{sc, 0, 0, sc, x + sc * tx, y + sc * ty};
    }
    s.viewport = *vb;
  }
  for (const auto& c : e.children) draw_element(*c);
}

}  // namespace
}  // namespace svg::detail

namespace svg {

std::pair<double, double> document::intrinsic_size(double dpi) const {
  auto resolve = [dpi](const length& l) {
    if (is_fraction(l)) return l.value * 0.01;
    return detail::resolve_length(l, detail::axis::other, {}, dpi);
  };
  const length w = detail::length_attr(*root_, attr_width).value_or(make_length(0, unit::percent));
  const length h = detail::length_attr(*root_, attr_height).value_or(make_length(0, unit::percent));
  if (is_fraction(w) || is_fraction(h)) {
    if (const rect* vb = root_->rect_of(attr_view_box)) return {vb->width, vb->height};
    return {0, 0};
  }
  return {resolve(w), resolve(h)};
}

surface_t document::render(std::int32_t width, std::int32_t height, const color_mode& mode,
                           double dpi) const {
  if (variant_ && std::min(width, height) >= threshold_) return variant_->render(width, height, mode, dpi);
  const auto [w, h] = intrinsic_size(dpi);
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return {};
  if (width < 0 || height < 0) return {};
  double W = width, H = height;
  if (width == 0 && height != 0) W = std::ceil(H * w / h);
  if (width == 0 && height == 0) W = std::ceil(w), H = std::ceil(h);
  if (height == 0 && width != 0) H = std::ceil(W * h / w);
  constexpr double max_side = 8192;
  if (!(W >= 1 && H >= 1 && W <= max_side && H <= max_side)) return {};

  detail::render_context ctx;
  ctx.dpi = dpi;
  ctx.mode = mode;
  ctx.width = int(W);
  ctx.height = int(H);
  detail::draw_state root_state;
  root_state.canvas = detail::make_canvas(ctx.width, ctx.height);
  root_state.fill = paint{true, std::uint32_t(paint_kind::color), {0, 0, 0, 1}, {}};
  root_state.stroke = paint{};
  root_state.viewport = {0, 0, w, h};
  root_state.transform = matrix::scale(W / w, H / h);
  ctx.state = &root_state;
  detail::renderer r(ctx);
  r.draw_element(*root_);
  cairo_surface_t* target = cairo_get_target(root_state.canvas.get());
  cairo_surface_flush(target);
  return surface_t(cairo_surface_reference(target));
}

}  // namespace svg
