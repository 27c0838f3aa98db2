// The searches for the items nearest a point (a pick, a reverse geocoding)
// share their candidate radii, road classes and the field set their
// collected results are sent with.
#ifndef LIBQELD_SEARCH_NEAREST_ITEMS_H_
#define LIBQELD_SEARCH_NEAREST_ITEMS_H_

#include <cstdint>

namespace libqeld {
namespace search {

// The candidate search starts at the first radius and gives up past the last.
constexpr uint32_t kFirstRadius = 10;
constexpr uint32_t kLastRadius = 60000;
constexpr uint16_t kAllRoadClasses = 0x0FFF;
constexpr uint32_t kFieldSet = 1;

// The radius tried after `radius` found nothing: tenfold up to 1000, then
// doubled.
constexpr uint32_t NextRadius(uint32_t radius) { return radius < 1000 ? radius * 10 : radius * 2; }

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_NEAREST_ITEMS_H_
