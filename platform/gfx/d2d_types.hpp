// Value types, enumerations and result codes of the 2D drawing interfaces.
#pragma once

#include <cmath>

#include "platform/base/api.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

struct D2D1_COLOR_F {
  // The default is transparent black. ColorF maps byte channels to the range 0 to 1.
  FLOAT r = 0, g = 0, b = 0, a = 0;
  // Compares exactly, member by member and without tolerance, so a colour holding a NaN is unequal
  // even to itself.
  friend bool operator==(const D2D1_COLOR_F&, const D2D1_COLOR_F&) = default;
};
struct D2D1_POINT_2F {
  FLOAT x = 0, y = 0;
  friend bool operator==(const D2D1_POINT_2F&, const D2D1_POINT_2F&) = default;
};
struct D2D1_POINT_2U {
  UINT32 x = 0, y = 0;
};
struct D2D1_SIZE_F {
  FLOAT width = 0, height = 0;
  friend bool operator==(const D2D1_SIZE_F&, const D2D1_SIZE_F&) = default;
};
struct D2D1_SIZE_U {
  UINT32 width = 0, height = 0;
  friend bool operator==(const D2D1_SIZE_U&, const D2D1_SIZE_U&) = default;
};
struct D2D1_RECT_F {
  // Holds edges, not a size, and nothing here enforces left <= right; code that needs a width has
  // to handle inverted edges itself, as DrawText does.
  FLOAT left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const D2D1_RECT_F&, const D2D1_RECT_F&) = default;
};
struct D2D1_RECT_U {
  UINT32 left = 0, top = 0, right = 0, bottom = 0;
};
struct D2D1_ROUNDED_RECT {
  D2D1_RECT_F rect;
  FLOAT radiusX = 0, radiusY = 0;
};
struct D2D1_ELLIPSE {
  D2D1_POINT_2F point;
  FLOAT radiusX = 0, radiusY = 0;
};

// Row-vector affine matrix: x' = x*_11 + y*_21 + dx, y' = x*_12 + y*_22 + dy.
struct D2D1_MATRIX_3X2_F {
  // The defaults form the identity, so a matrix written as `{}` changes nothing; IdentityMatrix
  // and the default brush transform rely on this. The third column is always 0, 0, 1 and is not
  // stored.
  FLOAT _11 = 1, _12 = 0, _21 = 0, _22 = 1, _31 = 0, _32 = 0;
  friend bool operator==(const D2D1_MATRIX_3X2_F&, const D2D1_MATRIX_3X2_F&) = default;
};

