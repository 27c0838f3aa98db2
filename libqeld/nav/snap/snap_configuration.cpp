/*
 * Guards writes to the snap tuning values and derives one distance from them. Setters pass their
 * field and value to one of three helpers (closed range, zero or more, or no bound), except the
 * autopilot accuracy setter, which does its own test. The bounds that count are the arguments in
 * these calls, so the remarks beside the header's fields must be kept in step with them. No setter
 * looks at another field, so they can be called in any order.
 */
#include "libqeld/nav/snap/snap_configuration.h"

#include "libqeld/map/units.h"

namespace libqeld {
namespace nav {
namespace snap {

namespace {

// Stores `value` when it lies within [low, high]. Written as two refusals so
// that a NaN, which compares false, passes as the engine expects.
template <class T>
ErrorType SetWithin(T* field, T value, T low, T high) {
  // Both ends are accepted: with bounds 1 and 15, the values 1 and 15 are stored while 0 and 16
  // are refused.
  if (value < low || value > high) return kErrInvalidSnapParameterValue;
  *field = value;
  return kErrNone;
}

template <class T>
ErrorType SetAny(T* field, T value) {
  *field = value;
  return kErrNone;
}

// 0 or more; no upper bound.
ErrorType SetNotNegative(float* field, float value) {
  // Negative zero and positive infinity pass this test, as does NaN.
  if (value < 0.0f) return kErrInvalidSnapParameterValue;
  *field = value;
  return kErrNone;
}

}  // namespace

ErrorType SnapConfiguration::SetMaxFixGap(uint32_t value) { return SetAny(&maxFixGap, value); }
ErrorType SnapConfiguration::SetRestartFixGap(uint32_t value) {
  return SetAny(&restartFixGap, value);
}
ErrorType SnapConfiguration::SetMaxCandidates(uint32_t value) {
  // The bounds need the u suffix: T is deduced from the field, the value and both bounds, so a
  // plain int literal would not compile.
  return SetWithin(&maxCandidates, value, 1u, 15u);
}
// Checked against fixed bounds only, not against maxSearchRadius, so the two radii can be set in
// either order.
ErrorType SnapConfiguration::SetMinSearchRadius(uint32_t value) {
  return SetWithin(&minSearchRadius, value, 10u, 5000u);
}
ErrorType SnapConfiguration::SetMaxSearchRadius(uint32_t value) {
  return SetWithin(&maxSearchRadius, value, 10u, 5000u);
}
ErrorType SnapConfiguration::SetGpsToRoadLimit(uint32_t value) {
  return SetAny(&gpsToRoadLimit, value);
}
ErrorType SnapConfiguration::SetRoadToGpsLimit(uint32_t value) {
  return SetAny(&roadToGpsLimit, value);
}
ErrorType SnapConfiguration::SetReplaceSnappedRoadLimit(uint32_t value) {
  return SetAny(&replaceSnappedRoadLimit, value);
}
ErrorType SnapConfiguration::SetInversionLimit(uint32_t value) {
  return SetAny(&inversionLimit, value);
}
ErrorType SnapConfiguration::SetParallelRoadLimit(uint32_t value) {
  return SetAny(&parallelRoadLimit, value);
}
ErrorType SnapConfiguration::SetConsolidateLimit(uint32_t value) {
  return SetAny(&consolidateLimit, value);
}
ErrorType SnapConfiguration::SetMinDirectionCosine(float value) {
  return SetWithin(&minDirectionCosine, value, -1.0f, 1.0f);
}
ErrorType SnapConfiguration::SetReservedCosine(float value) {
  return SetWithin(&reservedCosine, value, -1.0f, 1.0f);
}
ErrorType SnapConfiguration::SetMinGpsCourseSpeed(float value) {
  return SetNotNegative(&minGpsCourseSpeed, value);
}
ErrorType SnapConfiguration::SetReservedDistanceA(float value) {
  return SetNotNegative(&reservedDistanceA, value);
}
// Has a lower bound only, unlike SetReservedCosine: 1.5 is stored here and refused there.
ErrorType SnapConfiguration::SetReservedCosineB(float value) {
  return SetNotNegative(&reservedCosineB, value);
}
ErrorType SnapConfiguration::SetAccuracyMargin(float value) {
  return SetNotNegative(&accuracyMargin, value);
}
ErrorType SnapConfiguration::SetReservedDistanceB(float value) {
  return SetNotNegative(&reservedDistanceB, value);
}
ErrorType SnapConfiguration::SetRouteSnapDistance(float value) {
  return SetNotNegative(&routeSnapDistance, value);
}
ErrorType SnapConfiguration::SetReservedSpeed(float value) {
  return SetNotNegative(&reservedSpeed, value);
}
ErrorType SnapConfiguration::SetReservedFactor(float value) {
  return SetNotNegative(&reservedFactor, value);
}
ErrorType SnapConfiguration::SetGpsLostLimit(uint32_t value) {
  return SetAny(&gpsLostLimit, value);
}
ErrorType SnapConfiguration::SetMaxAutopilotFixAccuracy(float value) {
  // Zero is refused too, which is why SetNotNegative does not serve here.
  if (value <= 0.0f) return kErrInvalidSnapParameterValue;
  maxAutopilotFixAccuracy = value;
  return kErrNone;
}
ErrorType SnapConfiguration::SetTunnelMistrustLimit(uint32_t value) {
  return SetAny(&tunnelMistrustLimit, value);
}
ErrorType SnapConfiguration::SetAnimationJumpDistance(float value) {
  return SetNotNegative(&animationJumpDistance, value);
}

// The range is tested before the cast because converting an out-of-range float to an integer is
// undefined. The float literal rounds to 4294967296, and the next float below it, 4294967040,
// still fits. NaN fails both comparisons and gives 0; 10.9 gives 10.
uint64_t SnapConfiguration::GetReservedDistanceASquared(int32_t y) const {
  // Truncated to whole metres as the integer conversion takes them.
  uint32_t metres = reservedDistanceA >= 4294967295.0f ? 0xFFFFFFFFu
                    : reservedDistanceA > 0.0f          ? static_cast<uint32_t>(reservedDistanceA)
                                                        : 0u;
  uint64_t units = map::units::MetersToUnitsAtLatitude(&metres, &y);
  // Multiplied in 64 bits: 70000 units already square to 4900000000, which is past uint32_t.
  return units * units;
}

}  // namespace snap
}  // namespace nav
}  // namespace libqeld
