// The edge-order model against the engine: at every node of a product split
// into many leaves, the edge iterator's level-0 order (through the leaf
// graph manager, overlap leaves included) equals EdgeOrder's, made on one
// thread or several.
#include <gtest/gtest.h>

#include <vector>

#include "libqeld/map/graph/edge_iterator.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "tests/libqeld/map/graph/graph_fixture.h"
#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/synthetic.h"

namespace roadmapgen {
namespace testing {
namespace {

using libqeld::map::graph::EdgeIterator;
using libqeld::map::LeafGraphManager;
using libqeld::map::graph::testing::ProductRegistryDouble;

// The parameter feeds the test twice: as the second argument of Synthetic and, times 8, as the
// leaf size limit, so the two instances ask for leaves of at most 16 and 48 nodes.
class EdgeOrderTest : public GraphManagerCheck, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(EdgeOrderTest, IteratorOrderEqualsTheModelAtEveryNode) {
  const Network network = Synthetic(400, GetParam());
  AssemblyOptions options;
  options.max_leaf_nodes = GetParam() * 8;
  formats::RoadMapBuilder builder("");
  Placement placement;
  ASSERT_EQ(kErrNone, Assemble(network, options, &builder, &placement));
  // With a single leaf no edge would cross between leaves, and the overlap leaves would go
  // untested.
  ASSERT_GT(placement.leaves.size(), 1u);
  MapFile* map = OpenMap(builder, kMapId);
  ASSERT_NE(nullptr, map);
  ProductRegistryDouble registry;
  registry.Add(map);
  LeafGraphManager::InstallProductRegistry(&registry);
  LeafGraphManager* graphs = LeafGraphManager::GetInstance();
  ASSERT_NE(nullptr, graphs);
  ASSERT_EQ(kErrNone, graphs->Construct(LeafGraphManager::kDefaultCapacity));
  // Builds the id the engine uses for a model node: index within the leaf, leaf id, map id. The
  // map id must be the one the product was opened with, or no target would match.
  auto id_of = [&](uint32_t node) {
    NodeId id;
    id.Set(placement.node_index[node], placement.node_leaf[node], kMapId);
    return id;
  };
  // Made on several threads, the model is the same.
  for (uint32_t threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    const std::vector<std::vector<EdgeSlot>> order = EdgeOrder(network, placement, threads);
    for (uint32_t n = 0; n < network.nodes.size(); ++n) {
      SCOPED_TRACE(n);
      EdgeIterator it;
      ASSERT_EQ(kErrNone, it.Prepare(id_of(n), Profile::kFastest, LeafGraph::kBaseGraph));
      ASSERT_EQ(kErrNone, it.Begin(0));
      std::vector<EdgeSlot> got;
      size_t position = 0;
      while (it.HasNext()) {
        const GraphEdge* edge = nullptr;
        it.Next(&edge);
        // Stops the test before an iterator that yields too many edges makes the next line index
        // past the end; the size check after the loop catches one that yields too few.
        ASSERT_LT(position, order[n].size());
        const EdgeSlot& slot = order[n][position++];
        const Edge& model = network.edges[slot.edge];
        EXPECT_EQ(slot.reversed, edge->IsReversed()) << position;
        // A reversed slot is the edge seen from its `to` end, so the neighbour is `from`: for an
        // edge 3 -> 9 listed at node 9, the expected target is 3.
        EXPECT_EQ(id_of(slot.reversed ? model.from : model.to).GetValue(), edge->target.GetValue()) << position;
        EXPECT_EQ(BaseWeight(network, model), edge->weight) << position;
      }
      EXPECT_EQ(order[n].size(), position);
    }
  }
  // The manager is destroyed first, while the registry installed in it still holds the map.
  LeafGraphManager::DestroyInstance();
  registry.Remove(map);
  map->Release();
}

INSTANTIATE_TEST_SUITE_P(LeafSizes, EdgeOrderTest, ::testing::Values(2u, 6u));

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
