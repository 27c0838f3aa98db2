// The edge decoder: one scenario leaf decoded by all nine instances under
// level masks and tolerances, on memory streams and through the data cache;
// the node table cache; hostile leaves.
#include "libqeld/map/geometry/edges/iterator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "libqeld/io/data_cache.h"
#include "tests/libqeld/map/geometry/edge_decoder_support.h"
#include "tools/harness/scratch_dir.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace {

using testing::AllInstances;
using testing::DecodedEdge;
using testing::DecodeRun;
using testing::Flags;
using testing::FlagText;
using testing::Instance;
using formats::EdgeModel;
using formats::LeafModel;
using formats::NodeModel;

// Writes small leaves through the format models, decodes them and compares nodes, edges, logged
// texts and error codes with expectations worked out by hand. ScenarioLeaves and ScenarioEdges
// describe the same six edges from both sides, and CheckScenario compares them for each mask case
// and instance, so a change to one needs a matching change to the other and to the street ids.
// Further tests step an iterator by hand or feed it damaged leaves. The call order is Construct,
// Prepare for a leaf, Begin, then Next until kErrIteratorEnd.
constexpr uint16_t kMapId = 7;

// A rejected index or leaf is recorded as a test failure, but the id is still returned and the
// test goes on.
NodeId Node(uint32_t index, uint32_t leaf) {
  NodeId id;
  EXPECT_EQ(kErrNone, id.Set(index, leaf, kMapId));
  return id;
}

// The leaf sits from bit 32 up, the source node from bit 8 and the rank in the low byte, so a rank
// must stay below 256. Leaf 10, node 1, rank 0 gives 0xA00000100. Rank counts within one source
// node: E0 and E1 both leave node 0 and have ranks 0 and 1. The leaf is widened before the shift
// because shifting a 32-bit value by 32 is undefined.
uint64_t EdgeIdOf(uint32_t leaf, uint32_t node, uint32_t rank) {
  return (uint64_t{leaf} << 32) | (uint64_t{node} << 8) | rank;
}

formats::GeometryHeaderWriter ScenarioHeader() {
  formats::GeometryHeaderWriter header;
  // The last entry needs more than 16 bits on purpose: an edge that picks index 3 must come back
  // with the low half, 0x2345.
  header.FirstLeafId(10).IndexTable({30, 50, 80, 0x12345});  // 2-bit indices
  return header;
}

// Leaf 10: nodes of levels 0-3 and six edges; leaf 12: the far end of the
// external edge.
std::vector<LeafModel> ScenarioLeaves() {
  // The two numbers given to DirectionValues are indices into the header's table. E0 and E3 both
  // have direction 'B': with false, E0 takes 50 from index 1 for both directions; with true, E3
  // takes 30 from index 0 and 0x2345 from index 3. E1 ('F') ends up with a forward value only, E2
  // ('T') with a backward value only.
  LeafModel main(10);
  main.Box(0, 0, 10, 10)
      .Node(100, 100)
      .Node(300, 100)
      .Node(500, 500)
      .Node(700, 700)
      .Node(NodeModel::At(900, 900).Border())
      // E0: a zero step, two small steps, a larger one.
      .Edge(EdgeModel::InLeaf(0, 1).Level(0).Shape({{100, 100}, {101, 100}, {102, 100}, {110, 100}})
                .DirectionValues(false, 1, 0))
      // E1: a terminal end (whose border bit does not reach the edge).
      .Edge([] {
        EdgeModel e = EdgeModel::Terminal(0, 150, 150).Level(0).Direction('F').Shape({{120, 130}});
        e.terminal.Border();
        return e.DirectionValues(false, 3, 0).AttributeMask(3);
      }())
      // E2: to node 1 of leaf 12.
      .Edge(EdgeModel::External(1, 2, 1).Level(0).Direction('T').DirectionValues(false, 0, 2))
      .Edge(EdgeModel::InLeaf(2, 1).Level(1).DirectionValues(true, 0, 3))  // E3
      .Edge(EdgeModel::InLeaf(3, 3).Level(2))                              // E4: a two-point loop
      .Edge(EdgeModel::InLeaf(4, 2).Level(3).Direction('N'));              // E5
  LeafModel far(12);
  // Node 1 carries the border bit so that E2, which ends there, can show whether the far leaf's
  // node was read.
  far.Box(1024, 0, 11, 11).Node(2000, 50).Node(NodeModel::At(2100, 60).Border());
  return {main, far};
}

