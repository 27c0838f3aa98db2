// worldmap::points::Iterator: the named points (settlements) of a world map
// leaf at the wanted levels, with their names.
//
// Point block: groups up to its end. Group: level delta (kPointLevel); only
// when the delta is not 0 the group length (4 bytes) follows and the
// running class restarts at 0; class delta (kPointClass, added to the
// running 8-bit class, wrapping); count - 1 (kPointCount); the records:
// name id (kPointName), x and y (kPointX, kPointY from the leaf box's lower
// corner). Level selection applies to groups with a length; a point of an
// unwanted level in a group without one ends the block or is passed over
// in the same way.
#ifndef LIBQELD_MAP_WORLD_WORLDMAP_POINTS_ITERATOR_H_
#define LIBQELD_MAP_WORLD_WORLDMAP_POINTS_ITERATOR_H_

#include <cstdint>

#include "libqeld/map/abstract_name.h"
#include "libqeld/map/world/worldmap/iterator.h"

namespace libqeld {
namespace map {
namespace world {
namespace worldmap {

class NamesReader;

}  // namespace worldmap
}  // namespace world

// A named point of the world map, as the points iterator fills it.
struct WorldNamedPoint {
  uint32_t nameId = 0;
  int32_t level = 0;
  int32_t x = 0;
  int32_t y = 0;
  AreaSettlementName name;
  uint8_t pointClass = 0;
  int32_t layerId = 0;
};

namespace world {
namespace worldmap {
namespace points {

class Iterator : public worldmap::Iterator {
 public:
  Iterator() = default;
  ~Iterator() override = default;

  // The base Construct; the names reader (not owned) fills the names.
  // kErrArgument for a null names reader.
  ErrorType Construct(WorldMapLayer* layer, NamesReader* names);
  // The base Construct alone: points come without names.
  ErrorType Construct(WorldMapLayer* layer) { return worldmap::Iterator::Construct(layer); }

  // Seeks to the point block with the level mask; `abbreviated` asks for
  // the abbreviated names.
  ErrorType Begin(uint8_t level_mask, bool abbreviated);
  // The next point of a wanted level: level, class, layer, name id and
  // position, then the name reader's answer (kErrNotFound for an id without
  // a name, with the rest filled). kErrIteratorEnd at the end.
  ErrorType Next(WorldNamedPoint* out);

 private:
  ErrorType NextGroup(bool* ended);

  uint32_t inGroup_ = 0;
  uint32_t groupCount_ = 0;
  uint32_t level_ = 0;
  uint8_t levelMask_ = 0;
  uint8_t pointClass_ = 0;
  NamesReader* namesReader_ = nullptr;
  bool abbreviated_ = false;
};

}  // namespace points
}  // namespace worldmap
}  // namespace world
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WORLD_WORLDMAP_POINTS_ITERATOR_H_
