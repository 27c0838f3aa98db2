// The route search with its graph iterators staying on the leaf graph
// manager's most recently used graph, its shortened steps (walks from a
// level straight along a node's group; stalls asking the graphs its
// iterators hold whether a leaf is cached before the manager, and preparing
// their walks on such a graph, or on the cached graph handed out with the
// answer), shortcut hops
// read from held graphs' node records and iterator handles constructed in
// their list places, against the plain way (every step asks the manager,
// every walk goes to the end of the node's edges, every hop is walked by a
// new edge iterator, every prepare takes a new handle place), on hierarchy products in small leaves (cross-leaf edges,
// overlaps, a border between two maps), with a cache that holds every leaf
// and with one of a few graphs (evictions during each search), between
// nodes and between points with an alternative: the same answers segment
// by segment, the same settled and visited nodes, the same
// leaf graph loads and cache fill. Under a sweep of memory budgets each way
// gives that route or kErrNoMemory, and both give it once memory suffices.
// The benchmarks' load-step observer changes no route and no load. Stalls
// that pass over uncached leaves give the routes of stalls that load them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/graph/shortcut_hop_iterator.h"
#include "libqeld/map/graph/smart_edge_iterator.h"
#include "tests/libqeld/memory/heap_hoard.h"
#include "tests/libqeld/nav/routing/search/search_fixture.h"
#include "tools/roadmapgen/synthetic.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {
namespace {

using roadmapgen::Network;

// Everything a run gives back, as text, so that a difference shows where.
struct Answer {
  ErrorType error = kErrNone;
  std::string route;
  // The route alone: weights and segments, without the search's counts.
  std::string segments;
  uint64_t loads = 0;
  uint32_t cached = 0;
};

class GraphLookupDifferentialTest : public SearchFixture {
 protected:
  // Every process-wide switch to the plain way.
  static void SetPlain(bool plain) {
    map::LeafGraphManager::SetPlainLookups(plain);
    HNR::SetPlainSteps(plain);
    map::graph::ShortcutHopIterator::SetPlainHops(plain);
    map::graph::SmartEdgeIterator::SetPlainPrepares(plain);
  }

  void TearDown() override {
    SetPlain(false);
    HNR::SetStallsLoadGraphs(false);
    SearchFixture::TearDown();
  }

  // Between two nodes, or (null nodes) between the points with one
  // alternative; from an empty cache, so that both ways start alike.
  Answer Route(const map::NodeId* a, const map::NodeId* b, const roadmapgen::Point& pa,
               const roadmapgen::Point& pb, int32_t profile, uint8_t avoid, bool plain, size_t budget = 0) {
    map::LeafGraphManager* graphs = map::LeafGraphManager::GetInstance();
    EXPECT_EQ(kErrNone, graphs->ClearCache());
    SetPlain(plain);
    Itinerary itinerary;
    itinerary.origin = {pa.x, pa.y, 0};
    itinerary.destination = {pb.x, pb.y, 0};
    itinerary.profile = profile;
    itinerary.avoid = avoid;
    itinerary.test_mode = a != nullptr;
    TestHnr job;
    EXPECT_EQ(kErrNone, job.Construct());
    Answer run;
    const uint32_t alternatives = 1;
    run.error = a != nullptr ? job.PrepareTest(&itinerary, a, b) : job.Prepare(&itinerary, nullptr, &alternatives);
    const uint64_t loads = graphs->GetGraphLoadCount();
    if (run.error == kErrNone) {
      if (budget != 0) {
        memory::testing::HeapHoard hoard(manager(), budget, budget / manager()->GetPageSize());
        run.error = job.Run();
      } else {
        run.error = job.Run();
      }
    }
    SetPlain(false);
    run.loads = graphs->GetGraphLoadCount() - loads;
    run.cached = graphs->GetCachedGraphCount();
    const Solution* solution = job.GetSolution();
    if (run.error != kErrNone || solution == nullptr) return run;
    std::ostringstream text, segments;
    text << "settled in all " << job.GetTotalSettledNodes() << "\n";
    for (uint32_t i = 0; i < solution->GetCount(); ++i) {
      const RoutePath* path = solution->GetRoutePath(i);
      text << "path " << i << " settled " << path->settledNodes << " visited " << path->visitedNodes;
      segments << "path " << i << " weight " << path->weight << " avoided " << path->avoidedWeight << " start "
               << path->startNode.GetValue() << ":";
      for (const RouteSegment& segment : *path) {
        segments << " (" << segment.endNode.GetValue() << " f" << segment.flags << " t" << segment.time << " d"
                 << segment.distance << ")";
      }
      segments << "\n";
    }
    run.segments = segments.str();
    run.route = text.str() + "\n" + run.segments;
    return run;
  }

