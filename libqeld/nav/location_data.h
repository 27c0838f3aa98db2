// LocationData: one location fix as it reaches guidance (from the client's
// "UpdateToLocation", the follow-route simulator or a route demonstration):
// a map position, accuracies in metres, speed in m/s, course and compass
// heading in degrees, and a timestamp in whole seconds since 1970. -1.0
// marks a missing value in every float field but the altitude.
//
// CalculateGreatCircleDistance: the haversine distance in kilometres between
// two map points, on a sphere of 6372.795 km, in single precision.
//
// Plain values; any thread.
#ifndef LIBQELD_NAV_LOCATION_DATA_H_
#define LIBQELD_NAV_LOCATION_DATA_H_

#include <cstdint>

namespace libqeld {
namespace nav {

struct LocationData {
  int32_t x = 0;
  int32_t y = 0;
  float horizontalAccuracy = -1.0f;
  float altitude = 0.0f;
  float verticalAccuracy = -1.0f;
  float speed = -1.0f;
  float courseOverGround = -1.0f;
  float compassHeading = -1.0f;
  float compassAccuracy = -1.0f;
  uint64_t timestamp = 0;
};

// A map point in WGS-84 degrees: each coordinate to Web Mercator metres
// (x 40075016 / 2^25, single precision), then to degrees on the sphere.
void ConvertMapPointToDegrees(int32_t x, int32_t y, float* latitude, float* longitude);

// Earth radius of the distance, kilometres.
constexpr float kGreatCircleRadiusKm = 6372.795f;

// Each point goes to Web Mercator metres (x 40075016 / 2^25) and to degrees;
// h = sin^2(dlat / 2) + cos(lat1) cos(lat2) sin^2(dlon / 2) is kept within
// [0, 1] (rounding near the antipodes would otherwise take asin out of its
// domain); the result is 2 asin(sqrt(h)) x 6372.795.
float CalculateGreatCircleDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_LOCATION_DATA_H_
