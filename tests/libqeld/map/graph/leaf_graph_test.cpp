#include "libqeld/map/graph/leaf_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/android/log_capture.h"
#include "tests/libqeld/map/graph/graph_fixture.h"

namespace libqeld {
namespace map {
namespace graph {
namespace testing {
namespace {

using platform::android::LogCapture;

// The graph as text: per node its record's level and flags, then its group
// in order (every field, the hop reference, where the twin sits, and which
// edges the level marks point at).
std::string GraphText(const LeafGraph& graph) {
  std::string out;
  for (uint32_t n = 0; n < graph.GetNodeCount(); ++n) {
    NodeId node;
    node.Set(n, graph.GetLeafId(), graph.GetMapId());
    const LeafGraph::Node* record = graph.FindNodeRecord(node);
    if (record == nullptr) return out + "no record " + std::to_string(n);
    out += "node " + std::to_string(n) + " max " + std::to_string(record->maxLevel) + " flags " +
           std::to_string(record->flags) + "\n";
    if (record->edgeCount == 0) continue;
    for (LeafGraph::EdgeNode* at = graph.GroupBegin(*record); at != graph.GroupEnd(*record); at = at->next) {
      const Edge& e = at->element;
      out += std::string(at == record->firstHnrEdge ? " first-hnr" : "") + (at == record->topEdge ? " top" : "");
      out += " " + std::to_string(e.target.GetValue()) + " f" + std::to_string(e.flags) + " w" +
             std::to_string(e.weight) + "/" + std::to_string(e.tollWeight) + "/" + std::to_string(e.motorwayWeight) +
             "/" + std::to_string(e.ferryWeight) + "/" + std::to_string(e.extraWeight1) + "/" +
             std::to_string(e.extraWeight2) + (e.GetLevel() != 0 ? " hops " + std::to_string(e.data) : "") +
             (e.twin != nullptr ? " twin " + std::to_string(e.twin->target.GetValue()) : "") + "\n";
    }
  }
  return out;
}

class LeafGraphTest : public GraphFixture {
 protected:
  // A graph built directly on map A (not through the cache).
  LeafGraph* Direct(uint32_t leaf, Profile profile) {
    LeafGraph* graph = new LeafGraph();
    EXPECT_EQ(kErrNone, graph->ConstructOnMap(leaf, mapA_, profile));
    return graph;
  }
  NodeId A(uint32_t leaf, uint32_t index) { return Node(kMapA, leaf, index); }

