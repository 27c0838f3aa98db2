// Location fixes and motion records for the snap engine tests.
#ifndef TESTS_LIBQELD_NAV_SNAP_SNAP_FIXES_H_
#define TESTS_LIBQELD_NAV_SNAP_SNAP_FIXES_H_

#include <cstdint>

#include "libqeld/nav/location_data.h"
#include "libqeld/nav/snap/motion_data.h"

namespace libqeld {
namespace nav {
namespace snap {
namespace fixes {

// A fix at (x, y) of accuracy (metres), speed and course (degrees; -1 none).
inline LocationData Fix(uint64_t t, int32_t x, int32_t y, float accuracy = 5.0f, float speed = 10.0f,
                        float course = 90.0f) {
  LocationData fix;
  fix.x = x;
  fix.y = y;
  fix.horizontalAccuracy = accuracy;
  fix.speed = speed;
  fix.courseOverGround = course;
  fix.timestamp = t;
  return fix;
}

// The engine's record of the fix.
inline MotionData Motion(const LocationData& fix) {
  MotionData m;
  m.Reset();
  m.Assign(fix);
  return m;
}

}  // namespace fixes
}  // namespace snap
}  // namespace nav
}  // namespace libqeld

#endif  // TESTS_LIBQELD_NAV_SNAP_SNAP_FIXES_H_
