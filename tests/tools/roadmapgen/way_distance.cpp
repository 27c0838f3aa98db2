/*
 * Projects the query onto each segment in a flat plane centred on it, then keeps the smallest
 * haversine distance to those points.
 */
#include "tests/tools/roadmapgen/way_distance.h"

#include <algorithm>
#include <cmath>

#include "tests/tools/roadmapgen/osm_scan.h"

namespace roadmapgen {
namespace testing {

double WayDistance(double lon, double lat, const std::vector<std::pair<double, double>>& line) {
  // Longitude degrees shrink with the cosine of latitude, to half at 60 degrees; unscaled, the
  // projection would pick a wrong point.
  const double kx = std::cos(lat * kRadiansPerDegree);
  double best = 1e30;
  for (size_t i = 1; i < line.size(); ++i) {
    const double ax = (line[i - 1].first - lon) * kx, ay = line[i - 1].second - lat;
    const double bx = (line[i].first - lon) * kx, by = line[i].second - lat;
    const double dx = bx - ax, dy = by - ay;
    const double len = dx * dx + dy * dy;
    // A repeated position gives len 0, so t stays 0 instead of dividing by zero.
    double t = len > 0 ? -(ax * dx + ay * dy) / len : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double plon = line[i - 1].first + t * (line[i].first - line[i - 1].first);
    const double plat = line[i - 1].second + t * (line[i].second - line[i - 1].second);
    best = std::min(best, Haversine(lon, lat, plon, plat));
  }
  return best;
}

}  // namespace testing
}  // namespace roadmapgen