  // Leaf 10 of map A built for each load order, batched and the plain way
  // (SetPlainBuild): both graphs have `nodes` nodes and the same text, and
  // `check` sees each (with the order as its label) before it is released.
  template <class Check>
  void ExpectLoadOrdersBuildThePlainGraph(const std::vector<std::vector<uint8_t>>& orders, uint32_t nodes,
                                          const Check& check) {
    for (const std::vector<uint8_t>& loads : orders) {
      std::string at = "loads";
      for (uint8_t sets : loads) at += " " + std::to_string(sets);
      std::string text[2];
      for (bool plain : {false, true}) {
        LeafGraph::SetPlainBuild(plain);
        LeafGraph* graph = Direct(10, Profile::kFastest);
        for (uint8_t sets : loads) EXPECT_EQ(kErrNone, graph->LoadData(sets)) << at;
        LeafGraph::SetPlainBuild(false);
        EXPECT_EQ(nodes, graph->GetNodeCount()) << at;
        if (graph->GetNodeCount() == nodes) {
          text[plain ? 1 : 0] = GraphText(*graph);
          check(*graph, at);
        }
        graph->Release();
      }
      EXPECT_EQ(text[1], text[0]) << at;
    }
  }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }
};

TEST_F(LeafGraphTest, LoadDataFlags) {
  StartManager();
  LeafGraph* graph = Direct(10, Profile::kFastest);
  EXPECT_EQ(kErrArgument, graph->LoadData(0));
  EXPECT_EQ(kErrGraphNoHNREdges, graph->LoadData(4));
  EXPECT_EQ(0, graph->GetLoadedSets());
  // Extended data loads the base graph first.
  EXPECT_EQ(kErrNone, graph->LoadData(8));
  EXPECT_EQ(LeafGraph::kBaseGraph | LeafGraph::kExtendedData, graph->GetLoadedSets());
  // Edges, then hops.
  EXPECT_EQ(kErrNone, graph->LoadData(6));
  EXPECT_EQ(15, graph->GetLoadedSets());
  EXPECT_TRUE(graph->HasData(15));
  graph->Release();

  LeafGraph* fresh = new LeafGraph();
  EXPECT_EQ(kErrNotConstructed, fresh->LoadData(1));
  fresh->Release();
}

TEST_F(LeafGraphTest, ConstructFailures) {
  StartManager();
  LeafGraph* graph = new LeafGraph();
  EXPECT_EQ(kErrInvalidLeafId, graph->Construct(NodeId::kInvalidLeafId, kMapA, Profile::kFastest));
  EXPECT_EQ(kErrInvalidMapId, graph->Construct(10, 77, Profile::kFastest));
  EXPECT_EQ(kErrInvalidProfile, graph->Construct(10, kMapA, Profile::kNone));
  EXPECT_EQ(kErrNone, graph->Construct(10, kMapA, Profile::kShortest));
  EXPECT_EQ(kErrAlreadyConstructed, graph->Construct(10, kMapA, Profile::kShortest));
  graph->Release();
}

TEST_F(LeafGraphTest, MissingHierarchyVariantIsNotFound) {
  formats::RoadNetworkBuilder a = MapA();
  a.WithoutVariant(formats::kPedestrian);
  StartManager(a);
  LeafGraph* graph = new LeafGraph();
  EXPECT_EQ(kErrNotFound, graph->Construct(10, kMapA, Profile::kPedestrian));
  graph->Release();
}

TEST_F(LeafGraphTest, LeafWithoutNodes) {
  formats::RoadNetworkBuilder a = MapA();
  a.Leaf(12).Box(8192, 0, 12, 12);
  StartManager(a);
  LeafGraph* graph = Direct(12, Profile::kFastest);
  EXPECT_EQ(0u, graph->GetNodeCount());
  EXPECT_EQ(kErrNone, graph->LoadData(15));
  EXPECT_EQ(0, graph->GetLoadedSets());
  graph->Release();
}

// One base edge copy as a test expects it.
struct BaseCase {
  uint32_t node;
  size_t position;      // in the node's group
  int32_t target;       // node index in leaf 10, -1 none
  bool reversed;
  uint32_t direction[3];  // fastest, shortest, pedestrian
  uint32_t weight[3];
  uint32_t aux;
  uint32_t toll_direction;
  bool motorway;
  bool ferry;
};

TEST_F(LeafGraphTest, BaseEdgesPerProfile) {
  StartManager();
  const BaseCase cases[] = {
      // p -> q: base 250, factor 120.
      {A10::p, 0, A10::q, false, {3, 3, 3}, {250, 300, 300}, 120, 0, false, false},
      // The dead end: stored once, no target.
      {A10::p, 1, -1, false, {3, 3, 3}, {100, 100, 100}, 100, 0, false, false},
      {A10::q, 0, A10::r, false, {3, 3, 3}, {100, 100, 100}, 100, 0, false, false},
      // Toll along the edge: 1 forward, 2 on the reversed copy.
      {A10::q, 1, A10::w, false, {3, 3, 3}, {100, 100, 100}, 100, 1, false, false},
      {A10::q, 2, A10::p, true, {3, 3, 3}, {250, 300, 300}, 120, 0, false, false},
      // One-way: both ways for pedestrians.
      {A10::r, 0, A10::s, false, {1, 1, 3}, {100, 100, 100}, 100, 0, false, false},
      {A10::r, 1, A10::v, false, {3, 3, 3}, {100, 100, 100}, 100, 0, true, false},
      {A10::s, 0, A10::r, true, {2, 2, 3}, {100, 100, 100}, 100, 0, false, false},
      // Attribute mask 2: pedestrians only.
      {A10::u, 0, A10::w, false, {0, 0, 3}, {100, 100, 100}, 100, 0, false, false},
      {A10::w, 0, A10::v, false, {3, 3, 3}, {100, 100, 100}, 100, 0, false, true},
      {A10::w, 1, A10::q, true, {3, 3, 3}, {100, 100, 100}, 100, 2, false, false},
      {A10::w, 2, A10::u, true, {0, 0, 3}, {100, 100, 100}, 100, 0, false, false},
      {A10::v, 0, A10::r, true, {3, 3, 3}, {100, 100, 100}, 100, 0, true, false},
      {A10::v, 1, A10::w, true, {3, 3, 3}, {100, 100, 100}, 100, 0, false, true},
  };
  const Profile profiles[] = {Profile::kFastest, Profile::kShortest, Profile::kPedestrian};
  for (int k = 0; k < 3; ++k) {
    LeafGraph* graph = Graph(kMapA, 10, profiles[k], 1);
    ASSERT_NE(nullptr, graph);
    for (const BaseCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << "profile " << k << " node " << c.node << " #" << c.position);
      const std::vector<const Edge*> group = Group(*graph, A(10, c.node));
      ASSERT_LT(c.position, group.size());
      const Edge& edge = *group[c.position];
      if (c.target < 0) {
        EXPECT_FALSE(edge.target.IsValid());
        EXPECT_EQ(nullptr, edge.twin);
      } else {
        EXPECT_EQ(A(10, static_cast<uint32_t>(c.target)), edge.target);
        ASSERT_NE(nullptr, edge.twin);
        EXPECT_EQ(&edge, edge.twin->twin);
      }
      EXPECT_EQ(0u, edge.GetLevel());
      EXPECT_EQ(c.reversed, edge.IsReversed());
      EXPECT_EQ(c.direction[k], edge.GetDirection());
      EXPECT_EQ(c.weight[k], edge.weight);
      EXPECT_EQ(c.aux, edge.auxWeight);
      EXPECT_EQ(c.toll_direction, edge.GetTollDirection());
      EXPECT_EQ(c.toll_direction != 0 ? edge.weight : 0u, edge.tollWeight);
      EXPECT_EQ(c.motorway, edge.HasMotorwayWeight());
      EXPECT_EQ(c.motorway ? edge.weight : 0u, edge.motorwayWeight);
      EXPECT_EQ(c.ferry, edge.HasFerryWeight());
      EXPECT_EQ(c.ferry ? edge.weight : 0u, edge.ferryWeight);
    }
    EXPECT_EQ(2u, Group(*graph, A(10, A10::p)).size());
    EXPECT_EQ(1u, Group(*graph, A(10, A10::s)).size());
    graph->Release();
  }
}

TEST_F(LeafGraphTest, ExternalCopyAndOverlaps) {
  StartManager();
  LeafGraph* graph = Graph(kMapA, 11, Profile::kFastest, 1);
  ASSERT_NE(nullptr, graph);
  // t -> s ends in leaf 10: the reversed copy is kept under s's id.
  const std::vector<const Edge*> group = Group(*graph, Node(kMapA, 11, A11::t));
  ASSERT_EQ(2u, group.size());
  const Edge* forward = group[0];
  EXPECT_EQ(A(10, A10::s), forward->target);
  const LeafGraph::ExternalList* list = graph->FindExternalEdges(A(10, A10::s));
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(1u, list->Count());
  const Edge& external = list->First()->element;
  EXPECT_EQ(&external, forward->twin);
  EXPECT_EQ(nullptr, external.twin);
  EXPECT_TRUE(external.IsReversed());
  EXPECT_EQ(Node(kMapA, 11, A11::t), external.target);
  EXPECT_EQ(1u, graph->GetExternalListCount());
  graph->Release();

  LeafGraph* ten = Graph(kMapA, 10, Profile::kFastest, 1);
  ASSERT_NE(nullptr, ten);
  LeafGraph::Node s;
  ASSERT_EQ(kErrNone, ten->GetNodeRecord(A(10, A10::s), &s));
  // s starts no edge of its leaf: the base graph alone leaves its border
  // bit; the hierarchy record sets it.
  EXPECT_EQ(LeafGraph::kHasOverlaps | LeafGraph::kTainted, s.flags);
  const LeafGraph::NeighbourList* overlaps = ten->FindOverlaps(A10::s);
  ASSERT_NE(nullptr, overlaps);
  ASSERT_EQ(1u, overlaps->Count());
  EXPECT_EQ(11u, overlaps->First()->element.leafId);
  LeafGraph::Node q;
  ASSERT_EQ(kErrNone, ten->GetNodeRecord(A(10, A10::q), &q));
  EXPECT_EQ(LeafGraph::kTainted, q.flags);
  LeafGraph::Node p;
  ASSERT_EQ(kErrNone, ten->GetNodeRecord(A(10, A10::p), &p));
  EXPECT_EQ(0, p.flags);
  // Out of the graph: another leaf, another map, past the nodes.
  EXPECT_EQ(kErrNotFound, ten->GetNodeRecord(A(11, 0), &p));
  EXPECT_EQ(kErrNotFound, ten->GetNodeRecord(Node(kMapB, 10, 0), &p));
  EXPECT_EQ(kErrNotFound, ten->GetNodeRecord(A(10, 7), &p));
  ten->Release();
}

TEST_F(LeafGraphTest, NeighbourPathsFromTheManeuvers) {
  StartManager();
  LeafGraph* graph = Graph(kMapA, 10, Profile::kFastest, 1);
  ASSERT_NE(nullptr, graph);
  const Edge* forward = Group(*graph, A(10, A10::p))[0];
  const NeighborPathList* paths = reinterpret_cast<const NeighborPathList*>(forward->data);
  ASSERT_NE(nullptr, paths);
  ASSERT_EQ(1u, paths->Count());
  EXPECT_EQ(0xFF12, (*paths)[0].value);
  const NeighborPathList* back = reinterpret_cast<const NeighborPathList*>(forward->twin->data);
  ASSERT_NE(nullptr, back);
  ASSERT_EQ(1u, back->Count());
  EXPECT_EQ(0xFFF0, (*back)[0].value);
  EXPECT_EQ(0u, Group(*graph, A(10, A10::q))[0]->data);
  graph->Release();
}

TEST_F(LeafGraphTest, HierarchyEdgesDecodeToTheWrittenValues) {
  // Whole records from a window, then field by field (SetPlainBuild).
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "fast");
    LeafGraph::SetPlainBuild(plain);
    formats::RoadNetworkBuilder a = MapA();
    // A node whose edges use every optional weight, coarse and fine.
    formats::HnrEdge full = formats::HnrEdge::InLeaf(A10::v, 3).Direction(3).Weight(1200);
    full.Toll(2, 77).Motorway(400).Ferry(13).Extra1(2500).Extra2(9);
    formats::HnrEdge one_way = formats::HnrEdge::InLeaf(A10::q, 2).Direction(2).Weight(45);
    one_way.Toll(2, 600);
    a.Leaf(10).Hnr(formats::kFastest, A10::u).edges = {full, one_way};
    // The longest record there is: every weight at the top of its range
    // (every group of the fine form), to another leaf.
    constexpr uint32_t kTop = 0xFFFFFFF1u;
    formats::HnrEdge longest = formats::HnrEdge::ToLeaf(1, A11::x, 4).Direction(3).Weight(kTop);
    longest.Toll(3, kTop).Motorway(kTop).Ferry(kTop).Extra1(kTop).Extra2(kTop);
    std::vector<formats::HnrEdge>& at_w = a.Leaf(10).Hnr(formats::kFastest, A10::w).edges;
    at_w.insert(at_w.begin(), longest);
    StartManager(a);
    LeafGraph* graph = Graph(kMapA, 10, Profile::kFastest, 3);
    ASSERT_NE(nullptr, graph);
    LeafGraph::Node s;
    ASSERT_EQ(kErrNone, graph->GetNodeRecord(A(10, A10::s), &s));
    EXPECT_EQ(LeafGraph::kHasOverlaps | LeafGraph::kBorder | LeafGraph::kTainted, s.flags);
    const std::vector<const Edge*> group = Group(*graph, A(10, A10::u));
    ASSERT_EQ(3u, group.size());  // the base edge u -> w, then levels 2 and 3
    const Edge& two = *group[1];
    EXPECT_EQ(2u, two.GetLevel());
    EXPECT_EQ(2u, two.GetDirection());
    EXPECT_EQ(2u, two.GetTollDirection());
    EXPECT_EQ(45u, two.weight);
    EXPECT_EQ(600u, two.tollWeight);
    const Edge& three = *group[2];
    EXPECT_EQ(3u, three.GetLevel());
    EXPECT_EQ(0u, three.GetShortcutLevel());
    EXPECT_EQ(A(10, A10::v), three.target);
    EXPECT_EQ(3u, three.GetDirection());
    EXPECT_EQ(2u, three.GetTollDirection());
    EXPECT_EQ(1200u, three.weight);
    EXPECT_EQ(77u, three.tollWeight);
    EXPECT_EQ(400u, three.motorwayWeight);
    EXPECT_EQ(13u, three.ferryWeight);
    EXPECT_EQ(2500u, three.extraWeight1);
    EXPECT_EQ(9u, three.extraWeight2);
    EXPECT_TRUE(three.HasMotorwayWeight() && three.HasFerryWeight() && three.HasExtraWeight1() &&
                three.HasExtraWeight2());
    EXPECT_EQ(0u, three.auxWeight);
    // The reversed copy at v: direction kept (3), toll kept, linked both ways.
    ASSERT_NE(nullptr, three.twin);
    EXPECT_TRUE(three.twin->IsReversed());
    EXPECT_EQ(A(10, A10::u), three.twin->target);
    EXPECT_EQ(2u, three.twin->GetTollDirection());
    EXPECT_EQ(&three, three.twin->twin);
    LeafGraph::Node u;
    ASSERT_EQ(kErrNone, graph->GetNodeRecord(A(10, A10::u), &u));
    EXPECT_EQ(3, u.maxLevel);
    // The edge after the longest record is read right too.
    const std::vector<const Edge*> w = Group(*graph, A(10, A10::w));
    ASSERT_LE(2u, w.size());
    const Edge& top = *w.back();
    const Edge& next = *w[w.size() - 2];
    EXPECT_EQ(4u, top.GetLevel());
    EXPECT_EQ(Node(kMapA, 11, A11::x), top.target);
    EXPECT_EQ(3u, top.GetTollDirection());
    for (uint32_t value :
         {top.weight, top.tollWeight, top.motorwayWeight, top.ferryWeight, top.extraWeight1, top.extraWeight2}) {
      EXPECT_EQ(kTop, value);
    }
    EXPECT_EQ(1u, next.GetLevel());
    EXPECT_EQ(A(10, A10::v), next.target);
    EXPECT_EQ(120u, next.weight);
    graph->Release();
    LeafGraph::SetPlainBuild(false);
    StopManager();
  }
}

// Weights on either side of where their groups (6, 12 and 20 bits) end, in
// the fine form and the coarse one (multiples of 100), in every weight field
// of a record: a value that ends in its first group is taken whole from the
// bits held, a longer one group by group; the plain read agrees.
TEST_F(LeafGraphTest, HierarchyWeightsAtTheEndsOfTheirGroups) {
  const std::vector<uint32_t> values = {0u,       1u,       63u,       64u,       262143u,   262144u,
                                        6300u,    6400u,    26214300u, 26214400u, 0xFFFFFFFFu};
  formats::RoadNetworkBuilder a = MapA();
  std::vector<formats::HnrEdge>& edges = a.Leaf(10).Hnr(formats::kFastest, A10::u).edges;
  edges.clear();
  for (uint32_t value : values) {
    formats::HnrEdge edge = formats::HnrEdge::InLeaf(A10::v, 3).Direction(3).Weight(value);
    edge.Toll(2, value).Motorway(value).Ferry(value).Extra1(value).Extra2(value);
    edges.push_back(edge);
  }
  StartManager(a);
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "fast");
    LeafGraph::SetPlainBuild(plain);
    LeafGraph* graph = Direct(10, Profile::kFastest);
    ASSERT_EQ(kErrNone, graph->LoadData(2));
    LeafGraph::SetPlainBuild(false);
    std::vector<uint32_t> read;
    for (const Edge* edge : Group(*graph, A(10, A10::u))) {
      if (edge->GetLevel() != 3 || edge->IsReversed()) continue;
      read.push_back(edge->weight);
      for (uint32_t other :
           {edge->tollWeight, edge->motorwayWeight, edge->ferryWeight, edge->extraWeight1, edge->extraWeight2}) {
        EXPECT_EQ(edge->weight, other);
      }
    }
    std::vector<uint32_t> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, read);  // the group orders them by weight
    graph->Release();
  }
}