  // Seeded pairs of nodes over `networks`, the profiles in turn, the avoid
  // set `avoid_of` gives each; odd draws between points on edges instead of
  // the nodes. `compare(a, b, pa, pb, profile, avoid)` routes one pair two
  // ways (null nodes: between the points) and says whether it routed.
  // The pairs routed.
  template <class Compare>
  uint32_t ForEachPair(const std::vector<const Network*>& networks, uint32_t pairs, uint32_t seed,
                       uint8_t (*avoid_of)(uint32_t), Compare compare) {
    std::mt19937 random(seed);
    uint32_t routed = 0;
    for (uint32_t i = 0; i < pairs; ++i) {
      const uint32_t ma = std::uniform_int_distribution<uint32_t>(0, networks.size() - 1)(random);
      const uint32_t mb = std::uniform_int_distribution<uint32_t>(0, networks.size() - 1)(random);
      const uint32_t a = std::uniform_int_distribution<uint32_t>(0, networks[ma]->nodes.size() - 1)(random);
      const uint32_t b = std::uniform_int_distribution<uint32_t>(0, networks[mb]->nodes.size() - 1)(random);
      const int32_t profile = static_cast<int32_t>(1 + i % 3);
      const uint8_t avoid = avoid_of(i);
      SCOPED_TRACE(::testing::Message() << "pair " << i << ": " << ma << ":" << a << " -> " << mb << ":" << b
                                        << " profile " << profile << " avoid " << int{avoid});
      const map::NodeId from = EngineNode(ma, a);
      const map::NodeId to = EngineNode(mb, b);
      const bool points = i % 2 == 1;
      const roadmapgen::Point pa = points ? PointOnEdge(*networks[ma], &random) : networks[ma]->nodes[a].at;
      const roadmapgen::Point pb = points ? PointOnEdge(*networks[mb], &random) : networks[mb]->nodes[b].at;
      if (compare(points ? nullptr : &from, &to, pa, pb, profile, avoid)) ++routed;
    }
    return routed;
  }
};

struct LookupCase {
  const char* name;
  uint32_t nodes;  // stall cases: 0 for the hub
  uint32_t leaf_nodes;
  bool two_maps;
  uint32_t capacity;  // 0: every leaf
  uint32_t pairs;
  // The hierarchy's widened region limit (0: the generator's default).
  uint32_t max_region_widened;
};

class GraphLookupCases : public GraphLookupDifferentialTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(GraphLookupCases, SameRoutesSettledNodesAndLoadsAsThePlainWay) {
  const LookupCase& c = GetParam();
  Network west, east;
  const std::vector<const Network*> networks =
      AddHierarchyNetworks(c.nodes, c.leaf_nodes, 4, c.two_maps, &west, &east);
  Start(c.capacity == 0 ? 100000 : c.capacity);
  const uint32_t routed = ForEachPair(
      networks, c.pairs, 31, [](uint32_t i) { return static_cast<uint8_t>(i % 8); },
      [&](const map::NodeId* a, const map::NodeId* b, const roadmapgen::Point& pa, const roadmapgen::Point& pb,
          int32_t profile, uint8_t avoid) {
        const Answer plain = Route(a, b, pa, pb, profile, avoid, true);
        const Answer fast = Route(a, b, pa, pb, profile, avoid, false);
        EXPECT_EQ(plain.error, fast.error);
        EXPECT_EQ(plain.route, fast.route);
        EXPECT_EQ(plain.loads, fast.loads);
        EXPECT_EQ(plain.cached, fast.cached);
        return plain.error == kErrNone;
      });
  EXPECT_GT(routed, c.pairs / 2);
}

INSTANTIATE_TEST_SUITE_P(Products, GraphLookupCases,
                         ::testing::Values(LookupCase{"wholeMapCache", 400, 16, false, 0, 24, 0},
                                           LookupCase{"fourGraphCache", 400, 16, false, 4, 24, 0},
                                           LookupCase{"twoGraphCache", 400, 16, false, 2, 24, 0},
                                           LookupCase{"borderingMaps", 120, 8, true, 6, 16, 0},
                                           // More hierarchy levels: stall walks that end below a
                                           // node's top level, in large leaves.
                                           LookupCase{"deepHierarchy", 2000, 512, false, 0, 8, 0}),
                         [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

// Stalls that pass over nodes whose leaf graph is not cached against stalls
// that load it: the same routes weight by weight and segment by segment (a
// stall only prunes), or the same error, for every profile and a few avoid
// sets, between nodes and between points, on a seeded network, a deep
// hierarchy in large leaves, one whose stalled phases widened their regions
// (there an alternative would differ if a search for alternatives passed
// over), two bordering maps and a hub whose node holds more hierarchy edges
// than roads; caches of every leaf and of a few graphs.
// Passing over never loads for the stalls themselves, so over a case the
// loads of some query must be fewer, or the skip was never taken.
class StallCases : public GraphLookupDifferentialTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(StallCases, PassingOverUncachedLeavesGivesTheRoutesOfLoadingThem) {
  const LookupCase& c = GetParam();
  Network west, east;
  std::vector<const Network*> networks;
  if (c.nodes == 0) {
    west = roadmapgen::SyntheticHub(150);
    const roadmapgen::HierarchyOptions options;
    AddModel(west, 1, c.leaf_nodes, &options);
    networks = {&west};
  } else {
    networks = AddHierarchyNetworks(c.nodes, c.leaf_nodes, 4, c.two_maps, &west, &east, c.max_region_widened);
  }
  Start(c.capacity == 0 ? 100000 : c.capacity);
  uint32_t fewer = 0;
  const uint32_t routed = ForEachPair(
      networks, c.pairs, 43, [](uint32_t i) { return static_cast<uint8_t>(i % 4 == 3 ? i % 8 : 0); },
      [&](const map::NodeId* a, const map::NodeId* b, const roadmapgen::Point& pa, const roadmapgen::Point& pb,
          int32_t profile, uint8_t avoid) {
        HNR::SetStallsLoadGraphs(true);
        const Answer loading = Route(a, b, pa, pb, profile, avoid, false);
        HNR::SetStallsLoadGraphs(false);
        const Answer passing = Route(a, b, pa, pb, profile, avoid, false);
        EXPECT_EQ(loading.error, passing.error);
        EXPECT_EQ(loading.segments, passing.segments);
        if (passing.loads < loading.loads) ++fewer;
        return loading.error == kErrNone;
      });
  EXPECT_GT(routed, c.pairs / 2);
  // The hub's searches find every leaf a stall walks on from cached (even
  // with two graphs): there the routes alone are compared.
  if (c.nodes != 0) {
    EXPECT_GT(fewer, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Products, StallCases,
                         ::testing::Values(LookupCase{"wholeMapCache", 400, 16, false, 0, 30, 0},
                                           LookupCase{"fourGraphCache", 400, 16, false, 4, 30, 0},
                                           LookupCase{"borderingMaps", 120, 8, true, 6, 16, 0},
                                           LookupCase{"deepHierarchy", 2000, 512, false, 0, 12, 0},
                                           LookupCase{"deepHierarchyTwoGraphCache", 2000, 64, false, 2, 12, 0},
                                           LookupCase{"widenedRegionsTwoGraphCache", 2000, 64, false, 2, 12, 768},
                                           LookupCase{"hubFourGraphCache", 0, 16, false, 4, 24, 0}),
                         [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

// The steps a search tells the load-step observer, in order.
namespace graph_lookup_differential_test {
std::vector<std::pair<HNR::LoadStep, uint32_t>> g_steps;
void Record(HNR::LoadStep step, uint32_t level) { g_steps.push_back({step, level}); }
}  // namespace graph_lookup_differential_test

// With the observer told, each search gives the same route and loads as
// without; it tells the seeding first, then steps of both fronts, and the
// route assembly only after the last search step, shortcuts unpacked at
// levels 1 and up. Between nodes and between points, in a cache of four
// graphs.
TEST_F(GraphLookupDifferentialTest, LoadStepObserverSeesTheStepsInOrderAndChangesNothing) {
  using graph_lookup_differential_test::g_steps;
  using Step = HNR::LoadStep;
  Network network, unused;
  AddHierarchyNetworks(400, 16, 4, false, &network, &unused);
  Start(4);
  const std::pair<uint32_t, uint32_t> kPairs[] = {{17, 371}, {371, 17}, {5, 398}};
  for (bool points : {false, true}) {
    for (const auto& pair : kPairs) {
      SCOPED_TRACE(::testing::Message() << pair.first << " -> " << pair.second << (points ? " (points)" : ""));
      const map::NodeId from = EngineNode(0, pair.first);
      const map::NodeId to = EngineNode(0, pair.second);
      const roadmapgen::Point pa = network.nodes[pair.first].at;
      const roadmapgen::Point pb = network.nodes[pair.second].at;
      const Answer unobserved = Route(points ? nullptr : &from, &to, pa, pb, 2, 0, false);
      ASSERT_EQ(kErrNone, unobserved.error);
      g_steps.clear();
      HNR::SetLoadStepObserver(graph_lookup_differential_test::Record);
      const Answer observed = Route(points ? nullptr : &from, &to, pa, pb, 2, 0, false);
      HNR::SetLoadStepObserver(nullptr);
      EXPECT_EQ(unobserved.route, observed.route);
      EXPECT_EQ(unobserved.loads, observed.loads);
      ASSERT_FALSE(g_steps.empty());
      EXPECT_EQ(Step::kSeed, g_steps.front().first);
      size_t last_search = 0, first_assembly = g_steps.size();
      bool fronts[2] = {false, false};
      for (size_t i = 0; i < g_steps.size(); ++i) {
        const Step step = g_steps[i].first;
        if (step == Step::kForward || step == Step::kBackward) fronts[step == Step::kBackward ? 1 : 0] = true;
        if (step == Step::kUnpack || step == Step::kAssemble) {
          first_assembly = std::min(first_assembly, i);
          if (step == Step::kUnpack) {
            EXPECT_GE(g_steps[i].second, 1u) << i;
          }
        } else if (i > 0) {
          last_search = i;
        }
      }
      EXPECT_TRUE(fronts[0]);
      EXPECT_TRUE(fronts[1]);
      EXPECT_LT(last_search, first_assembly);
      EXPECT_EQ(Step::kAssemble, g_steps[first_assembly].first);
    }
  }
}

// The graph requests of route assembly (unpacking shortcuts and reading
// the route's base edges), by what they did.
namespace graph_lookup_differential_test {
bool g_assembling = false;
uint32_t g_assembly_requests[4] = {};
void NoteStep(HNR::LoadStep step, uint32_t) {
  g_assembling = step == HNR::LoadStep::kUnpack || step == HNR::LoadStep::kAssemble;
}
void NoteRequest(uint64_t, uint8_t, map::LeafGraphManager::RequestKind kind, uint8_t) {
  if (g_assembling) ++g_assembly_requests[static_cast<uint32_t>(kind)];
}
}  // namespace graph_lookup_differential_test

// Route assembly adds the hops and base graph to leaf graphs the search
// loaded without them. Each is extended in place, never built again whole
// with the union of its sets beside a copy an iterator of the search still
// holds: from an empty cache holding every leaf, between nodes and between
// points, each way.
class AssemblyCases : public GraphLookupDifferentialTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(AssemblyCases, RouteAssemblyExtendsTheSearchsGraphsInPlace) {
  using graph_lookup_differential_test::g_assembly_requests;
  using Kind = map::LeafGraphManager::RequestKind;
  const LookupCase& c = GetParam();
  Network west, east;
  const std::vector<const Network*> networks =
      AddHierarchyNetworks(c.nodes, c.leaf_nodes, 4, c.two_maps, &west, &east);
  Start(c.capacity == 0 ? 100000 : c.capacity);
  for (uint32_t& count : g_assembly_requests) count = 0;
  HNR::SetLoadStepObserver(graph_lookup_differential_test::NoteStep);
  map::LeafGraphManager::SetRequestObserver(graph_lookup_differential_test::NoteRequest);
  const uint32_t routed = ForEachPair(
      networks, c.pairs, 31, [](uint32_t) { return uint8_t{0}; },
      [&](const map::NodeId* a, const map::NodeId* b, const roadmapgen::Point& pa, const roadmapgen::Point& pb,
          int32_t profile, uint8_t avoid) {
        for (bool plain : {true, false}) {
          graph_lookup_differential_test::g_assembling = false;
          if (Route(a, b, pa, pb, profile, avoid, plain).error != kErrNone) return false;
        }
        return true;
      });
  map::LeafGraphManager::SetRequestObserver(nullptr);
  HNR::SetLoadStepObserver(nullptr);
  EXPECT_GT(routed, c.pairs / 2);
  EXPECT_GT(g_assembly_requests[static_cast<uint32_t>(Kind::kExtended)], 0u);
  EXPECT_EQ(0u, g_assembly_requests[static_cast<uint32_t>(Kind::kRebuilt)]);
}

INSTANTIATE_TEST_SUITE_P(Products, AssemblyCases,
                         ::testing::Values(LookupCase{"smallLeaves", 400, 16, false, 0, 24, 0},
                                           LookupCase{"borderingMaps", 120, 8, true, 0, 16, 0},
                                           LookupCase{"deepHierarchy", 2000, 512, false, 0, 12, 0}),
                         [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

TEST_F(GraphLookupDifferentialTest, EveryMemoryBudgetGivesThePlainRouteOrNoMemory) {
  Network network, unused;
  AddHierarchyNetworks(400, 16, 4, false, &network, &unused);
  Start(4);
  const map::NodeId from = EngineNode(0, 17);
  const map::NodeId to = EngineNode(0, 371);
  const roadmapgen::Point pa = network.nodes[17].at;
  const roadmapgen::Point pb = network.nodes[371].at;
  const Answer expected = Route(&from, &to, pa, pb, 1, 0, true);
  ASSERT_EQ(kErrNone, expected.error);
  for (bool plain : {true, false}) {
    uint32_t refused = 0;
    ErrorType last = kErrGeneral;
    for (size_t budget = 256; budget <= (size_t{1} << 20); budget *= 2) {
      SCOPED_TRACE(::testing::Message() << (plain ? "plain" : "fast") << ", budget " << budget);
      const Answer got = Route(&from, &to, pa, pb, 1, 0, plain, budget);
      last = got.error;
      if (got.error == kErrNoMemory) {
        ++refused;
        continue;
      }
      ASSERT_EQ(kErrNone, got.error);
      // The route alone: a budget that empties the cache changes which
      // leaves a stall finds cached, and with them the nodes visited.
      EXPECT_EQ(expected.segments, got.segments);
    }
    EXPECT_EQ(kErrNone, last);
    EXPECT_GT(refused, 0u);
  }
}

}  // namespace
}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
