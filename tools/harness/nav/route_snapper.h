// RouteSnapper: the route search's snapping (50 m, then 1000 m), reachable
// from tests and tools: a real SnapCandidate of a loaded road map for the
// location supplier fake to hand out. SameStreetJob: the route between two
// points of one edge. Header only; their users link the route search
// library.
#ifndef TOOLS_HARNESS_NAV_ROUTE_SNAPPER_H_
#define TOOLS_HARNESS_NAV_ROUTE_SNAPPER_H_

#include "libqeld/map/snap_candidate.h"
#include "libqeld/nav/route_request_suppliers.h"
#include "libqeld/nav/routing/hnr.h"

namespace harness {

class RouteSnapper : public libqeld::nav::routing::HNR {
 public:
  // `profile` 0: to any road; a route profile: to a road it may travel.
  static libqeld::ErrorType Snap(int32_t x, int32_t y, libqeld::map::SnapCandidate* out, int32_t profile = 0) {
    libqeld::nav::SupplierPosition point;
    point.x = x;
    point.y = y;
    return SnapPoint(point, profile, out);
  }
};

// The route of two points on one road edge, which the route search's
// preparation refuses (kErrRoutingEndpointsTooClose) and an application
// then asks for itself: both points snapped as the search snaps them, and
// Run gives the search's one-segment route along that edge (or
// kErrRoutingNoRouteFound against a one-way).
class SameStreetJob : public libqeld::nav::routing::HNR {
 public:
  libqeld::ErrorType PrepareSameStreet(libqeld::nav::ItinerarySupplierInterface* itinerary) {
    return PrepareSameEdge(itinerary);
  }
};

}  // namespace harness

#endif  // TOOLS_HARNESS_NAV_ROUTE_SNAPPER_H_