// One node with many hierarchy edges, written in no order, whose packed
// keys (level, target, direction) tie in many ways, so that later keys
// (weight, toll, optional weights) decide: placed a load at a time, in runs
// short and long, alone or next to base edges loaded before or after, every
// group is the one the plain way builds edge by edge.
TEST_F(LeafGraphTest, ManyHierarchyEdgesOfANodeGoWhereThePlainWayPutsThem) {
  const uint32_t targets[] = {A10::v, A10::q, A10::w, A10::p};
  for (uint32_t count : {2u, 16u, 17u, 45u}) {
    formats::RoadNetworkBuilder a = MapA();
    std::vector<formats::HnrEdge>& edges = a.Leaf(10).Hnr(formats::kFastest, A10::u).edges;
    edges.clear();
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t k = (i * 7 + 3) % count;  // a fixed shuffle
      const uint8_t direction = static_cast<uint8_t>(1 + k % 3);
      formats::HnrEdge edge = k % 9 == 4 ? formats::HnrEdge::ToLeaf(1, A11::x, direction)
                                         : formats::HnrEdge::InLeaf(targets[k % 4], direction);
      edge.Direction(direction).Weight(100 + k % 6).Extra1(k / 12);
      if (k % 5 == 0) edge.Toll(direction, 7);
      edges.push_back(edge);
    }
    StartManager(a);
    for (const std::vector<uint8_t>& loads : {std::vector<uint8_t>{2}, {1, 2}, {2, 1}}) {
      const std::string at = "count " + std::to_string(count) + " loads " + std::to_string(loads[0]) +
                             (loads.size() > 1 ? " " + std::to_string(loads[1]) : "");
      LeafGraph* built[2] = {};
      for (bool plain : {false, true}) {
        LeafGraph::SetPlainBuild(plain);
        built[plain ? 1 : 0] = Direct(10, Profile::kFastest);
        for (uint8_t sets : loads) EXPECT_EQ(kErrNone, built[plain ? 1 : 0]->LoadData(sets)) << at;
        LeafGraph::SetPlainBuild(false);
      }
      const LeafGraph& fast = *built[0];
      const LeafGraph& plain = *built[1];
      ASSERT_EQ(plain.GetNodeCount(), fast.GetNodeCount()) << at;
      uint32_t longest = 0;
      for (uint32_t n = 0; n < plain.GetNodeCount(); ++n) {
        const std::vector<const Edge*> want = Group(plain, A(10, n));
        const std::vector<const Edge*> got = Group(fast, A(10, n));
        ASSERT_EQ(want.size(), got.size()) << at << " node " << n;
        longest = std::max(longest, static_cast<uint32_t>(want.size()));
        LeafGraph::Node want_record;
        LeafGraph::Node got_record;
        ASSERT_EQ(kErrNone, plain.GetNodeRecord(A(10, n), &want_record));
        ASSERT_EQ(kErrNone, fast.GetNodeRecord(A(10, n), &got_record));
        EXPECT_EQ(want_record.maxLevel, got_record.maxLevel) << at << " node " << n;
        for (size_t i = 0; i < want.size(); ++i) {
          const std::string where = at + " node " + std::to_string(n) + " edge " + std::to_string(i);
          EXPECT_TRUE(want[i]->SameValues(*got[i])) << where;
          ASSERT_EQ(want[i]->twin == nullptr, got[i]->twin == nullptr) << where;
          if (want[i]->twin != nullptr) {
            EXPECT_TRUE(want[i]->twin->SameValues(*got[i]->twin)) << where;
            EXPECT_EQ(want[i]->twin->twin == want[i], got[i]->twin->twin == got[i]) << where;
          }
          const auto mark = [](const LeafGraph::Node& record, const Edge* edge) {
            return (record.firstHnrEdge != nullptr && &record.firstHnrEdge->element == edge ? 1 : 0) |
                   (record.topEdge != nullptr && &record.topEdge->element == edge ? 2 : 0);
          };
          EXPECT_EQ(mark(want_record, want[i]), mark(got_record, got[i])) << where;
        }
      }
      EXPECT_LE(count, longest) << at;
      built[0]->Release();
      built[1]->Release();
    }
    StopManager();
  }
}

