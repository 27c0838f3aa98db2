// Patch search bookkeeping: the edge-number history and restriction
// matching, key order, the insert-or-update rule on both weight widths, the
// in-order walk, the lookup index beside the state map and the match map's
// first-and-last rule.
#include "libqeld/nav/routing/patch_calc_bookkeeping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/harness/nav/route_path_builder.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace {

using harness::RouteNode;

// Three four-bit entries share two bytes: the newest sits in byte 0's low nibble, the one before
// it in the high nibble, the oldest in byte 1's low nibble. A nibble of 0xF means an empty slot.
TEST(EdgeHistoryTest, AppendShiftsTheNewestIntoTheLowNibble) {
  EdgeHistory h;
  h.Append(3);
  EXPECT_EQ(0xF3, h.byte0);
  EXPECT_EQ(0xFF, h.byte1);
  // 15 is the empty marker itself and 200 does not fit four bits, so storing either would corrupt
  // the history.
  h.Append(15);  // not recorded
  h.Append(200);
  EXPECT_EQ(0xF3, h.byte0);
  EXPECT_EQ(0xFF, h.byte1);
  h.Append(7);
  EXPECT_EQ(0x37, h.byte0);
  EXPECT_EQ(0xFF, h.byte1);
  // The 7 moves up to byte 0's high nibble and the 3 carries over into byte 1, giving 0x71 and
  // 0xF3.
  h.Append(1);
  EXPECT_EQ(0x71, h.byte0);
  EXPECT_EQ(0xF3, h.byte1);
  EXPECT_EQ(3u, h.Length());
  h.Append(9);  // the oldest falls out; byte 1's high nibble stays empty
  EXPECT_EQ(0x19, h.byte0);
  EXPECT_EQ(0xF7, h.byte1);
  EXPECT_EQ(9, h.Entry(0));
  EXPECT_EQ(1, h.Entry(1));
  EXPECT_EQ(7, h.Entry(2));
}

// Appending oldest first leaves the newest edge number in the same end of the packed value as in
// an EdgeHistory, which the matching depends on.
uint16_t Path(const std::vector<uint8_t>& oldest_first) {
  map::graph::NeighborPath p;
  for (uint8_t n : oldest_first) p.Append(n);
  return p.value;
}

// A restriction matches when its whole path equals the newest entries in the same order. With 2
// then 5 recorded, {2} fails because the newest is 5, and {1, 2, 5} fails because there is no
// third entry to compare. An empty path matches.
TEST(EdgeHistoryTest, RestrictionMatchesTheNewestEntries) {
  EdgeHistory h;
  h.Append(2);
  h.Append(5);
  struct Case {
    std::vector<uint8_t> path;  // oldest first
    bool matches;
  } cases[] = {
      {{}, true},        {{5}, true},         {{2, 5}, true},  {{2}, false},
      {{5, 2}, false},   {{1, 2, 5}, false},  {{7, 2, 5}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.matches, RestrictionMatches(Path(c.path), h)) << ::testing::PrintToString(c.path);
  }
  h.Append(8);
  EXPECT_TRUE(RestrictionMatches(Path({2, 5, 8}), h));
  EXPECT_FALSE(RestrictionMatches(Path({1, 2, 5, 8}), h));  // four entries never fit three
}

TEST(RouteIdTest, KeysOrderByNodeThenByteZeroThenByteOne) {
  using Key = RouteId<3>;
  auto key = [](uint32_t node, uint8_t b0, uint8_t b1) {
    EdgeHistory h;
    h.byte0 = b0;
    h.byte1 = b1;
    return Key(RouteNode(node), h);
  };
  // Each neighbouring pair pins one rule: byte 0 outranks byte 1, byte 1 breaks ties, bytes
  // compare unsigned (0xF1 after 0x01), and the node outranks both bytes.
  std::vector<Key> sorted = {key(1, 0x00, 0xFF), key(1, 0x01, 0xF0), key(1, 0x01, 0xF1), key(1, 0xF1, 0x00),
                             key(2, 0x00, 0x00)};
  for (size_t i = 0; i + 1 < sorted.size(); ++i) {
    EXPECT_TRUE(sorted[i] < sorted[i + 1]) << i;
    EXPECT_FALSE(sorted[i + 1] < sorted[i]) << i;
  }
  EXPECT_TRUE(key(4, 0x12, 0xF3) == key(4, 0x12, 0xF3));
  EXPECT_FALSE(key(4, 0x12, 0xF3) < key(4, 0x12, 0xF3));
  EXPECT_FALSE(key(4, 0x12, 0xF3) == key(4, 0x12, 0xF4));
  // A fresh key: the invalid node with an empty history.
  Key fresh;
  EXPECT_FALSE(fresh.node.IsValid());
  EXPECT_EQ(0xFF, fresh.history.byte0);
  EXPECT_EQ(0xFF, fresh.history.byte1);
}