// The scenario's edges as every instance sees them at `tolerance`.
std::vector<DecodedEdge> ScenarioEdges(const Flags& f, uint32_t tolerance) {
  // A step is measured from the last point kept, not from the point just before. At tolerance 1,
  // (101,100) is dropped, and (102,100) stays because it lies 2 away from the kept (100,100),
  // though only 1 from its dropped neighbour. At tolerance 5 it goes too, and (110,100), 10 away,
  // stays. Tolerance 0 still merges the repeated (100,100). The default branch is worked out for
  // tolerance 5.
  std::string e0;
  switch (tolerance) {
    case 0:
      e0 = "(100,100) (101,100) (102,100) (110,100) (300,100)";
      break;
    case 1:
      e0 = "(100,100) (102,100) (110,100) (300,100)";
      break;
    default:
      e0 = "(100,100) (110,100) (300,100)";
  }
  // Instances without A deliver no points, so their expected text is empty.
  auto points = [&](const std::string& text) { return f.a ? text : std::string(); };
  // A terminal end has no node of its own; its target is the invalid index within the edge's own
  // leaf.
  const NodeId terminal = Node(NodeId::kInvalidNodeIndex, 10);
  // The full point count ignores both tolerance and A: E0 has four shape points and two ends, so
  // it stays 6 even when three points are returned. An edge without an attribute mask is expected
  // to report 1023. The target flag of E2 is 1 only with A, since the other instances do not take
  // it from leaf 12.
  return {
      {EdgeIdOf(10, 0, 0), Node(0, 10), Node(1, 10), points(e0), 0, 'B', 50, 50, 1023, 0, 0, 6, {1}},
      {EdgeIdOf(10, 0, 1), Node(0, 10), terminal, points("(100,100) (120,130) (150,150)"), 0, 'F', 0x2345, 0, 3, 0,
       0, 3, {2, 3}},
      {EdgeIdOf(10, 1, 0), Node(1, 10), Node(1, 12), points("(300,100) (2100,60)"), 0, 'T', 0, 80, 1023, 0,
       static_cast<uint8_t>(f.a ? 1 : 0), 2, {4}},
      {EdgeIdOf(10, 2, 0), Node(2, 10), Node(1, 10), points("(500,500) (300,100)"), 1, 'B', 30, 0x2345, 1023, 0, 0,
       2, {5}},
      {EdgeIdOf(10, 3, 0), Node(3, 10), Node(3, 10), points("(700,700) (700,700)"), 2, 'B', 0, 0, 1023, 0, 0, 2, {6}},
      {EdgeIdOf(10, 4, 0), Node(4, 10), Node(2, 10), points("(900,900) (500,500)"), 3, 'N', 0, 0, 1023, 1, 0, 2, {7}},
  };
}

// Each field is checked even after an earlier one differs, so one run shows the whole difference.
// `streets` is false for instances without D, whose street ids are left uncompared.
void ExpectSameEdge(const DecodedEdge& expected, const DecodedEdge& actual, bool streets, const std::string& where) {
  EXPECT_EQ(expected.id, actual.id) << where;
  EXPECT_EQ(expected.source.GetValue(), actual.source.GetValue()) << where;
  EXPECT_EQ(expected.target.GetValue(), actual.target.GetValue()) << where;
  EXPECT_EQ(expected.points, actual.points) << where;
  EXPECT_EQ(expected.level, actual.level) << where;
  EXPECT_EQ(expected.direction, actual.direction) << where;
  EXPECT_EQ(expected.forward, actual.forward) << where;
  EXPECT_EQ(expected.backward, actual.backward) << where;
  EXPECT_EQ(expected.attribute_mask, actual.attribute_mask) << where;
  EXPECT_EQ(expected.source_flag, actual.source_flag) << where;
  EXPECT_EQ(expected.target_flag, actual.target_flag) << where;
  EXPECT_EQ(expected.full_point_count, actual.full_point_count) << where;
  if (streets) {
    EXPECT_EQ(expected.streets, actual.streets) << where;
  }
}

