// storemap::polygons::Iterator<kAllocate>: the country polygons of a store
// map leaf, as world::Polygon objects.
//
// Polygon block: groups up to the line block. A group is an unsigned
// multi-byte id delta (added to a running country id that starts at 0 at
// Begin), a 3-bit kind mask (bit k: polygons of kind k follow), and for
// each set kind in increasing order an unsigned multi-byte count c and c
// records. Record: unsigned multi-byte point count n, the first point as
// two unsigned multi-byte offsets from the leaf box's lower corner, then
// n - 1 signed multi-byte steps (dx, dy). z is 0.
//
// kAllocate selects how the output path is sized (see path_decoding.h):
// true reallocates it per record (picking, a country's box), false keeps
// the caller's storage (drawing) and refuses a longer record.
#ifndef LIBQELD_MAP_WORLD_STOREMAP_POLYGONS_ITERATOR_H_
#define LIBQELD_MAP_WORLD_STOREMAP_POLYGONS_ITERATOR_H_

#include <cstdint>

#include "libqeld/map/world/polygon.h"
#include "libqeld/map/world/storemap/iterator.h"

namespace libqeld {
namespace map {
namespace world {
namespace storemap {
namespace polygons {

template <bool kAllocate>
class Iterator : public storemap::Iterator {
 public:
  static constexpr uint32_t kNoKind = 3;

  Iterator() = default;
  ~Iterator() override = default;

  // Seeks to the polygon block; the running id and the counters start over.
  ErrorType Begin();
  // The next polygon: kind and id set, level untouched. kErrIteratorEnd at
  // the end of the block; kErrOverflow for an empty kind mask or a record
  // longer than a kept path; kErrBadStream for a count of 0.
  ErrorType Next(Polygon* out);

 private:
  // Moves to the next kind of the group, or reads the next group.
  ErrorType NextKind();

  uint32_t inGroup_ = 0;
  uint32_t groupCount_ = 0;
  int32_t countryId_ = 0;
  uint32_t kinds_ = 0;
  uint32_t currentKind_ = kNoKind;
};

extern template class Iterator<true>;
extern template class Iterator<false>;

}  // namespace polygons
}  // namespace storemap
}  // namespace world
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WORLD_STOREMAP_POLYGONS_ITERATOR_H_