TEST_F(LeafGraphTest, GroupOrderAndTheDuplicatedEdge) {
  StartManager();
  LogCapture capture;
  LeafGraph* graph = Graph(kMapA, 11, Profile::kFastest, 3);
  ASSERT_NE(nullptr, graph);
  // Each of the two equal x -> t edges and their reversed copies at t.
  EXPECT_EQ(2u, Count(capture.Texts(), "Found duplicated edge!"));
  const std::vector<const Edge*> x = Group(*graph, Node(kMapA, 11, A11::x));
  ASSERT_EQ(3u, x.size());
  EXPECT_TRUE(x[0]->IsReversed());
  EXPECT_EQ(1u, x[1]->GetLevel());
  // The second one stays after the first: its twin is the later copy at t.
  const std::vector<const Edge*> t = Group(*graph, Node(kMapA, 11, A11::t));
  ASSERT_EQ(5u, t.size());
  EXPECT_EQ(A(10, A10::r), t[2]->target);  // leaf 10 before leaf 11
  EXPECT_EQ(x[1], t[3]->twin);
  EXPECT_EQ(x[2], t[4]->twin);
  graph->Release();

  // Leaf 10: forward copies in decoder order, reversed copies after them,
  // hierarchy edges last by level.
  LeafGraph* ten = Graph(kMapA, 10, Profile::kFastest, 3);
  ASSERT_NE(nullptr, ten);
  const std::vector<const Edge*> r = Group(*ten, A(10, A10::r));
  ASSERT_EQ(5u, r.size());
  EXPECT_EQ(A(10, A10::s), r[0]->target);
  EXPECT_EQ(A(10, A10::v), r[1]->target);
  EXPECT_EQ(A(10, A10::q), r[2]->target);
  EXPECT_TRUE(r[3]->IsReversed());
  EXPECT_EQ(A(10, A10::p), r[3]->target);
  EXPECT_EQ(Node(kMapA, 11, A11::t), r[4]->target);
  ten->Release();
}

TEST_F(LeafGraphTest, ShortcutHopReferences) {
  StartManager();
  LeafGraph* graph = Graph(kMapA, 10, Profile::kShortest, 7);
  ASSERT_NE(nullptr, graph);
  ASSERT_EQ(7u, graph->GetHopCount());
  const uint16_t hops[] = {0, 0, 0, 1, 0, 1, 0};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(hops[i], graph->GetHop(i)) << i;
  const std::vector<const Edge*> p = Group(*graph, A(10, A10::p));
  ASSERT_EQ(4u, p.size());
  EXPECT_EQ(0u | 2u << 24, p[2]->data);  // p-r: index 0, two hops
  EXPECT_EQ(2u | 2u << 24, p[3]->data);  // p-t
  const std::vector<const Edge*> r = Group(*graph, A(10, A10::r));
  EXPECT_EQ(0u, r[3]->data);             // the reversed copy carries none
  EXPECT_EQ(4u | 2u << 24, r[4]->data);  // r-t
  const std::vector<const Edge*> w = Group(*graph, A(10, A10::w));
  EXPECT_EQ(6u | 1u << 24, w.back()->data);
  graph->Release();
}

// File values that the graph's fields cannot hold are refused, and the
// set's removal leaves the graph as it was before the step.
struct HostileHops {
  const char* name;
  std::vector<std::vector<uint16_t>> lists;
  std::optional<uint32_t> total;
};

TEST_F(LeafGraphTest, HopListsBeyondTheLeafAreRefused) {
  const HostileHops cases[] = {
      {"count past hopTotal", {{0, 0}, {0, 1}, {0, 1}, {0}}, 6},
      {"count above 255", {{0, 0}, {0, 1}, {0, 1}, std::vector<uint16_t>(256, 0)}, std::nullopt},
  };
  for (const HostileHops& c : cases) {
    SCOPED_TRACE(c.name);
    formats::RoadNetworkBuilder a = MapA();
    a.Leaf(10).Hops(formats::kFastest, c.lists);
    if (c.total) a.Leaf(10).RawHopTotal(formats::kFastest, *c.total);
    StartManager(a);
    LeafGraph* graph = Direct(10, Profile::kFastest);
    EXPECT_EQ(kErrGraphInvalidHopIndex, graph->LoadData(6));
    EXPECT_EQ(LeafGraph::kHnrEdges, graph->GetLoadedSets());
    for (const Edge* edge : Group(*graph, A(10, A10::p))) EXPECT_EQ(0u, edge->data);
    graph->Release();
    StopManager();
  }
}

struct HostileTarget {
  const char* name;
  formats::HnrEdge edge;
  ErrorType error;
};

