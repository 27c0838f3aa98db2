// The distance from a point to a way that the tests' scans of an extract
// measure every way with: the reference the generator's products are checked
// against. Compiled optimised and without the sanitizers in a sanitizer
// build (it is the tests' reference, not code under test), so that a scan of
// every way for each of many points costs little beside the searches it
// checks.
#ifndef TESTS_TOOLS_ROADMAPGEN_WAY_DISTANCE_H_
#define TESTS_TOOLS_ROADMAPGEN_WAY_DISTANCE_H_

#include <utility>
#include <vector>

namespace roadmapgen {
namespace testing {

// Metres from a point to a line of (lon, lat) positions in degrees: per
// segment the nearest point (found in a local plane around the query),
// measured with the haversine formula; 1e30 for a line of fewer than two
// positions.
double WayDistance(double lon, double lat, const std::vector<std::pair<double, double>>& line);

}  // namespace testing
}  // namespace roadmapgen

#endif  // TESTS_TOOLS_ROADMAPGEN_WAY_DISTANCE_H_
