// Route path: segment and instruction queries, FindRouteSegment against a
// brute-force oracle on random routes, lanes against the edge, and cutting
// (instructions, leaf index chains, totals, zero-length segments).
#include "libqeld/nav/routing/route_path.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/libqeld/memory/heap_hoard.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/harness/nav/route_path_builder.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace {

using harness::InstructionAt;
using harness::RouteNode;
using harness::RoutePathBuilder;
using harness::SegmentAt;
using harness::SegmentIndex;

class RoutePathTest : public memory::testing::MemoryManagerFixture {
 protected:
  void TearDown() override {
    DestroyValidInstructionsMap();
    MemoryManagerFixture::TearDown();
  }
};

TEST_F(RoutePathTest, SegmentLengthTimeAndSpeed) {
  RoutePath route;
  RoutePathBuilder builder;
  builder.Start(RouteNode(1)).Segment(RouteNode(2), 10, 0.5f).Segment(RouteNode(3), 40, 4);
  ASSERT_EQ(kErrNone, builder.Build(&route));
  EXPECT_TRUE(ValidInstructionsMapExists());
  RoutePath::Segment first = SegmentAt(route, 0);
  RoutePath::Segment last = SegmentAt(route, 1);
  EXPECT_EQ(10.0f, route.GetSegmentLength(first));
  EXPECT_EQ(40.0f, route.GetSegmentLength(last));  // from the route's length
  EXPECT_EQ(0.0f, route.GetSegmentLength(route.Zero()));
  EXPECT_EQ(0.5f, route.GetSegmentTime(first));
  EXPECT_EQ(4.0f, route.GetSegmentTime(last));
  EXPECT_EQ(0.0f, route.GetSegmentTime(route.Zero()));
  EXPECT_EQ(10.0f, route.GetSegmentSpeed(first));  // 0.5 s counts as 1 s
  EXPECT_EQ(10.0f, route.GetSegmentSpeed(last));
  EXPECT_EQ(0.0f, route.GetSegmentSpeed(route.Zero()));
  route.profile = RoutePath::kProfilePedestrian;
  EXPECT_FLOAT_EQ(1.388889f, route.GetSegmentSpeed(first));
  EXPECT_FLOAT_EQ(1.388889f, route.GetSegmentSpeed(last));
}

// Segments 0..4 of 100 m / 10 s each; a turn after segment 1 onto 2, a
// roundabout entered after 2 and left on 4, the destination.
void BuildInstructionRoute(RoutePath* route) {
  RoutePathBuilder builder;
  builder.Start(RouteNode(0));
  for (uint32_t i = 1; i <= 5; ++i) builder.Segment(RouteNode(i), 100, 10);
  builder.Instruction(RouteInstruction::kActionGo, RouteInstruction::kDirectionRight, 0, 0, 1, 2)
      .Instruction(RouteInstruction::kActionEnter, 0, 0, RouteInstruction::kObjectRightRoundabout, 2,
                   3)
      .Instruction(RouteInstruction::kActionExit, 0, 0, RouteInstruction::kObjectRightRoundabout, 3,
                   4)
      .Destination();
  ASSERT_EQ(kErrNone, builder.Build(route));
}

TEST_F(RoutePathTest, InstructionDistancesAndTimes) {
  RoutePath route;
  BuildInstructionRoute(&route);
  RoutePath::Instruction turn = InstructionAt(route, 0);
  RoutePath::Instruction enter = InstructionAt(route, 1);
  RoutePath::Instruction exit = InstructionAt(route, 2);
  RoutePath::Instruction destination = InstructionAt(route, 3);
  EXPECT_EQ(200.0f, route.GetInstructionDistance(turn));         // end of segment 1
  EXPECT_EQ(300.0f, route.GetInstructionDistance(enter));
  EXPECT_EQ(400.0f, route.GetInstructionDistance(exit));         // the exit's to-segment
  EXPECT_EQ(500.0f, route.GetInstructionDistance(destination));  // the length
  EXPECT_EQ(20.0f, route.GetInstructionTime(turn));
  EXPECT_EQ(50.0f, route.GetInstructionTime(destination));
  EXPECT_EQ(30.0f, route.GetTimeBetweenInstructions(turn, destination));
  // D(to) - D'(from): the end of the enter's from-segment minus the turn's
  // to-segment start.
  EXPECT_EQ(100.0f, route.GetDistanceBetweenInstructions(turn, enter));
  EXPECT_EQ(300.0f, route.GetDistanceBetweenInstructions(turn, destination));
  EXPECT_EQ(0.0f, route.GetDistanceBetweenInstructions(destination, destination));
}