TEST_F(LeafGraphTest, HierarchyTargetsOutsideTheirFieldsAreRefused) {
  const HostileTarget cases[] = {
      {"leaf beyond 22 bits", formats::HnrEdge::ToLeaf(0x3FFFFF, 0, 1).Weight(5), kErrInvalidLeafId},
      {"leaf below 0", formats::HnrEdge::ToLeaf(-11, 0, 1).Weight(5), kErrInvalidLeafId},
      {"node past the leaf", formats::HnrEdge::InLeaf(9, 1).Weight(5), kErrArrayIndexOutOfBounds},
      {"own leaf as another, node past it", formats::HnrEdge::ToLeaf(0, 9, 1).Weight(5), kErrArrayIndexOutOfBounds},
  };
  // Read whole records from a window or field by field (SetPlainBuild): the
  // same error and the same error lines.
  for (const HostileTarget& c : cases) {
    std::optional<std::string> first_lines;
    for (bool plain : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (plain ? " (plain)" : " (fast)"));
      LeafGraph::SetPlainBuild(plain);
      formats::RoadNetworkBuilder a = MapA();
      a.Leaf(10).Hnr(formats::kFastest, A10::v).edges = {c.edge};
      StartManager(a);
      LeafGraph* graph = Direct(10, Profile::kFastest);
      ASSERT_EQ(kErrNone, graph->LoadData(1));
      {
        LogCapture capture;
        EXPECT_EQ(c.error, graph->LoadData(2));
        EXPECT_NE("", capture.Texts());
        if (first_lines.has_value()) {
          EXPECT_EQ(*first_lines, capture.Texts());
        }
        first_lines = capture.Texts();
      }
      LeafGraph::SetPlainBuild(false);
      // The HNR edges read before the bad one are gone; the base graph stays.
      EXPECT_EQ(LeafGraph::kBaseGraph, graph->GetLoadedSets());
      for (uint32_t node = 0; node < graph->GetNodeCount(); ++node) {
        for (const Edge* edge : Group(*graph, A(10, node))) EXPECT_EQ(0u, edge->GetLevel());
      }
      EXPECT_EQ(2u, Group(*graph, A(10, A10::p)).size());
      graph->Release();
      StopManager();
    }
  }
}

TEST_F(LeafGraphTest, DamagedHierarchyLeavesBuildAsThePlainWay) {
  // Leaf 10's hierarchy bytes cut short or with a bit flipped, all along
  // (every fifth bit, so that each field of the records is met): node words and records are read whole from a window or field by
  // field (SetPlainBuild), with the same codes and error lines, and the same
  // graph when every load succeeds. (Placing edges one by one asserts on
  // duplicates as they come, a batch only once it is placed: a load that
  // fails later has asserted only the plain way, so assertions are left out,
  // as the graph fuzzer leaves them out.)
  formats::ErhWriter clean;
  ASSERT_EQ(kErrNone, MapA().Erh(formats::kFastest, &clean));
  const size_t leaf_index = 10 - clean.base.first_leaf_id;
  const std::vector<uint8_t> bytes = clean.leaves.at(leaf_index);
  ASSERT_LT(4u, bytes.size());
  struct Damage {
    size_t cut;   // bytes kept (all: none cut)
    size_t flip;  // bit flipped (SIZE_MAX: none)
  };
  std::vector<Damage> damages;
  for (size_t cut = 0; cut < bytes.size(); cut += 3) damages.push_back({cut, SIZE_MAX});
  for (size_t bit = 0; bit < bytes.size() * 8; bit += 5) damages.push_back({bytes.size(), bit});
  uint32_t failed = 0;
  for (const Damage& damage : damages) {
    const std::string at = "cut " + std::to_string(damage.cut) + " flip " + std::to_string(damage.flip);
    formats::ErhWriter erh = clean;
    std::vector<uint8_t>& leaf = erh.leaves[leaf_index];
    leaf.resize(damage.cut);
    if (damage.flip != SIZE_MAX) leaf[damage.flip / 8] ^= static_cast<uint8_t>(0x80u >> (damage.flip % 8));
    tweakA_ = [&erh](formats::RoadMapBuilder* builder) { builder->SetEntry("hnr/fastest.erh", erh.Bytes()); };
    StartManager(MapA());
    std::string results[2];
    for (bool plain : {false, true}) {
      LeafGraph::SetPlainBuild(plain);
      LeafGraph* graph = Direct(10, Profile::kFastest);
      std::string& out = results[plain ? 1 : 0];
      bool loaded = true;
      {
        LogCapture capture;
        for (uint8_t sets : {uint8_t{1}, uint8_t{2}, uint8_t{4}}) {
          const ErrorType code = graph->LoadData(sets);
          out += "load " + std::to_string(sets) + ": " + std::to_string(code) + "\n";
          loaded = loaded && code == kErrNone;
        }
        for (const platform::android::LogRecord& record : capture.Records()) {
          if (record.text.find("Assert failed") == std::string::npos) out += record.text + "\n";
        }
      }
      LeafGraph::SetPlainBuild(false);
      if (loaded) out += GraphText(*graph);
      if (!loaded && !plain) ++failed;
      graph->Release();
    }
    EXPECT_EQ(results[1], results[0]) << at;
    StopManager();
  }
  tweakA_ = nullptr;
  // Damage was met, and not only there.
  EXPECT_LT(0u, failed);
  EXPECT_GT(damages.size(), failed);
}

// A leaf of several pages of node records (85 a page of 4 KB on 64 bits, more
// on 32): the batched loads walk the records a page at a time, and every
// node gets the flags the plain way gives it (the border bit from its base
// records and its hierarchy word, the tainted bit from the maneuvers),
// whichever set comes first.
TEST_F(LeafGraphTest, NodeFlagsOfALeafOfManyRecordPagesAreThePlainOnes) {
  constexpr uint32_t kSide = 24;  // 576 nodes
  formats::RoadNetworkBuilder net("pages");
  formats::RoadLeafBuilder& leaf = net.Leaf(10).Box(0, 0, 14, 14);
  for (uint32_t n = 0; n < kSide * kSide; ++n) {
    formats::NodeModel model =
        formats::NodeModel::At(static_cast<int32_t>(100 + n % kSide * 300), static_cast<int32_t>(100 + n / kSide * 300));
    // Border nodes in base records, in hierarchy words, in both or neither.
    if (n % 7 == 2 || n % 7 == 3) model.Border();
    leaf.Node(model);
    if (n % 5 == 1) leaf.Taint(n);
  }
  for (uint32_t n = 0; n < kSide * kSide; ++n) {
    if (n % kSide + 1 < kSide) leaf.Edge(formats::EdgeModel::InLeaf(n, n + 1)).Weights(100, 100);
    if (n / kSide + 1 < kSide) leaf.Edge(formats::EdgeModel::InLeaf(n, n + kSide)).Weights(120, 110);
  }
  for (uint32_t n = 0; n + 2 < kSide * kSide; n += 2) {
    formats::HnrNode& record = leaf.Hnr(formats::kFastest, n);
    record.edges = {formats::HnrEdge::InLeaf(n + 2, 1).Direction(1).Weight(300)};
    record.border = n % 7 == 3 || n % 7 == 4;
  }
  StartManager(net);
  ExpectLoadOrdersBuildThePlainGraph({{1}, {3}, {2}, {2, 1}, {1, 2}}, kSide * kSide,
                                     [](const LeafGraph&, const std::string&) {});
  StopManager();
}