// `returned` holds positions in the ScenarioEdges list, in the order the decoder must deliver
// them.
struct MaskCase {
  const char* name;
  uint16_t mask;
  uint32_t tolerance;
  std::vector<size_t> returned;  // scenario edges returned (before the A rule)
};

// Bit n of a mask selects level n, so 511 selects levels 0 to 8. The "level 2 only" case picks
// just the loop E4, so instances with A must return nothing there yet still end normally.
const MaskCase kMaskCases[] = {
    {"all levels", 511, 0, {0, 1, 2, 3, 4, 5}},
    {"tolerance 1 merges small steps", 511, 1, {0, 1, 2, 3, 4, 5}},
    {"tolerance 5", 511, 5, {0, 1, 2, 3, 4, 5}},
    {"level 0 reads up to level 3", 0x001, 0, {0, 1, 2}},
    {"level 2 only", 0x004, 0, {4}},
    {"level 3: street ids step over skipped edges", 0x008, 0, {5}},
    {"only a level above the leaf's: nothing", 0x100, 0, {}},
    {"levels 0 and 8: the bound is level 8, which has no nodes", 0x101, 0, {}},
};

class EdgeDecoderTest : public testing::GeometryTest {
 protected:
  testkit::MemoryRoadLayer* ScenarioLayer() {
    testkit::MemoryRoadLayer* layer = Layer(ScenarioHeader(), ScenarioLeaves(), 0, 0, kMapId);
    // One list for each edge, in edge order; E1 has two ids. The lists are matched by position, so
    // adding or moving an edge in ScenarioLeaves shifts them.
    layer->SetStreetIds(10, {{1}, {2, 3}, {4}, {5}, {6}, {7}});
    return layer;
  }

  // Takes the layer as a parameter so that the same expectations hold for memory streams and for
  // cached pages. A failed size check leaves this helper at once and skips the remaining cases,
  // but does not by itself stop the calling test.
  void CheckScenario(testkit::MemoryRoadLayer* layer) {
    for (const MaskCase& c : kMaskCases) {
      for (const Instance& instance : AllInstances()) {
        const std::string where = std::string(c.name) + " " + FlagText(instance.flags);
        const DecodeRun run = instance.decode(layer, 10, c.mask, c.tolerance);
        EXPECT_EQ(kErrIteratorEnd, run.result) << where;
        // Expectations are rebuilt for each instance because the points and E2's target flag
        // depend on its flags, and E0's points on the tolerance.
        const std::vector<DecodedEdge> all = ScenarioEdges(instance.flags, c.tolerance);
        std::vector<DecodedEdge> expected;
        for (size_t index : c.returned) {
          // The shape-point instances drop the loop whose two points coincide.
          if (instance.flags.a && index == 4) continue;
          expected.push_back(all[index]);
        }
        // Must be fatal: the loop below indexes both lists by the same position.
        ASSERT_EQ(expected.size(), run.edges.size()) << where;
        for (size_t i = 0; i < expected.size(); ++i) {
          ExpectSameEdge(expected[i], run.edges[i], instance.flags.d, where + " edge " + std::to_string(i));
        }
      }
    }
  }
};

TEST_F(EdgeDecoderTest, EveryInstanceOnTheScenario) { CheckScenario(ScenarioLayer()); }

