// Line: one plain line feature of a road geometry leaf (a railway, a river or
// a drawn road without topology) as lines::Iterator delivers it: its points
// in map units (z 0), its section (0 railways, 1 rivers, 2 roads) and its
// class. Callers own it and reuse it for every line of a leaf.
#ifndef LIBQELD_MAP_GEOMETRY_LINES_LINE_H_
#define LIBQELD_MAP_GEOMETRY_LINES_LINE_H_

#include <cstdint>

#include "libqeld/geometry/path.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace lines {

class Line : public libqeld::geometry::Path<int32_t> {
 public:
  Line() : section(0), lineClass(0) {}
  ~Line() override = default;

  uint32_t section;
  uint8_t lineClass;
};

}  // namespace lines
}  // namespace geometry
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GEOMETRY_LINES_LINE_H_
