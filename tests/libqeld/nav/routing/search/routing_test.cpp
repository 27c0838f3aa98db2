// The routing base: Prepare's refusals and limits on a model of two towns
// joined by one long road, the solution-candidate list, the solution, the
// route of two points on one edge, and the search bookkeeping's queue.
#include "libqeld/nav/routing/routing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "libqeld/nav/routing/search_bookkeeping.h"
#include "tests/libqeld/memory/heap_hoard.h"
#include "tests/libqeld/nav/routing/search/search_fixture.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/harness/nav/route_snapper.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {
namespace {

using roadmapgen::Network;
using roadmapgen::Point;

// Two towns (a square of four streets each) `km` apart along the equator's
// parallel at `lat` (42.5 N), joined by one road with a shape point every ~10 km.
// Town A's south-west corner is node 0, town B's node 4.
Network TwoTowns(double km, bool one_way_square = false, double lat = 42.5) {
  Network network;
  network.country = "TWO";
  const double degrees_per_km = 1.0 / (111.195 * std::cos(lat * 3.14159265358979 / 180.0));
  const double span = km * degrees_per_km;
  for (int town = 0; town < 2; ++town) {
    const double lon = 1.0 + town * span;
    for (int corner = 0; corner < 4; ++corner) {
      roadmapgen::Node node;
      node.at = roadmapgen::FromDegrees(lon + (corner % 2) * 0.003, lat + (corner / 2) * 0.002);
      network.nodes.push_back(node);
    }
    const uint32_t base = town * 4;
    for (auto [a, b] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 3}, {3, 2}, {2, 0}}) {
      roadmapgen::Edge edge;
      edge.from = base + a;
      edge.to = base + b;
      if (one_way_square && town == 0) edge.direction = 'F';
      network.edges.push_back(edge);
    }
  }
  roadmapgen::Edge road;
  road.from = 1;
  road.to = 4;
  road.speed = 2500;
  const Point a = network.nodes[1].at;
  const Point b = network.nodes[4].at;
  const int steps = static_cast<int>(km / 10.0);
  for (int i = 1; i < steps; ++i) {
    road.shape.push_back({a.x + static_cast<int32_t>((int64_t{b.x} - a.x) * i / steps),
                          a.y + static_cast<int32_t>((int64_t{b.y} - a.y) * i / steps)});
  }
  network.edges.push_back(road);
  return network;
}

Point Between(const Network& network, uint32_t a, uint32_t b, double t) {
  const Point& p = network.nodes[a].at;
  const Point& q = network.nodes[b].at;
  return {static_cast<int32_t>(p.x + t * (q.x - p.x)), static_cast<int32_t>(p.y + t * (q.y - p.y))};
}

class RoutingTest : public SearchFixture {
 protected:
  ErrorType Prepare(TestHnr* job, const Point& a, const Point& b, int32_t profile = 1, uint32_t alternatives = 0) {
    itinerary_.origin = {a.x, a.y, 0};
    itinerary_.destination = {b.x, b.y, 0};
    itinerary_.profile = profile;
    EXPECT_EQ(kErrNone, job->Construct());
    return job->Prepare(&itinerary_, nullptr, &alternatives);
  }
  Itinerary itinerary_;
};

