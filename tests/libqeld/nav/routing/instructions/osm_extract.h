// Real OpenStreetMap extracts for the instructions factory's tests: the
// ways osmium tags-filter selects (with their tags), geometry on the local
// east-north plane, and a fixture that opens a road-map product and keeps
// the fastest routes it searches.
//
// Map data (c) OpenStreetMap contributors, ODbL.
#ifndef TESTS_LIBQELD_NAV_ROUTING_INSTRUCTIONS_OSM_EXTRACT_H_
#define TESTS_LIBQELD_NAV_ROUTING_INSTRUCTIONS_OSM_EXTRACT_H_

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/libqeld/nav/routing/instructions/junction_scenario.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {

// Loads OpenStreetMap roads into memory, does geometry on them in degrees and metres, and searches
// routes between such points in an opened map product. ReadExtract lets osmium write a filtered
// XML file through Shell, parses it and indexes which ways meet at each node. The geometry helpers
// take and return degrees, and Units and Degrees convert to and from the product's integer
// coordinates. A test opens the product before it searches, and the fixture owns the found routes
// until teardown.
constexpr double kEarthRadius = 6371008.8;
constexpr double kPi = 3.14159265358979;

struct OsmNode {
  double lat = 0.0;
  double lon = 0.0;
};
struct OsmWay {
  long long id = 0;
  std::vector<long long> nodes;
  std::string highway;
  std::string name;
  std::map<std::string, std::string> tags;
  // A missing key gives an empty string, so callers can't tell it from a tag with an empty value.
  std::string Tag(const std::string& key) const {
    const auto found = tags.find(key);
    return found == tags.end() ? std::string() : found->second;
  }
};
struct Extract {
  std::map<long long, OsmNode> nodes;
  std::vector<OsmWay> ways;
  // Holds indices into `ways`, one per visit: a closed way is listed twice at the node where it
  // starts and ends.
  std::map<long long, std::vector<size_t>> ways_at;  // node -> ways through it
};

// Returns stdout and stderr together. `status` gets -1 when the pipe can't be opened, otherwise
// what pclose reports, which is 0 only for a command that exited with 0.
inline std::string Shell(const std::string& command, int* status) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string out;
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  char line[4096];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) out += line;
  *status = pclose(pipe);
  return out;
}

// Expects an empty `out`, since the index loop at the end runs over all its ways and would list
// earlier ones again. On failure `out` is left untouched.
inline bool ReadExtract(const std::string& osm, const std::string& filter, Extract* out) {
  char pattern[] = "/tmp/osm_extract_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  const std::string path = std::string(pattern) + "/roads.osm";
  int status = 0;
  // By default tags-filter also writes the nodes that the matching ways refer to, and the later
  // `nodes.at()` lookups depend on them.
  Shell("osmium tags-filter " + osm + " " + filter + " -f osm -O -o " + path, &status);
  pugi::xml_document doc;
  const bool loaded = status == 0 && doc.load_file(path.c_str());
  // The directory goes away on failure too. `status` can be reused because `loaded` already holds
  // the outcome.
  Shell(std::string("rm -rf ") + pattern, &status);
  if (!loaded) return false;
  for (const pugi::xml_node& n : doc.child("osm").children("node")) {
    out->nodes[n.attribute("id").as_llong()] = {n.attribute("lat").as_double(), n.attribute("lon").as_double()};
  }
  for (const pugi::xml_node& w : doc.child("osm").children("way")) {
    OsmWay way;
    way.id = w.attribute("id").as_llong();
    for (const pugi::xml_node& nd : w.children("nd")) way.nodes.push_back(nd.attribute("ref").as_llong());
    for (const pugi::xml_node& tag : w.children("tag")) {
      const std::string k = tag.attribute("k").value();
      way.tags[k] = tag.attribute("v").value();
      if (k == "highway") way.highway = tag.attribute("v").value();
      if (k == "name") way.name = tag.attribute("v").value();
    }
    out->ways.push_back(way);
  }
  for (size_t i = 0; i < out->ways.size(); ++i) {
    for (long long n : out->ways[i].nodes) out->ways_at[n].push_back(i);
  }
  return true;
}

// Great-circle metres; one degree of latitude comes to about 111195 m.
inline double Haversine(const OsmNode& a, const OsmNode& b) {
  const double p1 = a.lat * kPi / 180.0;
  const double p2 = b.lat * kPi / 180.0;
  const double dp = p2 - p1;
  const double dl = (b.lon - a.lon) * kPi / 180.0;
  const double h = std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  return 2 * kEarthRadius * std::asin(std::sqrt(h));
}

// Local east-north metres of `p` around `origin`.
inline void EastNorth(const OsmNode& origin, const OsmNode& p, double* east, double* north) {
  *east = (p.lon - origin.lon) * kPi / 180.0 * kEarthRadius * std::cos(origin.lat * kPi / 180.0);
  *north = (p.lat - origin.lat) * kPi / 180.0 * kEarthRadius;
}

