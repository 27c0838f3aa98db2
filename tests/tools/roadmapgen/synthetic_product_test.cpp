// Synthetic networks written as products and read back through the engine:
// the map opens and registers, and the base graph of every leaf holds the
// model's edges with their weights, directions and twins.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "libqeld/map/graph/leaf_graph.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/threading/locking.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/roadmapgen/assembly.h"
#include "tools/roadmapgen/synthetic.h"

namespace roadmapgen {
namespace {

using libqeld::kErrNone;
using libqeld::map::MapFile;
using libqeld::map::NodeId;
using libqeld::map::graph::Edge;
using libqeld::map::graph::LeafGraph;
using libqeld::map::graph::Profile;

// source index, target leaf, target index, weight, factor, direction
using EdgeKey = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;

uint32_t GraphDirection(const roadmapgen::Edge& edge) {
  if (!edge.car_allowed) return 0;
  switch (edge.direction) {
    case 'F': return 1;
    case 'T': return 2;
    case 'B': return 3;
    default: return 0;
  }
}

class SyntheticProductTest : public libqeld::map::testing::RoadMapFixture {
 protected:
  static constexpr uint16_t kMapId = 1;

  // Opens the network's product, registers it, and compares every leaf's
  // base graph with the model.
  void CheckProduct(const Network& network, const AssemblyOptions& options, uint16_t id = kMapId) {
    testkit::RoadMapBuilder builder("");
    Placement placement;
    ASSERT_EQ(kErrNone, Assemble(network, options, &builder, &placement));
    MapFile* map = OpenMap(builder, id);
    ASSERT_NE(nullptr, map);
    {
      libqeld::map::MapManager<libqeld::threading::NoLock> manager;
      ASSERT_EQ(kErrNone, manager.Construct());
      EXPECT_EQ(kErrNone, manager.Load(map));
      EXPECT_EQ(kErrNone, manager.Unload(map));
    }
    for (const Placement::Leaf& leaf : placement.leaves) CheckLeaf(network, placement, leaf, map, id);
    map->Release();
  }

  void CheckLeaf(const Network& network, const Placement& placement, const Placement::Leaf& leaf, MapFile* map,
                 uint16_t id) {
    SCOPED_TRACE(testing::Message() << "leaf " << leaf.id << " path " << leaf.path);
    LeafGraph* graph = new LeafGraph();
    ASSERT_EQ(kErrNone, graph->ConstructOnMap(leaf.id, map, Profile::kFastest));
    ASSERT_EQ(kErrNone, graph->LoadData(LeafGraph::kBaseGraph));
    EXPECT_EQ(leaf.nodes.size(), graph->GetNodeCount());
    std::vector<EdgeKey> expected_forward, expected_reversed, forward, reversed;
    for (uint32_t e : leaf.edges) {
      const roadmapgen::Edge& edge = network.edges[e];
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
        const Edge& edge = at->element;
        EXPECT_NE(nullptr, edge.twin);
        EXPECT_EQ(id, edge.target.GetMapId());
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
    graph->Release();
  }
};

TEST_F(SyntheticProductTest, SmallNetworkInOneLeaf) {
  AssemblyOptions options;
  options.max_leaf_nodes = 1000;
  CheckProduct(Synthetic(50, 1), options);
}

TEST_F(SyntheticProductTest, SmallNetworkSplitIntoLeaves) {
  AssemblyOptions options;
  options.max_leaf_nodes = 16;
  CheckProduct(Synthetic(50, 2), options);
}

TEST_F(SyntheticProductTest, TwoThousandNodes) {
  AssemblyOptions options;
  options.max_leaf_nodes = 200;
  CheckProduct(Synthetic(2000, 3), options);
}

TEST_F(SyntheticProductTest, OutputIsByteIdenticalForEqualInput) {
  AssemblyOptions options;
  options.max_leaf_nodes = 32;
  testkit::RoadMapBuilder a(""), b("");
  ASSERT_EQ(kErrNone, Assemble(Synthetic(300, 9), options, &a, nullptr));
  ASSERT_EQ(kErrNone, Assemble(Synthetic(300, 9), options, &b, nullptr));
  EXPECT_EQ(a.Product().Build(), b.Product().Build());
  testkit::RoadMapBuilder c("");
  ASSERT_EQ(kErrNone, Assemble(Synthetic(300, 10), options, &c, nullptr));
  EXPECT_NE(a.Product().Build(), c.Product().Build());
}

}  // namespace
}  // namespace roadmapgen
