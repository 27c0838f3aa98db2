// Coordinate arithmetic of the geometry decoders: map units are int32, and
// deltas read from hostile leaves may carry a sum past its range, so sums
// wrap as unsigned 32-bit values instead of overflowing.
#ifndef LIBQELD_MAP_GEOMETRY_COORDINATES_H_
#define LIBQELD_MAP_GEOMETRY_COORDINATES_H_

#include <cstdint>

namespace libqeld {
namespace map {
namespace geometry {

inline int32_t AddWrapped(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace geometry
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GEOMETRY_COORDINATES_H_