TEST_F(RoutePathTest, FindInstructionAtDistance) {
  RoutePath route;
  BuildInstructionRoute(&route);
  struct Case {
    float d;
    int32_t expected;  // instruction index, -1 the zero node
    uint32_t index;
  };
  const Case cases[] = {
      {500.5f, -1, 0},  // beyond the length
      {0.0f, 0, 0},     {200.0f, 0, 0},  // exactly the turn's to-segment distance
      {200.5f, 1, 1},   {300.0f, 1, 1},  {399.0f, 2, 2},
      {400.5f, 3, 3},  // past the last instruction's from-segment (400)
      {500.0f, 3, 3},
  };
  for (const Case& c : cases) {
    uint32_t index = 99;
    RoutePath::Instruction found = route.FindInstructionAtDistance(c.d, &index);
    if (c.expected < 0) {
      EXPECT_EQ(route.instructions.Zero(), found) << c.d;
    } else {
      EXPECT_EQ(InstructionAt(route, static_cast<uint32_t>(c.expected)), found) << c.d;
    }
    EXPECT_EQ(c.index, index) << c.d;
    EXPECT_EQ(found, route.FindInstructionAtDistance(c.d, nullptr));
  }
  RoutePath empty;
  ASSERT_EQ(kErrNone, RoutePathBuilder().Start(RouteNode(0)).Segment(RouteNode(1), 5, 1).Build(&empty));
  uint32_t index = 7;
  EXPECT_EQ(empty.instructions.Zero(), empty.FindInstructionAtDistance(1.0f, &index));
  EXPECT_EQ(0u, index);
}

TEST_F(RoutePathTest, FindRouteSegmentCases) {
  RoutePath route;
  RoutePathBuilder builder;
  // 10 -> 11 -> 12 -> 13 -> 14, edge numbers (start, end) per segment.
  builder.Start(RouteNode(10))
      .Segment(RouteNode(11), 10, 1).Edges(3, 1)
      .Segment(RouteNode(12), 10, 1).Edges(4, 6)
      .Segment(RouteNode(13), 10, 1).Edges(5, 2)
      .Segment(RouteNode(14), 10, 1).Edges(7, 0);
  ASSERT_EQ(kErrNone, builder.Build(&route));
  struct Case {
    uint32_t a;
    uint32_t b;
    uint8_t edge;
    char direction;
    int32_t expected;  // segment index, -1 the zero node
  };
  const Case cases[] = {
      {10, 11, 3, 'F', 0},   // from the start node onto the first segment
      {12, 13, 5, 'F', 2},   // a middle segment, after the only one ending at A
      {12, 13, 5, 'B', 2},
      {12, 13, 4, 'F', -1},  // wrong edge number
      {12, 13, 5, 'T', -1},  // only backward allowed
      {13, 12, 2, 'T', 2},   // backward: X ends at B (12), Y at A (13), end edge 2
      {13, 12, 2, 'B', 2},
      {13, 12, 2, 'F', -1},
      {20, 21, 0, 'B', -1},  // neither node on the route
      {20, 10, 0, 'F', 0},   // no segment ends at A, B is the start node
      {20, 11, 0, 'F', 0},   // no segment ends at A, B ends the first segment
      {10, 30, 9, 'F', 0},   // A the start, the first segment does not end at B
      {11, 30, 9, 'F', 0},   // A ends the first segment, B is not the start
      {11, 12, 4, 'F', 1},   // ... the second segment drives the edge on from A
      {11, 12, 4, 'B', 1},
      {11, 12, 5, 'F', 0},   // ... with another edge number: the first segment's start
      {11, 10, 1, 'T', 0},   // A ends the first segment, B the start, end edge 1
      {11, 10, 2, 'T', -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << "->" << c.b << " e" << int(c.edge) << " " << c.direction);
    RoutePath::Segment found = route.FindRouteSegment(RouteNode(c.a), RouteNode(c.b), c.edge, c.direction);
    EXPECT_EQ(c.expected < 0 ? route.Zero() : SegmentAt(route, static_cast<uint32_t>(c.expected)), found);
  }
  RoutePath empty;
  ASSERT_EQ(kErrNone, empty.Construct());
  EXPECT_EQ(empty.Zero(), empty.FindRouteSegment(RouteNode(1), RouteNode(2), 0, 'B'));
}

