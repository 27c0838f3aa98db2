// The search's lookup of an edge's twin at its target (GetInfoFromEdgeTarget)
// answers from the graph at hand for an edge inside one leaf; the answer must
// be the one of the full lookup, which prepares an iterator at the target
// (loading the target's graphs) and finds the twin's record there. Compared
// for every base edge of generated maps, with small leaves (many edges cross
// leaves, many nodes have overlaps), every profile, with and without the
// extended data, and a cache of a few graphs so that graphs are evicted and
// rebuilt between the two lookups.
#include <gtest/gtest.h>

#include <string>

#include "libqeld/map/graph/smart_edge_iterator.h"
#include "tests/libqeld/nav/routing/search/search_fixture.h"
#include "tools/roadmapgen/synthetic.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {
namespace {

using map::NodeId;
using map::graph::Edge;
using map::graph::LeafGraph;
using map::graph::Profile;
using map::graph::SmartEdgeIterator;

class EdgeTargetLookupTest : public SearchFixture {
 protected:
  // The full lookup, written out: the twin's record (or the edge turned
  // round when it has none) found at the target by an iterator of its own.
  static ErrorType FullLookup(const Edge& edge, const NodeId& node, Profile profile, uint8_t flags, uint16_t* index,
                              bool* has_paths) {
    SmartEdgeIterator other;
    ErrorType error_ck = other.Construct();
    if (error_ck == kErrNone) error_ck = other.Prepare(edge.target, profile, flags, false);
    if (error_ck != kErrNone) return error_ck;
    Edge record;
    if (edge.twin != nullptr) {
      record = *edge.twin;
    } else {
      record = edge;
      record.target = node;
      if (edge.GetShortcutLevel() == 0) record.SetReversed(!edge.IsReversed());
      record.SetDirection(Edge::SwapDirection(edge.GetDirection()));
      record.SetTollDirection(Edge::SwapDirection(edge.GetTollDirection()));
    }
    const Edge* found = nullptr;
    uint16_t level_index = 0;
    error_ck = other.Find(record, &found, index, &level_index);
    if (error_ck != kErrNone) return error_ck;
    uintptr_t paths = found->data;
    const LeafGraph* graph = other.GetLastHandle()->GetCurrentGraph();
    if (graph->HasData(LeafGraph::kExtendedData) && found->GetLevel() == 0 && paths != 0) {
      const map::graph::ExtendedEdge* extended = reinterpret_cast<const map::graph::ExtendedEdge*>(paths);
      paths = reinterpret_cast<uintptr_t>(found->IsReversed() ? extended->backwardPaths : extended->forwardPaths);
    }
    *has_paths = paths != 0;
    return kErrNone;
  }

  // Every base edge of every node of map 1 (`nodes` model nodes); the number
  // of edges compared.
  uint32_t CompareAll(uint32_t nodes, Profile profile, uint8_t flags) {
    uint32_t compared = 0;
    SmartEdgeIterator it;
    EXPECT_EQ(kErrNone, it.Construct());
    for (uint32_t n = 0; n < nodes; ++n) {
      const NodeId node = EngineNode(0, n);
      if (it.Prepare(node, profile, flags, false) != kErrNone || it.Begin(0) != kErrNone) {
        ADD_FAILURE() << "node " << n;
        return compared;
      }
      for (uint32_t position = 0; it.HasNext(); ++position) {
        const Edge* edge = nullptr;
        it.Next(&edge);
        if (edge->target.GetNodeIndex() == NodeId::kInvalidNodeIndex) continue;
        uint16_t fast = 0xFFFF;
        bool fast_paths = false;
        const ErrorType fast_error = it.GetInfoFromEdgeTarget(edge, &fast, &fast_paths);
        uint16_t full = 0xFFFF;
        bool full_paths = false;
        const ErrorType full_error = FullLookup(*edge, node, profile, flags, &full, &full_paths);
        const std::string at = "node " + std::to_string(n) + " edge " + std::to_string(position);
        EXPECT_EQ(full_error, fast_error) << at;
        EXPECT_EQ(full, fast) << at;
        EXPECT_EQ(full_paths, fast_paths) << at;
        ++compared;
        // The iteration goes on where it was: the lookups use iterators of
        // their own (the full one) or only read the graph (the fast one).
      }
    }
    return compared;
  }

  // Map 1 of `nodes` model nodes in leaves of at most `leaf_nodes`, a cache
  // of `cache` graphs; every profile, with and without extended data.
  void CompareOnMap(uint32_t nodes, uint32_t seed, uint32_t leaf_nodes, uint32_t cache) {
    const roadmapgen::Network network = roadmapgen::Synthetic(nodes, seed);
    AddModel(network, 1, leaf_nodes);
    Start(cache);
    const uint32_t count = static_cast<uint32_t>(network.nodes.size());
    for (Profile profile : {Profile::kFastest, Profile::kShortest, Profile::kPedestrian}) {
      for (uint8_t flags : {uint8_t{LeafGraph::kBaseGraph | LeafGraph::kHnrEdges},
                            uint8_t{LeafGraph::kBaseGraph | LeafGraph::kExtendedData}}) {
        SCOPED_TRACE("profile " + std::to_string(static_cast<int>(profile)) + ", sets " + std::to_string(flags));
        EXPECT_LT(count, CompareAll(count, profile, flags));
      }
    }
  }
};

// Small leaves (most nodes near a leaf edge) and a cache of 3 graphs, so the
// graphs are evicted and rebuilt between the lookups.
TEST_F(EdgeTargetLookupTest, SmallLeavesAndEvictingCacheEqualTheFullLookup) { CompareOnMap(600, 7, 16, 3); }

TEST_F(EdgeTargetLookupTest, EngineLeavesAndCacheEqualTheFullLookup) {
  CompareOnMap(600, 11, 64, map::LeafGraphManager::kDefaultCapacity);
}

}  // namespace
}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
