// MotionData: the snap engine's own form of a location fix, in map units and
// with a unit direction vector, plus what the engine derives between fixes
// (acceleration, time since the fix). The engine keeps one as its current
// motion and builds one per fix (Assign). A plain value, copied whole; one
// thread at a time (the GL thread).
#ifndef LIBQELD_NAV_SNAP_MOTION_DATA_H_
#define LIBQELD_NAV_SNAP_MOTION_DATA_H_

#include <cstdint>

#include "libqeld/nav/location_data.h"

namespace libqeld {
namespace nav {
namespace snap {

struct MotionData {
  // The acceleration of a freshly built record: a quiet NaN, bits 0x7FC00000.
  static float NotANumber();
  static constexpr int32_t kInvalidCoordinate = 0x7FFFFFFF;

  int32_t x = 0;
  int32_t y = 0;
  float speed = 0.0f;  // m/s, negative while unknown
  float acceleration = NotANumber();  // m/s^2
  float direction[2] = {0.0f, 0.0f};  // unit vector (east, north)
  bool hasDirection = false;
  float heading = 0.0f;  // compass heading, degrees
  float headingAccuracy = 0.0f;
  bool hasHeading = false;
  float horizontalAccuracy = 0.0f;  // map units at the fix's latitude
  uint64_t timestamp = 0;  // seconds since 1970
  uint64_t timeSinceFix = 0;  // microseconds animated since the fix was taken

  // Builds the record from a fix: position copied; accuracy converted to map
  // units at the fix's latitude; speed copied; acceleration NaN; heading and
  // its accuracy copied, valid when the heading is not negative; direction
  // (cos a, sin a) with a = (90 - course) degrees when the course is not
  // negative (else left as it was); timestamp copied; time since fix 0.
  void Assign(const LocationData& fix);
  // Position 0x7FFFFFFF, speed and acceleration 0, heading, its accuracy and
  // the horizontal accuracy -1, no direction or heading, times 0.
  void Reset();
  bool IsValid() const { return x != kInvalidCoordinate && y != kInvalidCoordinate; }
  // Degrees counter-clockwise from east of the direction; NaN without one.
  float GetOrientation() const;
};

}  // namespace snap
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_SNAP_MOTION_DATA_H_
