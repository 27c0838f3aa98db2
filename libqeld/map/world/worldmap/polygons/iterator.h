// worldmap::polygons::Iterator<kAllocate>: the polygons of a world map leaf
// at the wanted levels, as world::Polygon objects.
//
// Polygon block: groups up to its end. Group: level delta (value of
// kPolygonLevel, added to the running level); group length (4 bytes); only
// at level 1 a country id delta (kPolygonId, added to the running country
// id, which starts at 0 at Begin and changes nowhere else); a 3-bit kind
// mask; per set kind in increasing order count - 1 (kPolygonCount) and the
// records. Record: point count - 1 (kPolygonPoints), the first point
// (kPolygonX, kPolygonY from the leaf box's lower corner), then count - 1
// signed steps (kPolygonDx, kPolygonDy). Level-1 polygons carry the running
// country id, others -1.
//
// kAllocate: see path_decoding.h (true reallocates per record, false keeps
// the caller's storage and refuses a longer record).
#ifndef LIBQELD_MAP_WORLD_WORLDMAP_POLYGONS_ITERATOR_H_
#define LIBQELD_MAP_WORLD_WORLDMAP_POLYGONS_ITERATOR_H_

#include <cstdint>

#include "libqeld/map/world/polygon.h"
#include "libqeld/map/world/worldmap/iterator.h"

namespace libqeld {
namespace map {
namespace world {
namespace worldmap {
namespace polygons {

template <bool kAllocate>
class Iterator : public worldmap::Iterator {
 public:
  static constexpr uint32_t kNoKind = 3;

  Iterator() = default;
  ~Iterator() override = default;

  // Seeks to the polygon block with the level mask; level, id and counters
  // start over.
  ErrorType Begin(uint32_t level_mask);
  // The next polygon of a wanted level: kind, level and id set.
  // kErrIteratorEnd at the end; kErrOverflow for an empty kind mask or a
  // record longer than a kept path; kErrBadStream for a count of 0.
  ErrorType Next(Polygon* out);

 private:
  ErrorType NextGroup(bool* ended);

  uint32_t inGroup_ = 0;
  uint32_t groupCount_ = 0;
  int32_t countryId_ = 0;
  uint32_t kinds_ = 0;
  uint32_t currentKind_ = kNoKind;
  uint32_t level_ = 0;
  uint32_t levelMask_ = 0;
};

extern template class Iterator<true>;
extern template class Iterator<false>;

}  // namespace polygons
}  // namespace worldmap
}  // namespace world
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WORLD_WORLDMAP_POLYGONS_ITERATOR_H_