// The rule in the test's own terms: the start cases, then the first
// consecutive pair that drives the edge in an allowed direction.
RoutePath::Segment Oracle(const RoutePath& route, const map::NodeId& a, const map::NodeId& b,
                          uint8_t e, char c) {
  const bool fwd = c == 'F' || c == 'B';
  const bool bwd = c == 'T' || c == 'B';
  std::vector<RoutePath::Segment> s;
  for (RoutePath::Segment x = route.First(); x != route.Zero(); x = x->next) s.push_back(x);
  if (s.empty()) return route.Zero();
  const map::NodeId start = route.startNode;
  bool ends_at_a = false;
  size_t first_a = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i]->element.endNode == a) {
      ends_at_a = true;
      first_a = i;
      break;
    }
  }
  if (!(start == a) && !ends_at_a) {
    return (b == start || b == s[0]->element.endNode) ? s[0] : route.Zero();
  }
  const RouteSegment& f = s[0]->element;
  if (start == a) {
    if (!(f.endNode == b)) return s[0];
    if (fwd && f.GetStartEdgeNumber() == e) return s[0];
  } else if (first_a == 0) {
    if (!(start == b)) {
      // Unless the second segment drives the edge on from A.
      if (s.size() > 1) {
        const RouteSegment& y = s[1]->element;
        if (fwd && y.endNode == b && y.GetStartEdgeNumber() == e) return s[1];
        if (bwd && f.endNode == b && y.endNode == a && y.GetEndEdgeNumber() == e) return s[1];
      }
      return s[0];
    }
    if (bwd && f.GetEndEdgeNumber() == e) return s[0];
  }
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    const RouteSegment& x = s[i]->element;
    const RouteSegment& y = s[i + 1]->element;
    if (fwd && x.endNode == a && y.endNode == b && y.GetStartEdgeNumber() == e) return s[i + 1];
    if (bwd && x.endNode == b && y.endNode == a && y.GetEndEdgeNumber() == e) return s[i + 1];
  }
  return route.Zero();
}

TEST_F(RoutePathTest, FindRouteSegmentEqualsTheOracleOnRandomRoutesThatPassNodesTwice) {
  std::mt19937 random(37);
  for (int round = 0; round < 200; ++round) {
    // Few nodes and edge numbers, so nodes repeat and numbers collide.
    const uint32_t node_count = 3 + random() % 4;
    RoutePathBuilder builder;
    builder.Start(RouteNode(random() % node_count));
    const uint32_t length = 1 + random() % 12;
    for (uint32_t i = 0; i < length; ++i) {
      builder.Segment(RouteNode(random() % node_count), 10, 1)
          .Edges(static_cast<uint8_t>(random() % 3), static_cast<uint8_t>(random() % 3));
    }
    RoutePath route;
    ASSERT_EQ(kErrNone, builder.Build(&route));
    for (uint32_t a = 0; a < node_count; ++a) {
      for (uint32_t b = 0; b < node_count; ++b) {
        for (uint8_t e = 0; e < 3; ++e) {
          for (char c : {'F', 'T', 'B'}) {
            ASSERT_EQ(SegmentIndex(route, Oracle(route, RouteNode(a), RouteNode(b), e, c)),
                      SegmentIndex(route, route.FindRouteSegment(RouteNode(a), RouteNode(b), e, c)))
                << "round " << round << " " << a << "->" << b << " e" << int(e) << " " << c;
          }
        }
      }
    }
  }
}

