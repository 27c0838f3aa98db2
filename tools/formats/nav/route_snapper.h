// RouteSnapper: the route search's snapping (50 m, then 1000 m), reachable
// from tests and tools: a real SnapCandidate of a loaded road map for the
// location supplier fake to hand out. SameStreetJob: the route between two
// points of one edge. Header only; their users link the route search
// library.
#ifndef TOOLS_FORMATS_NAV_ROUTE_SNAPPER_H_
#define TOOLS_FORMATS_NAV_ROUTE_SNAPPER_H_

#include "libqeld/map/snap_candidate.h"
#include "libqeld/nav/route_request_suppliers.h"
#include "libqeld/nav/routing/hnr.h"

namespace formats {

class RouteSnapper : public libqeld::nav::routing::HNR {
 public:
  // `profile` 0: to any road; a route profile: to a road it may travel.
  static libqeld::ErrorType Snap(int32_t x, int32_t y, libqeld::map::SnapCandidate* out, int32_t profile = 0) {
    libqeld::nav::SupplierPosition point;
    point.x = x;
    point.y = y;
    return SnapWaypoint(point, profile, libqeld::kErrNotFound, out);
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
    libqeld::nav::SupplierPosition origin{};
    libqeld::nav::SupplierPosition destination{};
    libqeld::ErrorType error = itinerary->GetOrigin(&origin);
    if (error == libqeld::kErrNone) error = itinerary->GetDestination(&destination);
    if (error == libqeld::kErrNone) error = itinerary->GetProfile(&profile_);
    if (error == libqeld::kErrNone) error = SnapWaypoint(origin, profile_, libqeld::kErrRoutingInvalidStartPoint, &start_);
    if (error == libqeld::kErrNone) {
      error = SnapWaypoint(destination, profile_, libqeld::kErrRoutingInvalidEndPoint, &end_);
    }
    if (error == libqeld::kErrNone) error = NewSolution(1, "PrepareSameStreet");
    if (error == libqeld::kErrNone) error = EdgeOffsets(start_, startOffsets_);
    if (error == libqeld::kErrNone) error = EdgeOffsets(end_, endOffsets_);
    prepared_ = error == libqeld::kErrNone ? 1 : 0;
    return error;
  }
};

}  // namespace formats

#endif  // TOOLS_FORMATS_NAV_ROUTE_SNAPPER_H_
