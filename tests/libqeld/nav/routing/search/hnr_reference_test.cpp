// The route search against the reference route (Boost's Dijkstra on the
// generator's model) on synthetic networks: node pairs (PrepareTest) and
// points on random edges (Prepare), every profile and avoidance setting;
// cost and avoided weight equal exactly, no route on both sides alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/libqeld/memory/heap_hoard.h"
#include "tests/libqeld/nav/routing/search/search_fixture.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/roadmapgen/synthetic.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {
namespace {

using roadmapgen::Network;
using roadmapgen::Point;
using roadmapgen::ReferenceRoute;
using roadmapgen::ReferenceRouter;

struct Outcome {
  std::string check;
  ErrorType error = kErrNone;
  uint32_t weight = 0;
  uint32_t avoided = 0;
  uint32_t segments = 0;
};

// The share of a run's routed pairs this process routes: the index-th of
// every count (ROUTE_PAIR_SHARD "index/count"; all of them when unset).
struct Shard {
  uint32_t index = 0;
  uint32_t count = 1;
};

Shard PairShard() {
  Shard shard;
  const char* text = std::getenv("ROUTE_PAIR_SHARD");
  if (text == nullptr) return shard;
  char* end = nullptr;
  const unsigned long index = std::strtoul(text, &end, 10);
  const unsigned long count = *end == '/' ? std::strtoul(end + 1, nullptr, 10) : 0;
  if (count == 0 || count > 1000 || index >= count) {
    ADD_FAILURE() << "ROUTE_PAIR_SHARD \"" << text << "\" is not index/count with index < count <= 1000";
    return shard;
  }
  shard.index = static_cast<uint32_t>(index);
  shard.count = static_cast<uint32_t>(count);
  return shard;
}

class HnrReferenceTest : public SearchFixture {
 protected:
  explicit HnrReferenceTest(uint32_t megabytes = kDefaultMegabytes) : SearchFixture(megabytes) {}

  Outcome EngineNodes(const map::NodeId& a, const map::NodeId& b, const Point& pa, const Point& pb,
                      int32_t profile, uint8_t avoid) {
    Itinerary itinerary;
    itinerary.origin = {pa.x, pa.y, 0};
    itinerary.destination = {pb.x, pb.y, 0};
    itinerary.profile = profile;
    itinerary.avoid = avoid;
    itinerary.test_mode = true;
    TestHnr job;
    EXPECT_EQ(kErrNone, job.Construct());
    Outcome outcome;
    outcome.error = job.PrepareTest(&itinerary, &a, &b);
    if (outcome.error == kErrNone) outcome.error = job.Run();
    return Collect(job, outcome);
  }

  Outcome EnginePoints(const Point& pa, const Point& pb, int32_t profile, uint8_t avoid) {
    Itinerary itinerary;
    itinerary.origin = {pa.x, pa.y, 0};
    itinerary.destination = {pb.x, pb.y, 0};
    itinerary.profile = profile;
    itinerary.avoid = avoid;
    TestHnr job;
    EXPECT_EQ(kErrNone, job.Construct());
    // The search itself: the reference knows no turn restrictions.
    TurnRestrictionCorrection keep;
    job.SetTurnRestrictionCorrection(&keep);
    const uint32_t alternatives = 0;
    Outcome outcome;
    outcome.error = job.Prepare(&itinerary, nullptr, &alternatives);
    if (outcome.error == kErrNone) outcome.error = job.Run();
    return Collect(job, outcome);
  }

  Outcome Collect(const TestHnr& job, Outcome outcome) {
    if (outcome.error != kErrNone) return outcome;
    const Solution* solution = job.GetSolution();
    EXPECT_NE(nullptr, solution);
    if (solution == nullptr || solution->GetCount() == 0) {
      outcome.error = kErrGeneral;
      return outcome;
    }
    const RoutePath* path = solution->GetRoutePath(0);
    outcome.weight = path->weight;
    outcome.avoided = path->avoidedWeight;
    outcome.segments = path->Count();
    if (checked_ != nullptr) outcome.check = CheckRoute(*checked_, *checking_, *path);
    // The search goes on past the meeting of its best route: its total
    // counts that meeting's nodes and more.
    if (job.GetTotalSettledNodes() < path->settledNodes) {
      outcome.check += "settled in all " + std::to_string(job.GetTotalSettledNodes()) + " < at the meeting " +
                       std::to_string(path->settledNodes) + "\n";
    }
    if (job.GetTotalSettledNodes() > path->settledNodes) ++settled_past_meeting_;
    return outcome;
  }

