// Polygon triangulation test pieces: a map polygon from rings, and a
// receiver that turns every primitive into triangles (in double).
#ifndef TESTS_LIBQELD_GRAPHICS_TESSELLATION_POLYGON_SUPPORT_H_
#define TESTS_LIBQELD_GRAPHICS_TESSELLATION_POLYGON_SUPPORT_H_

#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "libqeld/graphics/glu_tessellator.h"
#include "libqeld/map/polygons/polygon.h"
#include "tools/testkit/gl/star_polygons.h"

namespace libqeld {
namespace graphics {
namespace testing {

using Triangle = std::array<std::array<double, 2>, 3>;

// Carries rings into the tessellator and turns what comes back into plain triangles. FillPolygon
// sizes the polygon once for all points, then closes each ring with the running count, so two
// rings of four points end at 4 and 8. TriangleCollector splits lists, strips and fans into
// separate triangles that tests can count or sum. Its results add up over calls, since nothing
// clears them.
inline void FillPolygon(const std::vector<std::vector<testkit::StarPoint>>& rings, map::polygons::Polygon* polygon) {
  uint32_t total = 0;
  for (const auto& ring : rings) total += static_cast<uint32_t>(ring.size());
  ASSERT_EQ(kErrNone, polygon->Construct(static_cast<uint32_t>(rings.size()), total));
  for (const auto& ring : rings) {
    for (const auto& p : ring) polygon->AddPoint({p.x, p.y, 0});
    polygon->ringEnds[polygon->ringCount++] = polygon->GetPointCount();
  }
}

class TriangleCollector : public GluTessellator::Interface {
 public:
  // The points are copied, so the triangles outlast the primitive. An unknown type is recorded in
  // types but adds no triangle.
  ErrorType OnTrianglePrimitive(uint32_t& type, geometry::Path<float>* primitive, uintptr_t user) override {
    last_user = user;
    types.push_back(type);
    const uint32_t n = primitive->GetPointCount();
    auto at = [&](uint32_t i) {
      const geometry::Point3D<float>& p = primitive->GetPoint(i);
      return std::array<double, 2>{p.x, p.y};
    };
    if (type == GluTessellator::kTriangles) {
      for (uint32_t i = 0; i + 2 < n; i += 3) triangles.push_back({at(i), at(i + 1), at(i + 2)});
    } else if (type == GluTessellator::kTriangleStrip) {
      // A strip of five points gives three triangles, as a fan of five does; a list of seven gives
      // two and drops the last point.
      for (uint32_t i = 0; i + 2 < n; ++i) triangles.push_back({at(i), at(i + 1), at(i + 2)});
    } else if (type == GluTessellator::kTriangleFan) {
      for (uint32_t i = 1; i + 1 < n; ++i) triangles.push_back({at(0), at(i), at(i + 1)});
    }
    // Keeps the highest count seen over the callbacks, because the tessellator's own count does
    // not outlast the polygon.
    if (probe != nullptr) combine_points_seen = std::max(combine_points_seen, probe->GetCombinePointCount());
    return kErrNone;
  }
  ErrorType OnError(ErrorType& error, uintptr_t) override {
    errors.push_back(error);
    return kErrNone;
  }
  double Area() const {
    double area = 0;
    // The absolute value is taken per triangle, since neighbours in a strip run in opposite
    // directions and would otherwise cancel.
    for (const Triangle& t : triangles) area += std::fabs(TwiceArea(t)) / 2;
    return area;
  }
  // Cross product of the two edges from the first corner: (0, 0), (4, 0), (0, 3) gives 4 * 3 - 0 *
  // 0 = 12, an area of 6.
  static double TwiceArea(const Triangle& t) {
    return (t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) - (t[2][0] - t[0][0]) * (t[1][1] - t[0][1]);
  }

  std::vector<Triangle> triangles;
  std::vector<uint32_t> types;
  std::vector<ErrorType> errors;
  uintptr_t last_user = 0;
  // Optional and not owned; it must stay alive while primitives arrive.
  const GluTessellator* probe = nullptr;
  uint32_t combine_points_seen = 0;
};

}  // namespace testing
}  // namespace graphics
}  // namespace libqeld

#endif  // TESTS_LIBQELD_GRAPHICS_TESSELLATION_POLYGON_SUPPORT_H_
