// Route request supplier doubles with settable answers: the location data
// supplier's snapped road is a real SnapCandidate of a generated product
// (snapped through the route search's own snapping), copied out on request.
#ifndef TESTS_LIBQELD_NAV_ROUTING_SEARCH_SUPPLIER_DOUBLES_H_
#define TESTS_LIBQELD_NAV_ROUTING_SEARCH_SUPPLIER_DOUBLES_H_

#include "libqeld/map/snap_candidate.h"
#include "libqeld/nav/route_request_suppliers.h"
#include "libqeld/nav/routing/hnr.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {

// The route search's snapping, reachable.
class Snapper : public HNR {
 public:
  static ErrorType Snap(int32_t x, int32_t y, map::SnapCandidate* out) {
    SupplierPosition point;
    point.x = x;
    point.y = y;
    return SnapWaypoint(point, kErrNotFound, out);
  }
};

class LocationDouble : public LocationDataSupplierInterface {
 public:
  ErrorType GetDirectionVector(float out[3]) override {
    for (int i = 0; i < 3; ++i) out[i] = direction[i];
    return directionError;
  }
  ErrorType GetHeading(float* out) override {
    *out = 0.0f;
    return directionError;
  }
  ErrorType GetSpeed(float* out) override {
    *out = speed;
    return kErrNone;
  }
  ErrorType GetPosition(int32_t out[3]) override {
    out[0] = road.snapPoint.x;
    out[1] = road.snapPoint.y;
    out[2] = 0;
    return kErrNone;
  }
  ErrorType GetActiveSnappedRoad(map::SnapCandidate* out, bool* forward) override {
    if (forward != nullptr) *forward = true;
    if (snapError != kErrNone) return snapError;
    return out->DeepCopy(road);
  }
  bool IsSnappedToRoute() override { return snappedToRoute; }
  bool IsSnappedToRoad() override { return snapError == kErrNone; }

  map::SnapCandidate road;
  ErrorType snapError = kErrNone;
  bool snappedToRoute = false;
  float speed = 10.0f;
  float direction[3] = {1.0f, 0.0f, 0.0f};
  ErrorType directionError = kErrNone;
};

}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // TESTS_LIBQELD_NAV_ROUTING_SEARCH_SUPPLIER_DOUBLES_H_
