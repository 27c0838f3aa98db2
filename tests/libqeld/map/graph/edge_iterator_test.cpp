#include "libqeld/map/graph/edge_iterator.h"

#include <gtest/gtest.h>

#include <vector>

#include "libqeld/map/graph/smart_edge_iterator.h"
#include "tests/libqeld/map/graph/graph_fixture.h"

namespace libqeld {
namespace map {
namespace graph {
namespace testing {
namespace {

class EdgeIteratorTest : public GraphFixture {
 protected:
  NodeId A(uint32_t leaf, uint32_t index) { return Node(kMapA, leaf, index); }

  static std::vector<const Edge*> Walk(EdgeIterator* it, uint8_t level) {
    std::vector<const Edge*> edges;
    EXPECT_EQ(kErrNone, it->Begin(level));
    while (it->HasNext()) {
      const Edge* edge = nullptr;
      it->Next(&edge);
      edges.push_back(edge);
    }
    return edges;
  }

  // The edges of a smart walk tested with HasNext or with HasMoreHandles.
  static std::vector<const Edge*> SmartWalk(SmartEdgeIterator* it, uint8_t level, bool all_handles) {
    std::vector<const Edge*> edges;
    EXPECT_EQ(kErrNone, it->Begin(level));
    while (all_handles ? it->HasMoreHandles() : it->HasNext()) {
      const Edge* edge = nullptr;
      it->Next(&edge);
      edges.push_back(edge);
    }
    return edges;
  }

