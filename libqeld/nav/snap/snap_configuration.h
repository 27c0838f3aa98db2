// SnapConfiguration: the 25 tuning values of the snap engine, with their
// defaults, copied into the engine once when it is constructed. Fields are
// read directly; each has a setter that answers kErrNone, or
// kErrInvalidSnapParameterValue when the value lies outside the field's
// inclusive range (the field then keeps its value). A NaN passes the float
// ranges. Several values are stored for the record only and read by nobody
// (the reserved ones). A plain value; one thread at a time.
#ifndef LIBQELD_NAV_SNAP_SNAP_CONFIGURATION_H_
#define LIBQELD_NAV_SNAP_SNAP_CONFIGURATION_H_

#include <cstdint>

#include "libqeld/base/error_type.h"

namespace libqeld {
namespace nav {
namespace snap {

struct SnapConfiguration {
  uint32_t maxFixGap = 3;  // seconds a fix may follow the motion and continue it
  uint32_t restartFixGap = 60;  // seconds from which a fix restarts matching
  uint32_t maxCandidates = 10;  // 1..15
  uint32_t minSearchRadius = 50;  // 10..5000
  uint32_t maxSearchRadius = 1000;  // 10..5000
  uint32_t gpsToRoadLimit = 3;
  uint32_t roadToGpsLimit = 6;
  uint32_t replaceSnappedRoadLimit = 4;
  uint32_t inversionLimit = 3;
  uint32_t parallelRoadLimit = 20;
  uint32_t consolidateLimit = 6;
  float minDirectionCosine = 0.70711f;  // -1..1
  float reservedCosine = 0.5f;  // -1..1
  float minGpsCourseSpeed = 2.0f;  // m/s, 0 or more
  float reservedDistanceA = 10.0f;  // 0 or more
  float reservedCosineB = 0.96593f;  // 0 or more
  float accuracyMargin = 10.0f;  // 0 or more
  float reservedDistanceB = 0.0f;  // 0 or more
  float routeSnapDistance = 25.0f;  // 0 or more
  float reservedSpeed = 13.8f;  // 0 or more
  float reservedFactor = 1.4f;  // 0 or more
  uint32_t gpsLostLimit = 3;
  float maxAutopilotFixAccuracy = 20.0f;  // map units, more than 0
  uint32_t tunnelMistrustLimit = 3;
  float animationJumpDistance = 50.0f;  // 0 or more

  ErrorType SetMaxFixGap(uint32_t value);
  ErrorType SetRestartFixGap(uint32_t value);
  ErrorType SetMaxCandidates(uint32_t value);
  ErrorType SetMinSearchRadius(uint32_t value);
  ErrorType SetMaxSearchRadius(uint32_t value);
  ErrorType SetGpsToRoadLimit(uint32_t value);
  ErrorType SetRoadToGpsLimit(uint32_t value);
  ErrorType SetReplaceSnappedRoadLimit(uint32_t value);
  ErrorType SetInversionLimit(uint32_t value);
  ErrorType SetParallelRoadLimit(uint32_t value);
  ErrorType SetConsolidateLimit(uint32_t value);
  ErrorType SetMinDirectionCosine(float value);
  ErrorType SetReservedCosine(float value);
  ErrorType SetMinGpsCourseSpeed(float value);
  ErrorType SetReservedDistanceA(float value);
  ErrorType SetReservedCosineB(float value);
  ErrorType SetAccuracyMargin(float value);
  ErrorType SetReservedDistanceB(float value);
  ErrorType SetRouteSnapDistance(float value);
  ErrorType SetReservedSpeed(float value);
  ErrorType SetReservedFactor(float value);
  ErrorType SetGpsLostLimit(uint32_t value);
  ErrorType SetMaxAutopilotFixAccuracy(float value);
  ErrorType SetTunnelMistrustLimit(uint32_t value);
  ErrorType SetAnimationJumpDistance(float value);

  // reservedDistanceA in map units at latitude `y` (the metres truncated),
  // squared.
  uint64_t GetReservedDistanceASquared(int32_t y) const;
};

}  // namespace snap
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_SNAP_SNAP_CONFIGURATION_H_