// Base groups that meet every rule of their order at once: a hub that many
// in-leaf edges reach (a long run of reversed copies) among edges that leave
// it, parallel edges (copies that compare equal), edges out of the leaf and
// to terminals, and hierarchy edges at the same nodes loaded before, with or
// after the base graph. Every group, twin and node record is the one the
// plain way builds edge by edge.
TEST_F(LeafGraphTest, BaseGroupsOfAHubAreThePlainOnes) {
  constexpr uint32_t kNodes = 40;
  constexpr uint32_t kHub = 17;
  formats::RoadNetworkBuilder net("hub");
  formats::RoadLeafBuilder& leaf = net.Leaf(10).Box(0, 0, 12, 12).Neighbour(11);
  for (uint32_t n = 0; n < kNodes; ++n) {
    leaf.Node(static_cast<int32_t>(100 + n % 8 * 300), static_cast<int32_t>(100 + n / 8 * 300));
  }
  for (uint32_t n = 0; n < kNodes; ++n) {
    if (n != kHub) leaf.Edge(formats::EdgeModel::InLeaf(n, kHub)).Weights(100 + n, 90);
    if (n % 3 == 0 && n != kHub) leaf.Edge(formats::EdgeModel::InLeaf(n, kHub)).Weights(100 + n, 90);
    if (n % 4 == 1) leaf.Edge(formats::EdgeModel::InLeaf(kHub, n)).Weights(200 + n, 90);
    if (n % 4 == 2) leaf.Edge(formats::EdgeModel::InLeaf(n, n % 4 == 2 && n > 3 ? n - 3 : n + 1)).Weights(150, 90);
    if (n % 5 == 2) leaf.Edge(formats::EdgeModel::External(n, 1, n % 2)).Weights(300, 90);
    if (n % 6 == 3) leaf.Edge(formats::EdgeModel::Terminal(n, static_cast<int32_t>(50 + n), 50));
  }
  leaf.Edge(formats::EdgeModel::InLeaf(kHub, kHub + 1)).Weights(120, 90);
  leaf.Edge(formats::EdgeModel::InLeaf(kHub, kHub + 1)).Weights(120, 90);
  formats::RoadLeafBuilder& other = net.Leaf(11).Box(4096, 0, 12, 12).Neighbour(10);
  other.Node(5000, 100);
  other.Node(5000, 400);
  other.Edge(formats::EdgeModel::InLeaf(0, 1));
  for (formats::HnrVariant variant : {formats::kShortest, formats::kFastest, formats::kPedestrian}) {
    leaf.Hnr(variant, kHub).edges = {formats::HnrEdge::InLeaf(3, 1).Direction(1).Weight(500),
                                     formats::HnrEdge::ToLeaf(1, 0, 1).Direction(2).Weight(700)};
    leaf.Hnr(variant, 3).edges = {formats::HnrEdge::InLeaf(kHub, 1).Direction(3).Weight(400)};
    other.Hnr(variant, 0).edges = {formats::HnrEdge::ToLeaf(-1, kHub, 1).Direction(1).Weight(700)};
  }
  StartManager(net);
  const auto check = [&](const LeafGraph& graph, const std::string& at) {
    // Each in-leaf copy and its twin point at each other.
    uint32_t reversed_at_hub = 0;
    for (uint32_t n = 0; n < kNodes; ++n) {
      for (const Edge* edge : Group(graph, A(10, n))) {
        if (n == kHub && edge->GetLevel() == 0 && edge->IsReversed()) ++reversed_at_hub;
        if (edge->GetLevel() != 0 || edge->twin == nullptr || edge->target.GetLeafId() != 10) continue;
        EXPECT_EQ(edge, edge->twin->twin) << at << " node " << n;
        EXPECT_EQ(A(10, n), edge->twin->target) << at << " node " << n;
      }
    }
    EXPECT_LT(16u, reversed_at_hub) << at;
  };
  ExpectLoadOrdersBuildThePlainGraph({{1}, {3}, {2, 1}, {1, 2}}, kNodes, check);
  StopManager();
}

// Self-loops (source == target): each puts both its copies in its own node's
// group, the reversed one among the reversed copies of the edges that reach
// the node from below and above it; several at one node, parallel to each
// other, next to ordinary and parallel edges, with hierarchy edges at the
// same nodes loaded before or after. Every group is the plain one.
TEST_F(LeafGraphTest, SelfLoopsGoWhereThePlainWayPutsThem) {
  constexpr uint32_t kNodes = 8;
  formats::RoadNetworkBuilder net("loops");
  formats::RoadLeafBuilder& leaf = net.Leaf(10).Box(0, 0, 12, 12);
  for (uint32_t n = 0; n < kNodes; ++n) {
    leaf.Node(static_cast<int32_t>(100 + n * 300), static_cast<int32_t>(100 + (n % 2) * 300));
  }
  const auto loop = [&](uint32_t n, uint32_t weight) {
    leaf.Edge(formats::EdgeModel::InLeaf(n, n).Shape({{static_cast<int32_t>(150 + n * 300), 900}}))
        .Weights(weight, 90);
  };
  loop(0, 110);
  leaf.Edge(formats::EdgeModel::InLeaf(0, 3)).Weights(120, 90);
  leaf.Edge(formats::EdgeModel::InLeaf(1, 3)).Weights(130, 90);
  leaf.Edge(formats::EdgeModel::InLeaf(1, 3)).Weights(131, 90);
  loop(3, 140);
  leaf.Edge(formats::EdgeModel::InLeaf(3, 0)).Weights(150, 90);
  loop(3, 141);
  leaf.Edge(formats::EdgeModel::InLeaf(3, 5)).Weights(160, 90);
  loop(3, 142);
  leaf.Edge(formats::EdgeModel::InLeaf(4, 3)).Weights(170, 90);
  leaf.Edge(formats::EdgeModel::Terminal(4, 1300, 50));
  leaf.Edge(formats::EdgeModel::InLeaf(6, 3)).Weights(180, 90);
  loop(6, 190);
  loop(kNodes - 1, 200);
  leaf.Edge(formats::EdgeModel::InLeaf(kNodes - 1, 3)).Weights(210, 90);
  for (formats::HnrVariant variant : {formats::kShortest, formats::kFastest, formats::kPedestrian}) {
    leaf.Hnr(variant, 3).edges = {formats::HnrEdge::InLeaf(3, 1).Direction(1).Weight(500),
                                  formats::HnrEdge::InLeaf(6, 1).Direction(3).Weight(600)};
  }
  StartManager(net);
  const auto check = [&](const LeafGraph& graph, const std::string& at) {
    uint32_t loops_at_3 = 0;
    for (const Edge* edge : Group(graph, A(10, 3))) {
      if (edge->GetLevel() == 0 && edge->target == A(10, 3)) ++loops_at_3;
      if (edge->twin != nullptr && edge->target.GetLeafId() == 10) {
        EXPECT_EQ(edge, edge->twin->twin) << at;
      }
    }
    EXPECT_EQ(6u, loops_at_3) << at;  // three loops, two copies each
  };
  ExpectLoadOrdersBuildThePlainGraph({{1}, {3}, {2, 1}, {1, 2}}, kNodes, check);
  StopManager();
}