TEST_F(EdgeDecoderTest, EveryInstanceThroughTheDataCacheAcrossPages) {
  // Declared before the layer, so it is destroyed after it; the scratch directory likewise
  // outlives the layer that was switched to a file in it.
  io::DataCache cache;
  ASSERT_EQ(kErrNone, cache.Construct());
  harness::ScratchDir dir("edges_");
  // 1000 lead bytes put leaf 10 across the first page boundary, a wide leaf
  // 11 spans a page of its own and leaf 12 starts past it.
  std::vector<LeafModel> leaves = ScenarioLeaves();
  LeafModel wide(11);
  wide.Box(0, 1024, 10, 10);
  // The nodes are there for their bulk: they push leaf 12 far enough along the stream.
  for (int i = 0; i < 400; ++i) wide.Node(i, 1024 + i);
  formats::RoadLayerWriter writer(ScenarioHeader());
  writer.Lead(1000).AddLeaf(leaves[0]).AddLeaf(wide).AddLeaf(leaves[1]);
  testkit::MemoryRoadLayer layer;
  ASSERT_EQ(kErrNone, layer.Construct(writer, 0, 0, kMapId));
  layer.SetStreetIds(10, {{1}, {2, 3}, {4}, {5}, {6}, {7}});
  // Guards the layout itself. If the leaves became smaller, the scenario could still pass without
  // reaching the later pages this test is about.
  ASSERT_GT(writer.LeafOffset(12), 2048u);
  ASSERT_EQ(kErrNone, layer.UseDataCache(dir.File("layer.bin")));
  CheckScenario(&layer);
}

TEST_F(EdgeDecoderTest, ExtraTypeKeepsTheOtherBitsOfItsSecondByte) {
  testkit::MemoryRoadLayer* layer = ScenarioLayer();
  edges::Iterator<false, false, false, false> iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(layer));
  ASSERT_EQ(kErrNone, iterator.Prepare(10u));
  ASSERT_EQ(kErrNone, iterator.Begin(511, 0));
  edges::Edge edge;
  // Set before the first decode, so the checks below show that Next updates its own bits and
  // leaves these alone, over two edges in a row. The edge has no point room because this instance
  // stores no points.
  edge.extraType.other_bits = 0x55;
  ASSERT_EQ(kErrNone, iterator.Next(&edge));  // E0: hasDirectionValues, no attribute mask
  EXPECT_EQ(0x55, edge.extraType.other_bits);
  EXPECT_TRUE(edge.extraType.HasDirectionValues());
  EXPECT_FALSE(edge.extraType.HasAttributeMask());
  ASSERT_EQ(kErrNone, iterator.Next(&edge));  // E1: a terminal end with an attribute mask
  EXPECT_EQ(0x55, edge.extraType.other_bits);
  EXPECT_TRUE(edge.extraType.IsTerminalEnd());
  EXPECT_TRUE(edge.extraType.HasAttributeMask());
  EXPECT_EQ(0x42, edge.extraType.GetFlags());
}

TEST_F(EdgeDecoderTest, LeafWithoutNodes) {
  LeafModel empty(10);
  LeafModel pointing(11);
  // The second argument is a distance from the leaf's own id: 11 - 1 leads to the empty leaf 10.
  pointing.Node(5, 5).Edge(EdgeModel::External(0, -1, 0));
  testkit::MemoryRoadLayer* layer = Layer(ScenarioHeader(), {empty, pointing});
  edges::Iterator<true, false, true, false> iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(layer));
  edges::LeafNode node;
  // Before Prepare there is no node table to read from. An empty leaf gives the same code after a
  // successful Prepare, so that code alone does not tell the two states apart.
  EXPECT_EQ(kErrNotInitialized, iterator.GetNodeData(0, &node));
  ASSERT_EQ(kErrNone, iterator.Prepare(10u));
  EXPECT_EQ(kErrNotInitialized, iterator.GetNodeData(0, &node));
  // An empty leaf is valid to begin; the walk just ends at the first Next.
  ASSERT_EQ(kErrNone, iterator.Begin(511, 0));
  edges::Edge edge;
  ASSERT_EQ(kErrNone, edge.Construct(8));
  EXPECT_EQ(kErrIteratorEnd, iterator.Next(&edge));
  // Asking by leaf id gives a different code from GetNodeData for the same empty leaf.
  EXPECT_EQ(kErrEmpty, iterator.GetTargetNodeData(10, 0, &node, true));
  // An external end into the empty leaf fails the edge with kErrEmpty.
  ASSERT_EQ(kErrNone, iterator.Prepare(11u));
  ASSERT_EQ(kErrNone, iterator.Begin(511, 0));
  EXPECT_EQ(kErrEmpty, iterator.Next(&edge));
}

