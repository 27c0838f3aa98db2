// Administrative boundaries as areas: rings joined from member ways, the
// point test, and the Andorra extract's areas against the polygons that
// osmium-tool assembles from the same relations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/boundaries.h"
#include "tools/roadmapgen/osm_import.h"

namespace roadmapgen {
namespace testing {
namespace {

TEST(JoinRingsTest, JoinsWaysEndToEndInEitherDirection) {
  using Ways = std::vector<std::vector<int64_t>>;
  struct Case {
    const char* name;
    Ways ways;
    bool closes;
    Ways rings;
  };
  const Case cases[] = {
      {"one closed way", {{1, 2, 3, 1}}, true, {{1, 2, 3, 1}}},
      {"two ways head to tail", {{1, 2, 3}, {3, 4, 1}}, true, {{1, 2, 3, 4, 1}}},
      {"second way reversed", {{1, 2, 3}, {1, 4, 3}}, true, {{1, 2, 3, 4, 1}}},
      {"first way's start meets the next", {{3, 2, 1}, {3, 4, 5}, {5, 1}}, true, {{5, 4, 3, 2, 1, 5}}},
      {"ways out of order", {{1, 2}, {3, 4}, {2, 3}, {4, 1}}, true, {{1, 2, 3, 4, 1}}},
      {"grown at the chain's start", {{2, 3}, {5, 1, 2}, {3, 4, 5}}, true, {{5, 1, 2, 3, 4, 5}}},
      {"two rings", {{1, 2, 3}, {7, 8, 9, 7}, {3, 1}}, true, {{1, 2, 3, 1}, {7, 8, 9, 7}}},
      {"a way missing leaves a gap", {{1, 2, 3}, {4, 5, 1}}, false, {}},
      {"one way open", {{1, 2, 3, 4}}, false, {}},
      {"there and back is no ring", {{1, 2}, {2, 1}}, false, {}},
      {"no ways", {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ways rings;
    EXPECT_EQ(c.closes, JoinRings(c.ways, &rings));
    if (c.closes) {
      EXPECT_EQ(c.rings, rings);
    }
  }
}

TEST(InPolygonTest, OuterRingsHolesAndBorders) {
  // A 100 x 100 square with a 20 x 20 hole, and a separate triangle.
  Polygon polygon;
  polygon.outer = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}, {{200, 0}, {300, 0}, {250, 80}, {200, 0}}};
  polygon.inner = {{{40, 40}, {60, 40}, {60, 60}, {40, 60}, {40, 40}}};
  SetPolygonBox(&polygon);
  EXPECT_EQ((Point{0, 0}), polygon.low);
  EXPECT_EQ((Point{300, 100}), polygon.high);
  struct Case {
    Point at;
    bool in;
  };
  const Case cases[] = {
      {{10, 10}, true},    {{99, 50}, true},   {{101, 50}, false}, {{-1, 50}, false}, {{50, 50}, false},
      {{45, 59}, false},   {{40, 50}, true},   {{60, 60}, true},   {{0, 0}, true},    {{100, 37}, true},
      {{50, 100}, true},   {{250, 40}, true},  {{250, 80}, true},  {{250, 81}, false}, {{150, 50}, false},
      {{225, 40}, true},   {{224, 41}, false}, {{0, 101}, false},  {{300, 0}, true},  {{301, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.in, InPolygon(polygon, c.at)) << c.at.x << " " << c.at.y;
  }
}

TEST(EdgeMiddleTest, HalfwayAlongTheShape) {
  Network network;
  network.nodes = {{{0, 0}, false}, {{100, 0}, false}, {{0, 300}, false}};
  Edge straight;
  straight.from = 0;
  straight.to = 1;
  Edge bent;
  bent.from = 0;
  bent.to = 2;
  bent.shape = {{100, 0}, {100, 100}, {0, 100}};  // 300 long, then 200 more
  EXPECT_EQ((Point{50, 0}), EdgeMiddle(network, straight));
  EXPECT_EQ((Point{50, 100}), EdgeMiddle(network, bent));
}

// Nesting and placement on a hand-made model: two level-4 regions side by
// side, a level-8 town in the west one, an edge and a settlement outside
// both, an area that holds nothing.
TEST(PlaceInAreasTest, NestsAreasAndPlacesEdgesAndSettlements) {
  auto square = [](int64_t relation, uint8_t level, const char* name, int32_t x0, int32_t y0, int32_t x1,
                   int32_t y1) {
    Boundary boundary;
    boundary.relation = relation;
    boundary.area.name = name;
    boundary.area.admin_level = level;
    boundary.polygon.outer = {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}};
    SetPolygonBox(&boundary.polygon);
    return boundary;
  };
  auto iso = [](Boundary boundary, const char* code) {
    boundary.iso_code = code;
    return boundary;
  };
  // The town shares the west region's corner and border.
  std::vector<Boundary> boundaries{square(30, 8, "Town", 0, 0, 40, 40), square(20, 4, "East", 100, 0, 200, 100),
                                   square(10, 4, "West", 0, 0, 100, 100), square(40, 8, "Empty", 150, 50, 160, 60)};
  struct Case {
    const char* name;
    std::vector<Boundary> extra;  // besides the four above
    std::vector<std::string> names;     // the kept areas in order
    std::vector<std::string> parents;   // their parents' names, "" for none
    std::vector<std::string> edges;     // the areas of the three edges
    std::string settlement;
  };
  const Case cases[] = {
      {"no country boundary: the dataset's country holds the rest",
       {},
       {"West", "East", "Town", "XYZ"},
       {"XYZ", "XYZ", "West", ""},
       {"Town", "East", "XYZ"},
       "West"},
      {"a country around all of it: nothing left over",
       {square(5, 2, "Land", -10, -10, 400, 400)},
       {"Land", "West", "East", "Town"},
       {"", "Land", "Land", "West"},
       {"Town", "East", "Land"},
       "West"},
      // The extract's roads run on beyond the border: they lie in no
      // country rather than in the dataset's.
      {"the dataset's own country by its ISO code, an edge beyond its border",
       {iso(square(5, 2, "Land", -10, -10, 250, 250), "XYZ")},
       {"Land", "West", "East", "Town"},
       {"", "Land", "Land", "West"},
       {"Town", "East", "(none)"},
       "West"},
      {"the dataset's own country by its alpha-2 code",
       {iso(square(5, 2, "Land", -10, -10, 250, 250), "XY")},
       {"Land", "West", "East", "Town"},
       {"", "Land", "Land", "West"},
       {"Town", "East", "(none)"},
       "West"},
      // Areas outside the dataset's country go with what they hold.
      {"the dataset's own country around the west only",
       {iso(square(5, 2, "Land", -10, -10, 100, 100), "XYZ")},
       {"Land", "West", "Town"},
       {"", "Land", "West"},
       {"Town", "(none)", "(none)"},
       "West"},
      {"another country: the dataset's country is added beside it",
       {iso(square(5, 2, "Other", -10, -10, 250, 250), "QQQ")},
       {"Other", "West", "East", "Town", "XYZ"},
       {"", "Other", "Other", "West", ""},
       {"Town", "East", "XYZ"},
       "West"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Network network;
    network.country = "XYZ";
    network.nodes = {{{10, 10}, false}, {{20, 20}, false}, {{120, 10}, false}, {{180, 10}, false},
                     {{300, 300}, false}, {{310, 300}, false}};
    for (uint32_t from : {0u, 2u, 4u}) {
      Edge edge;
      edge.from = from;
      edge.to = from + 1;
      network.edges.push_back(edge);
    }
    Settlement settlement;
    settlement.at = {70, 70};
    settlement.name = "Village";
    network.settlements.push_back(settlement);
    std::vector<Boundary> all = boundaries;
    all.insert(all.end(), c.extra.begin(), c.extra.end());
    std::map<std::string, uint64_t> counts;
    PlaceInAreas(all, &network, &counts, "XY");
    auto name = [&network](int32_t area) {
      return area == kOutsideCountries ? std::string("(none)") : area < 0 ? std::string() : network.areas[area].name;
    };
    std::vector<std::string> names, parents, edges;
    for (const Area& area : network.areas) {
      names.push_back(area.name);
      parents.push_back(name(area.parent));
    }
    for (const Edge& edge : network.edges) edges.push_back(name(edge.area));
    EXPECT_EQ(c.names, names);
    EXPECT_EQ(c.parents, parents);
    EXPECT_EQ(c.edges, edges);
    EXPECT_EQ(c.settlement, name(network.settlements[0].area));
    EXPECT_EQ(1u, counts["areas without an edge or settlement, dropped"]);
    // An added country lies over what it holds, not over the whole map's
    // cell; the dataset's country carries its code for the search.
    for (const Area& area : network.areas) {
      if (area.name == "XYZ") {
        EXPECT_FALSE(area.whole_map);
        EXPECT_TRUE(area.high == Point({310, 300}));
        EXPECT_TRUE(area.low == (c.extra.empty() ? Point({0, 0}) : Point({300, 300})));
      }
      const bool own = area.name == "XYZ" || (area.name == "Land" && !c.extra.front().iso_code.empty());
      EXPECT_EQ(own ? "XYZ" : "", area.code) << area.name;
    }
    // The product reads back with these areas.
    formats::RoadMapBuilder builder("");
    Placement placement;
    ASSERT_EQ(libqeld::kErrNone, Assemble(network, AssemblyOptions(), &builder, &placement));
  }
}

class BoundaryImportTest : public ProductCheck {};

// The importer's side: member roles, ways joined in either direction, the
// relation types read, and every relation counted once by outcome.
TEST_F(BoundaryImportTest, RelationsBecomeAreasOrAreCountedByReason) {
  const std::string input = Scratch("boundaries.osm");
  std::ofstream(input)
      << "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n"
         // Land: a square of two ways (the second runs the other way) with
         // a triangular hole.
         "<node id='1' lat='42.50' lon='1.50'/><node id='2' lat='42.50' lon='1.60'/>"
         "<node id='3' lat='42.60' lon='1.60'/><node id='4' lat='42.60' lon='1.50'/>"
         "<node id='5' lat='42.52' lon='1.52'/><node id='6' lat='42.52' lon='1.54'/>"
         "<node id='7' lat='42.54' lon='1.53'/>"
         // Town: a square inside Land, its village inside it.
         "<node id='11' lat='42.55' lon='1.505'/><node id='12' lat='42.55' lon='1.515'/>"
         "<node id='13' lat='42.57' lon='1.515'/><node id='14' lat='42.57' lon='1.505'/>"
         "<node id='15' lat='42.56' lon='1.51'><tag k='place' v='village'/><tag k='name' v='Vila'/></node>"
         // A road in Land, a road in the hole.
         "<node id='21' lat='42.58' lon='1.51'/><node id='22' lat='42.58' lon='1.53'/>"
         "<node id='23' lat='42.524' lon='1.528'/><node id='24' lat='42.524' lon='1.532'/>"
         "<way id='101'><nd ref='1'/><nd ref='2'/><nd ref='3'/></way>"
         "<way id='102'><nd ref='1'/><nd ref='4'/><nd ref='3'/></way>"
         "<way id='103'><nd ref='5'/><nd ref='6'/><nd ref='7'/><nd ref='5'/></way>"
         "<way id='104'><nd ref='11'/><nd ref='12'/><nd ref='13'/><nd ref='14'/><nd ref='11'/></way>"
         "<way id='105'><nd ref='1'/><nd ref='2'/></way>"
         "<way id='201'><nd ref='21'/><nd ref='22'/><tag k='highway' v='residential'/><tag k='name' v='Major'/></way>"
         "<way id='202'><nd ref='23'/><nd ref='24'/><tag k='highway' v='residential'/><tag k='name' v='Forat'/></way>"
         "<relation id='30'><member type='way' ref='101' role='outer'/><member type='way' ref='103' role='inner'/>"
         "<member type='way' ref='102' role='outer'/><member type='node' ref='15' role='admin_centre'/>"
         "<tag k='type' v='boundary'/><tag k='boundary' v='administrative'/><tag k='admin_level' v='2'/>"
         "<tag k='name' v='Land'/><tag k='name:ca' v='Terra'/></relation>"
         "<relation id='31'><member type='way' ref='104' role=''/><tag k='type' v='multipolygon'/>"
         "<tag k='boundary' v='administrative'/><tag k='admin_level' v='8'/><tag k='name' v='Town'/></relation>"
         "<relation id='32'><member type='way' ref='101' role='outer'/><member type='way' ref='999' role='outer'/>"
         "<tag k='type' v='boundary'/><tag k='boundary' v='administrative'/><tag k='admin_level' v='4'/>"
         "<tag k='name' v='Cut'/></relation>"
         "<relation id='33'><member type='way' ref='104' role='outer'/><tag k='type' v='boundary'/>"
         "<tag k='boundary' v='administrative'/><tag k='admin_level' v='high'/><tag k='name' v='Odd'/></relation>"
         "<relation id='34'><member type='way' ref='105' role='outer'/><tag k='type' v='boundary'/>"
         "<tag k='boundary' v='administrative'/><tag k='admin_level' v='6'/><tag k='name' v='Open'/></relation>"
         "<relation id='35'><member type='way' ref='104' role='outer'/><tag k='type' v='route'/>"
         "<tag k='boundary' v='administrative'/><tag k='admin_level' v='6'/><tag k='name' v='Route'/></relation>"
         "<relation id='36'><member type='way' ref='104' role='outer'/><tag k='type' v='boundary'/>"
         "<tag k='boundary' v='administrative'/><tag k='admin_level' v='9'/></relation>"
         "</osm>\n";
  Network network;
  ImportReport report;
  std::string message;
  ASSERT_TRUE(ImportOsm(input, "XYZ", &network, &report, &message)) << message;
  EXPECT_EQ(6u, report.boundary_relations);
  const std::map<std::string, uint64_t> outcomes{
      {"closed", 2},
      {"dropped: admin_level missing or not a number from 1 to 11", 1},
      {"dropped: no valid name", 1},
      {"dropped: ring not closed (gap between member ways)", 1},
      {"dropped: ring not closed (member way missing)", 1}};
  EXPECT_EQ(outcomes, report.boundaries);
  // The road in the hole lies in no boundary: the dataset's country holds it.
  ASSERT_EQ(3u, network.areas.size());
  EXPECT_EQ("Land", network.areas[0].name);
  EXPECT_EQ(-1, network.areas[0].parent);
  ASSERT_EQ(1u, network.areas[0].local_names.size());
  EXPECT_EQ("Terra", network.areas[0].local_names[0].text);
  EXPECT_EQ("Town", network.areas[1].name);
  EXPECT_EQ(0, network.areas[1].parent);
  EXPECT_EQ(8, network.areas[1].admin_level);
  EXPECT_EQ("XYZ", network.areas[2].name);
  // Over what it holds, not the whole map's cell.
  EXPECT_FALSE(network.areas[2].whole_map);
  ASSERT_EQ(2u, network.edges.size());
  for (const Edge& edge : network.edges) {
    EXPECT_EQ(network.names[static_cast<size_t>(edge.name)] == "Major" ? 0 : 2, edge.area)
        << network.names[static_cast<size_t>(edge.name)];
  }
  ASSERT_EQ(1u, network.settlements.size());
  EXPECT_EQ(1, network.settlements[0].area);
  CheckProduct(network, AssemblyOptions());
}

// Decodes osmium's OPL escapes ("%20%" is U+0020).
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t end = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
    if (end == std::string::npos) {
      out += text[i];
      continue;
    }
    const uint32_t code = static_cast<uint32_t>(std::stoul(text.substr(i + 1, end - i - 1), nullptr, 16));
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    i = end;
  }
  return out;
}

// One polygon of `osmium export -f text`: its rings in degrees and tags.
struct PeerArea {
  std::vector<std::vector<std::pair<double, double>>> rings;
  std::map<std::string, std::string> tags;
  double min_lon = 1e9, min_lat = 1e9, max_lon = -1e9, max_lat = -1e9;