TEST_F(RoutePathTest, AddLanesAgainstTheEdgeReversesSwapsAndShiftsTheLaneCodes) {
  const std::vector<RouteLane> lanes = {harness::MakeRouteLane(1, 'F', 0x12),
                                        harness::MakeRouteLane(2, 'T', 0x34),
                                        harness::MakeRouteLane(3, 'B', 0x56)};
  struct Case {
    bool against;
    std::vector<std::pair<char, uint8_t>> expected;
  };
  const Case cases[] = {
      {false, {{'F', 0x12}, {'T', 0x34}, {'B', 0x56}}},
      {true, {{'B', 0x50}, {'F', 0x36}, {'T', 0x14}}},
  };
  for (const Case& c : cases) {
    RouteSegment segment;
    segment.SetFlag(RouteSegment::kAgainstEdge, c.against);
    ASSERT_EQ(kErrNone, segment.AddLanes(lanes.data(), 3));
    ASSERT_TRUE(static_cast<bool>(segment.lanes));
    ASSERT_EQ(3u, segment.lanes->Count());
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(c.expected[i], harness::RouteLaneBytes((*segment.lanes)[i])) << c.against << " " << i;
    }
    // A copy shares the lanes; the array goes with the last holder.
    RouteSegment copy(segment);
    EXPECT_EQ(2, segment.lanes.UseCount());
  }
  RouteSegment segment;
  EXPECT_EQ(kErrArgument, segment.AddLanes(nullptr, 3));
  EXPECT_EQ(kErrArgument, segment.AddLanes(lanes.data(), 0));
}

TEST_F(RoutePathTest, GeometryIsReplacedOnlyOnceTheNewPathExistsAndCopiesDoNotTakeIt) {
  RouteSegment segment;
  ASSERT_EQ(kErrNone, segment.AllocateStorageForGeometry(4));
  geometry::Path<int>* old = segment.geometry;
  ASSERT_EQ(kErrNone, segment.geometry->AddPoint({1, 2, 0}));
  {
    memory::testing::HeapHoard hoard(manager());
    EXPECT_EQ(kErrNoMemory, segment.AllocateStorageForGeometry(4));
  }
  EXPECT_EQ(old, segment.geometry);
  RouteSegment copy(segment);
  EXPECT_EQ(nullptr, copy.geometry);
  ASSERT_EQ(kErrNone, segment.AllocateStorageForGeometry(8));
  EXPECT_EQ(8u, segment.geometry->GetCapacity());
}

TEST_F(RoutePathTest, LeafIndexBoundsStartFromTheFirstPoint) {
  RouteSegment segment;
  ASSERT_EQ(kErrNone, segment.AllocateStorageForGeometry(3));
  for (auto p : {std::make_pair(100, 200), std::make_pair(50, 250), std::make_pair(120, 210)}) {
    ASSERT_EQ(kErrNone, segment.geometry->AddPoint({p.first, p.second, 0}));
  }
  RouteLeafIndex index;
  index.AddSegment(RouteSegment());  // no geometry: nothing
  EXPECT_EQ(math::Aabb2D<int32_t>(), index.bounds);
  index.AddSegment(segment);
  // Not stretched to the origin the unset box held.
  EXPECT_EQ(math::Aabb2D<int32_t>(50, 200, 120, 250), index.bounds);
}

// Segments 0..5 (100 m, 10 s each), in leaves 1,1,2,2,1,3 with geometry;
// instructions after 1 (onto 2), after 3 (onto 4), the destination.
void BuildCutRoute(RoutePath* route) {
  RoutePathBuilder builder;
  builder.Start(RouteNode(0, 1));
  const uint32_t leaves[] = {1, 1, 2, 2, 1, 3};
  for (uint32_t i = 0; i < 6; ++i) builder.Segment(RouteNode(i + 1, leaves[i]), 100, 10);
  builder.Straight(1000, 50)
      .Instruction(RouteInstruction::kActionGo, RouteInstruction::kDirectionLeft, 0, 0, 1, 2)
      .Instruction(RouteInstruction::kActionGo, RouteInstruction::kDirectionRight, 0, 0, 3, 4)
      .Destination();
  ASSERT_EQ(kErrNone, builder.Build(route));
}

