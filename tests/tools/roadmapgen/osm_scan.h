// What the tests' own scans of an OpenStreetMap extract share with the
// generator: the highway classes it imports, and distances on the sphere.
#ifndef TESTS_TOOLS_ROADMAPGEN_OSM_SCAN_H_
#define TESTS_TOOLS_ROADMAPGEN_OSM_SCAN_H_

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include <osmium/tags/taglist.hpp>

namespace roadmapgen {
namespace testing {

constexpr double kEarthMetres = 6371008.8;
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// Whether the generator imports a way with these tags: its highway class
// (each also as "*_link") is one of the imported ones, or it is a
// route=ferry way.
inline bool Imported(const osmium::TagList& tags) {
  static const std::set<std::string> kImportedClasses = {
      "motorway", "trunk",   "primary", "secondary",  "tertiary", "unclassified", "residential", "living_street",
      "road",     "service", "track",   "pedestrian", "footway",  "path",         "steps",       "cycleway",
      "bridleway"};
  const char* highway = tags["highway"];
  if (highway == nullptr) {
    const char* route = tags["route"];
    return route != nullptr && std::string(route) == "ferry";
  }
  std::string base = highway;
  const std::string link = "_link";
  if (base.size() > link.size() && base.compare(base.size() - link.size(), link.size(), link) == 0) {
    base.resize(base.size() - link.size());
  }
  return kImportedClasses.count(base) != 0;
}

// Metres between two WGS-84 positions (degrees) on the sphere.
inline double Haversine(double lon1, double lat1, double lon2, double lat2) {
  const double dlat = (lat2 - lat1) * kRadiansPerDegree, dlon = (lon2 - lon1) * kRadiansPerDegree;
  const double a = std::sin(dlat / 2) * std::sin(dlat / 2) + std::cos(lat1 * kRadiansPerDegree) *
                                                                 std::cos(lat2 * kRadiansPerDegree) *
                                                                 std::sin(dlon / 2) * std::sin(dlon / 2);
  return 2 * kEarthMetres * std::asin(std::min(1.0, std::sqrt(a)));
}

}  // namespace testing
}  // namespace roadmapgen

#endif  // TESTS_TOOLS_ROADMAPGEN_OSM_SCAN_H_
