// The distance the nearest-POI search compares, for the brute-force scans
// that check and time it: the squared length of the latitude-corrected
// delta vector, in units at the equator's scale.
#ifndef BENCH_CONTENT_POI_DISTANCE_H_
#define BENCH_CONTENT_POI_DISTANCE_H_

#include <cstdint>

#include "libqeld/map/units.h"

namespace bench {

inline uint64_t CorrectedSquaredDistance(const libqeld::map::units::Point2D& center, int32_t x, int32_t y) {
  libqeld::map::units::Point2D delta;
  const bool scaled = true;
  libqeld::map::units::GetDeltaVector(&delta, center, libqeld::map::units::Point2D{x, y}, &scaled);
  return static_cast<uint64_t>(static_cast<int64_t>(delta.x) * delta.x) +
         static_cast<uint64_t>(static_cast<int64_t>(delta.y) * delta.y);
}

}  // namespace bench

#endif  // BENCH_CONTENT_POI_DISTANCE_H_