enum D2D1_ANTIALIAS_MODE : UINT32 { D2D1_ANTIALIAS_MODE_PER_PRIMITIVE = 0, D2D1_ANTIALIAS_MODE_ALIASED = 1 };
// Cairo has no triangular cap, so stroke styles draw TRIANGLE as a round one.
enum D2D1_CAP_STYLE : UINT32 {
  D2D1_CAP_STYLE_FLAT = 0,
  D2D1_CAP_STYLE_SQUARE = 1,
  D2D1_CAP_STYLE_ROUND = 2,
  D2D1_CAP_STYLE_TRIANGLE = 3
};
// Stroke styles map both miter values to cairo's miter join, which itself falls back to a bevel
// once the miter limit is exceeded.
enum D2D1_LINE_JOIN : UINT32 {
  D2D1_LINE_JOIN_MITER = 0,
  D2D1_LINE_JOIN_BEVEL = 1,
  D2D1_LINE_JOIN_ROUND = 2,
  D2D1_LINE_JOIN_MITER_OR_BEVEL = 3
};
// CUSTOM is the one style that reads the caller's dash array; for the others the array is ignored.
enum D2D1_DASH_STYLE : UINT32 {
  D2D1_DASH_STYLE_SOLID = 0,
  D2D1_DASH_STYLE_DASH = 1,
  D2D1_DASH_STYLE_DOT = 2,
  D2D1_DASH_STYLE_DASH_DOT = 3,
  D2D1_DASH_STYLE_DASH_DOT_DOT = 4,
  D2D1_DASH_STYLE_CUSTOM = 5
};
enum D2D1_STROKE_TRANSFORM_TYPE : UINT32 {
  D2D1_STROKE_TRANSFORM_TYPE_NORMAL = 0,
  D2D1_STROKE_TRANSFORM_TYPE_FIXED = 1,
  D2D1_STROKE_TRANSFORM_TYPE_HAIRLINE = 2
};
// ALTERNATE is the even-odd rule and WINDING the non-zero rule. Of two nested squares drawn in the
// same direction, the inner one is a hole under ALTERNATE and filled under WINDING.
enum D2D1_FILL_MODE : UINT32 { D2D1_FILL_MODE_ALTERNATE = 0, D2D1_FILL_MODE_WINDING = 1 };
enum D2D1_FIGURE_BEGIN : UINT32 { D2D1_FIGURE_BEGIN_FILLED = 0, D2D1_FIGURE_BEGIN_HOLLOW = 1 };
enum D2D1_FIGURE_END : UINT32 { D2D1_FIGURE_END_OPEN = 0, D2D1_FIGURE_END_CLOSED = 1 };
enum D2D1_SWEEP_DIRECTION : UINT32 {
  D2D1_SWEEP_DIRECTION_COUNTER_CLOCKWISE = 0,
  D2D1_SWEEP_DIRECTION_CLOCKWISE = 1
};
// Two end points and a pair of radii generally fit four arcs; this value and the sweep direction
// together pick one.
enum D2D1_ARC_SIZE : UINT32 { D2D1_ARC_SIZE_SMALL = 0, D2D1_ARC_SIZE_LARGE = 1 };
enum D2D1_COMBINE_MODE : UINT32 {
  D2D1_COMBINE_MODE_UNION = 0,
  D2D1_COMBINE_MODE_INTERSECT = 1,
  D2D1_COMBINE_MODE_XOR = 2,
  D2D1_COMBINE_MODE_EXCLUDE = 3
};
// Decides the colour beyond the ends of a gradient: position 1.25 takes the last stop with CLAMP,
// the colour at 0.25 with WRAP and the one at 0.75 with MIRROR.
enum D2D1_EXTEND_MODE : UINT32 {
  D2D1_EXTEND_MODE_CLAMP = 0,
  D2D1_EXTEND_MODE_WRAP = 1,
  D2D1_EXTEND_MODE_MIRROR = 2
};
enum D2D1_GAMMA : UINT32 { D2D1_GAMMA_2_2 = 0, D2D1_GAMMA_1_0 = 1 };
enum D2D1_BITMAP_INTERPOLATION_MODE : UINT32 {
  D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR = 0,
  D2D1_BITMAP_INTERPOLATION_MODE_LINEAR = 1
};
// With PREMULTIPLIED the colour channels are already scaled by alpha, so half-transparent white is
// stored as 0.5 in all four channels.
enum D2D1_ALPHA_MODE : UINT32 {
  D2D1_ALPHA_MODE_UNKNOWN = 0,
  D2D1_ALPHA_MODE_PREMULTIPLIED = 1,
  D2D1_ALPHA_MODE_STRAIGHT = 2,
  D2D1_ALPHA_MODE_IGNORE = 3
};
// The name gives the byte order in memory: blue first, alpha last. On a little-endian machine that
// is the layout of cairo's ARGB32.
enum DXGI_FORMAT : UINT32 { DXGI_FORMAT_UNKNOWN = 0, DXGI_FORMAT_B8G8R8A8_UNORM = 87 };
enum D2D1_RENDER_TARGET_TYPE : UINT32 {
  D2D1_RENDER_TARGET_TYPE_DEFAULT = 0,
  D2D1_RENDER_TARGET_TYPE_SOFTWARE = 1,
  D2D1_RENDER_TARGET_TYPE_HARDWARE = 2
};
enum D2D1_RENDER_TARGET_USAGE : UINT32 {
  D2D1_RENDER_TARGET_USAGE_NONE = 0,
  D2D1_RENDER_TARGET_USAGE_FORCE_BITMAP_REMOTING = 1,
  D2D1_RENDER_TARGET_USAGE_GDI_COMPATIBLE = 2
};
enum D2D1_PRESENT_OPTIONS : UINT32 {
  D2D1_PRESENT_OPTIONS_NONE = 0,
  D2D1_PRESENT_OPTIONS_RETAIN_CONTENTS = 1,
  D2D1_PRESENT_OPTIONS_IMMEDIATELY = 2
};
enum D2D1_FACTORY_TYPE : UINT32 {
  D2D1_FACTORY_TYPE_SINGLE_THREADED = 0,
  D2D1_FACTORY_TYPE_MULTI_THREADED = 1
};
enum D2D1_LAYER_OPTIONS : UINT32 { D2D1_LAYER_OPTIONS_NONE = 0 };
// These are bit flags, so test them with `&` as DrawTextLayout does; comparing for equality would
// miss a combined value.
enum D2D1_DRAW_TEXT_OPTIONS : UINT32 {
  D2D1_DRAW_TEXT_OPTIONS_NONE = 0,
  D2D1_DRAW_TEXT_OPTIONS_NO_SNAP = 1,
  D2D1_DRAW_TEXT_OPTIONS_CLIP = 2
};

