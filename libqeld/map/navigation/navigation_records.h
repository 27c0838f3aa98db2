// The two navigation records that the navigation file header codes as
// Huffman symbols (see io::MapCoder): the base content of one road edge and
// one lane description. Plain value types.
#ifndef LIBQELD_MAP_NAVIGATION_NAVIGATION_RECORDS_H_
#define LIBQELD_MAP_NAVIGATION_NAVIGATION_RECORDS_H_

#include <cstdint>

namespace libqeld {
namespace map {
namespace navigation {

// The base content of one edge; every field 0 when the edge carries no coded
// content. When hasBaseLanes is set, laneCount lane records follow it.
struct NavigationBaseContent {
  NavigationBaseContent() : laneCount(0), attribute1(0), attribute2(0), attribute3(0), hasBaseLanes(0) {}

  uint8_t laneCount;
  uint8_t attribute1 : 2;
  uint8_t attribute2 : 2;
  uint8_t attribute3 : 2;
  uint8_t hasBaseLanes : 1;
};

// One lane of an edge. A lane starts as laneValue 0, direction 'F', the
// rest 0; decoding a symbol sets all but `active`, which the route
// instructions set on the lanes that serve a maneuver.
struct BaseLane {
  static constexpr uint8_t kDirectionF = 0x46;
  static constexpr uint8_t kDirectionT = 0x54;

  uint16_t laneValue = 0;
  uint8_t direction = kDirectionF;
  uint8_t laneCode : 4;
  uint8_t laneFlags : 2;
  uint8_t active = 0;

  BaseLane() : laneCode(0), laneFlags(0) {}
};

}  // namespace navigation
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_NAVIGATION_NAVIGATION_RECORDS_H_
