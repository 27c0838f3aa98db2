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

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_NEAREST_ITEMS_H_
