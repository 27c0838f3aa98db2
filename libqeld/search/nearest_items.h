// The searches for the items nearest a point (a pick, a reverse geocoding,
// a coordinate's place, the full search's map order) share their candidate
// radii, road classes, the field set their collected results are sent with,
// and the look-up of the nearest road over the loaded map files.
#ifndef LIBQELD_SEARCH_NEAREST_ITEMS_H_
#define LIBQELD_SEARCH_NEAREST_ITEMS_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/map.h"
#include "libqeld/map/units.h"
#include "libqeld/search/country_map_struct.h"

namespace libqeld {
namespace map {
class SnapCandidate;
}  // namespace map

namespace search {

// The candidate search starts at the first radius and gives up past the last.
constexpr uint32_t kFirstRadius = 10;
constexpr uint32_t kLastRadius = 60000;
constexpr uint16_t kAllRoadClasses = 0x0FFF;
constexpr uint32_t kFieldSet = 1;

// The radius tried after `radius` found nothing: tenfold up to 1000, then
// doubled.
constexpr uint32_t NextRadius(uint32_t radius) { return radius < 1000 ? radius * 10 : radius * 2; }

// The nearest road without regard to its names within `radius` of `point`,
// over the map files of `maps` whose box holds the point: `count` 1 and the
// road in `candidate`, or `count` 0. A map file's failing candidate search
// ends the look-up with its code and `count` 0. Caller holds engineMutex.
ErrorType FindNearestRoad(const container::Map<uint16_t, CountryMapStruct>& maps, const map::units::Point2D& point,
                          uint32_t radius, map::SnapCandidate* candidate, uint32_t* count);

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_NEAREST_ITEMS_H_
