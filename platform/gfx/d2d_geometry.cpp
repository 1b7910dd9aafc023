#include "platform/gfx/d2d_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/gdi/c_holders.hpp"
#include "platform/gfx/detail/polygon_boolean.hpp"

namespace tess::gfx {
namespace {
constexpr double pi = 3.14159265358979323846;
// Control distance of a cubic quarter circle.
constexpr double kappa = 0.5522847498307936;

path_figure::segment line_to(D2D1_POINT_2F p) { return {true, {}, {}, p}; }
path_figure::segment curve_to(D2D1_POINT_2F a, D2D1_POINT_2F b, D2D1_POINT_2F c) { return {false, a, b, c}; }
}  // namespace

void add_rounded_rect(path_data& path, const D2D1_ROUNDED_RECT& r) {
  const FLOAT l = r.rect.left, t = r.rect.top, rt = r.rect.right, b = r.rect.bottom;
  const FLOAT rx = std::clamp(r.radiusX, 0.f, std::abs(rt - l) / 2),
              ry = std::clamp(r.radiusY, 0.f, std::abs(b - t) / 2);
  path_figure f;
  f.closed = true;
  if (rx <= 0 || ry <= 0) {
    f.start = {l, t};
    f.segments = {line_to({rt, t}), line_to({rt, b}), line_to({l, b})};
    path.figures.push_back(std::move(f));
    return;
  }
  const FLOAT kx = FLOAT(rx * kappa), ky = FLOAT(ry * kappa);
  f.start = {l + rx, t};
  f.segments = {
      line_to({rt - rx, t}), curve_to({rt - rx + kx, t}, {rt, t + ry - ky}, {rt, t + ry}),
      line_to({rt, b - ry}), curve_to({rt, b - ry + ky}, {rt - rx + kx, b}, {rt - rx, b}),
      line_to({l + rx, b}),  curve_to({l + rx - kx, b}, {l, b - ry + ky}, {l, b - ry}),
      line_to({l, t + ry}),  curve_to({l, t + ry - ky}, {l + rx - kx, t}, {l + rx, t}),
  };
  path.figures.push_back(std::move(f));
}

void add_ellipse(path_data& path, const D2D1_ELLIPSE& e) {
  const FLOAT cx = e.point.x, cy = e.point.y, rx = e.radiusX, ry = e.radiusY;
  const FLOAT kx = FLOAT(rx * kappa), ky = FLOAT(ry * kappa);
  path_figure f;
  f.closed = true;
  f.start = {cx + rx, cy};
  f.segments = {
      curve_to({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry}),
      curve_to({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy}),
      curve_to({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry}),
      curve_to({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy}),
  };
  path.figures.push_back(std::move(f));
}

void add_arc(path_figure& figure, D2D1_POINT_2F from, const D2D1_ARC_SEGMENT& arc) {
  // Endpoint to centre parameterisation of an elliptical arc (y axis down, so "clockwise" is a
  // growing angle).
  const double x1 = from.x, y1 = from.y, x2 = arc.point.x, y2 = arc.point.y;
  double rx = std::abs(arc.size.width), ry = std::abs(arc.size.height);
  if ((x1 == x2 && y1 == y2)) return;
  if (rx == 0 || ry == 0) {
    figure.segments.push_back(line_to(arc.point));
    return;
  }
  const double phi = arc.rotationAngle * pi / 180.0, cp = std::cos(phi), sp = std::sin(phi);
  const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
  const double x1p = cp * dx + sp * dy, y1p = -sp * dx + cp * dy;
  const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const bool large = arc.arcSize == D2D1_ARC_SIZE_LARGE;
  const bool sweep = arc.sweepDirection == D2D1_SWEEP_DIRECTION_CLOCKWISE;
  double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  if (large == sweep) coef = -coef;
  const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
  const double cx = cp * cxp - sp * cyp + (x1 + x2) / 2, cy = sp * cxp + cp * cyp + (y1 + y2) / 2;
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double theta1 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
  double delta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
  if (!sweep && delta > 0) delta -= 2 * pi;
  if (sweep && delta < 0) delta += 2 * pi;
  const int pieces = std::max(1, int(std::ceil(std::abs(delta) / (pi / 2) - 1e-9)));
  const double step = delta / pieces;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  auto point = [&](double t, double ox, double oy) {
    // Point on the unit circle at angle t plus an offset, mapped to the ellipse.
    const double ux = std::cos(t) + ox, uy = std::sin(t) + oy;
    return D2D1_POINT_2F{FLOAT(cx + cp * rx * ux - sp * ry * uy), FLOAT(cy + sp * rx * ux + cp * ry * uy)};
  };
  double t = theta1;
  for (int i = 0; i < pieces; ++i) {
    const double t2 = t + step;
    const D2D1_POINT_2F c1 = point(t, -k * std::sin(t), k * std::cos(t));
    const D2D1_POINT_2F c2 = point(t2, k * std::sin(t2), -k * std::cos(t2));
    D2D1_POINT_2F end = i + 1 == pieces ? arc.point : point(t2, 0, 0);
    figure.segments.push_back(curve_to(c1, c2, end));
    t = t2;
  }
}

void append_path(cairo_t* cr, const path_data& path) {
  for (auto& f : path.figures) {
    cairo_new_sub_path(cr);
    cairo_move_to(cr, f.start.x, f.start.y);
    for (auto& s : f.segments) {
      if (s.line) {
        cairo_line_to(cr, s.end.x, s.end.y);
      } else {
        cairo_curve_to(cr, s.c1.x, s.c1.y, s.c2.x, s.c2.y, s.end.x, s.end.y);
      }
    }
    if (f.closed) cairo_close_path(cr);
  }
}
}  // namespace tess::gfx

