// Access rules of an OpenStreetMap file (written as XML at test time), each
// checked through the engine's route on the product the generator makes of
// it, and the reference route on the same file agreeing with it. The
// generator, the engine's route search and the reference run in this
// process, each as its command does (roadmapgen, kj8host --route and
// roadmapgen --reference-route print the lines compared here).
//
// The network: a direct way S from A to B (about 820 m, tagged per case)
// and a detour A - C - D - B about 1.9 km long; stubs W (west of A) and E
// (east of B) hold the route's ends. A route from W to E that takes S is
// well under 2.2 km; one that goes round is well over it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "libqeld/map/units.h"
#include "tests/libqeld/nav/routing/search/search_fixture.h"
#include "tools/command_line/route_words.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/product_file.h"
#include "tools/roadmapgen/reference_route.h"

namespace roadmapgen {
namespace testing {
namespace {

// `shortcut`: the tags of S; `middle`: the tags of a node halfway along it;
// `west`: the tags of the stub W (empty: a residential road).
std::string AccessXml(const std::string& shortcut, const std::string& middle, const std::string& west = "") {
  std::string xml = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n";
  auto node = [&](int id, const char* lon, const char* lat, const std::string& tags) {
    xml += "<node id='" + std::to_string(id) + "' version='1' lat='" + lat + "' lon='" + lon + "'>" + tags +
           "</node>\n";
  };
  node(1, "1.500", "42.500", "");   // A
  node(2, "1.510", "42.500", "");   // B
  node(3, "1.500", "42.505", "");   // C
  node(4, "1.510", "42.505", "");   // D
  node(5, "1.495", "42.500", "");   // west end of W
  node(6, "1.515", "42.500", "");   // east end of E
  node(7, "1.505", "42.500", middle);
  auto way = [&](int id, std::initializer_list<int> refs, const std::string& tags) {
    xml += "<way id='" + std::to_string(id) + "' version='1'>";
    for (int ref : refs) xml += "<nd ref='" + std::to_string(ref) + "'/>";
    xml += tags + "</way>\n";
  };
  const std::string residential = "<tag k='highway' v='residential'/>";
  way(10, {1, 7, 2}, shortcut);
  way(11, {1, 3, 4, 2}, residential);
  way(12, {5, 1}, west.empty() ? residential : west);
  way(13, {2, 6}, residential);
  return xml + "</osm>\n";
}

std::string Tag(const char* key, const char* value) {
  return std::string("<tag k='") + key + "' v='" + value + "'/>";
}

// How a route between the stubs goes.
enum Way { kDirect, kAround, kNone };

struct Case {
  const char* what;
  std::string shortcut;
  std::string middle;
  // Per profile (fastest, shortest, pedestrian), west to east and back.
  Way fastest[2];
  Way shortest[2];
  Way pedestrian[2];
};

class OsmAccessTest : public libqeld::nav::routing::testing::SearchFixture {
 protected:
  // The product of `osm` as roadmapgen writes it (default country and
  // leaves), opened and registered with the leaf graph manager; its model.
  void Generate(const std::string& osm, const std::string& product, Network* network) {
    ImportReport report;
    std::string message;
    ASSERT_TRUE(ImportOsm(osm, "AND", network, &report, &message)) << message;
    formats::RoadMapBuilder builder("");
    Placement placement;
    ASSERT_EQ(libqeld::kErrNone, Assemble(*network, AssemblyOptions(), &builder, &placement));
    ASSERT_TRUE(WriteProduct(builder.Product(), product, &message)) << message;
    AddProductFile(*network, product, 1);
    Start();
  }

