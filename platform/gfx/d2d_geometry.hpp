// Geometries: rectangles, rounded rectangles, ellipses and path geometries built through a sink,
// with bounds, point containment and boolean combination.
#pragma once

#include <cairo.h>

#include <vector>

#include "platform/base/api.hpp"
#include "platform/gfx/d2d_brush.hpp"

TESS_API_BEGIN

namespace tess::gfx {
// One figure of a path: its start, then lines and cubic Béziers (arcs and quadratic curves are
// stored as cubics).
struct path_figure {
  struct segment {
    bool line = true;
    D2D1_POINT_2F c1, c2, end;
  };
  D2D1_POINT_2F start;
  bool filled = true;
  bool closed = false;
  std::vector<segment> segments;
};
struct path_data {
  D2D1_FILL_MODE fill_mode = D2D1_FILL_MODE_ALTERNATE;
  std::vector<path_figure> figures;
};
}  // namespace tess::gfx

class ID2D1SimplifiedGeometrySink : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{2CD9069E-12E2-11DC-9FED-001143A055F9}");
  virtual void SetFillMode(D2D1_FILL_MODE mode) = 0;
  virtual void BeginFigure(D2D1_POINT_2F start, D2D1_FIGURE_BEGIN begin) = 0;
  virtual void AddLines(const D2D1_POINT_2F* points, UINT32 count) = 0;
  virtual void AddBeziers(const D2D1_BEZIER_SEGMENT* beziers, UINT32 count) = 0;
  virtual void EndFigure(D2D1_FIGURE_END end) = 0;
  virtual HRESULT Close() = 0;
};

class ID2D1GeometrySink : public ID2D1SimplifiedGeometrySink {
 public:
  using base_type = ID2D1SimplifiedGeometrySink;
  static constexpr IID iid = make_guid("{2CD9069F-12E2-11DC-9FED-001143A055F9}");
  virtual void AddLine(D2D1_POINT_2F point) = 0;
  virtual void AddBezier(const D2D1_BEZIER_SEGMENT& bezier) = 0;
  virtual void AddQuadraticBezier(const D2D1_QUADRATIC_BEZIER_SEGMENT& bezier) = 0;
  virtual void AddArc(const D2D1_ARC_SEGMENT& arc) = 0;
};

class ID2D1Geometry : public ID2D1Resource {
 public:
  using base_type = ID2D1Resource;
  static constexpr IID iid = make_guid("{2CD906A1-12E2-11DC-9FED-001143A055F9}");

  HRESULT GetBounds(const D2D1_MATRIX_3X2_F* transform, D2D1_RECT_F* bounds) const;
  HRESULT FillContainsPoint(D2D1_POINT_2F point, const D2D1_MATRIX_3X2_F* transform, FLOAT tolerance,
                            BOOL* contains) const;
  HRESULT FillContainsPoint(D2D1_POINT_2F point, const D2D1_MATRIX_3X2_F& transform, BOOL* contains) const {
    return FillContainsPoint(point, &transform, D2D1_DEFAULT_FLATTENING_TOLERANCE, contains);
  }
  // Combines this geometry with `input` (after `input_transform`) and writes the outline of the
  // result, as flattened polygons, to `sink`.
  HRESULT CombineWithGeometry(ID2D1Geometry* input, D2D1_COMBINE_MODE mode,
                              const D2D1_MATRIX_3X2_F* input_transform, FLOAT tolerance,
                              ID2D1SimplifiedGeometrySink* sink) const;
  HRESULT CombineWithGeometry(ID2D1Geometry* input, D2D1_COMBINE_MODE mode,
                              const D2D1_MATRIX_3X2_F* input_transform,
                              ID2D1SimplifiedGeometrySink* sink) const {
    return CombineWithGeometry(input, mode, input_transform, D2D1_DEFAULT_FLATTENING_TOLERANCE, sink);
  }

  // The figures in the geometry's own coordinates.
  virtual const tess::gfx::path_data& path() const = 0;
  // Adds the figures to the current path of `cr`.
  void append_to(cairo_t* cr) const;
};

class ID2D1RectangleGeometry : public ID2D1Geometry {
 public:
  using base_type = ID2D1Geometry;
  static constexpr IID iid = make_guid("{2CD906A2-12E2-11DC-9FED-001143A055F9}");
  explicit ID2D1RectangleGeometry(const D2D1_RECT_F& r);
  void GetRect(D2D1_RECT_F* r) const { *r = rect_; }
  const tess::gfx::path_data& path() const override { return path_; }

 private:
  D2D1_RECT_F rect_;
  tess::gfx::path_data path_;
};

class ID2D1RoundedRectangleGeometry : public ID2D1Geometry {
 public:
  using base_type = ID2D1Geometry;
  static constexpr IID iid = make_guid("{2CD906A3-12E2-11DC-9FED-001143A055F9}");
  explicit ID2D1RoundedRectangleGeometry(const D2D1_ROUNDED_RECT& r);
  void GetRoundedRect(D2D1_ROUNDED_RECT* r) const { *r = rect_; }
  const tess::gfx::path_data& path() const override { return path_; }

 private:
  D2D1_ROUNDED_RECT rect_;
  tess::gfx::path_data path_;
};

class ID2D1EllipseGeometry : public ID2D1Geometry {
 public:
  using base_type = ID2D1Geometry;
  static constexpr IID iid = make_guid("{2CD906A4-12E2-11DC-9FED-001143A055F9}");
  explicit ID2D1EllipseGeometry(const D2D1_ELLIPSE& e);
  void GetEllipse(D2D1_ELLIPSE* e) const { *e = ellipse_; }
  const tess::gfx::path_data& path() const override { return path_; }

 private:
  D2D1_ELLIPSE ellipse_;
  tess::gfx::path_data path_;
};

class ID2D1PathGeometry : public ID2D1Geometry {
 public:
  using base_type = ID2D1Geometry;
  static constexpr IID iid = make_guid("{2CD906A5-12E2-11DC-9FED-001143A055F9}");

  // The sink that fills this geometry; a geometry can be opened once.
  HRESULT Open(ID2D1GeometrySink** sink);
  HRESULT Stream(ID2D1GeometrySink* sink) const;
  HRESULT GetSegmentCount(UINT32* count) const;
  HRESULT GetFigureCount(UINT32* count) const;
  const tess::gfx::path_data& path() const override { return path_; }

 private:
  friend class path_geometry_sink;
  tess::gfx::path_data path_;
  bool opened_ = false;
  bool closed_ = false;
};

// Shape helpers shared by the geometries and the render target.
namespace tess::gfx {
void add_rounded_rect(path_data& path, const D2D1_ROUNDED_RECT& r);
void add_ellipse(path_data& path, const D2D1_ELLIPSE& e);
// Appends an arc from `from` as cubic Béziers to `figure`.
void add_arc(path_figure& figure, D2D1_POINT_2F from, const D2D1_ARC_SEGMENT& arc);
void append_path(cairo_t* cr, const path_data& path);
}  // namespace tess::gfx

TESS_API_END
