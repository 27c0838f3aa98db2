/*
 * Turns map points into WGS-84 degrees and measures the distance between two of them. Both public
 * functions go through ToDegrees, which scales map units to Web Mercator metres and leaves the
 * projection to map::units. The arithmetic is single precision and no state is kept between calls.
 */
#include "libqeld/nav/location_data.h"

#include <cmath>

#include "libqeld/map/units.h"

namespace libqeld {
namespace nav {

namespace {

constexpr float kDegreeFactor = 0.017453292f;
// Web Mercator metres per map unit: the equator's 40075016 m over 2^25 units.
constexpr float kMercatorMetersPerUnit = 40075016.0f / 33554432.0f;

map::WgsPoint2D ToDegrees(int32_t x, int32_t y) {
  map::WgsPoint2D wgs;
  map::units::ConvertMercatorMetersToWgs(static_cast<float>(x) * kMercatorMetersPerUnit,
                                         static_cast<float>(y) * kMercatorMetersPerUnit, &wgs);
  return wgs;
}

}  // namespace

void ConvertMapPointToDegrees(int32_t x, int32_t y, float* latitude, float* longitude) {
  map::WgsPoint2D wgs = ToDegrees(x, y);
  *latitude = wgs.lat;
  *longitude = wgs.lon;
}

namespace {

float SinSquaredHalf(float degrees) {
  float s = std::sin(degrees * kDegreeFactor * 0.5f);
  return s * s;
}

}  // namespace

float CalculateGreatCircleDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  map::WgsPoint2D a = ToDegrees(x1, y1);
  map::WgsPoint2D b = ToDegrees(x2, y2);
  // The longitude difference needs no wrapping at the 180 degree meridian: 359 degrees gives
  // sin^2(179.5), equal to the sin^2(0.5) of 1 degree.
  float h = SinSquaredHalf(b.lat - a.lat) + std::cos(a.lat * kDegreeFactor) *
                                                 std::cos(b.lat * kDegreeFactor) *
                                                 SinSquaredHalf(b.lon - a.lon);
  if (h < 0.0f) h = 0.0f;
  if (h > 1.0f) h = 1.0f;
  return 2.0f * std::asin(std::sqrt(h)) * kGreatCircleRadiusKm;
}

}  // namespace nav
}  // namespace libqeld
