// A synthetic model exported as OpenStreetMap data (PBF and XML) and
// imported again gives the same network: node positions, edges with their
// ends, shapes, levels, forms of way, directions, admissions, toll, tunnel,
// ferry, speeds (through whole km/h), names (plain and in further
// languages) and turn restrictions.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/oracles/osm_export.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/roadmapgen/words.h"

namespace roadmapgen {
namespace testing {
namespace {

class OsmRoundTripTest : public ProductCheck, public ::testing::WithParamInterface<const char*> {};

// The model's named edges, every third one with names in further
// languages: one by a two-letter code, one whose three-letter code has a
// two-letter one as well, one known by its three-letter code only.
Network WithLocalNames(Network model) {
  const std::map<std::string, uint16_t> ids = EngineLanguageIds({"ca", "deu", "haw"});
  EXPECT_EQ(3u, ids.size());
  uint32_t named = 0;
  for (Edge& edge : model.edges) {
    if (edge.name < 0 || named++ % 3 != 0) continue;
    const std::string& plain = model.names[static_cast<size_t>(edge.name)];
    for (const auto& entry : ids) {
      edge.local_names.push_back(static_cast<uint32_t>(model.local_names.size()));
      model.local_names.push_back(LocalName{entry.second, plain + " (" + entry.first + ")"});
    }
  }
  EXPECT_GT(named, 3u);
  return model;
}

// The names of an edge in further languages, by language.
std::map<uint16_t, std::string> LocalNamesOf(const Network& network, const Edge& edge) {
  std::map<uint16_t, std::string> names;
  for (uint32_t local : edge.local_names) {
    names[network.local_names[local].language] = network.local_names[local].text;
  }
  return names;
}

TEST_P(OsmRoundTripTest, ImportGivesTheExportedNetwork) {
  const Network model = WithLocalNames(Synthetic(300, 4));
  const std::string path = Scratch(std::string("model") + GetParam());
  std::string message;
  ASSERT_TRUE(ExportOsm(model, path, &message)) << message;
  Network back;
  ImportReport report;
  ASSERT_TRUE(ImportOsm(path, model.country, &back, &report, &message)) << message;
  ASSERT_EQ(model.edges.size(), back.edges.size());
  EXPECT_EQ(model.nodes.size(), back.nodes.size());
  size_t highways = 0;
  for (const Edge& edge : model.edges) highways += edge.ferry ? 0 : 1;
  EXPECT_EQ(highways, report.highway_ways);
  EXPECT_EQ(highways, report.ways["imported"]);
  for (size_t e = 0; e < model.edges.size(); ++e) {
    SCOPED_TRACE(e);
    const Edge& a = model.edges[e];
    const Edge& b = back.edges[e];
    EXPECT_EQ(model.nodes[a.from].at, back.nodes[b.from].at);
    EXPECT_EQ(model.nodes[a.to].at, back.nodes[b.to].at);
    EXPECT_EQ(a.shape, b.shape);
    EXPECT_EQ(a.level, b.level);
    EXPECT_EQ(a.form_of_way, b.form_of_way);
    // A way closed to vehicles comes back closed both ways ('N', no
    // vehicles), however the model said it: the engine reads the same.
    for (formats::HnrVariant profile : {formats::kFastest, formats::kPedestrian}) {
      EXPECT_EQ(TravelDirection(a, profile), TravelDirection(b, profile));
    }
    if (a.direction != 'N' && a.car_allowed) {
      EXPECT_EQ(a.direction, b.direction);
    }
    EXPECT_EQ(a.toll_direction != 0, b.toll_direction != 0);
    EXPECT_EQ(a.tunnel, b.tunnel);
    EXPECT_EQ(a.ferry, b.ferry);
    const uint32_t kmh = (a.speed * 36 + 500) / 1000;
    EXPECT_EQ(static_cast<uint32_t>(kmh * 100000.0 / 3600.0 + 0.5), b.speed);
    EXPECT_EQ(a.name < 0 ? "" : model.names[a.name], b.name < 0 ? "" : back.names[b.name]);
    EXPECT_EQ(LocalNamesOf(model, a), LocalNamesOf(back, b));
  }
  ASSERT_FALSE(model.restrictions.empty());
  ASSERT_EQ(model.restrictions.size(), back.restrictions.size());
  EXPECT_EQ(model.restrictions.size(), report.restriction_relations);
  EXPECT_EQ(model.restrictions.size(), report.restrictions["imported"]);
  for (size_t r = 0; r < model.restrictions.size(); ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(model.restrictions[r].edges, back.restrictions[r].edges);
    ASSERT_EQ(model.restrictions[r].via.size(), back.restrictions[r].via.size());
    for (size_t v = 0; v < model.restrictions[r].via.size(); ++v) {
      EXPECT_EQ(model.nodes[model.restrictions[r].via[v]].at, back.nodes[back.restrictions[r].via[v]].at);
    }
  }
  // The imported network assembles and reads back like any other.
  AssemblyOptions options;
  options.max_leaf_nodes = 64;
  CheckProduct(back, options);
}

INSTANTIATE_TEST_SUITE_P(Formats, OsmRoundTripTest, ::testing::Values(".osm.pbf", ".osm", ".osm.gz"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param + 1;
                           for (char& c : name) c = c == '.' ? '_' : c;
                           return name;
                         });

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
