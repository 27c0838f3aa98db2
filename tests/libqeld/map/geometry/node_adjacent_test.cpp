// Node-adjacent edges: a node's own leaf first, then the leaves that share
// it, in its overlap list's order; loops once; every instance.
#include "libqeld/map/geometry/edges/node_adjacent_edge_iterator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/libqeld/map/geometry/geometry_test_support.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace {

using formats::EdgeModel;
using formats::LeafModel;
using formats::NodeModel;

// Leaf 10 shares its node 0 with leaves 11 and 12.
std::vector<LeafModel> SharedNodeLeaves() {
  LeafModel home(10);
  home.Box(0, 0, 10, 10)
      .Neighbour(11, 0x1FF)
      .Neighbour(12, 0x1FF)
      .Node(NodeModel::At(100, 100).Overlaps({0, 1}))
      .Node(300, 100)
      .Node(500, 100)
      .Edge(EdgeModel::InLeaf(0, 1))                            // starts at node 0
      .Edge(EdgeModel::InLeaf(0, 0).Shape({{150, 150}}))        // a loop
      .Edge(EdgeModel::InLeaf(1, 0).Shape({{200, 50}}))         // ends at node 0
      .Edge(EdgeModel::InLeaf(1, 2));                           // elsewhere
  LeafModel first(11);
  first.Box(1024, 0, 10, 10)
      .Neighbour(10, 0x1FF)
      .Node(NodeModel::At(1100, 100).Overlaps({0}))
      .Edge(EdgeModel::Terminal(0, 1200, 200))
      .Edge(EdgeModel::External(0, -1, 0));                     // to node 0 of leaf 10
  LeafModel second(12);
  second.Box(2048, 0, 10, 10)
      .Node(2100, 100)
      .Edge(EdgeModel::External(0, -2, 1))                      // to node 1: not ours
      .Edge(EdgeModel::External(0, -2, 0));
  return {home, first, second};
}

class NodeAdjacentTest : public testing::GeometryTest {
 protected:
  // The (source, target) pairs "leaf:node>leaf:node" that touch the node.
  template <bool A, bool B, bool D>
  std::vector<std::string> Walk(RoadMapLayerInterface* layer, uint32_t leaf, uint32_t node, ErrorType* end) {
    edges::NodeAdjacentEdgeIterator<A, B, D> iterator;
    std::vector<std::string> out;
    EXPECT_EQ(kErrNone, iterator.Construct(layer));
    EXPECT_EQ(kErrNone, iterator.Prepare(leaf));
    EXPECT_EQ(kErrNone, iterator.Begin(node, false));
    EXPECT_EQ(node, iterator.GetNodeId().GetNodeIndex());
    EXPECT_EQ(leaf, iterator.GetNodeId().GetLeafId());
    edges::Edge edge;
    if (!B) {
      EXPECT_EQ(kErrNone, edge.Construct(64));
    }
    ErrorType result = kErrNone;
    while ((result = iterator.Next(&edge)) == kErrNone) {
      auto text = [](const NodeId& id) {
        return std::to_string(id.GetLeafId()) + ":" +
               (id.IsValid() ? std::to_string(id.GetNodeIndex()) : std::string("end"));
      };
      out.push_back(text(edge.source) + ">" + text(edge.target));
    }
    *end = result;
    // Past the end it stays at the end.
    EXPECT_EQ(kErrIteratorEnd, iterator.Next(&edge));
    return out;
  }
};

TEST_F(NodeAdjacentTest, OwnLeafThenOverlapLeavesInListOrder) {
  formats::GeometryHeaderWriter header;
  header.FirstLeafId(10);
  testkit::MemoryRoadLayer* layer = Layer(header, SharedNodeLeaves());
  struct Case {
    uint32_t node;
    std::vector<std::string> edges;
  };
  const Case cases[] = {
      {0, {"10:0>10:1", "10:0>10:0", "10:1>10:0", "11:0>10:0", "12:0>10:0"}},
      {2, {"10:1>10:2"}},  // no overlaps: the own leaf only
  };
  for (const Case& c : cases) {
    ErrorType end = kErrNone;
    EXPECT_EQ(c.edges, (Walk<true, true, false>(layer, 10, c.node, &end)));
    EXPECT_EQ(kErrIteratorEnd, end);
    EXPECT_EQ(c.edges, (Walk<true, false, true>(layer, 10, c.node, &end)));
    EXPECT_EQ(c.edges, (Walk<true, false, false>(layer, 10, c.node, &end)));
  }
}