// A node's hierarchy copies come as its forward copies, in the file's order,
// among the reversed copies of edges that end at it, in the order of their
// sources: each case lays them out so that the batched load orders them
// another way (merging the two sequences, each level's reversed copies
// together, or sorting the node's copies when they do not fall in two
// rising sequences), and the graph, level marks included, is the plain one
// for every load order (an empty group, or one holding base edges).
TEST_F(LeafGraphTest, HierarchyCopiesOfANodeGoWhereThePlainWayPutsThem) {
  using formats::HnrEdge;
  constexpr uint32_t kNodes = 10;
  constexpr uint32_t kHub = 5;
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, HnrEdge>> edges;  // source, edge; a source's in file order
  };
  const Case cases[] = {
      {"reversed copies of two levels on both sides of the forward ones",
       {{1, HnrEdge::InLeaf(kHub, 2).Direction(3).Weight(10)},
        {4, HnrEdge::InLeaf(kHub, 1).Direction(1).Weight(11)},
        {kHub, HnrEdge::InLeaf(2, 1).Direction(3).Weight(12)},
        {kHub, HnrEdge::InLeaf(7, 1).Direction(2).Weight(13)},
        {kHub, HnrEdge::ToLeaf(1, 0, 1).Direction(1).Weight(14)},
        {kHub, HnrEdge::InLeaf(3, 2).Direction(3).Weight(15)},
        {kHub, HnrEdge::InLeaf(8, 2).Direction(1).Weight(16)},
        {kHub, HnrEdge::InLeaf(0, 3).Direction(3).Weight(17)},
        {6, HnrEdge::InLeaf(kHub, 2).Direction(2).Weight(18)},
        {9, HnrEdge::InLeaf(kHub, 1).Direction(3).Weight(19)},
        {9, HnrEdge::InLeaf(kHub, 3).Direction(3).Weight(20)}}},
      {"a forward and a reversed copy of one key",
       {{2, HnrEdge::InLeaf(kHub, 1).Direction(3).Weight(30)},
        {kHub, HnrEdge::InLeaf(2, 1).Direction(3).Weight(29)},
        {kHub, HnrEdge::InLeaf(7, 1).Direction(3).Weight(31)}}},
      {"two reversed copies from one source, directions falling",
       {{1, HnrEdge::InLeaf(kHub, 1).Direction(1).Weight(40)},
        {1, HnrEdge::InLeaf(kHub, 1).Direction(2).Weight(40)},
        {kHub, HnrEdge::InLeaf(3, 1).Direction(3).Weight(41)}}},
      {"forward copies out of group order in the file",
       {{kHub, HnrEdge::InLeaf(8, 1).Direction(3).Weight(50)},
        {kHub, HnrEdge::InLeaf(2, 1).Direction(3).Weight(51)},
        {kHub, HnrEdge::InLeaf(3, 2).Direction(3).Weight(52)},
        {7, HnrEdge::InLeaf(kHub, 1).Direction(3).Weight(53)}}},
      {"hierarchy records of level 0, ordered as base edges",
       {{kHub, HnrEdge::InLeaf(8, 0).Direction(3).Weight(60)},
        {kHub, HnrEdge::InLeaf(2, 0).Direction(3).Weight(61)},
        {kHub, HnrEdge::InLeaf(3, 1).Direction(3).Weight(62)},
        {1, HnrEdge::InLeaf(kHub, 0).Direction(3).Weight(63)},
        {9, HnrEdge::InLeaf(kHub, 1).Direction(3).Weight(64)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    formats::RoadNetworkBuilder net("hub");
    formats::RoadLeafBuilder& leaf = net.Leaf(10).Box(0, 0, 12, 12);
    for (uint32_t n = 0; n < kNodes; ++n) {
      leaf.Node(static_cast<int32_t>(100 + n * 300), static_cast<int32_t>(100 + (n % 2) * 300));
    }
    // Base edges at the hub and around it, so that a later hierarchy load
    // meets groups that hold some.
    for (uint32_t n = 0; n + 1 < kNodes; ++n) {
      leaf.Edge(formats::EdgeModel::InLeaf(n, n + 1)).Weights(200 + n, 90);
    }
    leaf.Edge(formats::EdgeModel::InLeaf(kHub, 2)).Weights(220, 90);
    for (formats::HnrVariant variant : {formats::kShortest, formats::kFastest, formats::kPedestrian}) {
      for (const auto& edge : c.edges) leaf.Hnr(variant, edge.first).edges.push_back(edge.second);
    }
    StartManager(net);
    ExpectLoadOrdersBuildThePlainGraph({{2}, {1, 2}, {2, 1}, {3}}, kNodes,
                                       [](const LeafGraph&, const std::string&) {});
    StopManager();
  }
}

// An edge with more neighbour paths than a chunk of the path block holds
// gets a record of its own, read whole, either way the graph is built.
TEST_F(LeafGraphTest, EdgeWithMorePathsThanAPathChunkHolds) {
  constexpr uint32_t kMany = 40000;
  formats::RoadNetworkBuilder a = MapA();
  formats::RoadEdge& many = a.Leaf(10).Edge(formats::EdgeModel::InLeaf(A10::v, A10::p));
  for (uint32_t i = 0; i < kMany; ++i) many.ForwardPath({static_cast<uint8_t>(i % 15), 2});
  many.BackwardPath({7});
  StartManager(a);
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "batched");
    LeafGraph::SetPlainBuild(plain);
    LeafGraph* graph = Direct(10, Profile::kFastest);
    ASSERT_EQ(kErrNone, graph->LoadData(1));
    const NeighborPathList* paths = nullptr;
    const Edge* found = nullptr;
    for (const Edge* edge : Group(*graph, A(10, A10::v))) {
      const NeighborPathList* list = reinterpret_cast<const NeighborPathList*>(edge->data);
      if (!edge->IsReversed() && list != nullptr && list->Count() == kMany) {
        paths = list;
        found = edge;
      }
    }
    ASSERT_NE(nullptr, paths);
    for (uint32_t i = 0; i < kMany; ++i) {
      ASSERT_EQ(0xFF00u | (i % 15) << 4 | 2u, (*paths)[i].value) << i;
    }
    ASSERT_NE(nullptr, found->twin);
    const NeighborPathList* back = reinterpret_cast<const NeighborPathList*>(found->twin->data);
    ASSERT_NE(nullptr, back);
    ASSERT_EQ(1u, back->Count());
    EXPECT_EQ(0xFFF7, (*back)[0].value);
    graph->Release();
  }
  LeafGraph::SetPlainBuild(false);
}

TEST_F(LeafGraphTest, FailedBaseLoadRemovesExternalCopies) {
  // Leaf 11's second edge names a node the leaf lacks: the decoder fails
  // after the external copy of t -> s (with its backward path) was made.
  formats::RoadNetworkBuilder a = MapA();
  a.Leaf(11).Edge(formats::EdgeModel::InLeaf(A11::t, 5));
  StartManager(a);
  LeafGraph* graph = Direct(11, Profile::kFastest);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(kErrArrayIndexOutOfBounds, graph->LoadData(1));
    EXPECT_EQ(0u, graph->GetExternalListCount());
    EXPECT_EQ(nullptr, graph->FindExternalEdges(A(10, A10::s)));
    EXPECT_EQ(0u, graph->GetBaseEdgeCount());
    EXPECT_EQ(0, graph->GetLoadedSets());
    EXPECT_TRUE(Group(*graph, Node(kMapA, 11, A11::t)).empty());
  }
  graph->Release();
}