  const std::vector<const Network*>* checked_ = nullptr;
  const ReferenceRouter* checking_ = nullptr;
  // Routes whose search settled more nodes than at their meeting.
  uint32_t settled_past_meeting_ = 0;

  // One node pair (map, node) against the reference; whether both sides
  // found a route.
  bool CompareNodePair(const std::vector<const Network*>& networks, const ReferenceRouter& reference,
                       std::pair<uint32_t, uint32_t> from, std::pair<uint32_t, uint32_t> to, int32_t profile,
                       uint8_t avoid) {
    const ReferenceRoute expected = reference.RouteBetweenNodes(from.first, from.second, to.first, to.second);
    const Outcome got =
        EngineNodes(EngineNode(from.first, from.second), EngineNode(to.first, to.second),
                    networks[from.first]->nodes[from.second].at, networks[to.first]->nodes[to.second].at, profile,
                    avoid);
    SCOPED_TRACE(::testing::Message() << "nodes " << from.first << ":" << from.second << " -> " << to.first << ":"
                                      << to.second);
    EXPECT_EQ(expected.error, got.error);
    if (expected.error != kErrNone || got.error != kErrNone) return false;
    EXPECT_EQ(expected.weight, got.weight);
    EXPECT_EQ(expected.avoided, got.avoided);
    EXPECT_EQ("", got.check);
    return true;
  }