struct D2D1_PIXEL_FORMAT {
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  D2D1_ALPHA_MODE alphaMode = D2D1_ALPHA_MODE_UNKNOWN;
};
struct D2D1_BITMAP_PROPERTIES {
  D2D1_PIXEL_FORMAT pixelFormat;
  FLOAT dpiX = 0, dpiY = 0;  // 0: the target's DPI
};
struct D2D1_RENDER_TARGET_PROPERTIES {
  D2D1_RENDER_TARGET_TYPE type = D2D1_RENDER_TARGET_TYPE_DEFAULT;
  D2D1_PIXEL_FORMAT pixelFormat;
  FLOAT dpiX = 0, dpiY = 0;  // 0: 96
  D2D1_RENDER_TARGET_USAGE usage = D2D1_RENDER_TARGET_USAGE_NONE;
  UINT32 minLevel = 0;
};
struct D2D1_HWND_RENDER_TARGET_PROPERTIES {
  HWND hwnd = nullptr;
  D2D1_SIZE_U pixelSize;
  D2D1_PRESENT_OPTIONS presentOptions = D2D1_PRESENT_OPTIONS_NONE;
};
struct D2D1_STROKE_STYLE_PROPERTIES {
  D2D1_CAP_STYLE startCap = D2D1_CAP_STYLE_FLAT;
  D2D1_CAP_STYLE endCap = D2D1_CAP_STYLE_FLAT;
  D2D1_CAP_STYLE dashCap = D2D1_CAP_STYLE_FLAT;
  D2D1_LINE_JOIN lineJoin = D2D1_LINE_JOIN_MITER;
  FLOAT miterLimit = 10;
  D2D1_DASH_STYLE dashStyle = D2D1_DASH_STYLE_SOLID;
  FLOAT dashOffset = 0;
};
// Repeats the struct above with a transform type added at the end. ID2D1StrokeStyle is constructed
// from this form, so the shorter one has to be converted first.
struct D2D1_STROKE_STYLE_PROPERTIES1 {
  D2D1_CAP_STYLE startCap = D2D1_CAP_STYLE_FLAT;
  D2D1_CAP_STYLE endCap = D2D1_CAP_STYLE_FLAT;
  D2D1_CAP_STYLE dashCap = D2D1_CAP_STYLE_FLAT;
  D2D1_LINE_JOIN lineJoin = D2D1_LINE_JOIN_MITER;
  FLOAT miterLimit = 10;
  D2D1_DASH_STYLE dashStyle = D2D1_DASH_STYLE_SOLID;
  FLOAT dashOffset = 0;
  D2D1_STROKE_TRANSFORM_TYPE transformType = D2D1_STROKE_TRANSFORM_TYPE_NORMAL;
};
struct D2D1_GRADIENT_STOP {
  // Runs from 0 at the start of the gradient to 1 at its end.
  FLOAT position = 0;
  D2D1_COLOR_F color;
};
struct D2D1_BRUSH_PROPERTIES {
  // Multiplies the brush's own alpha, so 1 leaves the colours as they are.
  FLOAT opacity = 1;
  D2D1_MATRIX_3X2_F transform;
};
struct D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES {
  D2D1_POINT_2F startPoint, endPoint;
};
struct D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES {
  // The origin offset is relative to the centre, not a point of its own: (0, 0) puts the
  // gradient's origin at the centre.
  D2D1_POINT_2F center, gradientOriginOffset;
  FLOAT radiusX = 0, radiusY = 0;
};
struct D2D1_BEZIER_SEGMENT {
  // The segment starts at the figure's current point, which is why only two control points and the
  // end point are stored.
  D2D1_POINT_2F point1, point2, point3;
};
struct D2D1_QUADRATIC_BEZIER_SEGMENT {
  D2D1_POINT_2F point1, point2;
};
struct D2D1_ARC_SEGMENT {
  D2D1_POINT_2F point;
  // Holds the ellipse's radii, not its full extent.
  D2D1_SIZE_F size;
  FLOAT rotationAngle = 0;  // degrees
  D2D1_SWEEP_DIRECTION sweepDirection = D2D1_SWEEP_DIRECTION_COUNTER_CLOCKWISE;
  D2D1_ARC_SIZE arcSize = D2D1_ARC_SIZE_SMALL;
};