// The edge numbers live in the flags, and 0xFF stands for none, so a fresh value cannot simply
// start with zero flags: that would read as edge 0.
TEST(PCVisitedNodeTest, FreshValueHasNoEdgeNumbers) {
  PCVisitedNode<uint32_t, 3> v;
  EXPECT_FALSE(v.node.IsValid());
  EXPECT_EQ(0xFFu, v.ArrivalEdge());
  EXPECT_EQ(0xFFu, v.DepartureEdge());
  EXPECT_EQ(0u, v.flags >> 16);
  EXPECT_EQ(nullptr, v.previous);
  const uint32_t flags = PCFlags::Make(3, 4, 10, true, false, true);
  v.flags = flags;
  EXPECT_EQ(3u, v.ArrivalEdge());
  EXPECT_EQ(4u, v.DepartureEdge());
  EXPECT_EQ(10u, v.FormOfWay());
  EXPECT_TRUE(v.IsForwardOrigin());
  EXPECT_FALSE(v.IsAgainstEdge());
  EXPECT_TRUE(v.IsClosedArrival());
}

template <class W>
class PatchHandleTest : public memory::testing::MemoryManagerFixture {};
using Widths = ::testing::Types<uint32_t, uint64_t>;
TYPED_TEST_SUITE(PatchHandleTest, Widths);

// An unknown key creates a state and its heap entry. For a state that is still open, a lighter or
// equal weight replaces the previous node and flags, and a heavier one is ignored. All of these
// outcomes return kErrNone, so callers cannot tell them apart by the result.
TYPED_TEST(PatchHandleTest, InsertOrUpdateFollowsTheOpenWeight) {
  using Handle = PatchCalculationHandle<TypeParam, 3>;
  using Visited = typename Handle::Visited;
  Handle handle;
  ASSERT_EQ(kErrNone, handle.Construct());
  EdgeHistory empty;
  EdgeHistory one;
  one.Append(1);
  Visited* origin = nullptr;
  // A null previous node makes the state an origin with hop count 0; other states count one more
  // than their previous node.
  ASSERT_EQ(kErrNone, handle.InsertOrUpdate(RouteId<3>(RouteNode(1), empty), 0, nullptr, 0, &origin));
  EXPECT_TRUE(origin->IsOrigin());
  EXPECT_EQ(0u, origin->hopCount);
  // Same node, two histories: two states.
  Visited* a = nullptr;
  Visited* b = nullptr;
  ASSERT_EQ(kErrNone, handle.InsertOrUpdate(RouteId<3>(RouteNode(2), empty), 50, origin, 0, &a));
  ASSERT_EQ(kErrNone, handle.InsertOrUpdate(RouteId<3>(RouteNode(2), one), 40, origin, 0, &b));
  EXPECT_NE(a, b);
  EXPECT_EQ(3u, handle.visited.Count());
  EXPECT_EQ(1u, a->hopCount);
  // Another state to sit in the heap between them.
  Visited* c = nullptr;
  ASSERT_EQ(kErrNone, handle.InsertOrUpdate(RouteId<3>(RouteNode(3), empty), 45, b, 0, &c));
  EXPECT_EQ(2u, c->hopCount);

  // An equal weight takes the new previous node and flags without moving.
  const int32_t position = a->openEntry->index;
  Visited* again = nullptr;
  // The hop count follows the new previous node: c has 2, so a goes from 1 to 3 although its
  // weight stays 50.
  ASSERT_EQ(kErrNone, handle.InsertOrUpdate(RouteId<3>(RouteNode(2), empty), 50, c, 0x1234, &again));
  EXPECT_EQ(a, again);
  EXPECT_EQ(c, a->previous);
  EXPECT_EQ(3u, a->hopCount);
  EXPECT_EQ(0x1234u, a->flags);
  EXPECT_EQ(position, a->openEntry->index);
  EXPECT_EQ(4u, handle.visited.Count());
  // A heavier one changes nothing.
  ASSERT_EQ(kErrNone, handle.InsertOrUpdate(RouteId<3>(RouteNode(2), empty), 51, origin, 7, &again));
  EXPECT_EQ(c, a->previous);
  EXPECT_EQ(TypeParam{50}, a->weight);
  // A lighter one moves it to the top.
  ASSERT_EQ(kErrNone, handle.InsertOrUpdate(RouteId<3>(RouteNode(2), empty), 1, origin, 7, &again));
  EXPECT_EQ(TypeParam{1}, a->weight);
  EXPECT_EQ(origin, a->previous);

  // Settling in weight order; a settled state never changes again.
  std::vector<TypeParam> order;
  while (!handle.openList.IsEmpty()) {
    auto* top = handle.openList.Top();
    // The heap entry carries the key, and the state itself is looked up in the map.
    Visited* v = handle.visited.FindValue(top->node);
    ASSERT_NE(nullptr, v);
    order.push_back(v->weight);
    // A null openEntry is what marks a state as settled. The loop clears it by hand, since
    // InsertOrUpdate relies on it later.
    v->openEntry = nullptr;
    handle.openList.Pop();
  }
  EXPECT_EQ((std::vector<TypeParam>{0, 1, 40, 45}), order);
  // Weight 0 would beat c's 45 if c were still open; the call succeeds but leaves weight and
  // previous node alone.
  ASSERT_EQ(kErrNone, handle.InsertOrUpdate(RouteId<3>(RouteNode(3), empty), 0, origin, 0, &again));
  EXPECT_EQ(TypeParam{45}, c->weight);
  EXPECT_EQ(b, c->previous);
}

