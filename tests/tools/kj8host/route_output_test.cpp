// `kj8host --route --instructions --kml` on Andorra: the instruction lines,
// and the KML file's maneuvers and path against the extract's road nodes.
//
// Map data (c) OpenStreetMap contributors, ODbL.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/libqeld/nav/routing/instructions/osm_extract.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {
namespace {

// kj8host --route on Andorra: the instruction lines and the KML file.
TEST(RouteOutputTest, Kj8hostPrintsInstructionsAndWritesKml) {
  char pattern[] = "/tmp/kj8host_kml_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string kml = std::string(pattern) + "/route.kml";
  const std::string command = std::string(ROUTE_KJ8HOST) + " --route " + ROUTE_FIXTURE_DIR +
                              "/andorra_route.map 42.5078 1.5211 42.5446 1.5133 --instructions --kml " + kml;
  int status = 0;
  const std::string out = Shell(command + " 2>/dev/null", &status);
  EXPECT_EQ(0, status) << out;
  // The route name, then tab-separated instruction lines ending with the
  // destination.
  std::istringstream lines(out);
  std::string line;
  std::vector<std::vector<std::string>> rows;
  bool after_summary = false;
  while (std::getline(lines, line)) {
    if (line.rfind("settled:", 0) == 0) {
      after_summary = true;
      std::getline(lines, line);
      // The restriction repairs of the summary, then the route name.
      if (line.rfind("restriction repairs:", 0) == 0) std::getline(lines, line);
      EXPECT_FALSE(line.empty());
      continue;
    }
    if (!after_summary) continue;
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t tab = line.find('\t'); ; tab = line.find('\t', from)) {
      fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    rows.push_back(fields);
  }
  ASSERT_GE(rows.size(), 2u) << out;
  for (const auto& row : rows) EXPECT_EQ(5u, row.size()) << out;
  EXPECT_EQ("Destination", rows.back()[1]);
  EXPECT_EQ(0, Shell("xmllint --noout " + kml, &status).size() > 0 ? 0 : status);
  EXPECT_EQ(0, status);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(kml.c_str()));
  EXPECT_EQ(rows.size(), doc.select_nodes("//Folder[name='Maneuvers']/Placemark").size());
  // Each inner point of the path lies within 5 m of an OSM node of a road.
  Extract x;
  ASSERT_TRUE(ReadExtract(std::string(ROUTE_OSM_DIR) + "/andorra.osm.pbf", "w/highway", &x));
  std::istringstream coordinates(doc.select_node("//Placemark[name='my path']/LineString/coordinates").node().child_value());
  std::vector<OsmNode> path;
  std::string point;
  while (coordinates >> point) {
    OsmNode p;
    if (std::sscanf(point.c_str(), "%lf,%lf", &p.lon, &p.lat) == 2) path.push_back(p);
  }
  ASSERT_GT(path.size(), 2u);
  uint32_t far = 0;
  for (size_t i = 1; i + 1 < path.size(); ++i) {
    double best = 1e9;
    for (const auto& [id, node] : x.nodes) best = std::min(best, Haversine(node, path[i]));
    if (best > 5.0) ++far;
  }
  EXPECT_EQ(0u, far);
  // Unwritable: exit 1 with one message.
  const std::string bad = Shell(std::string(ROUTE_KJ8HOST) + " --route " + ROUTE_FIXTURE_DIR +
                                    "/andorra_route.map 42.5078 1.5211 42.5446 1.5133 --kml /nonexistent/dir/x.kml 2>&1 >/dev/null | grep -v '^D/qeld'",
                                &status);
  // The message alone: the engine's log is kept only where --log asks.
  EXPECT_EQ("kj8host --route: cannot write /nonexistent/dir/x.kml\n", bad);
  Shell(std::string("rm -rf ") + pattern, &status);
}

}  // namespace
}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