TEST_F(RoutePathTest, CutDropsWhatLiesBehindAndRebasesTheRest) {
  RoutePath route;
  BuildCutRoute(&route);
  ASSERT_EQ(3u, route.leafIndexes.Count());  // leaves 1 (0, 1, 4), 2 (2, 3), 3 (5)
  const float segment_length = route.GetSegmentLength(route.First());
  RoutePath::Segment cut = SegmentAt(route, 2);  // removes 0..2
  RouteSegment* fourth = &SegmentAt(route, 4)->element;
  const map::NodeId cut_end = cut->element.endNode;
  const float old_length = route.length;
  const float a = SegmentAt(route, 3)->element.distance;
  ASSERT_EQ(kErrNone, route.Cut(cut));
  ASSERT_EQ(3u, route.Count());
  EXPECT_EQ(cut_end, route.startNode);
  EXPECT_EQ(0.0f, route.First()->element.distance);
  EXPECT_EQ(0.0f, route.First()->element.time);
  EXPECT_FLOAT_EQ(old_length - a, route.length);
  EXPECT_FLOAT_EQ(30.0f, route.duration);
  EXPECT_FLOAT_EQ(segment_length, route.GetSegmentLength(route.First()));
  EXPECT_EQ(route.First()->element.geometry->GetPoint(0).x, route.startPoint.x);
  EXPECT_EQ(0.0f, route.startOffset);

  // The first instruction (onto 2) went; the second keeps its from-segment 3.
  ASSERT_EQ(2u, route.instructions.Count());
  EXPECT_EQ(RouteInstruction::kDirectionRight, route.instructions.First()->element.direction);
  EXPECT_EQ(route.First(), route.instructions.First()->element.fromSegment);

  // Leaf 1 is cut to segment 4 with its bounds rebuilt, leaf 2 to segment 3,
  // leaf 3 kept whole.
  ASSERT_EQ(3u, route.leafIndexes.Count());
  const RouteLeafIndex& leaf1 = route.leafIndexes.First()->element;
  EXPECT_EQ(1u, leaf1.leafId);
  EXPECT_EQ(fourth, leaf1.first);
  const geometry::Path<int>* g = fourth->geometry;
  EXPECT_EQ(g->GetPoint(0).x, leaf1.bounds.minX);
  EXPECT_EQ(g->GetPoint(g->GetPointCount() - 1).x, leaf1.bounds.maxX);
  const RouteLeafIndex& leaf2 = route.leafIndexes.First()->next->element;
  EXPECT_EQ(&route.First()->element, leaf2.first);
  EXPECT_EQ(leaf2.first, leaf2.last);
}

TEST_F(RoutePathTest, CutMovesTheKeptInstructionsFromSegmentAndDropsWholeChains) {
  RoutePath route;
  BuildCutRoute(&route);
  // Cut after segment 3: the second instruction's to-segment (4) is Q and
  // goes; leaf 2 (2, 3) goes entirely.
  ASSERT_EQ(kErrNone, route.Cut(SegmentAt(route, 3)));
  ASSERT_EQ(1u, route.instructions.Count());
  EXPECT_TRUE(route.instructions.First()->element.IsDestination());
  EXPECT_EQ(2u, route.leafIndexes.Count());
  for (auto* node = route.leafIndexes.First(); node != route.leafIndexes.Zero(); node = node->next) {
    EXPECT_NE(2u, node->element.leafId);
  }

  // A from-segment that lies before the cut is moved to the new first one.
  RoutePath moved;
  RoutePathBuilder builder;
  builder.Start(RouteNode(0));
  for (uint32_t i = 1; i <= 4; ++i) builder.Segment(RouteNode(i), 100, 10);
  builder.Instruction(RouteInstruction::kActionGo, RouteInstruction::kDirectionLeft, 0, 0, 0, 3)
      .Destination();
  ASSERT_EQ(kErrNone, builder.Build(&moved));
  ASSERT_EQ(kErrNone, moved.Cut(SegmentAt(moved, 0)));
  ASSERT_EQ(2u, moved.instructions.Count());
  EXPECT_EQ(moved.First(), moved.instructions.First()->element.fromSegment);
}

TEST_F(RoutePathTest, CutAtTheEndsAndRefusals) {
  RoutePath route;
  BuildCutRoute(&route);
  EXPECT_EQ(kErrArgument, route.Cut(route.Zero()));
  EXPECT_EQ(6u, route.Count());
  ASSERT_EQ(kErrNone, route.Cut(SegmentAt(route, 4)));  // the second-to-last
  ASSERT_EQ(1u, route.Count());
  EXPECT_EQ(0.0f, route.First()->element.distance);
  ASSERT_EQ(kErrNone, route.Cut(route.First()));  // the last: everything goes
  EXPECT_TRUE(route.IsEmpty());
  EXPECT_TRUE(route.instructions.IsEmpty());
  EXPECT_TRUE(route.leafIndexes.IsEmpty());
  EXPECT_EQ(0.0f, route.length);
}