  // `pairs` node pairs and `pairs` point pairs drawn per profile and
  // avoidance setting; the counts of routes found and compared. With
  // `stride` above 1 only every stride-th pair drawn (counted over the
  // whole run) is routed: a seeded share of the same draws. ROUTE_PAIR_SHARD
  // "k/n" routes only the k-th of every n of those, so that a full run can
  // be split over processes that together route every pair once.
  void CompareWithReference(const std::vector<const Network*>& networks, uint32_t pairs, uint32_t seed,
                            uint32_t stride = 1) {
    std::mt19937 random(seed);
    uint32_t routes = 0;
    uint32_t none = 0;
    uint32_t drawn = 0;
    const Shard shard = PairShard();
    auto routed = [&drawn, stride, shard] {
      const uint32_t at = drawn++;
      return at % stride == 0 && (at / stride) % shard.count == shard.index;
    };
    for (int32_t profile = 1; profile <= 3; ++profile) {
      for (uint8_t avoid = 0; avoid < 8; ++avoid) {
        SCOPED_TRACE(::testing::Message() << "profile " << profile << " avoid " << int{avoid});
        // Made for the setting's first routed pair (a share may route none).
        std::unique_ptr<ReferenceRouter> made;
        auto reference = [&]() -> const ReferenceRouter& {
          if (made == nullptr) {
            made.reset(new ReferenceRouter(networks, profile, avoid));
            checked_ = &networks;
            checking_ = made.get();
          }
          return *made;
        };
        for (uint32_t i = 0; i < pairs; ++i) {
          const uint32_t ma = std::uniform_int_distribution<uint32_t>(0, networks.size() - 1)(random);
          const uint32_t mb = std::uniform_int_distribution<uint32_t>(0, networks.size() - 1)(random);
          const uint32_t a = std::uniform_int_distribution<uint32_t>(0, networks[ma]->nodes.size() - 1)(random);
          const uint32_t b = std::uniform_int_distribution<uint32_t>(0, networks[mb]->nodes.size() - 1)(random);
          if (!routed() || (ma == mb && a == b)) continue;
          if (!reference().NodeOpen(ma, a) || !reference().NodeOpen(mb, b)) continue;
          if (CompareNodePair(networks, reference(), {ma, a}, {mb, b}, profile, avoid)) {
            ++routes;
          } else {
            ++none;
          }
        }
        for (uint32_t i = 0; i < pairs; ++i) {
          const Network& na = *networks[std::uniform_int_distribution<size_t>(0, networks.size() - 1)(random)];
          const Network& nb = *networks[std::uniform_int_distribution<size_t>(0, networks.size() - 1)(random)];
          const Point pa = PointOnEdge(na, &random);
          const Point pb = PointOnEdge(nb, &random);
          if (!routed()) continue;
          const ReferenceRoute expected = reference().RouteBetweenPoints(pa, pb);
          // Redrawn: ties between unrelated edges, and closed ends (their
          // routes depend on the order of relaxation).
          if (expected.start.tie || expected.end.tie || expected.start.closed || expected.end.closed) continue;
          const Outcome got = EnginePoints(pa, pb, profile, avoid);
          SCOPED_TRACE(::testing::Message() << "points " << pa.x << "," << pa.y << " -> " << pb.x << "," << pb.y);
          EXPECT_EQ(expected.error, got.error);
          if (expected.error == kErrNone && got.error == kErrNone) {
            EXPECT_EQ(expected.weight, got.weight)
                << "start edge " << expected.start.edge << " at node " << expected.start.at_node << " offsets "
                << expected.start.from_source << " " << expected.start.to_target << "; end edge "
                << expected.end.edge << " at node " << expected.end.at_node << " offsets "
                << expected.end.from_source << " " << expected.end.to_target << "; avoided " << expected.avoided
                << " / " << got.avoided;
            EXPECT_EQ(expected.avoided, got.avoided);
            EXPECT_EQ("", got.check);
            ++routes;
          } else {
            ++none;
          }
        }
        checking_ = nullptr;
      }
    }
    checked_ = nullptr;
    checking_ = nullptr;
    std::printf("routes compared: %u, without a route on both sides: %u\n", routes, none);
    EXPECT_GT(routes, 0u);
  }
};

TEST_F(HnrReferenceTest, SmallSyntheticNetworkEqualsReference) {
  const Network network = roadmapgen::Synthetic(50, 3);
  AddModel(network, 1, 1000);
  Start();
  CompareWithReference({&network}, 12, 11);
}

// The same network in leaves of 16 nodes: cross-leaf edges, overlaps.
TEST_F(HnrReferenceTest, SmallSyntheticNetworkInSmallLeavesEqualsReference) {
  const Network network = roadmapgen::Synthetic(50, 3);
  AddModel(network, 1, 16);
  Start();
  CompareWithReference({&network}, 12, 11);
}

// The pair counts of the full runs (ctest label "routing_full") are this
// many times the seeded share CI runs.
uint32_t Scale() {
  const char* text = std::getenv("ROUTE_PAIR_SCALE");
  const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 1;
  return value > 0 && value < 10000 ? static_cast<uint32_t>(value) : 1;
}

TEST_F(HnrReferenceTest, SyntheticNetworkOf2000NodesEqualsReference) {
  const Network network = roadmapgen::Synthetic(2000, 7);
  AddModel(network, 1, 512);
  Start();
  CompareWithReference({&network}, 2 * Scale(), 13);
}

// The same comparisons on products that carry the highway hierarchy of every
// profile: the search climbs its levels and unpacks the shortcuts it took.

// A hub whose node groups hold more hierarchy edges than a byte counts: the
// search relaxes, stalls over and unpacks the hub's edges at every position.
TEST_F(HnrReferenceTest, HubWithMoreHierarchyEdgesThanRoadsEqualsReference) {
  const Network network = roadmapgen::SyntheticHub(150);
  const roadmapgen::HierarchyOptions options;
  AddModel(network, 1, 64, &options);
  Start();
  CompareWithReference({&network}, 12, 19);
}
// A node pair of map 0 that once went wrong, checked before the seeded ones.
struct PinnedPair {
  int32_t profile;
  uint8_t avoid;
  uint32_t from;
  uint32_t to;
};

struct HierarchyCase {
  const char* name;
  uint32_t nodes;
  uint32_t leaf_nodes;
  uint32_t min_top_nodes;
  bool two_maps;
  uint32_t pairs;
  std::vector<PinnedPair> pinned;
};

class HierarchyReferenceTest : public HnrReferenceTest, public ::testing::WithParamInterface<HierarchyCase> {};

TEST_P(HierarchyReferenceTest, EqualsReference) {
  const HierarchyCase& c = GetParam();
  Network west, east;
  const std::vector<const Network*> networks =
      AddHierarchyNetworks(c.nodes, c.leaf_nodes, c.min_top_nodes, c.two_maps, &west, &east);
  Start();
  for (const PinnedPair& pair : c.pinned) {
    SCOPED_TRACE(::testing::Message() << "pinned, profile " << pair.profile << " avoid " << int{pair.avoid});
    const ReferenceRouter reference(networks, pair.profile, pair.avoid);
    checked_ = &networks;
    checking_ = &reference;
    EXPECT_TRUE(CompareNodePair(networks, reference, {0, pair.from}, {0, pair.to}, pair.profile, pair.avoid));
    checked_ = nullptr;
    checking_ = nullptr;
  }
  CompareWithReference(networks, c.pairs * Scale(), 23);
  EXPECT_GT(settled_past_meeting_, 0u);
}

INSTANTIATE_TEST_SUITE_P(Hierarchy, HierarchyReferenceTest,
                         ::testing::Values(HierarchyCase{"small", 50, 8, 4, false, 12, {}},
                                           // On foot, nodes that stall-on-demand once reached at exactly
                                           // their stall weight: they lie on every shortest route there is.
                                           HierarchyCase{"synthetic2000", 2000, 512, 16, false, 2,
                                                         {{3, 0, 1950, 503}, {3, 1, 1950, 503}, {3, 7, 458, 1903}}},
                                           HierarchyCase{"bordering", 120, 32, 4, true, 6, {}},
                                           // One leaf of 2,000 nodes: in-leaf edges reach nodes more
                                           // than 511 places away in the leaf's node table.
                                           HierarchyCase{"synthetic2000OneLeaf", 2000, 2048, 16, false, 2, {}}),
                         [](const ::testing::TestParamInfo<HierarchyCase>& info) { return info.param.name; });

// The real extracts, through the products the map generator wrote for this
// build tree (default options).
struct Extract {
  const char* file;
  const char* product;
  uint32_t seed;
};

class ExtractReferenceTest : public HnrReferenceTest, public ::testing::WithParamInterface<Extract> {};

TEST_P(ExtractReferenceTest, EqualsReference) {
  Network network;
  roadmapgen::ImportReport report;
  std::string message;
  ASSERT_TRUE(roadmapgen::ImportOsm(std::string(ROUTE_OSM_DIR) + "/" + GetParam().file, "AND", &network, &report,
                                    &message))
      << message;
  AddProductFile(network, std::string(ROUTE_FIXTURE_DIR) + "/" + GetParam().product, 1);
  Start();
  CompareWithReference({&network}, 2 * Scale(), GetParam().seed);
}

INSTANTIATE_TEST_SUITE_P(OpenStreetMap, ExtractReferenceTest,
                         ::testing::Values(Extract{"andorra.osm.pbf", "andorra_route.map", 17},
                                           Extract{"monaco.osm.gz", "monaco_route.map", 29},
                                           Extract{"andorra.osm.pbf", "andorra_route_hierarchy.map", 17},
                                           Extract{"monaco.osm.gz", "monaco_route_hierarchy.map", 29}),
                         [](const ::testing::TestParamInfo<Extract>& info) {
                           const std::string product = info.param.product;
                           return product.substr(0, product.find('.'));
                         });

// Alternatives: lightest first, weights all different, the first the
// reference's, each passing the checker.
TEST_F(HnrReferenceTest, AlternativesAreLightestFirstAndDistinct) {
  const Network network = roadmapgen::Synthetic(2000, 7);
  AddModel(network, 1, 512);
  Start();
  std::mt19937 random(31);
  const std::vector<const Network*> networks{&network};
  uint32_t with_alternatives = 0;
  for (int32_t profile = 1; profile <= 3; ++profile) {
    const ReferenceRouter reference(networks, profile, 0);
    for (uint32_t i = 0; i < 4; ++i) {
      const Point pa = PointOnEdge(network, &random);
      const Point pb = PointOnEdge(network, &random);
      const ReferenceRoute expected = reference.RouteBetweenPoints(pa, pb);
      if (expected.start.tie || expected.end.tie || expected.start.closed || expected.end.closed ||
          expected.error != kErrNone) {
        continue;
      }
      Itinerary itinerary;
      itinerary.origin = {pa.x, pa.y, 0};
      itinerary.destination = {pb.x, pb.y, 0};
      itinerary.profile = profile;
      TestHnr job;
      ASSERT_EQ(kErrNone, job.Construct());
      const uint32_t alternatives = 2;
      ASSERT_EQ(kErrNone, job.Prepare(&itinerary, nullptr, &alternatives));
      ASSERT_EQ(kErrNone, job.Run());
      const Solution* solution = job.GetSolution();
      ASSERT_GE(solution->GetCount(), 1u);
      EXPECT_EQ(expected.weight, solution->GetRoutePath(0)->weight);
      for (uint32_t k = 0; k < solution->GetCount(); ++k) {
        SCOPED_TRACE(k);
        if (k > 0) {
          EXPECT_LT(solution->GetRoutePath(k - 1)->weight, solution->GetRoutePath(k)->weight);
        }
        EXPECT_EQ("", CheckRoute(networks, reference, *solution->GetRoutePath(k)));
      }
      if (solution->GetCount() > 1) ++with_alternatives;
    }
  }
  EXPECT_GT(with_alternatives, 0u);
}

// An island and a one-way trap added to a synthetic model: no route out of
// either (78 on both sides), a route into the trap.
TEST_F(HnrReferenceTest, IslandAndOneWayTrap) {
  Network network = roadmapgen::Synthetic(50, 3);
  const Point corner = network.nodes[0].at;
  const uint32_t island = static_cast<uint32_t>(network.nodes.size());
  network.nodes.push_back({{corner.x - 3000, corner.y - 3000}, false});
  network.nodes.push_back({{corner.x - 3000, corner.y - 2600}, false});
  roadmapgen::Edge bridge_less;
  bridge_less.from = island;
  bridge_less.to = island + 1;
  network.edges.push_back(bridge_less);
  const uint32_t trap = static_cast<uint32_t>(network.nodes.size());
  network.nodes.push_back({{corner.x - 400, corner.y}, false});
  roadmapgen::Edge into_trap;
  into_trap.from = 0;
  into_trap.to = trap;
  into_trap.direction = 'F';
  network.edges.push_back(into_trap);
  AddModel(network, 1, 1000);
  Start();
  struct Case {
    uint32_t from;
    uint32_t to;
    int32_t profile;
    ErrorType expected;
  };
  const Case cases[] = {
      {island, 10, 1, kErrRoutingNoRouteFound}, {10, island + 1, 2, kErrRoutingNoRouteFound},
      {trap, 10, 1, kErrRoutingNoRouteFound},   {trap, 10, 2, kErrRoutingNoRouteFound},
      {10, trap, 1, kErrNone},                   {trap, 10, 3, kErrNone},  // on foot the one-way is open
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to << " profile " << c.profile);
    ReferenceRouter reference({&network}, c.profile, 0);
    const ReferenceRoute expected = reference.RouteBetweenNodes(0, c.from, 0, c.to);
    const Outcome got = EngineNodes(EngineNode(0, c.from), EngineNode(0, c.to), network.nodes[c.from].at,
                                    network.nodes[c.to].at, c.profile, 0);
    EXPECT_EQ(c.expected, expected.error);
    EXPECT_EQ(c.expected, got.error);
    if (c.expected == kErrNone) {
      EXPECT_EQ(expected.weight, got.weight);
    }
  }
}

