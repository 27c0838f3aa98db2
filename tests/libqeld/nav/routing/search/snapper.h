// The route search's snapping, reachable from tests: a real SnapCandidate
// of a generated product for the location supplier fakes to hand out.
#ifndef TESTS_LIBQELD_NAV_ROUTING_SEARCH_SNAPPER_H_
#define TESTS_LIBQELD_NAV_ROUTING_SEARCH_SNAPPER_H_

#include "libqeld/map/snap_candidate.h"
#include "libqeld/nav/route_request_suppliers.h"
#include "libqeld/nav/routing/hnr.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {

class Snapper : public HNR {
 public:
  static ErrorType Snap(int32_t x, int32_t y, map::SnapCandidate* out) {
    SupplierPosition point;
    point.x = x;
    point.y = y;
    return SnapWaypoint(point, kErrNotFound, out);
  }
};

}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // TESTS_LIBQELD_NAV_ROUTING_SEARCH_SNAPPER_H_