// Where distances repeat (zero-length segments), the cut goes by position:
// the cut segment itself goes although its distance equals Q's, and Q's
// leaf index keeps Q.
TEST_F(RoutePathTest, CutRemovesAZeroLengthCutSegmentByPosition) {
  RoutePath route;
  RoutePathBuilder builder;
  builder.Start(RouteNode(0, 1))
      .Segment(RouteNode(1, 1), 100, 10)
      .Segment(RouteNode(2, 2), 0, 0)  // zero length, the cut segment
      .Segment(RouteNode(3, 2), 100, 10)
      .Segment(RouteNode(4, 2), 100, 10)
      .Straight(0)
      .Instruction(RouteInstruction::kActionGo, RouteInstruction::kDirectionLeft, 0, 0, 1, 2)
      .Destination();
  ASSERT_EQ(kErrNone, builder.Build(&route));
  RoutePath::Segment q = SegmentAt(route, 2);
  RouteSegment* q_segment = &q->element;
  ASSERT_EQ(kErrNone, route.Cut(SegmentAt(route, 1)));
  ASSERT_EQ(2u, route.Count());
  EXPECT_EQ(q, route.First());
  EXPECT_EQ(RouteNode(2, 2), route.startNode);
  // The instruction from the zero-length segment onto Q goes with it.
  ASSERT_EQ(1u, route.instructions.Count());
  EXPECT_TRUE(route.instructions.First()->element.IsDestination());
  // Leaf 2 is cut to start at Q, not dropped.
  bool found = false;
  for (auto* node = route.leafIndexes.First(); node != route.leafIndexes.Zero(); node = node->next) {
    if (node->element.leafId == 2) {
      found = true;
      EXPECT_EQ(q_segment, node->element.first);
    }
  }
  EXPECT_TRUE(found);
}

// With strictly rising distances the cut keeps exactly the segments whose
// distance is at least Q's, as a rule by distance would.
TEST_F(RoutePathTest, CutByPositionEqualsCutByDistanceWhereDistancesRise) {
  std::mt19937 random(4);
  for (int round = 0; round < 50; ++round) {
    RoutePathBuilder builder;
    builder.Start(RouteNode(0));
    const uint32_t count = 2 + random() % 10;
    for (uint32_t i = 0; i < count; ++i) {
      builder.Segment(RouteNode(i + 1, 1 + random() % 3), 1.0f + random() % 50, 1.0f + random() % 5);
    }
    builder.Straight(0).Destination();
    RoutePath route;
    ASSERT_EQ(kErrNone, builder.Build(&route));
    const uint32_t at = random() % (count - 1);
    RoutePath::Segment q = SegmentAt(route, at + 1);
    const float a = q->element.distance;
    uint32_t expected = 0;
    std::vector<float> rebased;
    for (RoutePath::Segment s = route.First(); s != route.Zero(); s = s->next) {
      if (!(s->element.distance < a)) {
        ++expected;
        rebased.push_back(s->element.distance - a);
      }
    }
    ASSERT_EQ(kErrNone, route.Cut(SegmentAt(route, at)));
    ASSERT_EQ(expected, route.Count());
    uint32_t i = 0;
    for (RoutePath::Segment s = route.First(); s != route.Zero(); s = s->next) {
      EXPECT_EQ(rebased[i++], s->element.distance);
    }
    // Every remaining segment with geometry is in exactly one chain.
    uint32_t chained = 0;
    for (auto* node = route.leafIndexes.First(); node != route.leafIndexes.Zero(); node = node->next) {
      for (RouteSegment* s = node->element.first; s != nullptr; s = s->nextInLeaf) ++chained;
    }
    EXPECT_EQ(route.Count(), chained);
  }
}

TEST_F(RoutePathTest, ResetKeepsTheSegmentsAndClearEmptiesTheRoute) {
  RoutePath route;
  BuildCutRoute(&route);
  route.profile = RoutePath::kProfileShortest;
  route.weight = 7;
  route.routeName.Assign("N-22");
  route.Reset();
  EXPECT_EQ(6u, route.Count());
  EXPECT_EQ(0u, route.weight);
  EXPECT_EQ(0.0f, route.length);
  EXPECT_TRUE(route.instructions.IsEmpty());
  EXPECT_TRUE(route.leafIndexes.IsEmpty());
  EXPECT_EQ(RoutePath::kProfileShortest, route.profile);
  EXPECT_STREQ("N-22", route.routeName.GetText());
  route.Clear();
  EXPECT_TRUE(route.IsEmpty());
}

}  // namespace
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