TEST_F(LeafGraphTest, ExtendedDataSharedByBothCopies) {
  // Without extended data: no geometry and no names, without error lines.
  StartManager();
  LeafGraph* plain = Graph(kMapA, 10, Profile::kFastest, 1);
  ASSERT_NE(nullptr, plain);
  libqeld::geometry::Path<int32_t> path;
  ASSERT_EQ(kErrNone, path.Construct(8));
  const Edge* first = Group(*plain, A(10, A10::p))[0];
  EXPECT_EQ(kErrNoGeometryForEdge, plain->GetEdgeGeometry(first, &path, false));
  container::List<uint32_t> ids;
  ASSERT_EQ(kErrNone, ids.Construct());
  EXPECT_EQ(kErrNoNamesForEdge, plain->GetEdgeStreetNameIds(first, &ids));
  EXPECT_EQ(kErrArgument, plain->GetEdgeGeometry(nullptr, &path, false));
  plain->Release();
  StopManager();

  // v -> p bends through two shape points and lies on strand 2 (street 3).
  formats::RoadNetworkBuilder bent = MapA();
  bent.Leaf(10).Edge(formats::EdgeModel::InLeaf(A10::v, A10::p).Shape({{500, 300}, {300, 200}})).Strand(2);
  StartManager(bent);
  LeafGraph* graph = Graph(kMapA, 10, Profile::kFastest, 9);
  ASSERT_NE(nullptr, graph);
  EXPECT_EQ(9u, graph->GetBaseEdgeCount());
  const std::vector<const Edge*> v = Group(*graph, A(10, A10::v));
  ASSERT_EQ(3u, v.size());
  const Edge* forward = v[0];
  ASSERT_EQ(A(10, A10::p), forward->target);
  const ExtendedEdge* record = graph->GetExtendedEdge(forward);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(record, graph->GetExtendedEdge(forward->twin));
  EXPECT_EQ(4, record->pointCount);
  EXPECT_EQ(ExtendedEdge::kNoStrand, graph->GetExtendedEdge(Group(*graph, A(10, A10::p))[0])->strandEdgeIndex);
  EXPECT_EQ(2u, record->strandEdgeIndex);
  // Stored order, backwards, and the reversed copy in the forward order.
  const int32_t expected[4][2] = {{700, 400}, {500, 300}, {300, 200}, {100, 100}};
  for (int pass = 0; pass < 3; ++pass) {
    path.SetPointCount(0);
    const Edge* edge = pass == 2 ? forward->twin : forward;
    ASSERT_EQ(kErrNone, graph->GetEdgeGeometry(edge, &path, pass == 1));
    ASSERT_EQ(4u, path.GetPointCount());
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t k = pass == 1 ? 3 - i : i;
      EXPECT_EQ(expected[k][0], path.GetPoint(i).x) << pass << " " << i;
      EXPECT_EQ(expected[k][1], path.GetPoint(i).y) << pass << " " << i;
    }
  }
  ASSERT_EQ(kErrNone, graph->GetEdgeStreetNameIds(forward, &ids));
  ASSERT_EQ(1u, ids.Count());
  EXPECT_EQ(3u, ids.First()->element);
  // The neighbour paths moved into the record; ferry and values copied.
  const ExtendedEdge* p_q = graph->GetExtendedEdge(Group(*graph, A(10, A10::p))[0]);
  ASSERT_NE(nullptr, p_q);
  ASSERT_NE(nullptr, p_q->forwardPaths);
  EXPECT_EQ(0xFF12, (*p_q->forwardPaths)[0].value);
  ASSERT_NE(nullptr, p_q->backwardPaths);
  EXPECT_EQ(0xFFF0, (*p_q->backwardPaths)[0].value);
  EXPECT_TRUE(graph->GetExtendedEdge(Group(*graph, A(10, A10::w))[0])->ferry);
  EXPECT_FALSE(p_q->ferry);
  EXPECT_EQ(2, p_q->pointCount);
  graph->Release();
}

TEST_F(LeafGraphTest, FailedExtendedLoadGivesTheEdgesTheirPathsBack) {
  // Leaf 10's second navigation record has a lane connection naming lane
  // 255: the extended walk fails after p -> q's record was linked.
  formats::RoadNetworkBuilder a = MapA();
  tweakA_ = [&a](formats::RoadMapBuilder* builder) {
    formats::NavigationHeaderWriter header = a.NavigationHeader();
    header.flags.AddU8(0xC0, 1);
    header.lane_number_group = {8};
    std::vector<formats::NavigationRecordModel> records(a.leaves().at(10).StoredEdges().size());
    records[0].present = true;
    records[1].present = true;
    records[1].count_a = 1;
    records[1].connections = {{0, {}, {255, 255}}};
    const std::vector<uint8_t> leaf = formats::NavigationLeaf(header, records);
    std::vector<formats::NavigationRecordModel> eleven(a.leaves().at(11).StoredEdges().size());
    std::vector<uint8_t> loi, data;
    formats::WriteLeafTable(10, {{10, leaf}, {11, formats::NavigationLeaf(header, eleven)}}, &loi, &data);
    builder->SetEntry("navigation/header", header.Bytes()).SetEntry("navigation/loi", loi);
    builder->SetEntry("navigation/data", data);
  };
  StartManager(a);
  LeafGraph* graph = Direct(10, Profile::kFastest);
  ASSERT_EQ(kErrNone, graph->LoadData(1));
  EXPECT_EQ(kErrNeighborPathInvalidNeighbor, graph->LoadData(8));
  EXPECT_EQ(LeafGraph::kBaseGraph, graph->GetLoadedSets());
  const Edge* forward = Group(*graph, A(10, A10::p))[0];
  const NeighborPathList* paths = reinterpret_cast<const NeighborPathList*>(forward->data);
  ASSERT_NE(nullptr, paths);
  EXPECT_EQ(0xFF12, (*paths)[0].value);
  const NeighborPathList* back = reinterpret_cast<const NeighborPathList*>(forward->twin->data);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(0xFFF0, (*back)[0].value);
  libqeld::geometry::Path<int32_t> path;
  ASSERT_EQ(kErrNone, path.Construct(4));
  EXPECT_EQ(kErrNoGeometryForEdge, graph->GetEdgeGeometry(forward, &path, false));
  graph->Release();
}


namespace leaf_graph_test {

// A graph may be the last holder of its map (the map was unloaded while a
// route still used the graph). Its street readers read the map through the
// data cache until they close, and a closing bit reader moves its stream
// back to the first byte it did not use: from the start of a cached page
// that is a load of the page before, for which the map must still exist.
// The page size decides where the readers stop in the pages.
class LeafGraphLastHolderTest : public GraphFixture, public ::testing::WithParamInterface<uint32_t> {
 protected:
  LeafGraphLastHolderTest() : GraphFixture(GetParam()) {}
};

TEST_P(LeafGraphLastHolderTest, StreetReadersCloseBeforeTheMapGoes) {
  // v -> p lies on strand 2 (street 3).
  formats::RoadNetworkBuilder bent = MapA();
  bent.Leaf(10).Edge(formats::EdgeModel::InLeaf(A10::v, A10::p).Shape({{500, 300}, {300, 200}})).Strand(2);
  StartManager(bent);
  LeafGraph* graph = new LeafGraph();
  ASSERT_EQ(kErrNone, graph->ConstructOnMap(10, mapA_, Profile::kFastest));
  ASSERT_EQ(kErrNone, graph->LoadData(LeafGraph::kBaseGraph | LeafGraph::kExtendedData));
  // The manager, the registry and the test let go of every map: the graph's
  // reference keeps map A open, and its readers still read it.
  StopManager();
  const std::vector<const Edge*> v = Group(*graph, Node(kMapA, 10, A10::v));
  ASSERT_FALSE(v.empty());
  container::List<uint32_t> ids;
  ASSERT_EQ(kErrNone, ids.Construct());
  ASSERT_EQ(kErrNone, graph->GetEdgeStreetNameIds(v[0], &ids));
  ASSERT_EQ(1u, ids.Count());
  EXPECT_EQ(3u, ids.First()->element);
  graph->Release();
  // Every page the readers held was given back: a flush leaves none.
  EXPECT_EQ(kErrNone, cache_->OnLowMemory());
  EXPECT_EQ(0u, cache_->GetPageCount());
}

INSTANTIATE_TEST_SUITE_P(PageSizes, LeafGraphLastHolderTest, ::testing::Values(96u, 128u, 256u, 512u, 1024u));

}  // namespace leaf_graph_test

}  // namespace
}  // namespace testing
}  // namespace graph
}  // namespace map
}  // namespace libqeld
