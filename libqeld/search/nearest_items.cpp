#include "libqeld/search/nearest_items.h"

#include "libqeld/map/map_file.h"
#include "libqeld/map/snap_candidate.h"

namespace libqeld {
namespace search {

ErrorType FindNearestRoad(const container::Map<uint16_t, CountryMapStruct>& maps, const map::units::Point2D& point,
                          uint32_t radius, map::SnapCandidate* candidate, uint32_t* count) {
  using MapTable = container::Map<uint16_t, CountryMapStruct>;
  *count = 0;
  const uint32_t capacity = 1;
  const uint16_t mask = kAllRoadClasses;
  MapTable::DepthFirstIterator walk;
  ErrorType error_ck = const_cast<MapTable&>(maps).CreateDepthFirstIterator(&walk);
  if (error_ck != kErrNone) return error_ck;
  // The count is shared by the map files: each keeps the candidate only
  // when its road is nearer than the one before.
  while (MapTable::Node* node = walk.Next()) {
    map::MapFile* map_file = node->value.mapFile;
    if (map_file == nullptr || !map_file->Contains(point.x, point.y)) continue;
    error_ck = map_file->FindSnapCandidatesWithoutNames(point, &radius, &mask, candidate, &capacity, count);
    if (error_ck != kErrNone) {
      *count = 0;
      return error_ck;
    }
  }
  return kErrNone;
}

}  // namespace search
}  // namespace libqeld
