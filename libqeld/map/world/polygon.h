// world::Polygon: one decoded polygon of the world or store map (a country,
// a water body, a land area): an integer point path (map units, z 0) whose
// points form triangles by `kind`, with the polygon's level in the world map
// and its country id (-1 when it has none).
//
//   kind 0 (strip)     triangles (i, i + 1, i + 2) for i < n - 2;
//   kind 1 (fan)       triangles (0, i + 1, i + 2) for i < n - 2;
//   kind 2 (separate)  triangles (i, i + 1, i + 2) for i = 0, 3, 6, ... while
//                      i + 2 < n (points past the last whole triangle are
//                      ignored);
//   other kinds and paths of fewer than three points form no triangle.
//
// Contains answers whether a picking ray hits one of the triangles (their
// corners in single precision); it is also the polygon's answer as
// something a ray can hit (Intersects). The country pickers use it.
//
// Usually one object is reused for every polygon an iterator returns. One
// thread at a time.
#ifndef LIBQELD_MAP_WORLD_POLYGON_H_
#define LIBQELD_MAP_WORLD_POLYGON_H_

#include <climits>
#include <cstdint>

#include "libqeld/geometry/path.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/math/triangle3d.h"

namespace libqeld {
namespace map {
namespace world {

class Polygon : public ::libqeld::geometry::Path<int32_t>, public math::IntersectionInterface {
 public:
  static constexpr int32_t kKindStrip = 0;
  static constexpr int32_t kKindFan = 1;
  static constexpr int32_t kKindTriangles = 2;
  static constexpr int32_t kNoId = -1;

  Polygon() = default;
  ~Polygon() override = default;

  // Calls `visit(a, b, c)` with the point indices of every triangle, in
  // order, until it answers true; true when it did.
  template <class Visit>
  bool ForEachTriangle(Visit visit) const {
    const uint32_t n = GetPointCount();
    if (n < 3) return false;
    switch (kind) {
      case kKindStrip:
        for (uint32_t i = 0; i < n - 2; ++i) {
          if (visit(i, i + 1, i + 2)) return true;
        }
        return false;
      case kKindFan:
        for (uint32_t i = 0; i < n - 2; ++i) {
          if (visit(0u, i + 1, i + 2)) return true;
        }
        return false;
      case kKindTriangles:
        for (uint32_t i = 0; i + 2 < n; i += 3) {
          if (visit(i, i + 1, i + 2)) return true;
        }
        return false;
      default:
        return false;
    }
  }

  bool Contains(const math::Ray& ray) const {
    return ForEachTriangle([this, &ray](uint32_t a, uint32_t b, uint32_t c) {
      const math::Triangle3DF triangle(Corner(a), Corner(b), Corner(c));
      return triangle.Intersects(ray);
    });
  }
  bool Intersects(const math::Ray& ray) const override { return Contains(ray); }

  int32_t level = 0;
  int32_t kind = 0;
  int32_t id = kNoId;

 private:
  math::Vector3D<float> Corner(uint32_t index) const {
    const ::libqeld::geometry::Point3D<int32_t>& p = GetPoint(index);
    return math::Vector3D<float>(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
  }
};

// The box the country pickers query around a picked position: one unit to
// each side (kept inside the int range).
inline math::Aabb2D<int> PickBox(int32_t x, int32_t y) {
  return math::Aabb2D<int>(x - (x > INT32_MIN ? 1 : 0), y - (y > INT32_MIN ? 1 : 0), x + (x < INT32_MAX ? 1 : 0),
                           y + (y < INT32_MAX ? 1 : 0));
}

}  // namespace world
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WORLD_POLYGON_H_
