// The OpenStreetMap extracts imported, written by the tool (once per build
// tree) and read back through the engine; bad input files end the tool with
// one message and no product.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/osm_import.h"

namespace roadmapgen {
namespace testing {
namespace {

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Whether `directory` holds a file whose name contains `name` other than
// an input (a product or a temporary file of one).
bool LeftBeside(const std::string& directory, const std::string& name) {
  bool found = false;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return false;
  while (dirent* entry = readdir(dir)) found = found || std::string(entry->d_name).find(name) != std::string::npos;
  closedir(dir);
  return found;
}

// The objects of the extract that osmium-tool's filter keeps, counted as
// `kind` ("ways", "relations").
uint64_t OsmiumCount(const std::string& extract, const std::string& filter, const std::string& kind,
                     const std::string& scratch) {
  int status = 0;
  RunCommand("osmium tags-filter -O -o " + scratch + " " + extract + " " + filter + " 2>&1", &status);
  EXPECT_EQ(0, status);
  const std::string count = RunCommand("osmium fileinfo -e -g data.count." + kind + " " + scratch, &status);
  EXPECT_EQ(0, status);
  return std::stoull(count);
}

struct Extract {
  const char* file;
  const char* product;
  const char* country;  // the dataset code the fixture is built with
};
const Extract kExtracts[] = {{"andorra.osm.pbf", "andorra.map", "AND"}, {"monaco.osm.gz", "monaco.map", "MCO"}};

class OsmImportTest : public ProductCheck, public ::testing::WithParamInterface<Extract> {};

TEST_P(OsmImportTest, ReportAddsUpAndProductReadsBackAsImported) {
  const std::string extract = std::string(ROADMAPGEN_OSM_DIR) + "/" + GetParam().file;
  ASSERT_TRUE(Exists(extract)) << extract;
  Network network;
  ImportReport report;
  std::string message;
  ASSERT_TRUE(ImportOsm(extract, GetParam().country, &network, &report, &message)) << message;
  EXPECT_EQ(OsmiumCount(extract, "w/highway", "ways", Scratch("highways.osm.pbf")), report.highway_ways);
  // Neither extract holds restriction relations; the count still has to
  // agree with osmium's.
  EXPECT_EQ(OsmiumCount(extract, "r/type=restriction", "relations", Scratch("restrictions.osm.pbf")),
            report.restriction_relations);
  uint64_t restrictions = 0;
  for (const auto& entry : report.restrictions) restrictions += entry.second;
  EXPECT_EQ(report.restriction_relations, restrictions);
  uint64_t sum = 0;
  for (const auto& entry : report.ways) sum += entry.second;
  EXPECT_EQ(report.highway_ways, sum);
  EXPECT_GT(report.ways["imported"], report.highway_ways * 9 / 10);
  EXPECT_FALSE(network.names.empty());
  // Every settlement node osmium finds is imported or counted by reason;
  // the imported ones are named in the product (CheckFile).
  EXPECT_EQ(OsmiumCount(extract, "n/place=city,town,village,hamlet,suburb,neighbourhood,isolated_dwelling", "nodes",
                        Scratch("places.osm.pbf")),
            report.values["settlements imported"] + report.values["settlement beyond the road network, dropped"] +
                report.values["settlement without a valid name, dropped"]);
  EXPECT_EQ(report.values["settlements imported"], network.settlements.size());
  EXPECT_FALSE(network.settlements.empty());
  CheckFile(network, AssemblyOptions(), std::string(ROADMAPGEN_FIXTURE_DIR) + "/" + GetParam().product);
}

INSTANTIATE_TEST_SUITE_P(Extracts, OsmImportTest, ::testing::ValuesIn(kExtracts),
                         [](const ::testing::TestParamInfo<Extract>& info) {
                           return std::string(info.param.file).substr(0, std::string(info.param.file).find('.'));
                         });

// Turn lanes of ways become the edges' lanes in stored order (lanes against
// the way first, from the way's left), and reach the engine as written.
class OsmTagTest : public ProductCheck {};

TEST_F(OsmTagTest, TurnLanesBecomeLanes) {
  const std::string xml =
      "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n"
      "<node id='1' version='1' lat='42.500' lon='1.500'/><node id='2' version='1' lat='42.500' lon='1.501'/>"
      "<node id='3' version='1' lat='42.501' lon='1.501'/><node id='4' version='1' lat='42.501' lon='1.500'/>"
      "<way id='10' version='1'><nd ref='1'/><nd ref='2'/><tag k='highway' v='primary'/><tag k='oneway' v='yes'/>"
      "<tag k='turn:lanes' v='left|through|through;right'/></way>"
      "<way id='11' version='1'><nd ref='2'/><nd ref='3'/><tag k='highway' v='secondary'/>"
      "<tag k='turn:lanes:forward' v='left;slight_left|through'/><tag k='turn:lanes:backward' v='through|right'/>"
      "</way>"
      "<way id='12' version='1'><nd ref='3'/><nd ref='4'/><tag k='highway' v='tertiary'/><tag k='oneway' v='-1'/>"
      "<tag k='lanes' v='2'/></way>"
      "<way id='13' version='1'><nd ref='4'/><nd ref='1'/><tag k='highway' v='residential'/><tag k='oneway' v='yes'/>"
      "<tag k='turn:lanes' v='merge_to_left|sharp_right;reverse'/></way>"
      "</osm>\n";
  const std::string input = Scratch("lanes.osm");
  std::ofstream(input) << xml;
  Network network;
  ImportReport report;
  std::string message;
  ASSERT_TRUE(ImportOsm(input, "AND", &network, &report, &message)) << message;
  ASSERT_EQ(4u, network.edges.size());
  const std::vector<Lane> expected[] = {
      {Lane{0x0040, 'F', 0, 0}, Lane{0x0001, 'F', 0, 0}, Lane{0x0005, 'F', 0, 0}},
      {Lane{0x0004, 'T', 0, 0}, Lane{0x0001, 'T', 0, 0}, Lane{0x00C0, 'F', 0, 0}, Lane{0x0001, 'F', 0, 0}},
      {Lane{0, 'T', 0, 0}, Lane{0, 'T', 0, 0}},
      {Lane{0, 'F', 0, 0}, Lane{0x0018, 'F', 0, 0}},
  };
  for (size_t e = 0; e < 4; ++e) EXPECT_TRUE(expected[e] == network.edges[e].lanes) << "way " << 10 + e;
  EXPECT_EQ(1u, report.values["turn:lanes value unknown, left out of its lane"]);
  EXPECT_EQ(4u, report.values["lanes imported without lane connections"]);
  EXPECT_TRUE(network.lane_connections.empty());
  CheckProduct(network, AssemblyOptions());
}

// A road's speed: its maxspeed where it has one (km/h or mph), else its
// class's, which is lower where the road lies in a built-up area (a closed
// landuse=residential way or a settlement's place outline; a ring the
// extract cuts is none), and a fifth of it for access=destination. Each
// road is a way of its own from west to east at its latitude; the houses
// lie around 42.51, the village around 42.53, an outline missing a node
// around 42.55.
TEST_F(OsmTagTest, SpeedsFromMaxspeedClassAndBuiltUpAreas) {
  struct Case {
    const char* tags;
    double lat;
    uint32_t speed;  // cm/s
  };
  const Case cases[] = {
      {"<tag k='highway' v='residential'/>", 42.500, 1250},
      {"<tag k='highway' v='residential'/>", 42.510, 1111},
      {"<tag k='highway' v='residential'/>", 42.530, 1111},
      {"<tag k='highway' v='residential'/>", 42.550, 1250},
      {"<tag k='highway' v='primary'/>", 42.500, 2500},
      {"<tag k='highway' v='primary'/>", 42.511, 2222},
      {"<tag k='highway' v='tertiary'/>", 42.512, 1389},
      {"<tag k='highway' v='motorway'/>", 42.513, 3333},
      {"<tag k='highway' v='primary'/><tag k='maxspeed' v='70'/>", 42.502, 1944},
      {"<tag k='highway' v='primary'/><tag k='maxspeed' v='70'/>", 42.514, 1944},
      {"<tag k='highway' v='residential'/><tag k='maxspeed' v='20 mph'/>", 42.515, 894},
      {"<tag k='highway' v='residential'/><tag k='maxspeed' v='walk'/>", 42.516, 1111},
      {"<tag k='highway' v='residential'/><tag k='access' v='destination'/>", 42.517, 222},
      {"<tag k='highway' v='footway'/>", 42.518, 139},
  };
  std::ostringstream xml;
  xml.precision(9);
  xml << "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n";
  auto outline = [&xml](int id, double south, double north, const char* tags, bool cut) {
    const double lat[4] = {south, south, north, north};
    const double lon[4] = {1.490, 1.530, 1.530, 1.490};
    for (int i = 0; i < 4; ++i) {
      if (!(cut && i == 2)) xml << "<node id='" << id * 10 + i << "' lat='" << lat[i] << "' lon='" << lon[i] << "'/>";
    }
    xml << "<way id='" << id << "'>";
    for (int i : {0, 1, 2, 3, 0}) xml << "<nd ref='" << id * 10 + i << "'/>";
    xml << tags << "</way>";
  };
  outline(900, 42.505, 42.520, "<tag k='landuse' v='residential'/>", false);
  outline(901, 42.525, 42.535, "<tag k='place' v='village'/><tag k='name' v='Vila'/>", false);
  outline(902, 42.545, 42.555, "<tag k='landuse' v='residential'/>", true);
  for (size_t c = 0; c < sizeof(cases) / sizeof(cases[0]); ++c) {
    xml << "<node id='" << 2 * c + 1 << "' lat='" << cases[c].lat << "' lon='1.500'/><node id='" << 2 * c + 2
        << "' lat='" << cases[c].lat << "' lon='1.520'/><way id='" << c + 1 << "'><nd ref='" << 2 * c + 1
        << "'/><nd ref='" << 2 * c + 2 << "'/>" << cases[c].tags << "</way>";
  }
  xml << "</osm>\n";
  const std::string input = Scratch("speeds.osm");
  std::ofstream(input) << xml.str();
  Network network;
  ImportReport report;
  std::string message;
  ASSERT_TRUE(ImportOsm(input, "AND", &network, &report, &message)) << message;
  ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), network.edges.size());
  for (size_t c = 0; c < network.edges.size(); ++c) {
    EXPECT_EQ(cases[c].speed, network.edges[c].speed) << cases[c].tags << " at " << cases[c].lat;
  }
  EXPECT_EQ(6u, report.values["speed from the class in a built-up area"]);
}

// Outlines too short to enclose anything (no node, one node, a node there
// and back) are no built-up areas: the road beside them keeps its class
// speed, and the import does not look at the ends of a way without nodes.
TEST_F(OsmTagTest, OutlinesOfFewerThanThreeCornersAreNoBuiltUpArea) {
  const std::string xml =
      "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n"
      "<node id='1' version='1' lat='42.500' lon='1.500'/><node id='2' version='1' lat='42.500' lon='1.520'/>"
      "<way id='1' version='1'><nd ref='1'/><nd ref='2'/><tag k='highway' v='residential'/></way>"
      "<way id='2' version='1'><tag k='landuse' v='residential'/></way>"
      "<way id='3' version='1'><nd ref='1'/><tag k='place' v='village'/></way>"
      "<way id='4' version='1'><nd ref='1'/><nd ref='2'/><nd ref='1'/><tag k='landuse' v='residential'/></way>"
      "</osm>\n";
  const std::string input = Scratch("short_outlines.osm");
  std::ofstream(input) << xml;
  Network network;
  ImportReport report;
  std::string message;
  ASSERT_TRUE(ImportOsm(input, "AND", &network, &report, &message)) << message;
  ASSERT_EQ(1u, network.edges.size());
  EXPECT_EQ(1250u, network.edges[0].speed);
  EXPECT_EQ(0u, report.values["speed from the class in a built-up area"]);
}

// Consecutive nodes of a way at one location (duplicate nodes) become one
// node: a junction at either of them joins the other ways there, and no
// edge or shape segment has zero length. Nodes 2 and 3 share a place, each
// a junction of its own (ways 11 and 13); 6 and 7 share one inside way 13.
TEST_F(OsmTagTest, DuplicateNodesBecomeOneNode) {
  const std::string xml =
      "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n"
      "<node id='1' version='1' lat='42.500' lon='1.500'/><node id='2' version='1' lat='42.500' lon='1.501'/>"
      "<node id='3' version='1' lat='42.500' lon='1.501'/><node id='4' version='1' lat='42.500' lon='1.502'/>"
      "<node id='5' version='1' lat='42.501' lon='1.501'/><node id='6' version='1' lat='42.499' lon='1.501'/>"
      "<node id='7' version='1' lat='42.499' lon='1.501'/><node id='8' version='1' lat='42.498' lon='1.501'/>"
      "<way id='10' version='1'><nd ref='1'/><nd ref='2'/><nd ref='3'/><nd ref='4'/>"
      "<tag k='highway' v='residential'/></way>"
      "<way id='11' version='1'><nd ref='2'/><nd ref='5'/><tag k='highway' v='residential'/></way>"
      "<way id='13' version='1'><nd ref='3'/><nd ref='6'/><nd ref='7'/><nd ref='8'/>"
      "<tag k='highway' v='service'/></way>"
      "</osm>\n";
  const std::string input = Scratch("duplicates.osm");
  std::ofstream(input) << xml;
  Network network;
  ImportReport report;
  std::string message;
  ASSERT_TRUE(ImportOsm(input, "AND", &network, &report, &message)) << message;
  EXPECT_EQ(2u, report.values["duplicate node joined with the way's node before it"]);
  // 1, 2 (and 3), 4, 5, 8; 6 (and 7) a shape point.
  ASSERT_EQ(5u, network.nodes.size());
  for (const Edge& edge : network.edges) {
    std::vector<Point> points{network.nodes[edge.from].at};
    points.insert(points.end(), edge.shape.begin(), edge.shape.end());
    points.push_back(network.nodes[edge.to].at);
    for (size_t i = 1; i < points.size(); ++i) EXPECT_FALSE(points[i - 1] == points[i]) << edge.from << "-" << edge.to;
  }
  // Ways 11 and 13 meet way 10 at one node with four edges.
  std::vector<uint32_t> degree(network.nodes.size(), 0);
  for (const Edge& edge : network.edges) {
    ++degree[edge.from];
    ++degree[edge.to];
  }
  EXPECT_EQ(1, std::count(degree.begin(), degree.end(), 4u));
  CheckProduct(network, AssemblyOptions());
}

// name:xx tags in a language of the engine's table become names in that
// language, of streets (each edge's strand lists them all) and of
// settlements; other codes are left out and counted.
TEST_F(OsmTagTest, NamesInFurtherLanguages) {
  const std::string xml =
      "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n"
      "<node id='1' version='1' lat='42.500' lon='1.500'/><node id='2' version='1' lat='42.500' lon='1.501'/>"
      "<node id='3' version='1' lat='42.501' lon='1.501'/>"
      "<node id='4' version='1' lat='42.5005' lon='1.5005'><tag k='place' v='village'/>"
      "<tag k='name' v='Sant Julià'/><tag k='name:fr' v='Saint-Julien'/><tag k='name:ru' v='Сант-Жулия'/>"
      "<tag k='name:en' v='Sant Julià'/></node>"
      "<way id='10' version='1'><nd ref='1'/><nd ref='2'/><tag k='highway' v='primary'/>"
      "<tag k='name' v='Carrer Major'/><tag k='name:fr' v='Rue Majeure'/><tag k='name:es' v='Calle Mayor'/>"
      "<tag k='name:fra' v='Grand-Rue'/><tag k='name:ca-Latn' v='Carrer'/><tag k='name:etymology' v='x'/>"
      "<tag k='name:qq' v='Qq'/></way>"
      "<way id='11' version='1'><nd ref='2'/><nd ref='3'/><tag k='highway' v='secondary'/>"
      "<tag k='name' v='Avinguda'/><tag k='name:es' v='Calle Mayor'/></way>"
      "</osm>\n";
  const std::string input = Scratch("languages.osm");
  std::ofstream(input) << xml;
  Network network;
  ImportReport report;
  std::string message;
  ASSERT_TRUE(ImportOsm(input, "AND", &network, &report, &message)) << message;
  const uint16_t kFrench = 33, kSpanish = 116, kRussian = 102;
  // One record per language and text, shared by the ways that use it.
  const std::vector<LocalName> expected{{kFrench, "Rue Majeure"}, {kSpanish, "Calle Mayor"}};
  EXPECT_TRUE(expected == network.local_names);
  ASSERT_EQ(2u, network.edges.size());
  EXPECT_EQ((std::vector<uint32_t>{0, 1}), network.edges[0].local_names);
  EXPECT_EQ((std::vector<uint32_t>{1}), network.edges[1].local_names);
  EXPECT_EQ(1u, report.values["name:xx in a language outside the engine's table, dropped"]);
  EXPECT_EQ(1u, report.values["name:xx of a language named twice, dropped"]);
  ASSERT_EQ(1u, network.settlements.size());
  const std::vector<LocalName> settlement{{kFrench, "Saint-Julien"}, {kRussian, "Сант-Жулия"}};
  EXPECT_TRUE(settlement == network.settlements[0].local_names);
  CheckProduct(network, AssemblyOptions());
}

// Pieces of network cut off from the rest: the largest piece (500 graph
// nodes or more) stays, others with fewer than 50 graph nodes go (and are
// counted), bigger ones stay. A
// route end next to a dropped piece snaps onto the network and is routed.
TEST_F(OsmTagTest, SmallDisconnectedPiecesAreDropped) {
  std::string xml = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n";
  int next_node = 1, next_way = 1;
  // A chain of `ways` two-node ways eastward from (lon, lat), ~80 m each.
  auto chain = [&](double lon, double lat, int ways) {
    const int first = next_node;
    for (int i = 0; i <= ways; ++i) {
      xml += "<node id='" + std::to_string(next_node++) + "' version='1' lat='" + std::to_string(lat) + "' lon='" +
             std::to_string(lon + 0.001 * i) + "'/>\n";
    }
    for (int i = 0; i < ways; ++i) {
      xml += "<way id='" + std::to_string(next_way++) + "' version='1'><nd ref='" + std::to_string(first + i) +
             "'/><nd ref='" + std::to_string(first + i + 1) + "'/><tag k='highway' v='residential'/></way>\n";
    }
  };
  chain(1.480, 42.500, 599);  // the network: 600 graph nodes
  chain(1.520, 42.502, 2);   // a fragment 220 m north of it: 3 nodes
  chain(1.500, 42.520, 49);  // a separate network of 50 nodes
  xml += "</osm>\n";
  const std::string input = Scratch("pieces.osm");
  std::ofstream(input) << xml;
  Network network;
  ImportReport report;
  std::string message;
  ASSERT_TRUE(ImportOsm(input, "AND", &network, &report, &message)) << message;
  EXPECT_EQ(2u, report.ways["dropped: in a small disconnected piece of network"]);
  EXPECT_EQ(648u, report.ways["imported"]);
  EXPECT_EQ(648u, network.edges.size());
  EXPECT_EQ(650u, network.nodes.size());
  // Through the tool: a start on the fragment snaps onto the network.
  const std::string product = Scratch("pieces.map");
  int status = 0;
  const std::string output =
      RunCommand(std::string(ROADMAPGEN_TOOL) + " --country AND " + input + " " + product + " 2>&1", &status);
  ASSERT_EQ(0, status) << output;
  const std::string route =
      RunCommand(std::string(ROADMAPGEN_KJ8HOST) + " --route " + product + " 42.502 1.5205 42.5 1.540 2>&1", &status);
  EXPECT_EQ(0, status) << route;
  EXPECT_NE(std::string::npos, route.find("cost: ")) << route;
}

// Bad input files: one message naming the file, status 2, no product and
// no temporary file left.
class BadInputTest : public ProductCheck {};

TEST_F(BadInputTest, OneMessageAndNoProduct) {
  const std::string andorra = std::string(ROADMAPGEN_OSM_DIR) + "/andorra.osm.pbf";
  const std::string monaco = std::string(ROADMAPGEN_OSM_DIR) + "/monaco.osm.gz";
  std::ifstream in_a(andorra, std::ios::binary), in_m(monaco, std::ios::binary);
  const std::string pbf((std::istreambuf_iterator<char>(in_a)), std::istreambuf_iterator<char>());
  const std::string gz((std::istreambuf_iterator<char>(in_m)), std::istreambuf_iterator<char>());
  ASSERT_GT(pbf.size(), 100000u);
  ASSERT_GT(gz.size(), 100000u);
  std::string corrupt = pbf;
  for (size_t i = 2000; i < 2400; ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"truncated.osm.pbf", pbf.substr(0, pbf.size() / 2)},
      {"corrupt.osm.pbf", corrupt},
      {"empty.osm.pbf", ""},
      {"cut.osm.gz", gz.substr(0, gz.size() / 2)},
      {"text.osm", "this is not OpenStreetMap data\n"},
      {"binary.osm.pbf", std::string(4096, '\x7f')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = Scratch(c.name);
    std::ofstream(input, std::ios::binary) << c.bytes;
    const std::string output = Scratch(std::string(c.name) + ".map");
    int status = 0;
    const std::string errors = RunCommand(std::string(ROADMAPGEN_TOOL) + " " + input + " " + output + " 2>&1 >/dev/null",
                                   &status);
    EXPECT_EQ(2, status) << errors;
    EXPECT_EQ(1, std::count(errors.begin(), errors.end(), '\n')) << errors;
    EXPECT_NE(std::string::npos, errors.find(input)) << errors;
    EXPECT_FALSE(Exists(output));
    // No temporary file of the product beside it either.
    EXPECT_FALSE(LeftBeside(Scratch(""), std::string(c.name) + ".map")) << c.name;
  }
}

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