// The greatest distance allowed between a curve and the line segments replacing it; smaller values
// give more segments.
inline constexpr FLOAT D2D1_DEFAULT_FLATTENING_TOLERANCE = 0.25f;

// Recorded by the target when a drawing call comes without a current context, and kept until
// EndDraw unless an earlier error is already held.
inline constexpr HRESULT D2DERR_WRONG_STATE = make_hresult(0x88990001);
inline constexpr HRESULT D2DERR_NOT_INITIALIZED = make_hresult(0x88990002);
// Tells the caller of EndDraw to discard the target with its device resources and create them
// anew.
inline constexpr HRESULT D2DERR_RECREATE_TARGET = make_hresult(0x8899000C);
inline constexpr HRESULT D2DERR_PUSH_POP_UNBALANCED = make_hresult(0x88990016);
inline constexpr HRESULT D2DERR_WRONG_FACTORY = make_hresult(0x88990012);

// Helpers with the names the drawing code uses.
namespace D2D1 {
// The argument count selects the overload: three or four arguments are separate channels, one or
// two are a packed colour with optional alpha.
inline D2D1_COLOR_F ColorF(FLOAT r, FLOAT g, FLOAT b, FLOAT a = 1) { return {r, g, b, a}; }
// 0xRRGGBB with a separate alpha.
inline D2D1_COLOR_F ColorF(UINT32 rgb, FLOAT a = 1) {
  // 0xFF8000 becomes (1, 0.502, 0). Bits above the low 24 are masked off, so an alpha packed there
  // has no effect.
  return {FLOAT((rgb >> 16) & 0xff) / 255.f, FLOAT((rgb >> 8) & 0xff) / 255.f, FLOAT(rgb & 0xff) / 255.f, a};
}
inline D2D1_POINT_2F Point2F(FLOAT x = 0, FLOAT y = 0) { return {x, y}; }
inline D2D1_SIZE_F SizeF(FLOAT w = 0, FLOAT h = 0) { return {w, h}; }
inline D2D1_SIZE_U SizeU(UINT32 w = 0, UINT32 h = 0) { return {w, h}; }
// Like the other helpers, this fills the struct by position; swapping members of equal type in the
// struct would still compile but exchange their values.
inline D2D1_RECT_F RectF(FLOAT l = 0, FLOAT t = 0, FLOAT r = 0, FLOAT b = 0) { return {l, t, r, b}; }
inline D2D1_ROUNDED_RECT RoundedRect(const D2D1_RECT_F& r, FLOAT rx, FLOAT ry) { return {r, rx, ry}; }
inline D2D1_ELLIPSE Ellipse(D2D1_POINT_2F c, FLOAT rx, FLOAT ry) { return {c, rx, ry}; }
inline D2D1_MATRIX_3X2_F IdentityMatrix() { return {}; }
inline D2D1_MATRIX_3X2_F Translation(FLOAT x, FLOAT y) { return {1, 0, 0, 1, x, y}; }
inline D2D1_MATRIX_3X2_F Scale(FLOAT sx, FLOAT sy, D2D1_POINT_2F c = {}) {
  // The translation keeps `c` fixed. Scaling by 2 about x = 10 gives an offset of -10, so 10 stays
  // at 10 and 15 moves to 20.
  return {sx, 0, 0, sy, c.x - sx * c.x, c.y - sy * c.y};
}
// Clockwise rotation by `degrees` about `c` (y axis pointing down).
inline D2D1_MATRIX_3X2_F Rotation(FLOAT degrees, D2D1_POINT_2F c = {}) {
  // The angle is worked out in double and narrowed only after the sine and cosine, to limit
  // rounding error.
  const double a = degrees * 3.14159265358979323846 / 180.0;
  const FLOAT cs = FLOAT(std::cos(a)), sn = FLOAT(std::sin(a));
  // By 90 degrees about (10, 0) the offsets are 10 and -10, so (15, 0) goes to (10, 5): from right
  // of the centre to below it.
  return {cs, sn, -sn, cs, c.x - cs * c.x + sn * c.y, c.y - sn * c.x - cs * c.y};
}
// a then b.
inline D2D1_MATRIX_3X2_F Multiply(const D2D1_MATRIX_3X2_F& a, const D2D1_MATRIX_3X2_F& b) {
  // Order matters with row vectors. Scale by 2 and then Translation(10, 0) takes x = 1 to 12; the
  // reverse order takes it to 22.
  return {a._11 * b._11 + a._12 * b._21,         a._11 * b._12 + a._12 * b._22,
          a._21 * b._11 + a._22 * b._21,         a._21 * b._12 + a._22 * b._22,
          a._31 * b._11 + a._32 * b._21 + b._31, a._31 * b._12 + a._32 * b._22 + b._32};
}
inline D2D1_POINT_2F TransformPoint(const D2D1_MATRIX_3X2_F& m, D2D1_POINT_2F p) {
  // Applies the translation too, so it suits positions; a direction or distance would be shifted
  // by _31 and _32.
  return {p.x * m._11 + p.y * m._21 + m._31, p.x * m._12 + p.y * m._22 + m._32};
}
inline D2D1_PIXEL_FORMAT PixelFormat(DXGI_FORMAT f = DXGI_FORMAT_UNKNOWN,
                                     D2D1_ALPHA_MODE a = D2D1_ALPHA_MODE_UNKNOWN) {
  return {f, a};
}
inline D2D1_RENDER_TARGET_PROPERTIES RenderTargetProperties(
    D2D1_RENDER_TARGET_TYPE type = D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1_PIXEL_FORMAT pf = {}, FLOAT dpiX = 0,
    FLOAT dpiY = 0) {
  // A DPI left at 0 stands for the default, not for a scale of zero.
  return {type, pf, dpiX, dpiY, D2D1_RENDER_TARGET_USAGE_NONE, 0};
}
inline D2D1_BITMAP_PROPERTIES BitmapProperties(D2D1_PIXEL_FORMAT pf = {}, FLOAT dpiX = 0, FLOAT dpiY = 0) {
  return {pf, dpiX, dpiY};
}
}  // namespace D2D1

TESS_API_END
