// Access rules of an OpenStreetMap file (written as XML at test time), each
// checked through the engine's route on the product the tool makes of it,
// and the reference route on the same file agreeing with it.
//
// The network: a direct way S from A to B (about 820 m, tagged per case)
// and a detour A - C - D - B about 1.9 km long; stubs W (west of A) and E
// (east of B) hold the route's ends. A route from W to E that takes S is
// well under 2.2 km; one that goes round is well over it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/osm_import.h"

namespace roadmapgen {
namespace testing {
namespace {

// `shortcut`: the tags of S; `middle`: the tags of a node halfway along it.
std::string AccessXml(const std::string& shortcut, const std::string& middle) {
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
  way(12, {5, 1}, residential);
  way(13, {2, 6}, residential);
  return xml + "</osm>\n";
}

std::string Tag(const char* key, const char* value) {
  return std::string("<tag k='") + key + "' v='" + value + "'/>";
}

// The lines both route commands print for the ends and the cost.
std::string Shared(const std::string& output) {
  std::string shared;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(at, end - at);
    for (const char* key : {"start: ", "end: ", "cost: ", "no route: "}) {
      if (line.rfind(key, 0) == 0) shared += line + "\n";
    }
    at = end + 1;
  }
  return shared;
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

class OsmAccessTest : public ProductCheck {
 protected:
  // The engine's route and the reference route between the stubs; the way
  // it goes, from its cost (metres for shortest and pedestrian, the time
  // of the direct way at the class speed for fastest).
  Way Route(const std::string& osm, const std::string& product, const char* profile, bool eastward) {
    const std::string points = eastward ? "42.5 1.4975 42.5 1.5125" : "42.5 1.5125 42.5 1.4975";
    const std::string options = std::string(" --profile ") + profile;
    int engine_status = -1, reference_status = -1;
    const std::string engine = RunCommand(std::string(ROADMAPGEN_KJ8HOST) + " --route " + ShellWord(product) + " " +
                                              points + options + " 2>/dev/null",
                                          &engine_status);
    const std::string reference =
        RunCommand(std::string(ROADMAPGEN_TOOL) + " --reference-route" + options + " " + ShellWord(osm) + " " +
                       points + " 2>/dev/null",
                   &reference_status);
    EXPECT_EQ(Shared(reference), Shared(engine)) << profile << (eastward ? " east" : " west");
    EXPECT_EQ(reference_status, engine_status);
    const size_t cost = engine.find("cost: ");
    if (engine_status != 0 || cost == std::string::npos) return kNone;
    const unsigned long value = std::strtoul(engine.c_str() + cost + 6, nullptr, 10);
    // Fastest: 1/100 s; the direct way at 30 km/h takes about 200 s in
    // all, the detour over 260 s (and a slowed direct way far more).
    if (std::string(profile) == "fastest") return value < 23000 ? kDirect : kAround;
    return value < 220000 ? kDirect : kAround;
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string osm = Scratch("access.osm");
    const std::string product = Scratch("access.map");
    std::ofstream(osm) << AccessXml(c.shortcut, c.middle);
    int status = -1;
    const std::string report =
        RunCommand(std::string(ROADMAPGEN_TOOL) + " " + ShellWord(osm) + " " + ShellWord(product) + " 2>&1", &status);
    ASSERT_EQ(0, status) << report;
    const char* profiles[] = {"fastest", "shortest", "pedestrian"};
    const Way* want[] = {c.fastest, c.shortest, c.pedestrian};
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(want[p][0], Route(osm, product, profiles[p], true)) << profiles[p] << " eastward";
      EXPECT_EQ(want[p][1], Route(osm, product, profiles[p], false)) << profiles[p] << " westward";
    }
  }
}

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