// A budget above the phone's for the large network without a hierarchy: a
// plain search over it visits tens of thousands of nodes.
class LargeHnrReferenceTest : public HnrReferenceTest {
 protected:
  LargeHnrReferenceTest() : HnrReferenceTest(256) {}
};

// The pairs of the full run (label routing_full, ROUTE_PAIR_SCALE=50, an
// optimised build): 20 node pairs and 20 point pairs per profile and
// avoidance setting times the scale. Without ROUTE_PAIR_SCALE the same
// pairs are drawn and every kLargeShareStride-th of them is routed (a
// seeded share: plain searches over 50,000 nodes are slow under the
// sanitizers).
constexpr uint32_t kLargeFullScale = 50;
constexpr uint32_t kLargeShareStride = 9601;

// The product is the one the map generator's program wrote for the network
// once per build tree (in leaves of the size it chooses), which the
// generator's tests check against the network, instead of assembling the
// 50,000 nodes again in this process.
TEST_F(LargeHnrReferenceTest, SyntheticNetworkOf50000NodesEqualsReference) {
  const Network network = roadmapgen::Synthetic(50000, 5);
  AddProductFile(network, ROUTE_SYNTHETIC_PRODUCT, 1);
  Start();
  const bool full = std::getenv("ROUTE_PAIR_SCALE") != nullptr;
  CompareWithReference({&network}, 20 * (full ? Scale() : kLargeFullScale), 19, full ? 1 : kLargeShareStride);
}