TYPED_TEST(PatchHandleTest, InOrderWalkAscends) {
  PatchCalculationHandle<TypeParam, 3> handle;
  ASSERT_EQ(kErrNone, handle.Construct());
  std::mt19937 random(7);
  std::vector<RouteId<3>> keys;
  for (int i = 0; i < 500; ++i) {
    EdgeHistory h;
    // Zero to three entries with values 0 to 14, so each one is recorded and none is pushed out.
    for (uint32_t k = random() % 4; k > 0; --k) h.Append(random() % 15);
    RouteId<3> key(RouteNode(random() % 60, 1 + random() % 3), h);
    // Repeated keys enter the expected list once but still go to InsertOrUpdate below, so a repeat
    // that created a second state would show up in the walk.
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    ASSERT_EQ(kErrNone, handle.InsertOrUpdate(key, random() % 1000, nullptr, 0, nullptr));
  }
  std::sort(keys.begin(), keys.end());
  std::vector<RouteId<3>> walked;
  ASSERT_EQ(kErrNone, handle.visited.WalkInOrder([&](const RouteId<3>& key, PCVisitedNode<TypeParam, 3>* v) {
    EXPECT_EQ(key.node, v->node);
    walked.push_back(key);
    return kErrNone;
  }));
  EXPECT_EQ(keys, walked);
}

// The lookup index beside the ordered map: through several growths it finds
// every state the map holds and nothing else, with the index on and off.
TYPED_TEST(PatchHandleTest, LookupIndexAgreesWithTheMap) {
  for (const bool indexed : {true, false}) {
    PatchCalculationHandle<TypeParam, 3> handle;
    ASSERT_EQ(kErrNone, handle.Construct());
    if (!indexed) handle.DisableIndex();
    std::mt19937 random(11);
    std::vector<RouteId<3>> keys;
    for (int i = 0; i < 20000; ++i) {
      EdgeHistory h;
      for (uint32_t k = random() % 4; k > 0; --k) h.Append(random() % 15);
      keys.emplace_back(RouteNode(random() % 3000, 1 + random() % 4), h);
    }
    // Only even positions are inserted. Odd ones are mostly absent keys, which tests misses,
    // though some repeat an inserted key and must then be found.
    for (size_t i = 0; i < keys.size(); i += 2) {
      ASSERT_EQ(kErrNone, handle.InsertOrUpdate(keys[i], static_cast<TypeParam>(i), nullptr, 0, nullptr));
    }
    for (size_t i = 0; i < keys.size(); ++i) {
      // The ordered map is the reference: both lookups must give the same state pointer, or null
      // together.
      EXPECT_EQ(handle.visited.FindValue(keys[i]), handle.Find(keys[i])) << i << " indexed " << indexed;
    }
  }
}

class MatchMapTest : public memory::testing::MemoryManagerFixture {
 protected:
  // The route's instruction icon table lives in this test's memory.
  void TearDown() override {
    // The table has to go before the base class tears down the memory it was allocated from.
    DestroyValidInstructionsMap();
    MemoryManagerFixture::TearDown();
  }
};

// Node 5 ends segments 1, 3 and 5 (counted from 0). The first stays at the head of the list, and
// each later one takes over the single second element, so segment 3 is replaced by segment 5.
TEST_F(MatchMapTest, ANodeKeepsItsFirstAndLastPosition) {
  static_assert(sizeof(RouteIteratorListLite) == 2 * sizeof(void*), "pool elements hold two pointers");
  RoutePath route;
  harness::RoutePathBuilder builder;
  builder.Start(RouteNode(1));
  for (uint32_t n : {2u, 5u, 3u, 5u, 4u, 5u}) builder.Segment(RouteNode(n), 10, 1);
  ASSERT_EQ(kErrNone, builder.Build(&route));
  RouteMatchMap matches;
  ASSERT_EQ(kErrNone, matches.Construct());
  std::vector<RouteSegmentIterator> fives;
  // Positions are added in route order, which is what makes the first one added the first on the
  // route. Zero() is the end of the list.
  for (auto* s = route.First(); s != route.Zero(); s = s->next) {
    ASSERT_EQ(kErrNone, matches.Add(s->element.endNode, s));
    if (s->element.endNode == RouteNode(5)) fives.push_back(s);
  }
  // Four distinct end nodes: 2, 5, 3 and 4. The start node 1 ends no segment and is not added.
  EXPECT_EQ(4u, matches.Count());
  RouteIteratorListLite* list = matches.Find(RouteNode(5));
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(fives.front(), list->position);
  ASSERT_NE(nullptr, list->next);
  EXPECT_EQ(fives.back(), list->next->position);
  EXPECT_EQ(nullptr, list->next->next);
  EXPECT_EQ(nullptr, matches.Find(RouteNode(9)));
}

}  // namespace
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