TEST_F(EdgeDecoderTest, NodeRecordsAndOverlaps) {
  LeafModel leaf(10);
  // Overlaps lists positions among the neighbours declared here: {1, 0} names leaf 14 and then
  // leaf 11. The node values include a negative one and zero to show that the sign survives
  // decoding.
  leaf.Neighbour(11, 0x1FF)
      .Neighbour(14, 0x001)
      .Node(NodeModel::At(10, 10).Value(-15).Border())
      .Node(NodeModel::At(20, 10).Value(7).Overlaps({1, 0}))
      .Node(NodeModel::At(30, 10).Value(0));
  testkit::MemoryRoadLayer* layer = Layer(ScenarioHeader(), {leaf});
  edges::Iterator<false, false, true, false> iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(layer));
  ASSERT_EQ(kErrNone, iterator.Prepare(10u));
  struct Case {
    int32_t x;
    bool border;
    bool overlaps;
    int8_t value;
  };
  const Case cases[] = {{10, true, false, -15}, {20, false, true, 7}, {30, false, false, 0}};
  for (uint32_t i = 0; i < 3; ++i) {
    edges::LeafNode node;
    ASSERT_EQ(kErrNone, iterator.GetNodeData(i, &node));
    EXPECT_EQ(cases[i].x, node.x);
    EXPECT_EQ(10, node.y);
    EXPECT_EQ(cases[i].border, node.nodeFlag);
    EXPECT_EQ(cases[i].overlaps, node.hasOverlaps);
    EXPECT_EQ(cases[i].value, node.nodeValue);
  }
  edges::SharedNeighbourList members;
  ASSERT_EQ(kErrNone, iterator.GetNodeOverlaps(1, &members));
  ASSERT_EQ(2u, members->Count());
  EXPECT_EQ(11u, members->First()->element.leafId);  // list order, not member order
  EXPECT_EQ(14u, members->Last()->element.leafId);
  // Node 0 has the border bit but no overlaps, so the two properties are kept apart.
  EXPECT_EQ(kErrNotFound, iterator.GetNodeOverlaps(0, &members));
  edges::OverlapsMap copy;
  ASSERT_EQ(kErrNone, copy.Construct());
  // Fills a map that the caller has constructed. The count is one because only node 1 has
  // overlaps.
  ASSERT_EQ(kErrNone, iterator.FillOverlapsMap(&copy));
  EXPECT_EQ(1u, copy.Count());

  // Same leaf, but C is false: Prepare still succeeds, while asking for the overlaps map is
  // refused.
  edges::Iterator<false, false, false, false> without;
  ASSERT_EQ(kErrNone, without.Construct(layer));
  ASSERT_EQ(kErrNone, without.Prepare(10u));
  EXPECT_EQ(kErrNotInitialized, without.FillOverlapsMap(&copy));
  // Starts at a value the leaf cannot give, so the zero below must have been written by the call.
  uint32_t edge_count = 99;
  ASSERT_EQ(kErrNone, without.CalculateLeafNumberOfEdges(&edge_count));
  EXPECT_EQ(0u, edge_count);
}

