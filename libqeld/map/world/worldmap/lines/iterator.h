// worldmap::lines::Iterator<kAllocate>: the lines of a world map leaf at the
// wanted levels, thinned to a tolerance while they are decoded.
//
// Line block: groups up to its end. Group: level delta (kLineLevel), group
// length (4 bytes), count - 1 (kLineCount), then the records. Record: point
// count - 1 (kLinePoints), the first point (kLineX, kLineY from the leaf
// box's lower corner), count - 1 signed steps (kLineDx, kLineDy). Thinning
// as for the store map lines (see path_decoding.h); kAllocate likewise.
#ifndef LIBQELD_MAP_WORLD_WORLDMAP_LINES_ITERATOR_H_
#define LIBQELD_MAP_WORLD_WORLDMAP_LINES_ITERATOR_H_

#include <cstdint>

#include "libqeld/geometry/path.h"
#include "libqeld/map/world/worldmap/iterator.h"

namespace libqeld {
namespace map {
namespace world {
namespace worldmap {
namespace lines {

template <bool kAllocate>
class Iterator : public worldmap::Iterator {
 public:
  Iterator() = default;
  ~Iterator() override = default;

  // Seeks to the line block with the level mask and tolerance.
  ErrorType Begin(uint8_t level_mask, uint32_t tolerance);
  // The next line of a wanted level. kErrIteratorEnd at the end;
  // kErrOverflow for a record longer than a kept path; kErrBadStream for a
  // count of 0.
  ErrorType Next(::libqeld::geometry::Path<int32_t>* out);
  uint32_t GetLevel() const { return level_; }

 private:
  uint32_t tolerance_ = 0;
  uint32_t inGroup_ = 0;
  uint32_t groupCount_ = 0;
  uint32_t level_ = 0;
  uint8_t levelMask_ = 0;
};

extern template class Iterator<true>;
extern template class Iterator<false>;

}  // namespace lines
}  // namespace worldmap
}  // namespace world
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WORLD_WORLDMAP_LINES_ITERATOR_H_