  // The lines kj8host --route prints for the ends and the cost of the
  // engine's route search (its route calculation's search job); the exit
  // status it gives.
  std::string EngineRoute(const Point& a, const Point& b, int32_t profile, int* status) {
    using libqeld::nav::routing::testing::Itinerary;
    using libqeld::nav::routing::testing::TestHnr;
    Itinerary itinerary;
    itinerary.origin = {a.x, a.y, 0};
    itinerary.destination = {b.x, b.y, 0};
    itinerary.profile = profile;
    TestHnr job;
    EXPECT_EQ(libqeld::kErrNone, job.Construct());
    const uint32_t alternatives = 0;
    std::string text;
    char line[256];
    libqeld::ErrorType error = job.Prepare(&itinerary, nullptr, &alternatives);
    for (int i = 0; i < 2 && error == libqeld::kErrNone; ++i) {
      const libqeld::map::SnapCandidate& end = i == 0 ? job.GetStart() : job.GetEnd();
      if (end.edge.Get() == nullptr) continue;
      float from_source = 0.0f, to_target = 0.0f;
      if (i == 0) {
        job.GetStartOffsets(&from_source, &to_target);
      } else {
        job.GetEndOffsets(&from_source, &to_target);
      }
      std::snprintf(line, sizeof(line), "%s: %d %d, offsets %.2f %.2f m\n", i == 0 ? "start" : "end",
                    end.snapPoint.x, end.snapPoint.y, from_source, to_target);
      text += line;
    }
    if (error == libqeld::kErrNone) error = job.Run();
    const libqeld::nav::routing::Solution* solution = error == libqeld::kErrNone ? job.GetSolution() : nullptr;
    const libqeld::nav::routing::RoutePath* path =
        solution != nullptr && solution->GetCount() > 0 ? solution->GetRoutePath(0) : nullptr;
    if (path == nullptr) {
      if (error == libqeld::kErrNone) error = libqeld::kErrGeneral;
      std::snprintf(line, sizeof(line), "no route: %s (%d)\n", libqeld::ErrorTypeName(error), static_cast<int>(error));
      *status = error == libqeld::kErrRoutingInvalidProfile ? 2 : 1;
    } else {
      std::snprintf(line, sizeof(line), "cost: %u %s, avoided %u\n", path->weight,
                    path->profile == 1 ? "1/100 s" : "cm", path->avoidedWeight);
      *status = 0;
    }
    return text + line;
  }

  // The engine's route and the reference route between the stubs; the way
  // it goes, from its cost (metres for shortest and pedestrian, the time
  // of the direct way at the class speed for fastest).
  Way Route(const Network& network, const char* profile, bool eastward) {
    // The stubs' points as both commands read them (degrees as floats).
    const Point ends[2] = {MapPoint(42.5, 1.4975), MapPoint(42.5, 1.5125)};
    const Point& a = ends[eastward ? 0 : 1];
    const Point& b = ends[eastward ? 1 : 0];
    int32_t number = 0;
    EXPECT_TRUE(command_line::ParseProfile(profile, &number)) << profile;
    int engine_status = -1;
    const std::string engine = EngineRoute(a, b, number, &engine_status);
    const ReferenceRouter router({&network}, number, 0);
    const ReferenceRoute reference = router.RouteBetweenPoints(a, b);
    const int reference_status = reference.error == libqeld::kErrNone ? 0 : 1;
    EXPECT_EQ(ReferenceRouteText(router, reference, number), engine) << profile << (eastward ? " east" : " west");
    EXPECT_EQ(reference_status, engine_status);
    const size_t cost = engine.find("cost: ");
    if (engine_status != 0 || cost == std::string::npos) return kNone;
    const unsigned long value = std::strtoul(engine.c_str() + cost + 6, nullptr, 10);
    // Fastest: 1/100 s; the direct way at 45 km/h takes about 133 s in
    // all, the detour over 173 s (and a slowed direct way far more).
    if (std::string(profile) == "fastest") return value < 15300 ? kDirect : kAround;
    return value < 220000 ? kDirect : kAround;
  }