TEST_F(EdgeDecoderTest, TerminalOverlapBitsAreDroppedAndEmptyMemberListsReported) {
  LeafModel leaf(10);
  EdgeModel terminal = EdgeModel::Terminal(0, 40, 40);
  // The terminal end gets an overlap bit although it has no node to attach overlaps to. Its bits
  // still have to be consumed, or the following edge would be read from the wrong position.
  terminal.terminal.Overlaps({0});
  leaf.Neighbour(11, 0x1FF)
      .Node(10, 10)
      .Node(NodeModel::At(20, 20).Overlaps({}))  // the overlap bit without members
      .Edge(terminal)
      .Edge(EdgeModel::InLeaf(0, 1));
  testkit::MemoryRoadLayer* layer = Layer(ScenarioHeader(), {leaf});
  edges::Iterator<true, false, true, false> iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(layer));
  ASSERT_EQ(kErrNone, iterator.Prepare(10u));
  // The report comes from Prepare, which succeeds all the same: a flagged node with an empty
  // member list does not make the leaf unusable.
  EXPECT_NE(std::string::npos, log_.Texts().find("External node without overlaps!"));
  ASSERT_EQ(kErrNone, iterator.Begin(511, 0));
  edges::Edge edge;
  ASSERT_EQ(kErrNone, edge.Construct(8));
  ASSERT_EQ(kErrNone, iterator.Next(&edge));
  EXPECT_FALSE(edge.target.IsValid());
  EXPECT_EQ("(10,10) (40,40)", testing::PointsOf(edge));
  ASSERT_EQ(kErrNone, iterator.Next(&edge));  // the member bit was passed over
  EXPECT_EQ(Node(1, 10).GetValue(), edge.target.GetValue());
  EXPECT_EQ("(10,10) (20,20)", testing::PointsOf(edge));
  EXPECT_EQ(kErrIteratorEnd, iterator.Next(&edge));
  edges::OverlapsMap copy;
  ASSERT_EQ(kErrNone, copy.Construct());
  ASSERT_EQ(kErrNone, iterator.FillOverlapsMap(&copy));
  // Neither the terminal's overlap nor the flagged node with no members leaves an entry.
  EXPECT_EQ(0u, copy.Count());
}

TEST_F(EdgeDecoderTest, CacheEvictsTheLeastRecentLeafAndTheCurrentOneSurvives) {
  // Leaf 10 reaches node 0 of leaves 11 to 30 with one external edge each.
  formats::GeometryHeaderWriter header = ScenarioHeader();
  std::vector<LeafModel> leaves;
  LeafModel hub(10);
  hub.Node(0, 0).Node(1, 0);
  // Edges come back grouped by source node. Giving node 0 the deltas 1 to 10 and node 1 the deltas
  // 11 to 20 keeps the targets in rising order, as the loop over ids below expects.
  for (int32_t delta = 1; delta <= 20; ++delta) hub.Edge(EdgeModel::External(delta <= 10 ? 0 : 1, delta, 0));
  leaves.push_back(hub);
  for (uint32_t id = 11; id <= 30; ++id) {
    LeafModel leaf(id);
    leaf.Box(id * 16, 0, 4, 4).Node(static_cast<int32_t>(id * 16 + 1), 2);
    // Leaf 11 alone gets an edge, so that preparing it later from the cache has an edge stream to
    // start at.
    if (id == 11) leaf.Node(11 * 16 + 9, 9).Edge(EdgeModel::InLeaf(0, 1));
    leaves.push_back(leaf);
  }
  testkit::MemoryRoadLayer* layer = Layer(header, leaves);
  edges::Iterator<true, false, false, false> iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(layer));
  ASSERT_EQ(kErrNone, iterator.Prepare(10u));
  uint32_t count = 0;
  ASSERT_EQ(kErrNone, iterator.CalculateLeafNumberOfEdges(&count));
  EXPECT_EQ(20u, count);
  // The second pass calls Begin without Prepare. It works only because the iterator still holds
  // leaf 10 after the cache has let it go.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(kErrNone, iterator.Begin(511, 0));
    edges::Edge edge;
    ASSERT_EQ(kErrNone, edge.Construct(16));
    for (uint32_t id = 11; id <= 30; ++id) {
      ASSERT_EQ(kErrNone, iterator.Next(&edge)) << id;
      EXPECT_EQ(id, edge.target.GetLeafId());
      ASSERT_EQ(2u, edge.GetPointCount());
      // The end point comes from the other leaf's node table, so it proves that leaf was loaded:
      // leaf 30 gives 30 * 16 + 1 = 481.
      EXPECT_EQ(static_cast<int32_t>(id * 16 + 1), edge.GetPoint(1).x) << id;
    }
    EXPECT_EQ(kErrIteratorEnd, iterator.Next(&edge));
    // The hub and its twenty targets make 21 leaves, one more than the cache keeps. Leaf 10 was
    // used least recently and is the one dropped.
    EXPECT_EQ(20u, iterator.GetCache().Count());
    // Leaf 30 pushed leaf 10 out: the iterator's own reference kept it.
    EXPECT_EQ(kErrNotInitialized, iterator.CalculateLeafNumberOfEdges(&count));
  }
  // Leaf 11 is still cached (loaded while keeping the position): preparing
  // it from the cache starts its edges at its own edge stream.
  ASSERT_EQ(kErrNone, iterator.Prepare(11u));
  ASSERT_EQ(kErrNone, iterator.CalculateLeafNumberOfEdges(&count));
  EXPECT_EQ(1u, count);
  ASSERT_EQ(kErrNone, iterator.Begin(511, 0));
  edges::Edge edge;
  ASSERT_EQ(kErrNone, edge.Construct(4));
  ASSERT_EQ(kErrNone, iterator.Next(&edge));
  // Node 0 is at 11 * 16 + 1 = 177 and node 1 at 11 * 16 + 9 = 185.
  EXPECT_EQ("(177,2) (185,9)", testing::PointsOf(edge));
  EXPECT_EQ(kErrIteratorEnd, iterator.Next(&edge));
}

