// Crossings on the Andorra and Monaco products against the extracts: this
// test's own scan of the named ways the generator imports gives, for every
// street that meets another street at two or more nodes, the streets that
// share a node with it. The engine's crossing search from that street (its
// id from a whole-word street search, empty text) names each of them once,
// at a node the two share (within 1 m), and nothing else; the beginning of
// one crossing street's word that no other crossing street has finds that
// street alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>

#include "libqeld/map/searcher.h"
#include "libqeld/resources/country_formats_map.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "tests/libqeld/map/graph/graph_fixture.h"
#include "tests/tools/roadmapgen/osm_scan.h"
#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/network.h"
#include "tools/harness/recording_receiver.h"
#include "tools/formats/search_content_builder.h"

namespace roadmapgen {
namespace testing {
namespace {

namespace search = libqeld::map::search;
using NodeRef = osmium::object_id_type;

std::string Text(const libutils::VornString<>& text) {
  return text.GetText() != nullptr ? std::string(text.GetText(), text.GetByteLength()) : std::string();
}

// The imported ways with a name: per name its nodes; per node its position.
struct NamedNodes : osmium::handler::Handler {
  std::map<std::string, std::set<NodeRef>> nodes;
  std::map<NodeRef, std::pair<double, double>> at;  // lon, lat
  void way(const osmium::Way& way) {
    const char* name = way.tags()["name"];
    if (name == nullptr || !Imported(way.tags())) return;
    for (const osmium::NodeRef& node : way.nodes()) {
      if (!node.location().valid()) continue;
      nodes[name].insert(node.ref());
      at[node.ref()] = {node.location().lon(), node.location().lat()};
    }
  }
};

struct Extract {
  const char* file;
  const char* product;  // built once per build tree (with its hierarchy)
};

// The crossing search reads the street's junctions through the leaf graph
// cache: the map is registered with it for the test.
class CrossingEvidenceTest : public GraphManagerCheck, public ::testing::WithParamInterface<Extract> {
 protected:
  struct Crossing {
    std::string name;
    double lon, lat;
  };
  // The street ids named `name`, from a whole-word street search.
  std::set<uint32_t> StreetIds(search::Searcher* searcher, const std::string& name) {
    harness::RecordingReceiver receiver;
    searcher->ResetSearch();
    EXPECT_EQ(kErrNone, searcher->SetSearchReceiverInterface(&receiver));
    EXPECT_EQ(kErrNone, searcher->SetSearchText(name.c_str()));
    EXPECT_EQ(kErrNone, searcher->SetWholeWordMatch(1));
    EXPECT_EQ(kErrNone, searcher->StartStreetSearch());
    searcher->SetWholeWordMatch(0);
    std::set<uint32_t> ids;
    for (search::SearchResult* result : receiver.results) {
      auto* street = dynamic_cast<search::StreetSearchResult*>(result);
      if (street != nullptr && Text(street->streetName.text) == name) {
        ids.insert(static_cast<uint32_t>(street->GetElementId()));
      }
    }
    return ids;
  }
  std::vector<Crossing> Crossings(search::Searcher* searcher, uint32_t street, const std::string& text) {
    harness::RecordingReceiver receiver;
    searcher->ResetSearch();
    EXPECT_EQ(kErrNone, searcher->SetSearchReceiverInterface(&receiver));
    EXPECT_EQ(kErrNone, searcher->SetSearchText(text.c_str()));
    EXPECT_EQ(kErrNone, searcher->SetStreetId(street));
    EXPECT_EQ(kErrNone, searcher->StartCrossingSearch());
    std::vector<Crossing> found;
    for (search::SearchResult* result : receiver.results) {
      auto* crossing = dynamic_cast<search::CrossingSearchResult*>(result);
      if (crossing == nullptr) continue;
      // In double precision: a float latitude alone is off by up to 0.4 m.
      Crossing one{Text(crossing->firstStreet.text), 0, 0};
      ToDegrees(Point{result->location.x, result->location.y}, &one.lon, &one.lat);
      found.push_back(one);
    }
    return found;
  }
};

TEST_P(CrossingEvidenceTest, CrossingsAreTheStreetsSharingANode) {
  NamedNodes scan;
  {
    using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
    Index index;
    osmium::handler::NodeLocationsForWays<Index> locations(index);
    osmium::io::Reader reader(std::string(ROADMAPGEN_OSM_DIR) + "/" + GetParam().file);
    osmium::apply(reader, locations, scan);
    reader.close();
  }
  // Per name: the names that share a node with it, and the shared nodes.
  std::map<std::string, std::map<std::string, std::vector<NodeRef>>> meets;
  std::map<NodeRef, std::vector<std::string>> names_at;
  for (const auto& [name, nodes] : scan.nodes) {
    for (NodeRef node : nodes) names_at[node].push_back(name);
  }
  for (const auto& [node, names] : names_at) {
    for (const std::string& a : names) {
      for (const std::string& b : names) {
        if (a != b) meets[a][b].push_back(node);
      }
    }
  }
  MapFile* map =
      dynamic_cast<MapFile*>(CreateOk(std::string(ROADMAPGEN_FIXTURE_DIR) + "/" + GetParam().product, kMapId));
  ASSERT_NE(nullptr, map);
  libqeld::map::graph::testing::ProductRegistryDouble registry;
  registry.Add(map);
  libqeld::map::LeafGraphManager::InstallProductRegistry(&registry);
  ASSERT_NE(nullptr, libqeld::map::LeafGraphManager::GetInstance());
  ASSERT_EQ(kErrNone,
            libqeld::map::LeafGraphManager::GetInstance()->Construct(libqeld::map::LeafGraphManager::kDefaultCapacity));
  libqeld::resources::CountryFormatsMap formats;
  uint32_t streets = 0, crossings = 0, prefixes = 0;
  {
    search::Searcher searcher(&formats);
    ASSERT_EQ(kErrNone, searcher.Construct(map));
    for (const auto& [name, others] : meets) {
      bool several = false;
      for (const auto& [other, shared] : others) several = several || shared.size() >= 2;
      if (!several) continue;
      SCOPED_TRACE(name);
      const std::set<uint32_t> ids = StreetIds(&searcher, name);
      ASSERT_EQ(1u, ids.size());
      const std::vector<Crossing> found = Crossings(&searcher, *ids.begin(), "");
      std::map<std::string, uint32_t> times;
      for (const Crossing& crossing : found) {
        ++times[crossing.name];
        const auto other = others.find(crossing.name);
        if (other == others.end()) {
          ADD_FAILURE() << "crossing " << crossing.name << " shares no node with the street";
          continue;
        }
        double best = 1e30;
        for (NodeRef node : other->second) {
          const auto& [lon, lat] = scan.at.at(node);
          best = std::min(best, Haversine(crossing.lon, crossing.lat, lon, lat));
        }
        EXPECT_LT(best, 1.0) << crossing.name << " at " << crossing.lon << " " << crossing.lat;
      }
      std::set<std::string> expected, reported;
      for (const auto& [other, shared] : others) expected.insert(other);
      for (const auto& [other, count] : times) {
        reported.insert(other);
        EXPECT_EQ(1u, count) << other;
      }
      EXPECT_EQ(expected, reported);
      ++streets;
      crossings += static_cast<uint32_t>(found.size());
      // A word beginning that only one crossing street has.
      for (const std::string& target : expected) {
        const std::vector<std::string> words = formats::SearchContentBuilder::Words(target);
        if (words.empty()) continue;
        const std::string folded = formats::SearchContentBuilder::Fold(words.back());
        if (folded.size() < 4) continue;
        const std::string prefix = folded.substr(0, folded.size() - 1);
        bool alone = true;
        for (const std::string& other : expected) {
          if (other == target) continue;
          for (const std::string& word : formats::SearchContentBuilder::Words(other)) {
            alone = alone && formats::SearchContentBuilder::Fold(word).compare(0, prefix.size(), prefix) != 0;
          }
        }
        if (!alone) continue;
        const std::vector<Crossing> one = Crossings(&searcher, *ids.begin(), prefix);
        ASSERT_EQ(1u, one.size()) << "'" << prefix << "'";
        EXPECT_EQ(target, one[0].name) << "'" << prefix << "'";
        ++prefixes;
        break;
      }
    }
  }
  libqeld::map::LeafGraphManager::DestroyInstance();
  registry.Remove(map);
  map->Release();
  std::printf("%s: %u streets meeting another at several nodes, %u crossings, %u prefix searches\n",
              GetParam().file, streets, crossings, prefixes);
  std::printf("Data (c) OpenStreetMap contributors, ODbL 1.0\n");
  EXPECT_GT(streets, 5u);
  EXPECT_GT(prefixes, 5u);
}

INSTANTIATE_TEST_SUITE_P(Extracts, CrossingEvidenceTest,
                         ::testing::Values(Extract{"andorra.osm.pbf", "andorra.map"},
                                           Extract{"monaco.osm.gz", "monaco.map"}),
                         [](const ::testing::TestParamInfo<Extract>& info) {
                           return std::string(info.param.product).substr(0, std::string(info.param.product).find('.'));
                         });

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