TEST_F(RoutingTest, PrepareRefusalsAndLimits) {
  const Network network = TwoTowns(650);
  AddModel(network, 1);
  Start();
  const Point a = Between(network, 0, 1, 0.3);
  const Point a2 = Between(network, 0, 1, 0.7);
  const Point b = Between(network, 4, 5, 0.5);
  struct Case {
    const char* name;
    Point from;
    Point to;
    int32_t profile;
    ErrorType expected;
  };
  const Point far_away{a.x, a.y + 4000};  // about 3 km north of town A
  const Case cases[] = {
      {"one edge for both points", a, a2, 1, kErrRoutingEndpointsTooClose},
      {"profile 4", a, b, 4, kErrRoutingInvalidProfile},
      {"profile 0", a, b, 0, kErrRoutingInvalidProfile},
      {"start beyond 1000 m", far_away, b, 1, kErrRoutingInvalidStartPoint},
      {"end beyond 1000 m", a, far_away, 1, kErrRoutingInvalidEndPoint},
      {"towns apart", a, b, 2, kErrNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHnr job;
    EXPECT_EQ(c.expected, Prepare(&job, c.from, c.to, c.profile));
    EXPECT_EQ(c.expected == kErrNone, job.IsPrepared());
  }
  // Never prepared: the job refuses to run.
  TestHnr idle;
  ASSERT_EQ(kErrNone, idle.Construct());
  EXPECT_EQ(kErrRoutingNotReady, idle.Run());
}

TEST_F(RoutingTest, AlternativesAndProgressFollowTheDistance) {
  const Network far = TwoTowns(650);
  Network near = TwoTowns(550, false, 44.5);
  near.country = "TWN";
  AddModel(far, 1);
  AddModel(near, 2);
  Start();
  struct Case {
    const Network* network;
    uint32_t capacity;
  };
  for (const Case& c : {Case{&far, 1}, Case{&near, 3}}) {
    TestHnr job;
    ASSERT_EQ(kErrNone, Prepare(&job, Between(*c.network, 0, 1, 0.3), Between(*c.network, 4, 5, 0.5), 1, 2));
    ASSERT_NE(nullptr, job.GetSolution());
    EXPECT_EQ(c.capacity, job.GetSolution()->GetCapacity());
    EXPECT_TRUE(job.IsProgressThrottled());
  }
  TestHnr local;
  ASSERT_EQ(kErrNone, Prepare(&local, Between(far, 0, 1, 0.3), Between(far, 2, 3, 0.5)));
  EXPECT_FALSE(local.IsProgressThrottled());
}

TEST_F(RoutingTest, LongRouteBetweenTheTownsCostsTheRoad) {
  const Network network = TwoTowns(650);
  AddModel(network, 1);
  Start();
  TestHnr job;
  ASSERT_EQ(kErrNone, Prepare(&job, network.nodes[1].at, network.nodes[4].at));
  ASSERT_EQ(kErrNone, job.Run());
  roadmapgen::ReferenceRouter reference({&network}, 1, 0);
  ASSERT_EQ(1u, job.GetSolution()->GetCount());
  EXPECT_EQ(reference.EdgeWeight(0, 8), job.GetSolution()->GetRoutePath(0)->weight);
}

TEST_F(RoutingTest, MapsThatDoNotBorderAreNotConnected) {
  const Network network = TwoTowns(50);
  Network other = roadmapgen::Synthetic(50, 3);
  AddModel(network, 1);
  AddModel(other, 2);
  Start();
  TestHnr job;
  EXPECT_EQ(kErrRoutingWaypointsNotConnected,
            Prepare(&job, Between(network, 0, 1, 0.3), Between(other, 0, 1, 0.5)));
  roadmapgen::ReferenceRouter reference({&network, &other}, 1, 0);
  EXPECT_EQ(kErrRoutingWaypointsNotConnected,
            reference.RouteBetweenPoints(Between(network, 0, 1, 0.3), Between(other, 0, 1, 0.5)).error);
}

// Both points on one edge: the one-segment route, or 78 against a one-way.
using SameEdgeHnr = harness::SameStreetJob;

TEST_F(RoutingTest, SameStreetRoute) {
  const Network two_way = TwoTowns(50);
  Network one_way = TwoTowns(50, true, 44.5);
  one_way.country = "ONE";
  AddModel(two_way, 1);
  AddModel(one_way, 2);
  Start();
  roadmapgen::ReferenceRouter reference({&two_way}, 1, 0);
  {
    SameEdgeHnr job;
    ASSERT_EQ(kErrNone, job.Construct());
    itinerary_.origin = {Between(two_way, 0, 1, 0.75).x, Between(two_way, 0, 1, 0.75).y, 0};
    itinerary_.destination = {Between(two_way, 0, 1, 0.25).x, Between(two_way, 0, 1, 0.25).y, 0};
    ASSERT_EQ(kErrNone, job.PrepareSameStreet(&itinerary_));
    ASSERT_EQ(kErrNone, job.Run());
    const RoutePath* path = job.GetSolution()->GetRoutePath(0);
    ASSERT_NE(nullptr, path);
    ASSERT_EQ(1u, path->Count());
    EXPECT_TRUE(path->First()->element.IsAgainstEdge());
    float a = 0, b = 0, c = 0, d = 0;
    job.GetStartOffsets(&a, &b);
    job.GetEndOffsets(&c, &d);
    const float expected = static_cast<float>(reference.EdgeWeight(0, 0)) * (a - c) / (a + b);
    EXPECT_NEAR(expected, static_cast<float>(path->weight), 1.0f);
    EXPECT_EQ(2u, path->settledNodes);
  }
  {
    SameEdgeHnr job;
    ASSERT_EQ(kErrNone, job.Construct());
    itinerary_.origin = {Between(one_way, 0, 1, 0.75).x, Between(one_way, 0, 1, 0.75).y, 0};
    itinerary_.destination = {Between(one_way, 0, 1, 0.25).x, Between(one_way, 0, 1, 0.25).y, 0};
    ASSERT_EQ(kErrNone, job.PrepareSameStreet(&itinerary_));
    EXPECT_EQ(kErrRoutingNoRouteFound, job.Run());
  }
}

class BookkeepingTest : public memory::testing::MemoryManagerFixture {
 protected:
  // Route paths made the instruction icon table in this test's memory.
  void TearDown() override {
    DestroyValidInstructionsMap();
    MemoryManagerFixture::TearDown();
  }
};

TEST_F(BookkeepingTest, CandidateListKeepsTheLightestOfDifferentWeights) {
  TestHnr job;
  job.alternatives_ = 1;
  Routing::SolutionCandidateList<uint32_t> list;
  ASSERT_EQ(kErrNone, list.Construct());
  struct Step {
    uint32_t weight;
    std::vector<uint32_t> list;
    uint32_t best;
  };
  const Step steps[] = {{500, {500}, 500},
                        {400, {400, 500}, 400},
                        {400, {400, 500}, 400},
                        {700, {400, 500}, 400},
                        {300, {300, 400}, 300}};
  for (const Step& step : steps) {
    Routing::SolutionCandidate<uint32_t> candidate;
    candidate.weight = step.weight;
    uint32_t best = 0;
    ASSERT_EQ(kErrNone, job.AddSolutionCandidate(candidate, &list, &best));
    std::vector<uint32_t> held;
    for (const auto& c : list) held.push_back(c.weight);
    EXPECT_EQ(step.list, held) << step.weight;
    EXPECT_EQ(step.best, best) << step.weight;
  }
}

TEST_F(BookkeepingTest, SolutionCapacityAndOwnership) {
  Solution empty;
  const uint32_t zero = 0;
  EXPECT_EQ(kErrArgument, empty.Construct(&zero));
  Solution solution;
  const uint32_t one = 1;
  ASSERT_EQ(kErrNone, solution.Construct(&one));
  EXPECT_EQ(kErrArgument, solution.AddRoutePath(nullptr));
  RoutePath* path = new RoutePath();
  ASSERT_EQ(kErrNone, path->Construct());
  EXPECT_EQ(kErrNone, solution.AddRoutePath(path));
  RoutePath second;
  EXPECT_EQ(kErrNoMemory, solution.AddRoutePath(&second));
  EXPECT_EQ(1u, solution.GetCount());
}

TEST_F(BookkeepingTest, QueueOrderOfEqualKeysAndGrowth) {
  auto node = [](uint32_t i) {
    map::NodeId id;
    id.Set(i, 1, 1);
    return id;
  };
  struct Case {
    std::vector<uint32_t> keys;
    std::vector<uint32_t> popped;  // node indices (push order) in pop order
  };
  const Case cases[] = {
      {{2, 4, 4}, {0, 1, 2}},  // Y sinks below the equal X after the first pop
      {{5, 3, 3}, {1, 2, 0}},  // B is not moved above the equal A
  };
  for (const Case& c : cases) {
    SearchQueue<uint32_t> queue;
    ASSERT_EQ(kErrNone, queue.Construct());
    for (uint32_t i = 0; i < c.keys.size(); ++i) {
      SearchQueueEntry<uint32_t>* entry = nullptr;
      ASSERT_EQ(kErrNone, queue.Push(c.keys[i], node(i), &entry));
    }
    std::vector<uint32_t> popped;
    while (queue.Top() != nullptr) {
      popped.push_back(queue.Top()->node.GetNodeIndex());
      queue.Pop();
    }
    EXPECT_EQ(c.popped, popped);
    queue.Pop();  // empty: nothing happens
    EXPECT_EQ(nullptr, queue.Top());
  }
  SearchQueue<uint64_t> queue;
  ASSERT_EQ(kErrNone, queue.Construct());
  SearchQueueEntry<uint64_t>* entry = nullptr;
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(kErrNone, queue.Push(2000 - i, node(i), &entry));
  EXPECT_EQ(1025, queue.Capacity());
  ASSERT_EQ(kErrNone, queue.Push(7, node(1024), &entry));
  EXPECT_EQ(1538, queue.Capacity());
  // DecreaseKey to the parent's key leaves the entry where it is.
  SearchQueue<uint32_t> small;
  ASSERT_EQ(kErrNone, small.Construct());
  SearchQueueEntry<uint32_t>* a = nullptr;
  SearchQueueEntry<uint32_t>* b = nullptr;
  ASSERT_EQ(kErrNone, small.Push(3, node(0), &a));
  ASSERT_EQ(kErrNone, small.Push(9, node(1), &b));
  small.DecreaseKey(b, 3);
  EXPECT_EQ(2, b->index);
  EXPECT_EQ(a, small.Top());
}

// The visited-node map against std::map: node ids that share leaves, maps
// and low bits, many enough to grow its lookup index several times. With
// the heap held back the index cannot grow and the map answers (page
// records may come from the heap too: a refused insertion is kErrNoMemory),
// every lookup as before; with the pages held back too an insertion is
// refused with kErrNoMemory and the map stays as it was.
TEST_F(BookkeepingTest, VisitedMapAgreesWithAnOrderedMap) {
  VisitedNodeMap<uint32_t> visited;
  ASSERT_EQ(kErrNone, visited.Construct());
  std::map<uint64_t, std::pair<VisitedNode<uint32_t>*, uint32_t>> expected;
  std::mt19937 random(5);
  auto some_node = [&random] {
    map::NodeId id;
    id.Set(std::uniform_int_distribution<uint32_t>(0, 4095)(random) << 4,
           std::uniform_int_distribution<uint32_t>(0, 7)(random), static_cast<uint16_t>(1 + random() % 2));
    return id;
  };
  auto agree = [&](uint32_t round, bool may_refuse) {
    for (uint32_t i = 0; i < round; ++i) {
      const map::NodeId node = some_node();
      VisitedNode<uint32_t>* found = visited.FindNode(node);
      const auto known = expected.find(node.GetValue());
      ASSERT_EQ(known == expected.end() ? nullptr : known->second.first, found) << i;
      if (found != nullptr) {
        EXPECT_EQ(known->second.second, found->weight);
        continue;
      }
      VisitedNode<uint32_t> value;
      value.node = node;
      value.weight = i;
      VisitedNode<uint32_t>* stored = nullptr;
      const ErrorType error_ck = visited.InsertNode(value, &stored);
      if (may_refuse && error_ck == kErrNoMemory) {
        EXPECT_EQ(nullptr, stored);
        continue;
      }
      ASSERT_EQ(kErrNone, error_ck);
      ASSERT_NE(nullptr, stored);
      EXPECT_EQ(node, stored->node);
      expected[node.GetValue()] = {stored, i};
    }
    EXPECT_EQ(expected.size(), visited.Count());
    for (const auto& entry : expected) {
      VisitedNode<uint32_t>* found = visited.FindNode(map::NodeId(entry.first));
      ASSERT_EQ(entry.second.first, found);
      EXPECT_EQ(entry.second.second, found->weight);
    }
  };
  agree(12000, false);
  EXPECT_GT(visited.Count(), 8000u);
  {
    memory::testing::HeapHoard hoard(manager());
    agree(20000, true);
  }
  {
    memory::testing::HeapHoard hoard(manager(), 0, 0);
    VisitedNode<uint32_t>* stored = nullptr;
    ErrorType refused = kErrNone;
    for (uint32_t i = 0; i < 100000 && refused == kErrNone; ++i) {
      VisitedNode<uint32_t> value;
      value.node.Set(i, 9, 3);
      refused = visited.InsertNode(value, &stored);
      if (refused == kErrNone) expected[value.node.GetValue()] = {stored, 0};
    }
    EXPECT_EQ(kErrNoMemory, refused);
    EXPECT_EQ(nullptr, stored);
    EXPECT_EQ(expected.size(), visited.Count());
  }
  agree(0, false);
}

// The stall work list against a std::deque: first in, first out through
// growth, through reuse of its block from the start (pushes while it is
// half drained) and through runs where it empties; with the heap held back
// a push that needs a larger block is kErrNoMemory and the list stays as it
// was.
TEST_F(BookkeepingTest, StallListIsFirstInFirstOutThroughGrowthAndRefusal) {
  StallOnDemandStack<uint64_t> list;
  ASSERT_EQ(kErrNone, list.Construct());
  std::deque<uint64_t> expected;
  std::mt19937 random(11);
  uint64_t next = 0;
  auto push = [&](uint64_t weight) {
    StallOnDemandStackElem<uint64_t> elem;
    elem.node.Set(static_cast<uint32_t>(weight & 0xFFFFF), 1, 1);
    elem.weight = weight;
    return list.PushBack(elem);
  };
  for (uint32_t step = 0; step < 20000; ++step) {
    // Bursts of pushes longer than the pops between them, then a drain.
    const bool drain = step % 5000 > 4000;
    if (!drain && std::uniform_int_distribution<uint32_t>(0, 2)(random) != 0) {
      ASSERT_EQ(kErrNone, push(next));
      expected.push_back(next++);
    } else if (!expected.empty()) {
      ASSERT_FALSE(list.IsEmpty());
      ASSERT_EQ(expected.front(), list.Front().weight) << step;
      EXPECT_EQ(static_cast<uint32_t>(expected.front() & 0xFFFFF), list.Front().node.GetNodeIndex());
      list.PopFront();
      expected.pop_front();
    }
    ASSERT_EQ(expected.size(), list.Count());
    ASSERT_EQ(expected.empty(), list.IsEmpty());
  }
  {
    memory::testing::HeapHoard hoard(manager(), 0, 0);
    ErrorType refused = kErrNone;
    for (uint32_t i = 0; i < 100000 && refused == kErrNone; ++i) {
      refused = push(next);
      if (refused == kErrNone) expected.push_back(next++);
    }
    EXPECT_EQ(kErrNoMemory, refused);
    EXPECT_EQ(expected.size(), list.Count());
  }
  for (; !expected.empty(); expected.pop_front()) {
    ASSERT_EQ(expected.front(), list.Front().weight);
    list.PopFront();
  }
  EXPECT_TRUE(list.IsEmpty());
}

// Refused allocations: the queue, the solution and a whole search report
// kErrNoMemory and leave nothing behind (the leak checker watches). The
// queue's entries come from pool pages and its slot array from the heap:
// with both held back, pushes go on while its current page has room, and
// the first refused one leaves the queue as it was.
TEST_F(RoutingTest, RefusedAllocationsGiveNoMemory) {
  const Network network = roadmapgen::Synthetic(50, 3);
  AddModel(network, 1);
  Start();
  map::NodeId node;
  node.Set(0, 1, 1);
  SearchQueue<uint32_t> queue;
  ASSERT_EQ(kErrNone, queue.Construct());
  TestHnr job;
  ASSERT_EQ(kErrNone, job.Construct());
  Itinerary itinerary;
  itinerary.origin = {network.nodes[0].at.x, network.nodes[0].at.y, 0};
  itinerary.destination = {network.nodes[30].at.x, network.nodes[30].at.y, 0};
  itinerary.test_mode = true;
  const map::NodeId a = EngineNode(0, 0);
  const map::NodeId b = EngineNode(0, 30);
  ASSERT_EQ(kErrNone, job.PrepareTest(&itinerary, &a, &b));
  {
    memory::testing::HeapHoard hoard(manager(), 0, 0);
    SearchQueueEntry<uint32_t>* entry = nullptr;
    ErrorType refused = kErrNone;
    int32_t pushed = 0;
    for (; pushed < 100000; ++pushed) {
      refused = queue.Push(static_cast<uint32_t>(100000 - pushed), node, &entry);
      if (refused != kErrNone) break;
    }
    EXPECT_EQ(kErrNoMemory, refused);
    EXPECT_EQ(nullptr, entry);
    EXPECT_EQ(pushed, queue.Count());
    EXPECT_EQ(static_cast<uint32_t>(100000 - pushed + 1), queue.Top()->key);
    Solution solution;
    const uint32_t two = 2;
    EXPECT_EQ(kErrNoMemory, solution.Construct(&two));
    EXPECT_EQ(kErrNoMemory, job.Run());
  }
  // With memory again the same job runs.
  EXPECT_EQ(kErrNone, job.Run());
}

}  // namespace
}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