// A hostile leaf, the instance that reads it and the first code met.
struct HostileCase {
  const char* name;
  // Changes a leaf that already holds nodes (10,10) and (20,20), so an added node gets index 2.
  std::function<void(LeafModel*)> build;
  // kErrIteratorEnd here means that the leaf is accepted and read to its end.
  ErrorType result;
  const char* report;  // a text the log must hold, or null
  // Index table of the header; its length sets which direction indices are valid.
  std::vector<uint32_t> table;
};

TEST_F(EdgeDecoderTest, HostileLeaves) {
  // Three entries allow indices 0 to 2, so the case with direction index 3 is just one past the
  // end. The leaf id cases work the same way around the header's first leaf 10: 10 - 5 = 5 lies
  // below it, and a distance of 0x400000 already needs 23 bits.
  const std::vector<uint32_t> kTable = {30, 50, 80};
  const HostileCase cases[] = {
      {"node count beyond the bits left", [](LeafModel* l) { l->RawNodeCount(100000); }, kErrBadStream, nullptr,
       kTable},
      {"levels name more nodes than the table", [](LeafModel* l) { l->Node(60, 60).RawNodeCount(2); },
       kErrArrayIndexOutOfBounds, "Node index out of bounds", kTable},
      {"in-leaf end past the table", [](LeafModel* l) { l->Edge(EdgeModel::InLeaf(1, 5)); },
       kErrArrayIndexOutOfBounds, "Node index out of bounds", kTable},
      {"direction index past the table",
       [](LeafModel* l) { l->Edge(EdgeModel::InLeaf(0, 1).DirectionValues(false, 3, 0)); },
       kErrArrayIndexOutOfBounds, "Index table index out of bounds", kTable},
      {"direction index into an empty table",
       [](LeafModel* l) { l->Edge(EdgeModel::InLeaf(0, 1).DirectionValues(false, 0, 0)); },
       kErrArrayIndexOutOfBounds, "Index table index out of bounds", {}},
      {"shape beyond the edge's room",
       [](LeafModel* l) { l->Edge(EdgeModel::InLeaf(0, 1).RawShapeCount(63)); }, kErrArrayIndexOutOfBounds,
       "AddPoint out-of-bounds!", kTable},
      {"other leaf below the first leaf id", [](LeafModel* l) { l->Edge(EdgeModel::External(0, -5, 0)); },
       kErrInvalidLeafId, nullptr, kTable},
      {"other leaf beyond 22 bits", [](LeafModel* l) { l->Edge(EdgeModel::External(0, 0x400000, 0)); },
       kErrInvalidLeafId, nullptr, kTable},
      {"external node past the other table", [](LeafModel* l) { l->Edge(EdgeModel::External(0, 1, 3)); },
       kErrArrayIndexOutOfBounds, "Node index out of bounds", kTable},
      {"node outside the box is only reported",
       [](LeafModel* l) { l->Node(5000, 5000).Edge(EdgeModel::InLeaf(0, 2)); }, kErrIteratorEnd,
       "Node not in box!", kTable},
  };
  for (const HostileCase& c : cases) {
    formats::GeometryHeaderWriter header;
    // The maximum of 40 points is what makes a shape count of 63 too large for the edge.
    header.FirstLeafId(10).IndexTable(c.table).MaxEdgePointCount(40);
    LeafModel leaf(10);
    leaf.Node(10, 10).Node(20, 20);
    c.build(&leaf);
    // Target for the external edges. It has a single node, so node 3 of this leaf lies outside its
    // table.
    LeafModel next(11);
    next.Node(1, 1);
    // Keeps a text logged by an earlier case from satisfying this one.
    log_.Clear();
    testkit::MemoryRoadLayer* layer = Layer(header, {leaf, next});
    const DecodeRun plain = testing::DecodeLeaf<true, false, false, false>(layer, 10, 511, 0);
    EXPECT_EQ(c.result, plain.result) << c.name;
    // The instance with B starts from an edge without point room, yet must stop with the same code
    // as the one given room in advance.
    const DecodeRun resized = testing::DecodeLeaf<true, true, false, false>(layer, 10, 511, 0);
    EXPECT_EQ(c.result, resized.result) << c.name;
    if (c.report != nullptr) {
      EXPECT_NE(std::string::npos, log_.Texts().find(c.report)) << c.name;
    }
  }
}