using namespace tess::gfx;

namespace {
// A scratch context for measuring paths.
struct scratch {
  tess::gdi::surface_holder surface{cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1)};
  tess::gdi::cairo_holder context{cairo_create(surface.get())};
  cairo_t* cr = context.get();
};

void set_matrix(cairo_t* cr, const D2D1_MATRIX_3X2_F* m) {
  if (!m) return;
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, m->_11, m->_12, m->_21, m->_22, m->_31, m->_32);
  cairo_set_matrix(cr, &cm);
}
}  // namespace

void ID2D1Geometry::append_to(cairo_t* cr) const { append_path(cr, path()); }

HRESULT ID2D1Geometry::GetBounds(const D2D1_MATRIX_3X2_F* transform, D2D1_RECT_F* bounds) const {
  if (!bounds) return E_POINTER;
  scratch s;
  set_matrix(s.cr, transform);
  append_to(s.cr);
  cairo_identity_matrix(s.cr);
  double x1, y1, x2, y2;
  cairo_path_extents(s.cr, &x1, &y1, &x2, &y2);
  if (path().figures.empty()) {
    // An empty geometry has inverted infinite bounds.
    const FLOAT inf = std::numeric_limits<FLOAT>::infinity();
    *bounds = {inf, inf, -inf, -inf};
    return S_OK;
  }
  *bounds = {FLOAT(x1), FLOAT(y1), FLOAT(x2), FLOAT(y2)};
  return S_OK;
}

HRESULT ID2D1Geometry::FillContainsPoint(D2D1_POINT_2F point, const D2D1_MATRIX_3X2_F* transform,
                                         FLOAT tolerance, BOOL* contains) const {
  if (!contains) return E_POINTER;
  scratch s;
  cairo_set_tolerance(s.cr, std::max(tolerance, 0.001f));
  set_matrix(s.cr, transform);
  append_to(s.cr);
  cairo_set_fill_rule(
      s.cr, path().fill_mode == D2D1_FILL_MODE_WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  cairo_identity_matrix(s.cr);
  *contains = cairo_in_fill(s.cr, point.x, point.y) ? TRUE : FALSE;
  return S_OK;
}

namespace {
std::vector<std::vector<D2D1_POINT_2F>> flatten(const ID2D1Geometry& g, const D2D1_MATRIX_3X2_F* transform,
                                                FLOAT tolerance) {
  scratch s;
  cairo_set_tolerance(s.cr, std::max(tolerance, 0.001f));
  set_matrix(s.cr, transform);
  g.append_to(s.cr);
  cairo_identity_matrix(s.cr);
  const tess::gdi::path_holder path(cairo_copy_path_flat(s.cr));
  const cairo_path_t* p = path.get();
  std::vector<std::vector<D2D1_POINT_2F>> rings;
  for (int i = 0; i < p->num_data; i += p->data[i].header.length) {
    const cairo_path_data_t* d = &p->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        rings.emplace_back().push_back({FLOAT(d[1].point.x), FLOAT(d[1].point.y)});
        break;
      case CAIRO_PATH_LINE_TO:
        if (rings.empty()) rings.emplace_back();
        rings.back().push_back({FLOAT(d[1].point.x), FLOAT(d[1].point.y)});
        break;
      default:
        break;
    }
  }
  return rings;
}
}  // namespace

HRESULT ID2D1Geometry::CombineWithGeometry(ID2D1Geometry* input, D2D1_COMBINE_MODE mode,
                                           const D2D1_MATRIX_3X2_F* input_transform, FLOAT tolerance,
                                           ID2D1SimplifiedGeometrySink* sink) const {
  if (!input || !sink) return E_POINTER;
  const auto result = detail::combine_polygons(flatten(*this, nullptr, tolerance),
                                               flatten(*input, input_transform, tolerance), mode);
  sink->SetFillMode(D2D1_FILL_MODE_ALTERNATE);
  for (auto& ring : result) {
    if (ring.size() < 3) continue;
    sink->BeginFigure(ring.front(), D2D1_FIGURE_BEGIN_FILLED);
    sink->AddLines(ring.data() + 1, UINT32(ring.size() - 1));
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
  }
  return S_OK;
}