// The labels of a search (both fronts' visited-node maps) grow in the memory
// manager's page pool, 30 % of the budget. Without a hierarchy each front
// labels every node within the route's whole weight of its own end, so a
// route across a large product can need more labels than the pool holds: on
// a 600,000-node product with the phone's 256 MB, a corner-to-corner route
// had labelled 1.08 million nodes when the pool ran out. The search then
// ends with kErrNoMemory (the leaf graph cache emptied on the way) and gives
// back every label (the leak checker watches), and shorter routes still
// route in the same budget. Here the same on 10,000 nodes and a 2 MB budget.
class SmallBudgetSearchTest : public HnrReferenceTest {
 protected:
  SmallBudgetSearchTest() : HnrReferenceTest(2) {}
};

TEST_F(SmallBudgetSearchTest, RouteBeyondThePagePoolIsOutOfMemoryAndShorterRoutesStillMatch) {
  const Network network = roadmapgen::Synthetic(10000, 5);
  AddModel(network, 1);
  Start();
  const std::vector<const Network*> networks{&network};
  const ReferenceRouter reference(networks, 1, 0);
  checked_ = &networks;
  checking_ = &reference;
  // Grid nodes row by row, 100 to a row: two opposite corners, and pairs a
  // few blocks apart.
  const uint32_t far[2] = {0, 9999};
  ASSERT_TRUE(reference.NodeOpen(0, far[0]) && reference.NodeOpen(0, far[1]));
  ASSERT_EQ(kErrNone, reference.RouteBetweenNodes(0, far[0], 0, far[1]).error);
  // Twice: the first failure kept nothing that would change the second.
  for (int run = 0; run < 2; ++run) {
    const Outcome got = EngineNodes(EngineNode(0, far[0]), EngineNode(0, far[1]), network.nodes[far[0]].at,
                                    network.nodes[far[1]].at, 1, 0);
    EXPECT_EQ(kErrNoMemory, got.error) << "run " << run;
  }
  uint32_t routes = 0;
  for (uint32_t from : {2020u, 5050u, 7373u}) {
    for (uint32_t to : {from + 3u, from + 404u}) {
      if (!reference.NodeOpen(0, from) || !reference.NodeOpen(0, to)) continue;
      if (CompareNodePair(networks, reference, {0, from}, {0, to}, 1, 0)) ++routes;
    }
  }
  EXPECT_GT(routes, 0u);
  checked_ = nullptr;
  checking_ = nullptr;
}

