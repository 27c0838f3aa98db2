// Fixture of the road-map generator tests: a product opened through the
// engine, registered with a map manager, and the base graph of every leaf
// compared with the network model it was made from.
#ifndef TESTS_TOOLS_ROADMAPGEN_PRODUCT_CHECK_H_
#define TESTS_TOOLS_ROADMAPGEN_PRODUCT_CHECK_H_

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "libqeld/map/area_hierarchy_reader.h"
#include "libqeld/map/graph/leaf_graph.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/strand_edge_reader.h"
#include "libqeld/threading/locking.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "tools/roadmapgen/hierarchy.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/words.h"

namespace roadmapgen {
namespace testing {

using libqeld::kErrNone;
using libqeld::map::MapFile;
using libqeld::map::NodeId;
using libqeld::map::graph::LeafGraph;
using libqeld::map::graph::Profile;
using GraphEdge = libqeld::map::graph::Edge;

// source index, target leaf, target index, weight, factor, direction
using EdgeKey = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;
// source index, target leaf, target index, weight, the copy's neighbour
// paths (sorted)
using PathKey = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, std::vector<uint16_t>>;

// Model paths as the engine keeps them: the newest number in the low nibble.
inline std::vector<uint16_t> PathValues(const std::vector<std::vector<uint8_t>>& paths) {
  std::vector<uint16_t> values;
  for (const std::vector<uint8_t>& path : paths) {
    uint16_t value = 0xFFFF;
    for (uint8_t number : path) value = static_cast<uint16_t>(value << 4 | number);
    values.push_back(value);
  }
  std::sort(values.begin(), values.end());
  return values;
}

inline std::vector<uint16_t> PathValues(const GraphEdge& edge) {
  std::vector<uint16_t> values;
  const auto* list = reinterpret_cast<const libqeld::map::graph::NeighborPathList*>(edge.data);
  if (list != nullptr) {
    for (const libqeld::map::graph::NeighborPath& path : *list) values.push_back(path.value);
  }
  std::sort(values.begin(), values.end());
  return values;
}

// Runs a shell command; its standard output, and its exit status (-1 when
// it did not exit).
inline std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, got);
  const int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

// `text` as one word of a shell command line (single-quoted).
inline std::string ShellWord(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline uint32_t GraphDirection(const roadmapgen::Edge& edge) { return TravelDirection(edge, formats::kFastest); }

class ProductCheck : public libqeld::map::testing::RoadMapFixture {
 protected:
  static constexpr uint16_t kMapId = 1;

  // A path in the fixture's temporary directory.
  std::string Scratch(const std::string& name) { return dir_.Path() + "/" + name; }

  // Opens the network's product, registers it, and compares every leaf's
  // base graph with the model.
  void CheckProduct(const Network& network, const AssemblyOptions& options, uint16_t id = kMapId) {
    formats::RoadMapBuilder builder("");
    Placement placement;
    ASSERT_EQ(kErrNone, Assemble(network, options, &builder, &placement));
    CheckMap(network, placement, OpenMap(builder, id), id);
  }

  // The product file at `path` (written by the tool) against the model.
  void CheckFile(const Network& network, const AssemblyOptions& options, const std::string& path,
                 uint16_t id = kMapId) {
    Placement placement;
    ASSERT_EQ(kErrNone, Place(network, options, &placement));
    libqeld::products::File* file = CreateOk(path, id);
    MapFile* map = dynamic_cast<MapFile*>(file);
    if (map == nullptr && file != nullptr) file->Release();
    CheckMap(network, placement, map, id);
  }

  void CheckMap(const Network& network, const Placement& placement, MapFile* map, uint16_t id) {
    ASSERT_NE(nullptr, map);
    {
      libqeld::map::MapManager<libqeld::threading::NoLock> manager;
      ASSERT_EQ(kErrNone, manager.Construct());
      EXPECT_EQ(kErrNone, manager.Load(map));
      EXPECT_EQ(kErrNone, manager.Unload(map));
    }
    std::vector<EdgePaths> paths;
    ASSERT_EQ(kErrNone, RestrictionPaths(network, EdgeOrder(network, placement), &paths));
    std::vector<EdgeLanePaths> lane_paths;
    ASSERT_EQ(kErrNone, LaneConnectionPaths(network, EdgeOrder(network, placement), &lane_paths));
    for (const Placement::Leaf& leaf : placement.leaves) {
      CheckLeaf(network, placement, paths, leaf, map, id);
      CheckNavigation(network, placement, lane_paths, leaf, map, id);
    }
    CheckNames(network, map);
    CheckAreas(network, placement, map);
    map->Release();
  }

  // The areas as the engine reads them: every model area under its id with
  // its parent's id, its subtree's first id and its name in every
  // language; the map's own country first in the countries data; every
  // named edge's strand in the edge's area.
  void CheckAreas(const Network& network, const Placement& placement, MapFile* map) {
    const AreaNumbers numbers = NumberAreas(network);
    libqeld::map::AreaHierarchyReader tree;
    ASSERT_EQ(kErrNone, tree.Construct(map));
    EXPECT_EQ(numbers.ids[numbers.own_country], tree.GetMapCountryAreaId());
    libqeld::map::SearchArrayFiles arrays;
    libqeld::map::NamesReader names;
    ASSERT_EQ(kErrNone, arrays.Construct(map));
    ASSERT_EQ(kErrNone, names.Construct(map, &arrays));
    for (size_t a = 0; a < numbers.areas.size(); ++a) {
      const Area& area = numbers.areas[a];
      SCOPED_TRACE(area.name);
      libqeld::map::AreaHierarchyData data;
      ASSERT_EQ(kErrNone, tree.GetAreaHierarchyData(numbers.ids[a], &data));
      EXPECT_EQ(area.parent < 0 ? 0u : numbers.ids[static_cast<size_t>(area.parent)], data.parentId);
      EXPECT_EQ(numbers.min_ids[a], data.minAreaId);
      std::vector<LocalName> all{{0, area.name}};
      all.insert(all.end(), area.local_names.begin(), area.local_names.end());
      for (const LocalName& local : all) {
        libqeld::map::AreaSettlementName name;
        ASSERT_EQ(kErrNone, names.areaSettlementNames.GetPrimaryName(libqeld::map::AreaSettlementNameReader::kArea,
                                                                     numbers.ids[a], local.language, &name))
            << local.text;
        EXPECT_EQ(area.whole_map ? local.text : ReadBackName(local.text), name.text.GetText());
      }
    }
    libqeld::map::SearchLoiFiles loi;
    libqeld::map::StrandEdgeReader strands;
    ASSERT_EQ(kErrNone, loi.Construct(map));
    ASSERT_EQ(kErrNone, strands.Construct(map, &loi));
    for (const Placement::Leaf& leaf : placement.leaves) {
      // A leaf without named edges has no strands and no edge block.
      bool named = false;
      for (uint32_t e : leaf.edges) named = named || network.edges[e].name >= 0 || !network.edges[e].local_names.empty();
      if (!named) continue;
      ASSERT_EQ(kErrNone, strands.Prepare(leaf.id));
      ASSERT_EQ(kErrNone, strands.Begin());
      for (uint32_t e : leaf.edges) {
        libqeld::container::List<uint32_t> street_ids, area_ids;
        ASSERT_EQ(kErrNone, street_ids.Construct());
        ASSERT_EQ(kErrNone, area_ids.Construct());
        const roadmapgen::Edge& edge = network.edges[e];
        ASSERT_EQ(kErrNone, strands.Next(&street_ids, &area_ids)) << "edge " << e;
        // An unnamed edge's strand names no street, only the edge's area.
        if (edge.name < 0 && edge.local_names.empty()) {
          EXPECT_EQ(0u, street_ids.Count()) << "edge " << e;
        }
        std::vector<uint32_t> read;
        for (uint32_t id : area_ids) read.push_back(id);
        EXPECT_EQ(std::vector<uint32_t>{numbers.Id(edge.area)}, read) << "edge " << e;
      }
    }
  }

  // A name as the dictionary's text reading gives it back: its words
  // joined by one blank, except that a separator word after a blank
  // sticks to the word before it and to the next ("Av. d' Europa - Nord"
  // reads back as "Av. d'Europa-Nord").
  static std::string ReadBackName(const std::string& name) {
    const std::string glued = "-()'[],/\"";
    std::string out;
    bool glue = true;
    for (const std::string& word : NameWords(name)) {
      const bool separator = word.size() == 1 && glued.find(word[0]) != std::string::npos;
      if (!glue && !separator) out += ' ';
      out += word;
      glue = !glue && separator;
    }
    return out;
  }

  // Street name i + 1 reads back as the model's name i in no stated
  // language (0), then id names.size() + 1 + j as local name j in its
  // language. Each settlement reads back in every language it has.
  void CheckNames(const Network& network, MapFile* map) {
    libqeld::map::SearchArrayFiles arrays;
    libqeld::map::NamesReader names;
    ASSERT_EQ(kErrNone, arrays.Construct(map));
    ASSERT_EQ(kErrNone, names.Construct(map, &arrays));
    std::vector<LocalName> streets;
    for (const std::string& name : network.names) streets.push_back({0, name});
    streets.insert(streets.end(), network.local_names.begin(), network.local_names.end());
    for (size_t i = 0; i < streets.size(); ++i) {
      libqeld::map::StreetName name;
      ASSERT_EQ(kErrNone, names.streetNames.GetStreetName(static_cast<uint32_t>(i + 1), &name)) << i;
      EXPECT_EQ(ReadBackName(streets[i].text), name.text.GetText());
      EXPECT_EQ(streets[i].language, name.language) << streets[i].text;
    }
    // Settlement i is named under its id, after the areas'.
    const uint32_t first_settlement = NumberAreas(network).first_settlement;
    for (size_t i = 0; i < network.settlements.size(); ++i) {
      const Settlement& settlement = network.settlements[i];
      std::vector<LocalName> expected{{0, settlement.name}};
      expected.insert(expected.end(), settlement.local_names.begin(), settlement.local_names.end());
      for (const LocalName& local : expected) {
        libqeld::map::AreaSettlementName name;
        ASSERT_EQ(kErrNone, names.areaSettlementNames.GetPrimaryName(
                                libqeld::map::AreaSettlementNameReader::kSettlement,
                                first_settlement + static_cast<uint32_t>(i),
                                local.language, &name))
            << local.text;
        EXPECT_EQ(ReadBackName(local.text), name.text.GetText());
        EXPECT_EQ(local.language, name.language) << local.text;
      }
    }
  }

  // The navigation data of every base edge of a leaf, as the leaf graph's
  // extended data holds it, against the model: junction kinds, lanes in
  // stored order, and the lane connections of each copy (one direction
  // code, the arriving lane as the earlier lane number, the leaving lane
  // as the last).
  using LaneKey = std::tuple<uint16_t, uint8_t, uint8_t, uint8_t>;
  using ConnectionKey = std::tuple<uint16_t, uint8_t, uint8_t>;
  using NavigationKey = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, std::vector<LaneKey>,
                                   std::vector<ConnectionKey>, std::vector<ConnectionKey>, std::vector<uint32_t>>;
  static std::vector<ConnectionKey> Connections(const std::vector<LanePath>& paths) {
    std::vector<ConnectionKey> keys;
    for (const LanePath& path : paths) keys.emplace_back(0xFFF0 | path.number, path.to_lane, path.from_lane);
    return keys;
  }
  void CheckNavigation(const Network& network, const Placement& placement,
                       const std::vector<EdgeLanePaths>& lane_paths, const Placement::Leaf& leaf, MapFile* map,
                       uint16_t id) {
    SCOPED_TRACE(::testing::Message() << "navigation of leaf " << leaf.id);
    std::vector<NavigationKey> expected, read;
    for (uint32_t e : leaf.edges) {
      const roadmapgen::Edge& edge = network.edges[e];
      std::vector<LaneKey> lanes;
      for (const Lane& lane : edge.lanes) lanes.emplace_back(lane.arrows, lane.direction, lane.marking, lane.field);
      // The street name ids of its strand: the plain name's, then those of
      // its names in further languages (after every plain name).
      std::vector<uint32_t> streets;
      if (edge.name >= 0) streets.push_back(static_cast<uint32_t>(edge.name) + 1);
      for (uint32_t local : edge.local_names) {
        streets.push_back(static_cast<uint32_t>(network.names.size()) + 1 + local);
      }
      std::sort(streets.begin(), streets.end());
      expected.emplace_back(placement.node_index[edge.from], placement.node_leaf[edge.to],
                            placement.node_index[edge.to], edge.plural_junction, edge.fork_kind,
                            edge.fork_kind_reversed, lanes, Connections(lane_paths[e].forward),
                            Connections(lane_paths[e].backward), streets);
    }
    LeafGraph* graph = new LeafGraph();
    ASSERT_EQ(kErrNone, graph->ConstructOnMap(leaf.id, map, Profile::kFastest));
    ASSERT_EQ(kErrNone, graph->LoadData(LeafGraph::kBaseGraph | LeafGraph::kExtendedData));
    for (uint32_t index = 0; index < leaf.nodes.size(); ++index) {
      NodeId node;
      node.Set(index, leaf.id, id);
      LeafGraph::EdgeNode* at = nullptr;
      LeafGraph::EdgeNode* end = nullptr;
      ASSERT_EQ(kErrNone, graph->GetNodeEdgeGroup(node, &at));
      ASSERT_EQ(kErrNone, graph->GetNodeEdgeGroupEnd(node, &end));
      for (; at != end; at = at->next) {
        if (at->element.IsReversed()) continue;
        const libqeld::map::graph::ExtendedEdge* extended = graph->GetExtendedEdge(&at->element);
        ASSERT_NE(nullptr, extended);
        std::vector<LaneKey> lanes;
        for (uint32_t i = 0; i < extended->laneCount; ++i) {
          const libqeld::map::navigation::BaseLane& lane = extended->lanes[i];
          lanes.emplace_back(lane.laneValue, lane.direction, lane.laneCode, lane.laneFlags);
        }
        std::vector<ConnectionKey> lists[2];
        const uint8_t counts[2] = {extended->navPathCount0, extended->navPathCount1};
        const libqeld::map::graph::NavigationPath* paths[2] = {extended->navPaths0, extended->navPaths1};
        for (int k = 0; k < 2; ++k) {
          for (uint32_t i = 0; i < counts[k]; ++i) {
            lists[k].emplace_back(paths[k][i].directionCodes, paths[k][i].laneA, paths[k][i].laneB);
          }
        }
        libqeld::container::List<uint32_t> ids;
        ASSERT_EQ(kErrNone, ids.Construct());
        ASSERT_EQ(kErrNone, graph->GetEdgeStreetNameIds(&at->element, &ids));
        std::vector<uint32_t> streets;
        for (uint32_t id : ids) streets.push_back(id);
        std::sort(streets.begin(), streets.end());
        read.emplace_back(index, at->element.target.GetLeafId(), at->element.target.GetNodeIndex(),
                          extended->pluralJunction, extended->forkKind, extended->forkKindReversed, lanes, lists[0],
                          lists[1], streets);
      }
    }
    graph->Release();
    std::sort(expected.begin(), expected.end());
    std::sort(read.begin(), read.end());
    EXPECT_EQ(expected, read);
  }

  // The base graph of a leaf against the model, with the neighbour paths
  // (turn restrictions) on each copy.
  void CheckLeaf(const Network& network, const Placement& placement, const std::vector<EdgePaths>& paths,
                 const Placement::Leaf& leaf, MapFile* map, uint16_t id) {
    SCOPED_TRACE(::testing::Message() << "leaf " << leaf.id << " path " << leaf.path);
    LeafGraph* graph = new LeafGraph();
    ASSERT_EQ(kErrNone, graph->ConstructOnMap(leaf.id, map, Profile::kFastest));
    ASSERT_EQ(kErrNone, graph->LoadData(LeafGraph::kBaseGraph));
    EXPECT_EQ(leaf.nodes.size(), graph->GetNodeCount());
    std::vector<EdgeKey> expected_forward, expected_reversed, forward, reversed;
    std::vector<PathKey> expected_paths, read_paths;
    for (uint32_t e : leaf.edges) {
      const roadmapgen::Edge& edge = network.edges[e];
      expected_paths.emplace_back(placement.node_index[edge.from], placement.node_leaf[edge.to],
                                  placement.node_index[edge.to], BaseWeight(network, edge),
                                  PathValues(paths[e].forward));
      if (placement.node_leaf[edge.to] == leaf.id) {
        expected_paths.emplace_back(placement.node_index[edge.to], leaf.id, placement.node_index[edge.from],
                                    BaseWeight(network, edge), PathValues(paths[e].backward));
      }
      expected_forward.emplace_back(placement.node_index[edge.from], placement.node_leaf[edge.to],
                                    placement.node_index[edge.to], BaseWeight(network, edge), edge.speed,
                                    GraphDirection(edge));
    }
    for (const roadmapgen::Edge& edge : network.edges) {
      if (placement.node_leaf[edge.to] != leaf.id || placement.node_leaf[edge.from] != leaf.id) continue;
      expected_reversed.emplace_back(placement.node_index[edge.to], leaf.id, placement.node_index[edge.from],
                                     BaseWeight(network, edge), edge.speed, 0);
    }
    for (uint32_t index = 0; index < leaf.nodes.size(); ++index) {
      NodeId node;
      node.Set(index, leaf.id, id);
      LeafGraph::EdgeNode* first = nullptr;
      LeafGraph::EdgeNode* end = nullptr;
      ASSERT_EQ(kErrNone, graph->GetNodeEdgeGroup(node, &first));
      ASSERT_EQ(kErrNone, graph->GetNodeEdgeGroupEnd(node, &end));
      for (LeafGraph::EdgeNode* at = first; at != end; at = at->next) {
        const GraphEdge& edge = at->element;
        EXPECT_NE(nullptr, edge.twin);
        EXPECT_EQ(id, edge.target.GetMapId());
        read_paths.emplace_back(index, edge.target.GetLeafId(), edge.target.GetNodeIndex(), edge.weight,
                                PathValues(edge));
        if (edge.IsReversed()) {
          reversed.emplace_back(index, edge.target.GetLeafId(), edge.target.GetNodeIndex(), edge.weight,
                                edge.auxWeight, 0);
        } else {
          forward.emplace_back(index, edge.target.GetLeafId(), edge.target.GetNodeIndex(), edge.weight,
                               edge.auxWeight, edge.GetDirection());
        }
      }
    }
    std::sort(expected_forward.begin(), expected_forward.end());
    std::sort(expected_reversed.begin(), expected_reversed.end());
    std::sort(forward.begin(), forward.end());
    std::sort(reversed.begin(), reversed.end());
    EXPECT_EQ(expected_forward, forward);
    EXPECT_EQ(expected_reversed, reversed);
    std::sort(expected_paths.begin(), expected_paths.end());
    std::sort(read_paths.begin(), read_paths.end());
    EXPECT_EQ(expected_paths, read_paths);
    graph->Release();
  }
};

// A product check whose tests reach graphs through the leaf graph manager:
// each starts and ends without a manager or a registry.
class GraphManagerCheck : public ProductCheck {
 protected:
  void SetUp() override {
    ProductCheck::SetUp();
    libqeld::map::LeafGraphManager::DestroyInstance();
  }
  void TearDown() override {
    libqeld::map::LeafGraphManager::DestroyInstance();
    libqeld::map::LeafGraphManager::InstallProductRegistry(nullptr);
    ProductCheck::TearDown();
  }
};

}  // namespace testing
}  // namespace roadmapgen

#endif  // TESTS_TOOLS_ROADMAPGEN_PRODUCT_CHECK_H_
