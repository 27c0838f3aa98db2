// polygons::Iterator: the leaf helpers that the map's line and area readers
// share. So far the border test of a point against a leaf box.
#ifndef LIBQELD_MAP_POLYGONS_ITERATOR_H_
#define LIBQELD_MAP_POLYGONS_ITERATOR_H_

#include <cstdint>

#include "libqeld/math/aabb2d.h"

namespace libqeld {
namespace map {
namespace polygons {

class Iterator {
 public:
  // True when x lies within `tolerance` of the box's minimum or maximum x,
  // or y within it of the minimum or maximum y (the point need not lie
  // inside the box). Differences are taken in 64-bit.
  static bool IsNearLeafBorder(const math::Aabb2D<int32_t>& box, int32_t x, int32_t y, uint32_t tolerance) {
    return Near(x, box.minX, tolerance) || Near(x, box.maxX, tolerance) || Near(y, box.minY, tolerance) ||
           Near(y, box.maxY, tolerance);
  }

 private:
  static bool Near(int32_t a, int32_t b, uint32_t tolerance) {
    const int64_t difference = int64_t{a} - b;
    return (difference < 0 ? -difference : difference) <= int64_t{tolerance};
  }
};

}  // namespace polygons
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_POLYGONS_ITERATOR_H_