// Reading forward to a node's own edges stops at its first edge, or, for a
// node without edges of its own, at the first edge of a later node; it stays
// in the current leaf.
TEST_F(NodeAdjacentTest, ReadingForwardStopsWhereTheNodesEdgesStart) {
  formats::GeometryHeaderWriter header;
  header.FirstLeafId(10);
  std::vector<LeafModel> leaves = SharedNodeLeaves();
  // Leaf 13: node 1 has no edge of its own, node 2 the last one.
  LeafModel gap(13);
  gap.Box(3072, 0, 10, 10)
      .Node(3100, 100)
      .Node(3300, 100)
      .Node(3500, 100)
      .Edge(EdgeModel::InLeaf(0, 1))
      .Edge(EdgeModel::InLeaf(2, 0));
  leaves.push_back(gap);
  testkit::MemoryRoadLayer* layer = Layer(header, leaves);
  const struct {
    uint32_t leaf;
    uint32_t node;
    const char* stop;  // null: the leaf ends first
  } cases[] = {
      {10, 0, "0>1"},  // its first edge
      {10, 1, "1>0"},  // past node 0's edges
      {10, 2, nullptr},  // no edge from node 2 or later
      {13, 1, "2>0"},  // node 1 has none: node 2's edge
      {13, 2, "2>0"},
      {11, 0, "0>end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.leaf) + ":" + std::to_string(c.node));
    edges::NodeAdjacentEdgeIterator<true, false, true> iterator;
    ASSERT_EQ(kErrNone, iterator.Construct(layer));
    ASSERT_EQ(kErrNone, iterator.Prepare(c.leaf));
    ASSERT_EQ(kErrNone, iterator.Begin(c.node, false));
    edges::Edge edge;
    ASSERT_EQ(kErrNone, edge.Construct(64));
    const ErrorType result = iterator.NextInLeafFromNode(&edge);
    if (c.stop == nullptr) {
      EXPECT_EQ(kErrIteratorEnd, result);
      continue;
    }
    ASSERT_EQ(kErrNone, result);
    EXPECT_EQ(c.leaf, edge.source.GetLeafId());
    const std::string target = edge.target.IsValid() ? std::to_string(edge.target.GetNodeIndex()) : "end";
    EXPECT_EQ(c.stop, std::to_string(edge.source.GetNodeIndex()) + ">" + target);
    // Whatever follows, it never leaves the leaf.
    ErrorType next = kErrNone;
    while ((next = iterator.NextInLeafFromNode(&edge)) == kErrNone) EXPECT_EQ(c.leaf, edge.source.GetLeafId());
    EXPECT_EQ(kErrIteratorEnd, next);
  }
}

// Once Next has gone on to the leaves that share the node, reading forward
// goes back to the node's own leaf, from its start; a Next after it goes on
// from there through the list again, and a finished list stays finished.
TEST_F(NodeAdjacentTest, ReadingForwardAfterNextLeftTheOwnLeaf) {
  formats::GeometryHeaderWriter header;
  header.FirstLeafId(10);
  testkit::MemoryRoadLayer* layer = Layer(header, SharedNodeLeaves());
  auto text = [](const edges::Edge& edge) {
    return std::to_string(edge.source.GetLeafId()) + ":" + std::to_string(edge.source.GetNodeIndex()) + ">" +
           std::to_string(edge.target.GetLeafId()) + ":" + std::to_string(edge.target.GetNodeIndex());
  };
  const struct {
    uint32_t node;
    int nexts;  // Next calls first; -1: until the end
    const char* stop;
    std::vector<std::string> after;  // what Next gives then
  } cases[] = {
      {0, 0, "10:0>10:1", {"10:0>10:0", "10:1>10:0", "11:0>10:0", "12:0>10:0"}},
      {0, 3, "10:1>10:2", {"11:0>10:0", "12:0>10:0"}},  // still at home: it reads on
      {0, 4, "10:0>10:1", {"10:0>10:0", "10:1>10:0", "11:0>10:0", "12:0>10:0"}},  // on leaf 11
      {0, -1, "10:0>10:1", {}},                                                   // on leaf 12, done
      {1, -1, nullptr, {}},  // never left its own leaf, which is read out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.node) + " after " + std::to_string(c.nexts));
    edges::NodeAdjacentEdgeIterator<true, false, true> iterator;
    ASSERT_EQ(kErrNone, iterator.Construct(layer));
    ASSERT_EQ(kErrNone, iterator.Prepare(10u));
    ASSERT_EQ(kErrNone, iterator.Begin(c.node, false));
    edges::Edge edge;
    ASSERT_EQ(kErrNone, edge.Construct(64));
    for (int i = 0; c.nexts < 0 || i < c.nexts; ++i) {
      const ErrorType next = iterator.Next(&edge);
      if (c.nexts < 0 && next == kErrIteratorEnd) break;
      ASSERT_EQ(kErrNone, next);
    }
    const ErrorType result = iterator.NextInLeafFromNode(&edge);
    if (c.stop == nullptr) {
      EXPECT_EQ(kErrIteratorEnd, result);
      continue;
    }
    ASSERT_EQ(kErrNone, result);
    EXPECT_EQ(c.stop, text(edge));
    std::vector<std::string> after;
    ErrorType next = kErrNone;
    while ((next = iterator.Next(&edge)) == kErrNone) after.push_back(text(edge));
    EXPECT_EQ(kErrIteratorEnd, next);
    EXPECT_EQ(c.after, after);
  }
}

TEST_F(NodeAdjacentTest, RefusalsAndEmptyList) {
  formats::GeometryHeaderWriter header;
  header.FirstLeafId(10);
  testkit::MemoryRoadLayer* layer = Layer(header, SharedNodeLeaves());
  edges::NodeAdjacentEdgeIterator<true, false, false> iterator;
  EXPECT_FALSE(iterator.GetNodeId().IsValid());
  ASSERT_EQ(kErrNone, iterator.Construct(layer));
  EXPECT_EQ(kErrInvalidLeafId, iterator.Prepare(0x3FFFFFu));
  ASSERT_EQ(kErrNone, iterator.Prepare(10u));
  EXPECT_EQ(kErrArrayIndexOutOfBounds, iterator.Begin(3, false));
  EXPECT_NE(std::string::npos, log_.Texts().find("Node index out of bounds"));
  ASSERT_EQ(kErrNone, iterator.Begin(0, true));
  edges::Edge edge;
  ASSERT_EQ(kErrNone, edge.Construct(8));
  EXPECT_EQ(kErrIteratorEnd, iterator.Next(&edge));
  NodeId other_map;
  ASSERT_EQ(kErrNone, other_map.Set(0, 10, 99));
  EXPECT_TRUE(iterator.IsNode(other_map));
}

}  // namespace
}  // namespace geometry
}  // namespace map
}  // namespace libqeld