// A sweep of budgets left to one search (the same bytes of general heap,
// and of pages): each gives the reference's route or kErrNoMemory, never
// another answer, and leaves no memory behind (the leak checker watches).
TEST_F(HnrReferenceTest, EveryMemoryBudgetGivesTheRouteOrNoMemory) {
  const Network network = roadmapgen::Synthetic(2000, 7);
  AddModel(network, 1, 512);
  Start();
  const std::vector<const Network*> networks{&network};
  const ReferenceRouter reference(networks, 1, 0);
  const uint32_t a = 23;
  const uint32_t b = 1500;
  ASSERT_TRUE(reference.NodeOpen(0, a) && reference.NodeOpen(0, b));
  const ReferenceRoute expected = reference.RouteBetweenNodes(0, a, 0, b);
  ASSERT_EQ(kErrNone, expected.error);
  uint32_t refused = 0;
  ErrorType last = kErrGeneral;
  for (uint32_t budget = 0; budget <= (1u << 20); budget = budget == 0 ? 256 : budget * 2) {
    SCOPED_TRACE(::testing::Message() << "budget " << budget);
    Itinerary itinerary;
    itinerary.origin = {network.nodes[a].at.x, network.nodes[a].at.y, 0};
    itinerary.destination = {network.nodes[b].at.x, network.nodes[b].at.y, 0};
    itinerary.test_mode = true;
    TestHnr job;
    ASSERT_EQ(kErrNone, job.Construct());
    const map::NodeId from = EngineNode(0, a);
    const map::NodeId to = EngineNode(0, b);
    ASSERT_EQ(kErrNone, job.PrepareTest(&itinerary, &from, &to));
    Outcome got;
    {
      memory::testing::HeapHoard hoard(manager(), budget, budget / manager()->GetPageSize());
      got.error = job.Run();
    }
    got = Collect(job, got);
    last = got.error;
    if (got.error == kErrNoMemory) {
      ++refused;
      continue;
    }
    ASSERT_EQ(kErrNone, got.error);
    EXPECT_EQ(expected.weight, got.weight);
  }
  EXPECT_EQ(kErrNone, last);  // 1 MB of each: enough
  EXPECT_GT(refused, 0u);     // and the small budgets ran short
}

TEST_F(HnrReferenceTest, TwoBorderingMapsEqualReference) {
  Network west, east;
  roadmapgen::SyntheticPair(120, 4, &west, &east);
  AddModel(west, 1, 32);
  AddModel(east, 2, 32);
  Start();
  CompareWithReference({&west, &east}, 6, 12);
}

