// The demo on the Andorra product: kj8host --demo --map opens it, snaps the
// fixed Andorra la Vella point onto the way this test finds nearest by its
// own haversine scan of the extract, and writes a picture pngcheck accepts.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>

#include "tests/tools/roadmapgen/product_check.h"

namespace roadmapgen {
namespace testing {
namespace {

constexpr double kLon = 1.5218, kLat = 42.5075;  // the demo's fixed point
constexpr double kEarth = 6371008.8;

double Haversine(double lon1, double lat1, double lon2, double lat2) {
  const double r = 3.14159265358979323846 / 180.0;
  const double dlat = (lat2 - lat1) * r, dlon = (lon2 - lon1) * r;
  const double a = std::sin(dlat / 2) * std::sin(dlat / 2) +
                   std::cos(lat1 * r) * std::cos(lat2 * r) * std::sin(dlon / 2) * std::sin(dlon / 2);
  return 2 * kEarth * std::asin(std::sqrt(a));
}

// The nearest point of every highway segment to the fixed point, by
// haversine distance (segments sampled finely).
struct NearestWay : osmium::handler::Handler {
  double best = std::numeric_limits<double>::max();
  double lon = 0, lat = 0;
  std::string name;
  void way(const osmium::Way& way) {
    if (way.tags()["highway"] == nullptr) return;
    const osmium::WayNodeList& nodes = way.nodes();
    for (size_t i = 1; i < nodes.size(); ++i) {
      if (!nodes[i - 1].location().valid() || !nodes[i].location().valid()) continue;
      const double x0 = nodes[i - 1].location().lon(), y0 = nodes[i - 1].location().lat();
      const double x1 = nodes[i].location().lon(), y1 = nodes[i].location().lat();
      for (int k = 0; k <= 200; ++k) {
        const double x = x0 + (x1 - x0) * k / 200, y = y0 + (y1 - y0) * k / 200;
        const double d = Haversine(kLon, kLat, x, y);
        if (d < best) {
          best = d;
          lon = x;
          lat = y;
          const char* text = way.tags()["name"];
          name = text != nullptr ? text : "";
        }
      }
    }
  }
};

TEST(DemoTest, SnapLandsOnTheNearestWayAndThePictureIsValid) {
  const std::string extract = std::string(ROADMAPGEN_OSM_DIR) + "/andorra.osm.pbf";
  NearestWay nearest;
  {
    using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
    Index index;
    osmium::handler::NodeLocationsForWays<Index> locations(index);
    osmium::io::Reader reader(extract);
    osmium::apply(reader, locations, nearest);
    reader.close();
  }
  ASSERT_LT(nearest.best, 100.0);

  const std::string out = std::string(ROADMAPGEN_FIXTURE_DIR) + "/demo_output";
  const std::string command = std::string(ROADMAPGEN_KJ8HOST) + " --demo --output " + out + " --map " +
                              ROADMAPGEN_FIXTURE_DIR + "/andorra.map 2>/dev/null";
  int status = 0;
  const std::string output = RunCommand(command, &status);
  EXPECT_EQ(0, status) << output;
  const size_t at = output.find("snap: ");
  ASSERT_NE(std::string::npos, at) << output;
  double lon0, lat0, lon, lat, metres;
  ASSERT_EQ(5, std::sscanf(output.c_str() + at, "snap: %lf %lf -> %lf %lf, %lf m", &lon0, &lat0, &lon, &lat, &metres));
  // The engine's snap point lies on the nearest way, at its distance
  // (single-precision conversions: within a metre or two).
  EXPECT_LT(Haversine(lon, lat, nearest.lon, nearest.lat), 2.0);
  EXPECT_NEAR(nearest.best, metres, 2.0);
  if (!nearest.name.empty()) {
    EXPECT_NE(std::string::npos, output.find("street: " + nearest.name, at)) << output;
  }
  EXPECT_NE(std::string::npos, output.find("OpenStreetMap contributors, ODbL")) << output;

  const std::string verdict = RunCommand("pngcheck " + out + "/roadmap.png 2>&1", &status);
  EXPECT_EQ(0, status) << verdict;
  EXPECT_EQ(0u, verdict.find("OK:")) << verdict;
}

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
