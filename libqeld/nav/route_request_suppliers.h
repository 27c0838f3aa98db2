// What a route calculation is given instead of reading the API objects: the
// itinerary (waypoints and options; the API route object implements it) and
// the vehicle's location (position, direction and snapped road; the API
// navigation monitor implements it, and it is given only when a calculation
// starts from the current position). Positions are map units; a value that
// is not available answers kErrNotFound.
//
// The route calculation manager keeps both and hands them to the route
// search and the patch calculation, which call them on the calculation's
// thread; implementations serialise their own state.
#ifndef LIBQELD_NAV_ROUTE_REQUEST_SUPPLIERS_H_
#define LIBQELD_NAV_ROUTE_REQUEST_SUPPLIERS_H_

#include <cstdint>

#include "libqeld/base/error_type.h"

namespace libqeld {
namespace map {
class SnapCandidate;
}  // namespace map

namespace nav {

// A waypoint or position: x, y and a third word (0 for waypoints).
struct SupplierPosition {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
};

class ItinerarySupplierInterface {
 public:
  // Route profiles as the itinerary names them ("Fastest", "Shortest",
  // "Pedestrian", compared without case).
  enum Profile : int32_t { kProfileFastest = 1, kProfileShortest = 2, kProfilePedestrian = 3 };

  virtual ~ItinerarySupplierInterface() = default;
  // The first waypoint.
  virtual ErrorType GetOrigin(SupplierPosition* out) = 0;
  virtual ErrorType GetDestination(SupplierPosition* out) = 0;
  // 1, 2 or 3; kErrNotFound for any other profile text.
  virtual ErrorType GetProfile(int32_t* out) = 0;
  // Bits 0-2: the three road kinds the profile avoids.
  virtual ErrorType GetAvoidFlags(uint8_t* out) = 0;
  virtual bool IsTestMode() { return false; }
  // True: the calculation runs with Run on the caller's thread.
  virtual bool IsSynchronous() = 0;
};

class LocationDataSupplierInterface {
 public:
  virtual ~LocationDataSupplierInterface() = default;
  // The direction of travel (east, north, 0.0); kErrNotFound while there is
  // none (both components then hold the bits 0x7FFFFFFF).
  virtual ErrorType GetDirectionVector(float out[3]) = 0;
  // The angle of that vector; kErrNotFound while there is none.
  virtual ErrorType GetHeading(float* out) = 0;
  virtual ErrorType GetSpeed(float* out) = 0;
  // The snapped position, truncated; kErrNotFound while the fix has no
  // accuracy.
  virtual ErrorType GetPosition(int32_t out[3]) = 0;
  // The road the vehicle is snapped to, and whether it travels it in the
  // road's stored direction.
  virtual ErrorType GetActiveSnappedRoad(map::SnapCandidate* out, bool* forward) = 0;
  virtual bool IsSnappedToRoute() = 0;
  virtual bool IsSnappedToRoad() = 0;
};

}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTE_REQUEST_SUPPLIERS_H_
