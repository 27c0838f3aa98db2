// TurningRestrictionFix: the repair of routes that drive through a turn
// restriction. The route search relaxes edges without looking at
// restrictions that span several junctions, so an assembled route path may
// pass a forbidden sequence of road elements. The repair walks the path,
// keeps the edge numbers of the last three road elements driven, tests each
// next road element's restriction paths against them and replaces each
// violation with a local patch (PatchCalc, route fix) that starts a few
// segments before it. The patch is local: the repaired route may cost more
// than the best restriction-free route.
//
// Every segment's road element is looked up, not only those the search
// marked with kHasRestrictions: the backward front marks the copy it
// relaxed, which is the one against the direction driven.
//
// Pedestrian routes are never tested. A repair whose patch fails after it
// changed the route answers kErrRoutingPatchFailedWithRouteDamaged.
//
// Trace channel "TurningRestrictionCorrection". Runs on the route search's
// thread, its patch calculations synchronously on the same thread.
#ifndef LIBQELD_NAV_ROUTING_TURNING_RESTRICTION_FIX_H_
#define LIBQELD_NAV_ROUTING_TURNING_RESTRICTION_FIX_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/nav/routing/turn_restriction_correction.h"

namespace libqeld {
namespace nav {
namespace routing {

class TurningRestrictionFix : public TurnRestrictionCorrection {
 public:
  ErrorType FixTurningRestrictionViolations(RoutePath* path) override;
  // Repairs the violation of restriction path `restriction` (a neighbour
  // path's value) on entering segment `s`; `out` gets the segment at which
  // the old route resumes behind the patch.
  ErrorType FixTurningRestrictionViolation(RoutePath* path, RouteSegmentIterator s, uint16_t restriction,
                                           RouteSegmentIterator* out);

  // Repairs made since construction (for reports).
  uint32_t GetRepairCount() const override { return repairs_; }

 private:
  uint32_t repairs_ = 0;
};

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_TURNING_RESTRICTION_FIX_H_
