/*
 * Combines two lists of rings by turning each into a Boost.Geometry multi-polygon, running the
 * chosen operation and flattening the result back into rings. The work is done in doubles, and
 * coordinates return to float at the end.
 */
#include "platform/gfx/detail/polygon_boolean.hpp"

// Newer Boost releases no longer rescale coordinates for robustness; do as they do.
#define BOOST_GEOMETRY_NO_ROBUSTNESS
#include <boost/geometry/algorithms/area.hpp>
#include <boost/geometry/algorithms/correct.hpp>
#include <boost/geometry/algorithms/difference.hpp>
#include <boost/geometry/algorithms/intersection.hpp>
#include <boost/geometry/algorithms/sym_difference.hpp>
#include <boost/geometry/algorithms/union.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

namespace tess::gfx::detail {
namespace {
namespace bg = boost::geometry;
using point = bg::model::d2::point_xy<double>;
using polygon = bg::model::polygon<point>;
using multi = bg::model::multi_polygon<polygon>;

multi to_multi(const std::vector<ring>& rings) {
  multi out;
  for (auto& r : rings) {
    // Fewer than three points enclose no area, so the ring adds nothing.
    if (r.size() < 3) continue;
    polygon p;
    for (auto& pt : r) p.outer().emplace_back(pt.x, pt.y);
    // Closes the ring and gives it the orientation Boost expects; without this the area could come
    // out negative.
    bg::correct(p);
    if (bg::area(p) == 0) continue;
    // The union writes to a separate output, since `out` is also one of its inputs.
    multi merged;
    bg::union_(out, p, merged);
    out = std::move(merged);
  }
  return out;
}

ring from_ring(const polygon::ring_type& r) {
  ring out;
  for (auto& pt : r) out.push_back({float(pt.x()), float(pt.y())});
  // Boost repeats the first point to close a ring; dropping the repeat returns a triangle as three
  // points instead of four.
  if (out.size() > 1 && out.front() == out.back()) out.pop_back();
  return out;
}
}  // namespace

std::vector<ring> combine_polygons(const std::vector<ring>& a, const std::vector<ring>& b,
                                   D2D1_COMBINE_MODE mode) {
  const multi ma = to_multi(a), mb = to_multi(b);
  multi result;
  // A mode outside these four leaves the result empty.
  switch (mode) {
    case D2D1_COMBINE_MODE_UNION:
      bg::union_(ma, mb, result);
      break;
    case D2D1_COMBINE_MODE_INTERSECT:
      bg::intersection(ma, mb, result);
      break;
    case D2D1_COMBINE_MODE_XOR:
      bg::sym_difference(ma, mb, result);
      break;
    case D2D1_COMBINE_MODE_EXCLUDE:
      bg::difference(ma, mb, result);
      break;
  }
  std::vector<ring> out;
  for (auto& p : result) {
    out.push_back(from_ring(p.outer()));
    for (auto& hole : p.inners()) out.push_back(from_ring(hole));
  }
  return out;
}

}  // namespace tess::gfx::detail