// A route between a border node and its twin in the other map, or from a
// node to itself, has no road to drive: the engine refuses it as it refuses
// waypoints that snap to one place (77), in every profile and with
// avoidances, and so does the reference.
TEST_F(HnrReferenceTest, RoutesWithinOnePlaceAreRefusedAsTooClose) {
  Network west, east;
  roadmapgen::SyntheticPair(120, 4, &west, &east);
  AddModel(west, 1, 32);
  AddModel(east, 2, 32);
  Start();
  const std::vector<const Network*> networks{&west, &east};
  uint32_t twins = 0;
  for (uint32_t a = 0; a < west.nodes.size(); ++a) {
    if (!west.nodes[a].border) continue;
    for (uint32_t b = 0; b < east.nodes.size(); ++b) {
      if (!east.nodes[b].border || !(east.nodes[b].at == west.nodes[a].at)) continue;
      ++twins;
      const std::pair<uint32_t, uint32_t> ends[][2] = {
          {{0, a}, {1, b}}, {{1, b}, {0, a}}, {{0, a}, {0, a}}, {{1, b}, {1, b}}};
      for (const auto& pair : ends) {
        for (const auto& setting : {std::make_pair(1, 0), std::make_pair(2, 7), std::make_pair(3, 0)}) {
          SCOPED_TRACE(::testing::Message() << "nodes " << pair[0].first << ":" << pair[0].second << " -> "
                                            << pair[1].first << ":" << pair[1].second << " profile "
                                            << setting.first << " avoid " << setting.second);
          const ReferenceRouter reference(networks, setting.first, static_cast<uint8_t>(setting.second));
          const ReferenceRoute expected =
              reference.RouteBetweenNodes(pair[0].first, pair[0].second, pair[1].first, pair[1].second);
          EXPECT_EQ(kErrRoutingEndpointsTooClose, expected.error);
          const Outcome got = EngineNodes(EngineNode(pair[0].first, pair[0].second),
                                          EngineNode(pair[1].first, pair[1].second), west.nodes[a].at,
                                          west.nodes[a].at, setting.first, static_cast<uint8_t>(setting.second));
          EXPECT_EQ(kErrRoutingEndpointsTooClose, got.error);
        }
      }
    }
  }
  EXPECT_GT(twins, 0u);
}


// The reference's snapping: equally near edges that meet at the snapped node
// start the route there whichever is taken, but when one choice puts both
// ends on one edge (77) and another does not, the answer follows the order
// in which a search meets them, and the pair is a tie (redrawn).
TEST_F(HnrReferenceTest, ReferenceSnapTiesEquallyNearEdgesAtANodeWhenTheOneEdgeAnswerDependsOnThem) {
  // N with three roads: west to A, east to B, north to C; A on to D.
  Network network;
  const Point n{140600, 4384300};
  network.nodes = {{n, false},
                   {{n.x - 200, n.y}, false},
                   {{n.x + 200, n.y}, false},
                   {{n.x, n.y + 200}, false},
                   {{n.x - 400, n.y}, false}};
  for (const auto& ends : std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {0, 2}, {0, 3}, {1, 4}}) {
    roadmapgen::Edge edge;
    edge.from = ends.first;
    edge.to = ends.second;
    network.edges.push_back(edge);
  }
  const ReferenceRouter reference({&network}, 1, 0);
  const struct Case {
    const char* name;
    Point a;
    Point b;
    bool tie;
  } cases[] = {
      {"start at N, end on a road of N", n, {n.x + 40, n.y}, true},
      {"end at N, start on a road of N", {n.x, n.y + 40}, n, true},
      {"start at N, end on a road away from N", n, {n.x - 300, n.y}, false},
      {"both on roads of N, away from it", {n.x - 40, n.y}, {n.x + 40, n.y}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReferenceRoute route = reference.RouteBetweenPoints(c.a, c.b);
    EXPECT_EQ(kErrNone, route.error);
    EXPECT_EQ(c.tie, route.start.tie || route.end.tie);
  }
}

