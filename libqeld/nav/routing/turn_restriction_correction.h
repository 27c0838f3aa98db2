// TurnRestrictionCorrection: the seam through which route assembly repairs
// a route that drives through a restricted sequence of road elements. The
// search relaxes edges without looking at restrictions that span several
// junctions; each assembled route path (outside test mode) passes through
// Fix before it joins the solution. kErrRoutingPatchFailedWithRouteDamaged
// makes the assembly drop the path and fail; any other answer keeps it.
//
// This base answers kErrNone and leaves the path as it is; the search's
// default is the repair (TurningRestrictionFix).
//
// Called on the search's thread.
#ifndef LIBQELD_NAV_ROUTING_TURN_RESTRICTION_CORRECTION_H_
#define LIBQELD_NAV_ROUTING_TURN_RESTRICTION_CORRECTION_H_

#include "libqeld/base/error_type.h"
#include "libqeld/nav/routing/route_path.h"

namespace libqeld {
namespace nav {
namespace routing {

class TurnRestrictionCorrection {
 public:
  virtual ~TurnRestrictionCorrection() = default;
  virtual ErrorType FixTurningRestrictionViolations(RoutePath* path) {
    (void)path;
    return kErrNone;
  }
  // Repairs made since construction (for reports); none here.
  virtual uint32_t GetRepairCount() const { return 0; }
};

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_TURN_RESTRICTION_CORRECTION_H_