  static Point MapPoint(double lat, double lon) {
    libqeld::map::WgsPoint2D wgs{static_cast<float>(lon), static_cast<float>(lat)};
    libqeld::map::units::Point2D point;
    EXPECT_EQ(libqeld::kErrNone, libqeld::map::units::Convert(wgs, &point));
    return {point.x, point.y};
  }
};

TEST_F(OsmAccessTest, EachRuleShowsInTheEnginesRoute) {
  const std::string residential = Tag("highway", "residential");
  const Way d = kDirect, a = kAround;
  const Case cases[] = {
      {"no tags", residential, "", {d, d}, {d, d}, {d, d}},
      {"access=no", residential + Tag("access", "no"), "", {a, a}, {a, a}, {a, a}},
      {"access=private", residential + Tag("access", "private"), "", {a, a}, {a, a}, {a, a}},
      {"access=agricultural", residential + Tag("access", "agricultural"), "", {a, a}, {a, a}, {a, a}},
      {"access=forestry", residential + Tag("access", "forestry"), "", {a, a}, {a, a}, {a, a}},
      {"access=permissive", residential + Tag("access", "permissive"), "", {d, d}, {d, d}, {d, d}},
      {"access=no, foot=yes", residential + Tag("access", "no") + Tag("foot", "yes"), "", {a, a}, {a, a}, {d, d}},
      {"foot=no", residential + Tag("foot", "no"), "", {d, d}, {d, d}, {a, a}},
      {"vehicle=no", residential + Tag("vehicle", "no"), "", {a, a}, {a, a}, {d, d}},
      {"motor_vehicle=no", residential + Tag("motor_vehicle", "no"), "", {a, a}, {a, a}, {d, d}},
      {"motorcar=no", residential + Tag("motorcar", "no"), "", {a, a}, {a, a}, {d, d}},
      {"access=no, motorcar=yes: the specific tag wins",
       residential + Tag("access", "no") + Tag("motorcar", "yes"), "", {d, d}, {d, d}, {a, a}},
      {"motor_vehicle=no, motorcar=designated", residential + Tag("motor_vehicle", "no") + Tag("motorcar", "designated"),
       "", {d, d}, {d, d}, {d, d}},
      // Open to cars for their destination: fastest routes go round, the
      // shortest by length cannot be held off.
      {"motorcar=destination", residential + Tag("motorcar", "destination"), "", {a, a}, {d, d}, {d, d}},
      {"access=delivery", residential + Tag("access", "delivery"), "", {a, a}, {d, d}, {d, d}},
      {"highway=track", Tag("highway", "track"), "", {a, a}, {a, a}, {d, d}},
      // An open track at its class speed (10 km/h) is slower than the
      // detour: fastest routes go round, shortest ones take it.
      {"highway=track, tracktype=grade1", Tag("highway", "track") + Tag("tracktype", "grade1"), "", {a, a}, {d, d},
       {d, d}},
      {"highway=track, motor_vehicle=yes", Tag("highway", "track") + Tag("motor_vehicle", "yes"), "", {a, a}, {d, d},
       {d, d}},
      // Only a vehicle key opens a class closed to cars; a path at walking
      // speed is slower than the detour even when open to cars.
      {"highway=path, access=yes, foot=yes",
       Tag("highway", "path") + Tag("access", "yes") + Tag("foot", "yes") + Tag("surface", "ground"), "", {a, a},
       {a, a}, {d, d}},
      {"highway=footway, access=destination", Tag("highway", "footway") + Tag("access", "destination"), "", {a, a},
       {a, a}, {d, d}},
      {"highway=footway, motorcar=yes", Tag("highway", "footway") + Tag("motorcar", "yes"), "", {a, a}, {d, d},
       {d, d}},
      {"highway=path, access=yes, motor_vehicle=yes",
       Tag("highway", "path") + Tag("access", "yes") + Tag("motor_vehicle", "yes"), "", {a, a}, {d, d}, {d, d}},
      {"oneway=yes", residential + Tag("oneway", "yes"), "", {d, a}, {d, a}, {d, d}},
      {"oneway=-1", residential + Tag("oneway", "-1"), "", {a, d}, {a, d}, {d, d}},
      {"oneway=reversible", residential + Tag("oneway", "reversible"), "", {a, a}, {a, a}, {d, d}},
      {"junction=roundabout", residential + Tag("junction", "roundabout"), "", {d, a}, {d, a}, {d, d}},
      {"highway=motorway", Tag("highway", "motorway"), "", {d, a}, {d, a}, {a, a}},
      {"highway=motorway_link", Tag("highway", "motorway_link"), "", {d, a}, {d, a}, {a, a}},
      {"barrier=bollard", residential, Tag("barrier", "bollard"), {a, a}, {a, a}, {d, d}},
      {"barrier=block", residential, Tag("barrier", "block"), {a, a}, {a, a}, {d, d}},
      {"barrier=bollard, motor_vehicle=yes", residential, Tag("barrier", "bollard") + Tag("motor_vehicle", "yes"),
       {d, d}, {d, d}, {d, d}},
      {"barrier=gate", residential, Tag("barrier", "gate"), {d, d}, {d, d}, {d, d}},
      {"barrier=gate, access=private", residential, Tag("barrier", "gate") + Tag("access", "private"), {a, a},
       {a, a}, {a, a}},
      {"barrier=lift_gate, motorcar=no", residential, Tag("barrier", "lift_gate") + Tag("motorcar", "no"), {a, a},
       {a, a}, {d, d}},
  };
  int built = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string osm = dir_.Path() + "/access.osm";
    const std::string product = dir_.Path() + "/access" + std::to_string(built++) + ".map";
    std::ofstream(osm) << AccessXml(c.shortcut, c.middle);
    Network network;
    Generate(osm, product, &network);
    if (HasFatalFailure()) return;
    const char* profiles[] = {"fastest", "shortest", "pedestrian"};
    const Way* want[] = {c.fastest, c.shortest, c.pedestrian};
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(want[p][0], Route(network, profiles[p], true)) << profiles[p] << " eastward";
      EXPECT_EQ(want[p][1], Route(network, profiles[p], false)) << profiles[p] << " westward";
    }
    Stop();
    placements_.clear();
  }
}

// A route end snaps to the nearest road its profile may travel: from a
// point by a closed stub W, the route starts at A (where W meets the open
// roads) instead of driving or walking the stub.
TEST_F(OsmAccessTest, RouteEndsLieOnRoadsTheProfileMayUse) {
  const std::string residential = Tag("highway", "residential");
  const struct {
    const char* what;
    std::string west;
    bool on_stub[3];  // fastest, shortest, pedestrian
  } cases[] = {
      {"footway", Tag("highway", "footway"), {false, false, true}},
      {"cycleway", Tag("highway", "cycleway"), {false, false, true}},
      {"track", Tag("highway", "track"), {false, false, true}},
      {"motorcar=no", residential + Tag("motorcar", "no"), {false, false, true}},
      {"oneway=reversible", residential + Tag("oneway", "reversible"), {false, false, true}},
      {"foot=no", residential + Tag("foot", "no"), {true, true, false}},
      {"open to all", residential, {true, true, true}},
  };
  const Point a = MapPoint(42.5, 1.500);
  int built = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string osm = dir_.Path() + "/ends.osm";
    const std::string product = dir_.Path() + "/ends" + std::to_string(built++) + ".map";
    std::ofstream(osm) << AccessXml(Tag("highway", "residential"), "", c.west);
    Network network;
    Generate(osm, product, &network);
    if (HasFatalFailure()) return;
    const char* profiles[] = {"fastest", "shortest", "pedestrian"};
    for (int p = 0; p < 3; ++p) {
      // Route() compares the engine with the reference route.
      EXPECT_NE(kNone, Route(network, profiles[p], true)) << profiles[p];
      int32_t number = 0;
      ASSERT_TRUE(command_line::ParseProfile(profiles[p], &number));
      int status = -1;
      const std::string text = EngineRoute(MapPoint(42.5, 1.4975), MapPoint(42.5, 1.5125), number, &status);
      int x = 0, y = 0;
      ASSERT_EQ(2, std::sscanf(text.c_str(), "start: %d %d", &x, &y)) << text;
      // W runs west of A along the same latitude.
      EXPECT_EQ(c.on_stub[p], x < a.x - 2) << profiles[p] << ": " << text;
    }
    Stop();
    placements_.clear();
  }
}

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
