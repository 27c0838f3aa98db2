// storemap::lines::Iterator<kAllocate>: the border lines of a store map
// leaf, thinned to a tolerance while they are decoded.
//
// Line block: records up to its end. Record: unsigned multi-byte point
// count n, the first point as two unsigned multi-byte offsets from the leaf
// box's lower corner, then n - 1 signed multi-byte steps (dx, dy).
//
// Thinning (see path_decoding.h): the first point, every point within 1
// unit of a side of the leaf box, a point at which the summed steps since
// the last kept point exceed the tolerance in x or y, and the last point
// when steps are pending. kAllocate as for the polygons.
#ifndef LIBQELD_MAP_WORLD_STOREMAP_LINES_ITERATOR_H_
#define LIBQELD_MAP_WORLD_STOREMAP_LINES_ITERATOR_H_

#include <cstdint>

#include "libqeld/geometry/path.h"
#include "libqeld/map/world/storemap/iterator.h"

namespace libqeld {
namespace map {
namespace world {
namespace storemap {
namespace lines {

template <bool kAllocate>
class Iterator : public storemap::Iterator {
 public:
  Iterator() = default;
  ~Iterator() override = default;

  // Seeks to the line block and keeps the tolerance (map units).
  ErrorType Begin(uint32_t tolerance);
  // The next line. kErrIteratorEnd at or past the block's end; kErrOverflow
  // for a record longer than a kept path; kErrBadStream for a count of 0.
  ErrorType Next(::libqeld::geometry::Path<int32_t>* out);

 private:
  uint32_t tolerance_ = 0;
};

extern template class Iterator<true>;
extern template class Iterator<false>;

}  // namespace lines
}  // namespace storemap
}  // namespace world
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WORLD_STOREMAP_LINES_ITERATOR_H_