  // Even-odd over every ring (outer and inner alike), plain doubles.
  bool Holds(double lon, double lat) const {
    bool in = false;
    for (const auto& ring : rings) {
      for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const auto& a = ring[i];
        const auto& b = ring[j];
        if ((a.second > lat) != (b.second > lat) &&
            lon < (b.first - a.first) * (lat - a.second) / (b.second - a.second) + a.first) {
          in = !in;
        }
      }
    }
    return in;
  }
  // Distance in metres (locally flat) to the nearest ring segment.
  double Distance(double lon, double lat) const {
    const double kx = 111320.0 * std::cos(lat * M_PI / 180), ky = 110574.0;
    double best = 1e30;
    for (const auto& ring : rings) {
      for (size_t i = 0; i + 1 < ring.size(); ++i) {
        const double ax = (ring[i].first - lon) * kx, ay = (ring[i].second - lat) * ky;
        const double bx = (ring[i + 1].first - lon) * kx, by = (ring[i + 1].second - lat) * ky;
        const double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
        double t = len > 0 ? -(ax * dx + ay * dy) / len : 0;
        t = std::max(0.0, std::min(1.0, t));
        best = std::min(best, std::hypot(ax + t * dx, ay + t * dy));
      }
    }
    return best;
  }
};

std::vector<PeerArea> ParseExport(const std::string& text) {
  std::vector<PeerArea> areas;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t end = line.find(")))");
    if (line.compare(0, 15, "MULTIPOLYGON(((") != 0 || end == std::string::npos) continue;
    PeerArea area;
    std::vector<std::pair<double, double>> ring;
    std::string number;
    double lon = 0;
    bool have_lon = false;
    for (size_t i = 15; i <= end; ++i) {
      const char c = line[i];
      if ((c >= '0' && c <= '9') || c == '.' || c == '-') {
        number += c;
        continue;
      }
      if (!number.empty()) {
        const double value = std::stod(number);
        number.clear();
        if (!have_lon) {
          lon = value;
          have_lon = true;
        } else {
          ring.emplace_back(lon, value);
          area.min_lon = std::min(area.min_lon, lon);
          area.max_lon = std::max(area.max_lon, lon);
          area.min_lat = std::min(area.min_lat, value);
          area.max_lat = std::max(area.max_lat, value);
          have_lon = false;
        }
      }
      if (c == ')' && !ring.empty()) {
        area.rings.push_back(ring);
        ring.clear();
      }
    }
    std::istringstream tags(line.substr(end + 4));
    std::string tag;
    while (std::getline(tags, tag, ',')) {
      const size_t equal = tag.find('=');
      if (equal != std::string::npos) area.tags[tag.substr(0, equal)] = Unescape(tag.substr(equal + 1));
    }
    areas.push_back(area);
  }
  return areas;
}

