// RouteSnapper: the route search's snapping (50 m, then 1000 m), reachable
// from tests and tools: a real SnapCandidate of a loaded road map for the
// location supplier fake to hand out. Header only; its users link the route
// search library.
#ifndef TOOLS_TESTKIT_NAV_ROUTE_SNAPPER_H_
#define TOOLS_TESTKIT_NAV_ROUTE_SNAPPER_H_

#include "libqeld/map/snap_candidate.h"
#include "libqeld/nav/route_request_suppliers.h"
#include "libqeld/nav/routing/hnr.h"

namespace testkit {

class RouteSnapper : public libqeld::nav::routing::HNR {
 public:
  static libqeld::ErrorType Snap(int32_t x, int32_t y, libqeld::map::SnapCandidate* out) {
    libqeld::nav::SupplierPosition point;
    point.x = x;
    point.y = y;
    return SnapWaypoint(point, libqeld::kErrNotFound, out);
  }
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_NAV_ROUTE_SNAPPER_H_
