/*
 * Converts a location fix into the engine's motion record and turns the record's direction vector
 * back into an angle. The flags set by Assign tell whether heading and direction hold a value, and
 * GetOrientation checks its flag before it uses the vector.
 */
#include "libqeld/nav/snap/motion_data.h"

#include <cmath>
#include <cstring>

#include "libqeld/map/units.h"

namespace libqeld {
namespace nav {
namespace snap {

namespace {

constexpr float kDegreeFactor = 0.017453292f;
constexpr float kRadianFactor = 57.295776f;

}  // namespace

float MotionData::NotANumber() {
  const uint32_t bits = 0x7FC00000u;
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

void MotionData::Assign(const LocationData& fix) {
  x = fix.x;
  y = fix.y;
  const uint32_t y_bits = static_cast<uint32_t>(fix.y);
  horizontalAccuracy = map::units::MetersToUnitsAtLatitudeF(&fix.horizontalAccuracy, &y_bits);
  speed = fix.speed;
  acceleration = NotANumber();
  heading = fix.compassHeading;
  headingAccuracy = fix.compassAccuracy;
  // A NaN fails this comparison too, so it counts as no heading.
  hasHeading = fix.compassHeading >= 0.0f;
  hasDirection = fix.courseOverGround >= 0.0f;
  if (hasDirection) {
    // Turns a clockwise-from-north course into a counter-clockwise-from-east angle: course 0 gives
    // 90 degrees and (0, 1), course 90 gives 0 degrees and (1, 0).
    float angle = (90.0f - fix.courseOverGround) * kDegreeFactor;
    direction[0] = std::cos(angle);
    direction[1] = std::sin(angle);
  }
  timestamp = fix.timestamp;
  timeSinceFix = 0;
}

void MotionData::Reset() {
  x = kInvalidCoordinate;
  y = kInvalidCoordinate;
  speed = 0.0f;
  acceleration = 0.0f;
  heading = -1.0f;
  headingAccuracy = -1.0f;
  horizontalAccuracy = -1.0f;
  hasDirection = false;
  hasHeading = false;
  timestamp = 0;
  timeSinceFix = 0;
}

float MotionData::GetOrientation() const {
  if (!hasDirection) return NotANumber();
  return std::atan2(direction[1], direction[0]) * kRadianFactor;
}

}  // namespace snap
}  // namespace nav
}  // namespace libqeld