ID2D1RectangleGeometry::ID2D1RectangleGeometry(const D2D1_RECT_F& r) : rect_(r) {
  add_rounded_rect(path_, {r, 0, 0});
}
ID2D1RoundedRectangleGeometry::ID2D1RoundedRectangleGeometry(const D2D1_ROUNDED_RECT& r) : rect_(r) {
  add_rounded_rect(path_, r);
}
ID2D1EllipseGeometry::ID2D1EllipseGeometry(const D2D1_ELLIPSE& e) : ellipse_(e) { add_ellipse(path_, e); }

// The sink of a path geometry.
class path_geometry_sink : public ID2D1GeometrySink {
 public:
  explicit path_geometry_sink(ID2D1PathGeometry* owner) : owner_(owner) {}

  void SetFillMode(D2D1_FILL_MODE mode) override { owner_->path_.fill_mode = mode; }
  void BeginFigure(D2D1_POINT_2F start, D2D1_FIGURE_BEGIN begin) override {
    if (in_figure_) return fail();
    auto& f = owner_->path_.figures.emplace_back();
    f.start = start;
    f.filled = begin == D2D1_FIGURE_BEGIN_FILLED;
    in_figure_ = true;
    current_ = start;
  }
  void AddLines(const D2D1_POINT_2F* points, UINT32 count) override {
    for (UINT32 i = 0; i < count; ++i) AddLine(points[i]);
  }
  void AddBeziers(const D2D1_BEZIER_SEGMENT* beziers, UINT32 count) override {
    for (UINT32 i = 0; i < count; ++i) AddBezier(beziers[i]);
  }
  void AddLine(D2D1_POINT_2F p) override {
    if (!in_figure_) return fail();
    figure().segments.push_back({true, {}, {}, p});
    current_ = p;
  }
  void AddBezier(const D2D1_BEZIER_SEGMENT& b) override {
    if (!in_figure_) return fail();
    figure().segments.push_back({false, b.point1, b.point2, b.point3});
    current_ = b.point3;
  }
  void AddQuadraticBezier(const D2D1_QUADRATIC_BEZIER_SEGMENT& q) override {
    const D2D1_POINT_2F c1{current_.x + 2.f / 3 * (q.point1.x - current_.x),
                           current_.y + 2.f / 3 * (q.point1.y - current_.y)};
    const D2D1_POINT_2F c2{q.point2.x + 2.f / 3 * (q.point1.x - q.point2.x),
                           q.point2.y + 2.f / 3 * (q.point1.y - q.point2.y)};
    AddBezier({c1, c2, q.point2});
  }
  void AddArc(const D2D1_ARC_SEGMENT& arc) override {
    if (!in_figure_) return fail();
    add_arc(figure(), current_, arc);
    current_ = arc.point;
  }
  void EndFigure(D2D1_FIGURE_END end) override {
    if (!in_figure_) return fail();
    figure().closed = end == D2D1_FIGURE_END_CLOSED;
    in_figure_ = false;
  }
  HRESULT Close() override {
    if (closed_) return D2DERR_WRONG_STATE;
    closed_ = true;
    owner_->closed_ = true;
    return in_figure_ || error_ ? D2DERR_WRONG_STATE : S_OK;
  }

 private:
  void fail() { error_ = true; }
  path_figure& figure() { return owner_->path_.figures.back(); }

  ID2D1PathGeometry* owner_;  // the geometry outlives the sink in practice; both are UI-thread objects
  D2D1_POINT_2F current_;
  bool in_figure_ = false;
  bool closed_ = false;
  bool error_ = false;
};

HRESULT ID2D1PathGeometry::Open(ID2D1GeometrySink** sink) {
  if (!sink) return E_POINTER;
  *sink = nullptr;
  if (opened_) return D2DERR_WRONG_STATE;
  opened_ = true;
  *sink = new tess::com_object<path_geometry_sink>(this);
  return S_OK;
}

HRESULT ID2D1PathGeometry::Stream(ID2D1GeometrySink* sink) const {
  if (!sink) return E_POINTER;
  if (!closed_) return D2DERR_WRONG_STATE;
  sink->SetFillMode(path_.fill_mode);
  for (auto& f : path_.figures) {
    sink->BeginFigure(f.start, f.filled ? D2D1_FIGURE_BEGIN_FILLED : D2D1_FIGURE_BEGIN_HOLLOW);
    for (auto& s : f.segments) {
      if (s.line) {
        sink->AddLine(s.end);
      } else {
        sink->AddBezier({s.c1, s.c2, s.end});
      }
    }
    sink->EndFigure(f.closed ? D2D1_FIGURE_END_CLOSED : D2D1_FIGURE_END_OPEN);
  }
  return S_OK;
}

HRESULT ID2D1PathGeometry::GetSegmentCount(UINT32* count) const {
  if (!count) return E_POINTER;
  if (!closed_) return D2DERR_WRONG_STATE;
  *count = 0;
  for (auto& f : path_.figures) *count += UINT32(f.segments.size());
  return S_OK;
}

HRESULT ID2D1PathGeometry::GetFigureCount(UINT32* count) const {
  if (!count) return E_POINTER;
  if (!closed_) return D2DERR_WRONG_STATE;
  *count = UINT32(path_.figures.size());
  return S_OK;
}