TEST_F(EdgeDecoderTest, TruncatedLeaves) {
  const std::vector<LeafModel> leaves = ScenarioLeaves();
  const std::map<std::string, uint64_t> fields = leaves[0].FieldOffsets(ScenarioHeader());
  formats::RoadLayerWriter writer(ScenarioHeader());
  // The leaf is written without lead bytes, so its field offsets can be used directly as offsets
  // into `data`.
  writer.AddLeaf(leaves[0]);
  std::vector<uint8_t> data;
  std::vector<uint8_t> loi;
  ASSERT_EQ(kErrNone, writer.Write(&data, &loi));
  for (const char* field : {"nodeCount", "lineOffsets", "neighbours", "nodes", "edges"}) {
    for (uint64_t extra : {0u, 1u, 3u}) {
      // Offsets are in bits and the division rounds down, so a cut with no extra bytes falls on
      // the field's start or up to seven bits before it. The skip below drops cuts that leave
      // nothing or remove nothing.
      const size_t cut = static_cast<size_t>(fields.at(field) / 8 + extra);
      if (cut == 0 || cut >= data.size()) continue;
      testkit::MemoryRoadLayer layer;
      // Only the leaf data is shortened; the header and `loi` stay whole, so the decoder still
      // finds the leaf and fails while reading it.
      ASSERT_EQ(kErrNone, layer.Construct(ScenarioHeader().Bytes(),
                                          std::vector<uint8_t>(data.begin(), data.begin() + cut), loi, 0, 0, kMapId));
      const DecodeRun run = testing::DecodeLeaf<true, false, true, false>(&layer, 10, 511, 0);
      // A node table that cannot fit the bits left is refused by its count
      // (every record takes three bits at least); any other cut ends the
      // stream.
      const uint64_t bits = cut * 8;
      // Five nodes at three bits need 15 bits. If the nodes began at bit 100, the cuts would be at
      // 12, 13 and 15 bytes, or 96, 104 and 120 bits. Only 104 lies from 100 up to 114, so it
      // alone is refused by the count; 96 ends before the table and 120 leaves enough bits to
      // start reading it.
      const bool refused_count = bits >= fields.at("nodes") && bits < fields.at("nodes") + 5 * 3;
      EXPECT_EQ(refused_count ? kErrBadStream : kErrEndOfStream, run.result)
          << field << "+" << extra << " of " << data.size();
    }
  }
}

}  // namespace
}  // namespace geometry
}  // namespace map
}  // namespace libqeld