struct Extract {
  const char* file;
  const char* product;
  const char* country;  // the dataset code the fixture is built with
  const char* dataset;  // the name of the dataset's country area
  size_t added;         // countries added (no boundary of the dataset's closes)
};
const Extract kExtracts[] = {{"andorra.osm.pbf", "andorra.map", "AND", "Andorra", 1},
                             {"monaco.osm.gz", "monaco.map", "MCO", "Monaco", 0}};

class BoundaryExtractTest : public ProductCheck, public ::testing::WithParamInterface<Extract> {};

// The extract's administrative relations: those osmium-tool can assemble
// are exactly those imported (the others miss member ways outside the
// extract); each area's box is the peer polygon's; every edge and
// settlement lies in the innermost peer polygon that holds its point, or
// when none does in the dataset's country added for a boundary the extract
// lacks, else in none (points within a metre of a border
// are left out: the two sides round differently). The product reads back
// with those areas.
TEST_P(BoundaryExtractTest, AreasAgreeWithOsmium) {
  const std::string extract = std::string(ROADMAPGEN_OSM_DIR) + "/" + GetParam().file;
  const std::string country = GetParam().country;
  Network network;
  ImportReport report;
  std::string message;
  ASSERT_TRUE(ImportOsm(extract, country, &network, &report, &message)) << message;
  int status = 0;
  const std::string filtered = Scratch("boundaries.osm.pbf");
  RunCommand("osmium tags-filter -O -o " + filtered + " " + extract + " r/boundary=administrative 2>&1", &status);
  ASSERT_EQ(0, status);
  // Relations of the two types read, with or without the referenced ones.
  const std::string typed = Scratch("typed.osm.pbf");
  RunCommand("osmium tags-filter -R -O -o " + typed + " " + filtered + " r/type=boundary,multipolygon 2>&1", &status);
  ASSERT_EQ(0, status);
  const std::string relations =
      RunCommand("osmium cat -f opl -t relation " + typed + " | grep -cE '(T|,)boundary=administrative(,| |$)'", &status);
  EXPECT_EQ(std::stoull(relations), report.boundary_relations);
  uint64_t outcomes = 0;
  for (const auto& entry : report.boundaries) outcomes += entry.second;
  EXPECT_EQ(report.boundary_relations, outcomes);

  const std::string text = RunCommand("osmium export -f text --geometry-types=polygon -a type,id " + filtered +
                                          " -o - 2>/dev/null",
                                      &status);
  ASSERT_EQ(0, status);
  std::vector<PeerArea> peers;
  for (const PeerArea& area : ParseExport(text)) {
    if (area.tags.count("boundary") != 0 && area.tags.at("boundary") == "administrative" &&
        area.tags.at("@type") == "relation") {
      peers.push_back(area);
    }
  }
  ASSERT_FALSE(peers.empty());
  EXPECT_EQ(peers.size(), report.boundaries["closed"]);
  // Every kept area is a peer polygon of the same name, level and box.
  std::map<std::pair<std::string, std::string>, const PeerArea*> by_name;
  for (const PeerArea& peer : peers) by_name[{peer.tags.at("name"), peer.tags.at("admin_level")}] = &peer;
  const std::string dataset = GetParam().dataset;
  size_t added = 0;
  for (const Area& area : network.areas) {
    if (area.code == country && by_name.count({area.name, "2"}) == 0) {
      // Added for the dataset's country, named by ISO 3166 and lying over
      // what it holds.
      ++added;
      EXPECT_EQ(dataset, area.name);
      EXPECT_FALSE(area.whole_map);
      continue;
    }
    const auto key = std::make_pair(area.name, std::to_string(area.admin_level));
    ASSERT_EQ(1u, by_name.count(key)) << area.name;
    const PeerArea& peer = *by_name.at(key);
    EXPECT_EQ(FromDegrees(peer.min_lon, peer.min_lat), area.low) << area.name;
    EXPECT_EQ(FromDegrees(peer.max_lon, peer.max_lat), area.high) << area.name;
  }
  // Andorra's country boundary misses ways in its extract: a country is
  // added for it, which holds what no boundary encloses. Monaco's closes:
  // none is added beside it, and its extract's roads in France lie in no
  // country.
  EXPECT_EQ(GetParam().added, added);
  auto check = [&](const Point& at, int32_t area, const std::string& what) {
    double lon = 0, lat = 0;
    ToDegrees(at, &lon, &lat);
    const PeerArea* innermost = nullptr;
    for (const PeerArea& peer : peers) {
      if (peer.Distance(lon, lat) < 1.0) return false;
      if (!peer.Holds(lon, lat)) continue;
      if (innermost == nullptr || std::stoi(peer.tags.at("admin_level")) > std::stoi(innermost->tags.at("admin_level"))) {
        innermost = &peer;
      }
    }
    const std::string expected =
        innermost != nullptr ? innermost->tags.at("name") : GetParam().added != 0 ? dataset : "(none)";
    const std::string got = area < 0 ? std::string("(none)") : network.areas[static_cast<size_t>(area)].name;
    EXPECT_EQ(expected, got) << what << " at " << lon << " " << lat;
    return true;
  };
  size_t checked = 0;
  std::map<std::string, size_t> per_area;
  for (size_t e = 0; e < network.edges.size(); ++e) {
    const Edge& edge = network.edges[e];
    if (check(EdgeMiddle(network, edge), edge.area, "edge " + std::to_string(e))) ++checked;
    if (edge.area >= 0) ++per_area[network.areas[static_cast<size_t>(edge.area)].name];
  }
  for (const Settlement& settlement : network.settlements) {
    if (check(settlement.at, settlement.area, settlement.name)) ++checked;
  }
  EXPECT_GT(checked, (network.edges.size() + network.settlements.size()) * 9 / 10);
  // Roads run through every area that closes and beyond them.
  for (const PeerArea& peer : peers) EXPECT_GT(per_area[peer.tags.at("name")], 10u) << peer.tags.at("name");
  EXPECT_GT(per_area[dataset], 10u);
  CheckFile(network, AssemblyOptions(), std::string(ROADMAPGEN_FIXTURE_DIR) + "/" + GetParam().product);
}

INSTANTIATE_TEST_SUITE_P(Extracts, BoundaryExtractTest, ::testing::ValuesIn(kExtracts),
                         [](const ::testing::TestParamInfo<Extract>& info) {
                           return std::string(info.param.file).substr(0, std::string(info.param.file).find('.'));
                         });

// Equal input gives equal areas, in the same order.
TEST_F(BoundaryImportTest, AndorraImportIsRepeatable) {
  const std::string extract = std::string(ROADMAPGEN_OSM_DIR) + "/andorra.osm.pbf";
  Network first, second;
  ImportReport report;
  std::string message;
  ASSERT_TRUE(ImportOsm(extract, "AND", &first, &report, &message)) << message;
  ASSERT_TRUE(ImportOsm(extract, "AND", &second, &report, &message)) << message;
  ASSERT_EQ(first.areas.size(), second.areas.size());
  for (size_t a = 0; a < first.areas.size(); ++a) {
    EXPECT_EQ(first.areas[a].name, second.areas[a].name);
    EXPECT_EQ(first.areas[a].parent, second.areas[a].parent);
  }
  for (size_t e = 0; e < first.edges.size(); ++e) EXPECT_EQ(first.edges[e].area, second.edges[e].area);
}

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