// Points on roads closed to the profile: a long footway along a valley (the
// middle of a 9 km edge), a pedestrian street in a town and a footway
// shortcut. A route end lies on the nearest road the profile may use, so
// cars start and end on the open roads near the square and the shortcut,
// and find no road within reach of the valley's middle; walkers use all.
// The engine and the reference agree on every case. A closed road between
// two open ones is never crossed.
TEST_F(HnrReferenceTest, EndsNearClosedRoadsRouteAsTheEngineDoes) {
  // Town square T (pedestrian street T-U), road U-V-W along the valley,
  // footway W-X 9 km on along it; a footway V-Y-Z shortcut that cars may
  // not cross, and a road Z-W round it.
  Network network;
  const Point t{140000, 4384000};
  network.nodes = {{t, false},
                   {{t.x + 150, t.y}, false},       // U
                   {{t.x + 1500, t.y}, false},      // V
                   {{t.x + 4000, t.y}, false},      // W
                   {{t.x + 14000, t.y + 500}, false},  // X
                   {{t.x + 2000, t.y + 400}, false},   // Y
                   {{t.x + 3000, t.y + 1200}, false}}; // Z
  struct Road {
    uint32_t from, to;
    bool car;
  };
  for (const Road& road : std::vector<Road>{{0, 1, false}, {1, 2, true}, {2, 3, true}, {3, 4, false},
                                            {2, 5, false}, {5, 6, false}, {6, 3, true}}) {
    roadmapgen::Edge edge;
    edge.from = road.from;
    edge.to = road.to;
    edge.car_allowed = road.car;
    network.edges.push_back(edge);
  }
  network.edges[3].shape = {{t.x + 8000, t.y + 300}};
  AddModel(network, 1);
  Start();
  const Point square{t.x + 60, t.y};
  const Point valley{t.x + 9000, t.y + 350};  // on the footway's middle
  const Point shortcut{t.x + 2500, t.y + 800};  // on the closed shortcut
  const Point road{t.x + 3500, t.y};
  const struct Case {
    const char* name;
    Point a;
    Point b;
    ErrorType cars;  // the answer for the car profiles
  } cases[] = {
      {"town square to the valley footway", square, valley, kErrRoutingInvalidEndPoint},
      {"valley footway to the town square", valley, square, kErrRoutingInvalidStartPoint},
      {"open road to the valley footway", road, valley, kErrRoutingInvalidEndPoint},
      {"closed shortcut to the open road", shortcut, road, kErrNone},
      {"town square to the closed shortcut", square, shortcut, kErrNone},
  };
  for (int32_t profile = 1; profile <= 3; ++profile) {
    const ReferenceRouter reference({&network}, profile, 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << ", profile " << profile);
      const ReferenceRoute expected = reference.RouteBetweenPoints(c.a, c.b);
      EXPECT_EQ(profile == 3 ? kErrNone : c.cars, expected.error);
      EXPECT_FALSE(expected.start.closed || expected.end.closed);
      const Outcome got = EnginePoints(c.a, c.b, profile, 0);
      EXPECT_EQ(expected.error, got.error);
      EXPECT_EQ(expected.weight, got.weight);
    }
  }
  // Cars from the square to the road do not cross the closed shortcut: they
  // go along the road (U-V-W), as for an open start.
  const ReferenceRouter cars({&network}, 1, 0);
  const ReferenceRoute route = cars.RouteBetweenPoints(square, {t.x + 3000, t.y + 1200 - 200});
  ASSERT_EQ(kErrNone, route.error);
  bool via_w = false;
  for (const auto& node : route.nodes) via_w = via_w || node.second == 3;
  EXPECT_TRUE(via_w);
}

// A road whose shape runs far outside the square of the map's junctions
// (a mountain path looping south of every node): a point on that loop is
// still on the map, snaps to the road and routes as the reference does.
TEST_F(HnrReferenceTest, PointOnARoadShapeOutsideTheJunctionsSquareRoutes) {
  Network network;
  const Point a{140000, 4384000};
  network.nodes = {{a, false}, {{a.x + 400, a.y}, false}, {{a.x + 200, a.y + 300}, false}};
  for (const auto& ends : std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {0, 2}, {2, 1}}) {
    roadmapgen::Edge edge;
    edge.from = ends.first;
    edge.to = ends.second;
    network.edges.push_back(edge);
  }
  network.edges[0].shape = {{a.x + 100, a.y - 1500}, {a.x + 300, a.y - 1500}};
  AddModel(network, 1);
  Start();
  const Point on_loop{a.x + 200, a.y - 1500};
  const Point end{a.x + 200, a.y + 300};
  for (int32_t profile = 1; profile <= 3; ++profile) {
    SCOPED_TRACE(::testing::Message() << "profile " << profile);
    const ReferenceRouter reference({&network}, profile, 0);
    const ReferenceRoute expected = reference.RouteBetweenPoints(on_loop, end);
    ASSERT_EQ(kErrNone, expected.error);
    const Outcome got = EnginePoints(on_loop, end, profile, 0);
    EXPECT_EQ(kErrNone, got.error);
    EXPECT_EQ(expected.weight, got.weight);
  }
}

}  // namespace
}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