// Inverse of EastNorth around `from`. At latitude 60 the cosine is 0.5, so 100 m east adds about
// 0.0018 degrees of longitude, twice the step at the equator.
inline OsmNode Moved(const OsmNode& from, double east, double north) {
  OsmNode out;
  out.lat = from.lat + north / kEarthRadius * 180.0 / kPi;
  out.lon = from.lon + east / (kEarthRadius * std::cos(from.lat * kPi / 180.0)) * 180.0 / kPi;
  return out;
}

// The point `metres` beyond `b` on the line a -> b.
inline OsmNode Beyond(const OsmNode& a, const OsmNode& b, double metres) {
  double e = 0.0;
  double n = 0.0;
  EastNorth(a, b, &e, &n);
  // The floor avoids dividing by zero when `a` and `b` coincide; the result is then `b` itself.
  const double l = std::max(std::sqrt(e * e + n * n), 1e-6);
  return Moved(b, e / l * metres, n / l * metres);
}

inline roadmapgen::Point Units(const OsmNode& p) { return roadmapgen::FromDegrees(p.lon, p.lat); }

inline OsmNode Degrees(int32_t x, int32_t y) {
  OsmNode out;
  roadmapgen::ToDegrees(roadmapgen::Point{x, y}, &out.lon, &out.lat);
  return out;
}

// Direction (east, north unit vector) of the way piece leaving node index
// `at` of `way` towards `step` (+1/-1), taken 40 m out (or at its end);
// `straight` tells whether it runs within 10 degrees of that chord all the
// way.
inline bool PieceDirection(const Extract& x, const OsmWay& way, size_t at, int step, double* e, double* n, bool* straight) {
  const OsmNode& origin = x.nodes.at(way.nodes[at]);
  double walked = 0.0;
  size_t i = at;
  std::vector<std::pair<double, double>> points;
  // Advances by whole nodes, so the chord ends at the first node at or past 40 m: with nodes at
  // 15, 30 and 70 m it reaches to the one at 70.
  while (walked < 40.0) {
    // Signed, so that stepping back from index 0 gives -1 and ends the walk instead of wrapping
    // around.
    const long long next = static_cast<long long>(i) + step;
    if (next < 0 || next >= static_cast<long long>(way.nodes.size())) break;
    walked += Haversine(x.nodes.at(way.nodes[i]), x.nodes.at(way.nodes[next]));
    i = static_cast<size_t>(next);
    double pe = 0.0;
    double pn = 0.0;
    EastNorth(origin, x.nodes.at(way.nodes[i]), &pe, &pn);
    points.push_back({pe, pn});
  }
  // The way ends at `at` in this direction; callers rely on false here to count only the pieces
  // that exist.
  if (points.empty()) return false;
  const double l = std::sqrt(points.back().first * points.back().first + points.back().second * points.back().second);
  if (l < 1e-6) return false;
  *e = points.back().first / l;
  *n = points.back().second / l;
  *straight = true;
  // Compares cosines as seen from the origin node. With the chord due east, a node at (10, 2)
  // gives 10 / 10.2 = 0.981, below cos 10° = 0.985, so the piece isn't straight.
  for (const auto& p : points) {
    const double pl = std::sqrt(p.first * p.first + p.second * p.second);
    if (pl > 1e-6 && (p.first * *e + p.second * *n) / pl < std::cos(10.0 * kPi / 180.0)) *straight = false;
  }
  return walked >= 40.0 || true;
}

class OsmRouteFixture : public InstructionsFixture {
 protected:
  // Every route pointer that Search returned dangles after this; the solutions go before the base
  // fixture is torn down.
  void TearDown() override {
    solutions_.clear();
    InstructionsFixture::TearDown();
  }

  void OpenProduct(const std::string& path) {
    products::File* file = CreateOk(path, 1);
    map::MapFile* m = dynamic_cast<map::MapFile*>(file);
    ASSERT_NE(nullptr, m);
    maps_.push_back(m);
    Start();
  }

  // The fastest route between two points (owned by the kept solution), or
  // null.
  RoutePath* Search(const OsmNode& a, const OsmNode& b) {
    Itinerary itinerary;
    const roadmapgen::Point pa = Units(a);
    const roadmapgen::Point pb = Units(b);
    itinerary.origin = {pa.x, pa.y, 0};
    itinerary.destination = {pb.x, pb.y, 0};
    itinerary.profile = 1;
    TestHnr job;
    const uint32_t alternatives = 0;
    // The order matters: each step runs only if the one before succeeded, and the solution is
    // looked at only after a successful run.
    if (job.Construct() != kErrNone || job.Prepare(&itinerary, nullptr, &alternatives) != kErrNone ||
        job.Run() != kErrNone || job.GetSolution() == nullptr || job.GetSolution()->GetRoutePath(0) == nullptr) {
      return nullptr;
    }
    // `job` is local, so the solution is moved out of it to keep the route alive. Growing the
    // vector moves only the owning pointers, so routes from earlier searches stay valid.
    solutions_.emplace_back(job.TakeSolution());
    return solutions_.back()->GetRoutePath(0);
  }

  struct SolutionDeleter {
    void operator()(Solution* s) const { delete s; }
  };
  std::vector<std::unique_ptr<Solution, SolutionDeleter>> solutions_;
};

}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // TESTS_LIBQELD_NAV_ROUTING_INSTRUCTIONS_OSM_EXTRACT_H_