  // The external copy of t -> s that leaf 11 keeps for s.
  const Edge* ExternalAtS(LeafGraph** holder) {
    *holder = Graph(kMapA, 11, Profile::kFastest, 3);
    const LeafGraph::ExternalList* list = (*holder)->FindExternalEdges(A(10, A10::s));
    return list == nullptr ? nullptr : &list->First()->element;
  }
};

TEST_F(EdgeIteratorTest, LevelZeroOrderWithoutOverlapsIsTheGroup) {
  StartManager();
  EdgeIterator it;
  ASSERT_EQ(kErrNone, it.Prepare(A(10, A10::p), Profile::kFastest, 3));
  EXPECT_EQ(1u, it.GetGraphCount());
  LeafGraph* graph = it.GetFirstGraph();
  EXPECT_EQ(Group(*graph, A(10, A10::p)), Walk(&it, 0));
  // Level 2 skips the base and level 1 edges.
  const std::vector<const Edge*> two = Walk(&it, 2);
  ASSERT_EQ(1u, two.size());
  EXPECT_EQ(2u, two[0]->GetLevel());
  EXPECT_EQ(A(11, A11::t), two[0]->target);
}

TEST_F(EdgeIteratorTest, ExternalEdgesBetweenBaseAndShortcuts) {
  StartManager();
  LeafGraph* eleven = nullptr;
  const Edge* external = ExternalAtS(&eleven);
  ASSERT_NE(nullptr, external);
  EdgeIterator it;
  ASSERT_EQ(kErrNone, it.Prepare(A(10, A10::s), Profile::kFastest, 3));
  EXPECT_EQ(2u, it.GetGraphCount());
  const std::vector<const Edge*> s = Group(*it.GetFirstGraph(), A(10, A10::s));
  ASSERT_EQ(2u, s.size());  // rev r -> s, the shortcut s -> t
  const std::vector<const Edge*> walked = Walk(&it, 0);
  ASSERT_EQ(3u, walked.size());
  EXPECT_EQ(s[0], walked[0]);
  EXPECT_EQ(external, walked[1]);
  EXPECT_EQ(s[1], walked[2]);
  // At level 1 no external edge.
  const std::vector<const Edge*> one = Walk(&it, 1);
  ASSERT_EQ(1u, one.size());
  EXPECT_EQ(s[1], one[0]);
  // Find by position and level position; GetCurrentGraph follows the edge.
  const Edge* found = nullptr;
  ASSERT_EQ(kErrNone, it.Find(1, &found));
  EXPECT_EQ(external, found);
  EXPECT_EQ(eleven, it.GetCurrentGraph());
  EXPECT_EQ(kErrNotFound, it.Find(3, &found));
  uint16_t index = 0;
  uint16_t level_index = 0;
  ASSERT_EQ(kErrNone, it.Find(*s[1], &found, &index, &level_index));
  EXPECT_EQ(s[1], found);
  EXPECT_EQ(2, index);
  EXPECT_EQ(0, level_index);
  uint16_t count = 9;
  ASSERT_EQ(kErrNone, it.LevelIndexOfEdge(s[1], &count));
  EXPECT_EQ(0, count);
  ASSERT_EQ(kErrNone, it.LevelIndexOfEdge(external, &count));
  EXPECT_EQ(1, count);
  eleven->Release();
}

TEST_F(EdgeIteratorTest, OverlapsWithoutExternalEdgesKeepTheGroup) {
  // Leaf 10: a (overlapping leaf 11, which keeps nothing for it) with one
  // base edge to b and a shortcut; c (also overlapping) with only a
  // shortcut, so its group starts with one.
  formats::RoadNetworkBuilder net("mapA");
  net.DatasetCodes("AAA", "BBB");
  formats::RoadLeafBuilder& ten = net.Leaf(10).Box(0, 0, 12, 12).Neighbour(11);
  const uint32_t a = ten.Node(formats::NodeModel::At(100, 100).Overlaps({0}));
  const uint32_t b = ten.Node(400, 100);
  const uint32_t c = ten.Node(formats::NodeModel::At(700, 100).Overlaps({0}));
  ten.Edge(formats::EdgeModel::InLeaf(a, b));
  formats::RoadLeafBuilder& eleven = net.Leaf(11).Box(4096, 0, 12, 12).Neighbour(10);
  eleven.Node(5000, 100);
  eleven.Node(5000, 400);
  eleven.Edge(formats::EdgeModel::InLeaf(0, 1));
  for (formats::HnrVariant variant : {formats::kShortest, formats::kFastest, formats::kPedestrian}) {
    const formats::HnrEdge shortcut = formats::HnrEdge::ToLeaf(1, 0, 1).Shortcut(1).Direction(2).Weight(10);
    ten.Hnr(variant, a).edges = {shortcut};
    ten.Hnr(variant, c).edges = {shortcut};
  }
  StartManager(net);
  EdgeIterator it;
  for (uint32_t node : {a, c}) {
    ASSERT_EQ(kErrNone, it.Prepare(A(10, node), Profile::kFastest, 3));
    EXPECT_EQ(2u, it.GetGraphCount());
    const std::vector<const Edge*> group = Group(*it.GetFirstGraph(), A(10, node));
    EXPECT_EQ(node == a ? 2u : 1u, group.size());
    EXPECT_EQ(group, Walk(&it, 0));
  }
}

TEST_F(EdgeIteratorTest, GroupReadAloneEqualsTheWalk) {
  StartManager();
  const std::vector<NodeId> nodes = {A(10, A10::p), A(10, A10::q), A(10, A10::r), A(10, A10::s),
                                     A(10, A10::u), A(10, A10::w), A(10, A10::v), A(11, A11::t),
                                     A(11, A11::x)};
  uint32_t alone_count = 0;
  uint32_t held_count = 0;
  for (const NodeId& node : nodes) {
    for (uint8_t flags : {uint8_t{7}, uint8_t{6}, uint8_t{2}}) {
      SCOPED_TRACE(::testing::Message() << "node " << node.GetValue() << " flags " << int{flags});
      EdgeIterator walked;
      ASSERT_EQ(kErrNone, walked.Prepare(node, Profile::kFastest, flags));
      EdgeIterator read;
      LeafGraph* alone = nullptr;
      ASSERT_EQ(kErrNone, read.Prepare(node, Profile::kFastest, flags, &alone));
      if (alone == nullptr) {
        // Overlap graphs to hold: the iterator holds them as Prepare does.
        EXPECT_EQ(walked.GetGraphCount(), read.GetGraphCount());
        EXPECT_GT(read.GetGraphCount(), 1u);
        EXPECT_EQ(Walk(&walked, 0), Walk(&read, 0));
        ++held_count;
        continue;
      }
      ++alone_count;
      EXPECT_EQ(0u, read.GetGraphCount());
      EXPECT_EQ(1u, walked.GetGraphCount());
      EXPECT_EQ(walked.GetFirstGraph(), alone);
      for (uint8_t level = 0; level <= 3; ++level) {
        const std::vector<const Edge*> order = Walk(&walked, level);
        // Every position, and the first one past the end.
        for (uint16_t index = 0; index <= order.size(); ++index) {
          const Edge* expected = index < order.size() ? order[index] : nullptr;
          EXPECT_EQ(expected, EdgeIterator::GroupEdgeAt(read.GetNodeRecord(), index, level))
              << "level " << int{level} << " index " << index;
        }
      }
      alone->Release();
    }
  }
  // s has an overlap graph with the base graph loaded; the rest read alone.
  EXPECT_GT(held_count, 0u);
  EXPECT_GT(alone_count, nodes.size());
  EdgeIterator it;
  LeafGraph* alone = nullptr;
  EXPECT_EQ(kErrNotFound, it.Prepare(A(10, 99), Profile::kFastest, 7, &alone));
  EXPECT_EQ(nullptr, alone);
  EXPECT_EQ(0u, it.GetGraphCount());
}

TEST_F(EdgeIteratorTest, FindStopsAtAHigherLevel) {
  StartManager();
  EdgeIterator it;
  ASSERT_EQ(kErrNone, it.Prepare(A(10, A10::p), Profile::kFastest, 3));
  Edge record;
  record.target = A(10, A10::v);  // no base edge of p goes there
  const Edge* found = nullptr;
  uint16_t index = 0;
  uint16_t level_index = 0;
  EXPECT_EQ(kErrNotFound, it.Find(record, &found, &index, &level_index));
}

TEST_F(EdgeIteratorTest, InfoFromTheEdgeTarget) {
  StartManager();
  EdgeIterator it;
  // t -> s: its twin is the external copy, second at s; s is tainted.
  ASSERT_EQ(kErrNone, it.Prepare(A(11, A11::t), Profile::kFastest, 3));
  const Edge* to_s = nullptr;
  ASSERT_EQ(kErrNone, it.Find(0, &to_s));
  uint16_t index = 9;
  bool tainted = false;
  ASSERT_EQ(kErrNone, it.GetInfoFromEdgeTarget(to_s, &index, &tainted));
  EXPECT_EQ(1, index);
  EXPECT_TRUE(tainted);
  // r -> t (a shortcut into another leaf, no twin): its reverse record is
  // t's own direction-2 record, first at t.
  ASSERT_EQ(kErrNone, it.Prepare(A(10, A10::r), Profile::kFastest, 3));
  const Edge* r_t = nullptr;
  ASSERT_EQ(kErrNone, it.Find(1, 1, &r_t));
  EXPECT_EQ(A(11, A11::t), r_t->target);
  ASSERT_EQ(kErrNone, it.GetInfoFromEdgeTarget(r_t, &index, &tainted));
  EXPECT_EQ(2, index);
  EXPECT_FALSE(tainted);
}

TEST_F(EdgeIteratorTest, PrepareFailuresHoldNoGraph) {
  StartManager();
  EdgeIterator it;
  EXPECT_EQ(kErrArgument, it.Prepare(A(10, A10::p), Profile::kFastest, 0));
  EXPECT_EQ(0u, it.GetGraphCount());
  EXPECT_EQ(kErrNotFound, it.Prepare(A(10, 99), Profile::kFastest, 1));
  EXPECT_EQ(0u, it.GetGraphCount());
  EXPECT_EQ(kErrInvalidMapId, it.Prepare(Node(44, 10, 0), Profile::kFastest, 1));
  EXPECT_EQ(0u, it.GetGraphCount());
}

TEST_F(EdgeIteratorTest, SmartOrderTellsBaseFromHierarchyEdges) {
  StartManager();
  LeafGraph* eleven = nullptr;
  const Edge* external = ExternalAtS(&eleven);
  SmartEdgeIterator it;
  ASSERT_EQ(kErrNone, it.Construct());
  ASSERT_EQ(kErrNone, it.Prepare(A(10, A10::s), Profile::kFastest, 3, false));
  const std::vector<const Edge*> s = Group(*it.GetLastHandle()->ownGraph, A(10, A10::s));
  const std::vector<const Edge*> base = SmartWalk(&it, 0, false);
  ASSERT_EQ(2u, base.size());
  EXPECT_EQ(s[0], base[0]);
  EXPECT_EQ(external, base[1]);
  EXPECT_EQ(eleven, it.GetLastHandle()->GetCurrentGraph());
  const std::vector<const Edge*> all = SmartWalk(&it, 0, true);
  ASSERT_EQ(3u, all.size());
  EXPECT_EQ(s[1], all[2]);
  // Without overlaps and hierarchy edges both loops agree.
  ASSERT_EQ(kErrNone, it.Prepare(A(10, A10::q), Profile::kFastest, 3, false));
  EXPECT_EQ(SmartWalk(&it, 0, false), SmartWalk(&it, 0, true));
  EXPECT_EQ(3u, SmartWalk(&it, 0, true).size());
  // Only hierarchy edges loaded: HasNext is false from the start.
  ASSERT_EQ(kErrNone, it.Prepare(A(10, A10::p), Profile::kShortest, 2, false));
  ASSERT_EQ(kErrNone, it.Begin(0));
  EXPECT_FALSE(it.HasNext());
  EXPECT_EQ(2u, SmartWalk(&it, 0, true).size());
  eleven->Release();
}

TEST_F(EdgeIteratorTest, SmartFindAndInfoFromTarget) {
  StartManager();
  SmartEdgeIterator it;
  ASSERT_EQ(kErrNone, it.Construct());
  ASSERT_EQ(kErrNone, it.Prepare(A(10, A10::p), Profile::kFastest, 3, false));
  const Edge* edge = nullptr;
  EXPECT_EQ(kErrNotFound, it.Find(0, 0, kMapB, &edge));
  ASSERT_EQ(kErrNone, it.Find(0, 0, kMapA, &edge));
  // p -> q: the reverse is third at q and carries the backward path.
  uint16_t index = 9;
  bool has_paths = false;
  ASSERT_EQ(kErrNone, it.GetInfoFromEdgeTarget(edge, &index, &has_paths));
  EXPECT_EQ(2, index);
  EXPECT_TRUE(has_paths);
  // Found by value in the handle of the target's map.
  const Edge* found = nullptr;
  uint16_t level_index = 0;
  ASSERT_EQ(kErrNone, it.Find(*edge, &found, &index, &level_index));
  EXPECT_EQ(edge, found);
  EXPECT_EQ(0, index);
  // q -> r: no paths either way; with extended data loaded the flag reads
  // the extended record.
  ASSERT_EQ(kErrNone, it.Prepare(A(10, A10::q), Profile::kFastest, 9, false));
  ASSERT_EQ(kErrNone, it.Find(0, 0, kMapA, &edge));
  ASSERT_EQ(kErrNone, it.GetInfoFromEdgeTarget(edge, &index, &has_paths));
  EXPECT_EQ(2, index);
  EXPECT_FALSE(has_paths);
  ASSERT_EQ(kErrNone, it.Prepare(A(10, A10::p), Profile::kFastest, 9, false));
  ASSERT_EQ(kErrNone, it.Find(0, 0, kMapA, &edge));
  ASSERT_EQ(kErrNone, it.GetInfoFromEdgeTarget(edge, &index, &has_paths));
  EXPECT_TRUE(has_paths);
  uint16_t count = 0;
  ASSERT_EQ(kErrNone, it.LevelIndexOfEdge(edge, &count));
  EXPECT_EQ(0, count);
}

TEST_F(EdgeIteratorTest, SmartPrepareFailures) {
  StartManager();
  SmartEdgeIterator it;
  EXPECT_EQ(kErrNotConstructed, it.Prepare(A(10, A10::p), Profile::kFastest, 1, false));
  ASSERT_EQ(kErrNone, it.Construct());
  EXPECT_EQ(kErrArgument, it.Prepare(A(10, A10::p), Profile::kNone, 1, false));
  EXPECT_EQ(kErrArgument, it.Prepare(A(10, A10::p), Profile::kFastest, 0, false));
  EXPECT_EQ(kErrNotFound, it.Prepare(A(10, 99), Profile::kFastest, 1, false));
  container::List<NodeId> borders;
  ASSERT_EQ(kErrNone, it.Prepare(A(10, A10::s), Profile::kFastest, 1, false));
  ASSERT_EQ(kErrNone, it.GetBorderIdList(&borders));
  EXPECT_TRUE(borders.IsEmpty());
}

TEST_F(EdgeIteratorTest, SmartPreparesInPlaceEqualThePlainOnes) {
  StartManager();
  // From two handles (the border node s) to one and back, across leaves,
  // with a failed Prepare between: each Prepare walks as a new iterator's.
  const NodeId steps[] = {A(10, A10::s), A(11, A11::t), A(10, A10::p), A(10, 99),
                          A(10, A10::s), A(10, A10::s), A(11, A11::x), A(10, A10::u)};
  for (bool plain : {true, false}) {
    SmartEdgeIterator::SetPlainPrepares(plain);
    SmartEdgeIterator it;
    ASSERT_EQ(kErrNone, it.Construct());
    for (const NodeId& node : steps) {
      SCOPED_TRACE(::testing::Message() << (plain ? "plain" : "in place") << ", node " << node.GetValue());
      SmartEdgeIterator fresh;
      ASSERT_EQ(kErrNone, fresh.Construct());
      const ErrorType expected = fresh.Prepare(node, Profile::kFastest, 3, true);
      ASSERT_EQ(expected, it.Prepare(node, Profile::kFastest, 3, true));
      if (expected != kErrNone) continue;
      EXPECT_EQ(fresh.GetHandleCount(), it.GetHandleCount());
      EXPECT_EQ(SmartWalk(&fresh, 0, true), SmartWalk(&it, 0, true));
      EXPECT_EQ(SmartWalk(&fresh, 1, true), SmartWalk(&it, 1, true));
    }
  }
  SmartEdgeIterator::SetPlainPrepares(false);
}

// Prepare on a graph the caller holds (here a peer iterator's): only on the
// graph the manager would hand out for the node as it is (the node's leaf,
// its most recently used graph, the sets loaded, no overlap graphs wanted),
// and then the walks of a Prepare; otherwise the iterator walks as before.
// Each case starts from an empty cache with the iterator on leaf 11.
TEST_F(EdgeIteratorTest, SmartPrepareOnAHeldGraphOnlyWhereTheManagerWouldHandItOut) {
  StartManager();
  struct Case {
    const char* what;
    uint8_t peer_sets;
    bool held;             // the peer's graph, or none
    bool other_lookup;     // a lookup of leaf 11 after the peer's
    NodeId node;
    uint8_t sets;
    bool moves;
  };
  const Case cases[] = {
      {"the most recent graph", 3, true, false, A(10, A10::u), 3, true},
      {"the hierarchy alone of a node with overlaps", 3, true, false, A(10, A10::s), 2, true},
      {"no graph", 3, false, false, A(10, A10::u), 3, false},
      {"a node of another leaf", 3, true, false, A(11, A11::x), 3, false},
      {"no longer the most recent", 3, true, true, A(10, A10::u), 3, false},
      {"a set the graph lacks", 1, true, false, A(10, A10::u), 3, false},
      {"overlap graphs wanted", 3, true, false, A(10, A10::s), 3, false},
      {"a node the leaf lacks", 3, true, false, A(10, 99), 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(kErrNone, manager_->ClearCache());
    SmartEdgeIterator it, peer, other;
    ASSERT_EQ(kErrNone, it.Construct());
    ASSERT_EQ(kErrNone, peer.Construct());
    ASSERT_EQ(kErrNone, other.Construct());
    ASSERT_EQ(kErrNone, it.Prepare(A(11, A11::t), Profile::kFastest, 3, false));
    ASSERT_EQ(kErrNone, peer.Prepare(A(10, A10::p), Profile::kFastest, c.peer_sets, false));
    if (c.other_lookup) {
      ASSERT_EQ(kErrNone, other.Prepare(A(11, A11::x), Profile::kFastest, 3, false));
    }
    const std::vector<const Edge*> before = SmartWalk(&it, 0, true);
    const uint64_t loads = manager_->GetGraphLoadCount();
    LeafGraph* held = c.held ? peer.GetFirstHandle()->ownGraph : nullptr;
    const int32_t references = held != nullptr ? held->GetReferenceCount() : 0;
    EXPECT_EQ(c.moves, it.PrepareOnGraph(held, c.node, Profile::kFastest, c.sets));
    EXPECT_EQ(loads, manager_->GetGraphLoadCount());
    if (!c.moves) {
      EXPECT_EQ(before, SmartWalk(&it, 0, true));
      if (held != nullptr) {
        EXPECT_EQ(references, held->GetReferenceCount());
      }
      continue;
    }
    EXPECT_EQ(held, it.GetFirstHandle()->ownGraph);
    EXPECT_EQ(references + 1, held->GetReferenceCount());
    SmartEdgeIterator fresh;
    ASSERT_EQ(kErrNone, fresh.Construct());
    ASSERT_EQ(kErrNone, fresh.Prepare(c.node, Profile::kFastest, c.sets, false));
    EXPECT_EQ(fresh.GetHandleCount(), it.GetHandleCount());
    EXPECT_EQ(SmartWalk(&fresh, 0, true), SmartWalk(&it, 0, true));
    EXPECT_EQ(SmartWalk(&fresh, 1, true), SmartWalk(&it, 1, true));
  }
}

TEST_F(EdgeIteratorTest, BorderHandles) {
  StartManager();
  SmartEdgeIterator it;
  ASSERT_EQ(kErrNone, it.Construct());
  ASSERT_EQ(kErrNone, it.Prepare(A(10, A10::s), Profile::kFastest, 3, true));
  // s is a border node of A; B has one at the same position.
  EXPECT_EQ(2u, it.GetHandleCount());
  container::List<NodeId> borders;
  ASSERT_EQ(kErrNone, it.GetBorderIdList(&borders));
  ASSERT_EQ(1u, borders.Count());
  EXPECT_EQ(Node(kMapB, 10, 0), borders.First()->element);
  // Next returns only A's edges.
  const std::vector<const Edge*> all = SmartWalk(&it, 0, true);
  ASSERT_EQ(3u, all.size());
  for (const Edge* edge : all) EXPECT_EQ(kMapA, edge->target.GetMapId());
  // B's handle serves the lookups of B's edges.
  const Edge* edge = nullptr;
  ASSERT_EQ(kErrNone, it.Find(0, 0, kMapB, &edge));
  EXPECT_EQ(Node(kMapB, 10, 1), edge->target);
  // A border node whose search finds no border node: p is not one, but
  // marked as one in A's hierarchy record it asks for candidates.
  formats::RoadNetworkBuilder a = MapA();
  for (formats::HnrVariant variant : {formats::kShortest, formats::kFastest, formats::kPedestrian}) {
    a.Leaf(10).Hnr(variant, A10::u).border = true;
  }
  StopManager();
  StartManager(a);
  SmartEdgeIterator lonely;
  ASSERT_EQ(kErrNone, lonely.Construct());
  EXPECT_EQ(kErrSmartEdgeIteratorNoBorderCandidatesFound, lonely.Prepare(A(10, A10::u), Profile::kFastest, 2, true));
}

}  // namespace
}  // namespace testing
}  // namespace graph
}  // namespace map
}  // namespace libqeld
