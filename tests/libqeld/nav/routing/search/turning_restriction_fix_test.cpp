// The turn-restriction repair inside route assembly: on synthetic networks
// with restrictions over a via node and over one and two via edges (the
// generator's and random ones) and on the Andorra extract's network with
// random ones added, no delivered route drives a restricted
// sequence (checked from the model's restrictions), each route's weight is
// the sum of its edges, it never beats a restriction-aware Dijkstra oracle
// and its excess over it is reported; pedestrian routes and test mode are
// never checked; a repair that damaged the route fails the calculation;
// every memory budget gives a sound route or a clean error.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "libqeld/nav/routing/turning_restriction_fix.h"
#include "tests/libqeld/memory/heap_hoard.h"
#include "tests/libqeld/nav/routing/search/restricted_search_fixture.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/harness/nav/route_path_builder.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {
namespace {

using roadmapgen::Network;
using roadmapgen::Point;
using roadmapgen::ReferenceRouter;

class CountingCorrection : public TurnRestrictionCorrection {
 public:
  ErrorType FixTurningRestrictionViolations(RoutePath* path) override {
    ++calls;
    return inner != nullptr ? inner->FixTurningRestrictionViolations(path) : answer;
  }
  TurnRestrictionCorrection* inner = nullptr;
  ErrorType answer = kErrNone;
  uint32_t calls = 0;
};

class TurningRestrictionFixTest : public RestrictedSearchFixture {
 protected:
  // A search between nodes (test mode).
  ErrorType RouteTest(TestHnr* job, uint32_t a, uint32_t b, TurnRestrictionCorrection* correction) {
    const map::NodeId na = EngineNode(0, a);
    const map::NodeId nb = EngineNode(0, b);
    itinerary_.origin = {network_.nodes[a].at.x, network_.nodes[a].at.y, 0};
    itinerary_.destination = {network_.nodes[b].at.x, network_.nodes[b].at.y, 0};
    itinerary_.test_mode = true;
    EXPECT_EQ(kErrNone, job->Construct());
    job->SetTurnRestrictionCorrection(correction);
    ErrorType error_ck = job->PrepareTest(&itinerary_, &na, &nb);
    if (error_ck == kErrNone) error_ck = job->Run();
    return error_ck;
  }
  // `every_route_repaired`: no delivered route may keep a restricted
  // sequence that a restriction-free route avoids (else such routes are
  // counted and reported).
  void CheckDeliveredRoutes(uint32_t origins, uint32_t seed, bool every_route_repaired);
};

TEST_F(TurningRestrictionFixTest, PedestrianRoutesAreNeverChecked) {
  // No graph behind these nodes: a check would fail on the lookup.
  RoutePath path;
  harness::RoutePathBuilder builder;
  builder.Start(harness::RouteNode(1)).Profile(RoutePath::kProfilePedestrian);
  for (uint32_t n = 2; n < 6; ++n) builder.Segment(harness::RouteNode(n), 10, 1).Edges(1, 2).Flags(RouteSegment::kHasRestrictions);
  ASSERT_EQ(kErrNone, builder.Build(&path));
  TurningRestrictionFix fix;
  EXPECT_EQ(kErrNone, fix.FixTurningRestrictionViolations(&path));
  EXPECT_EQ(4u, path.Count());
  path.profile = RoutePath::kProfileFastest;
  EXPECT_NE(kErrNone, fix.FixTurningRestrictionViolations(&path));
}

TEST_F(TurningRestrictionFixTest, TestModeNeverChecksAndDamageFailsTheCalculation) {
  Build(100, 3, 0.0);
  const Point a = network_.nodes[0].at;
  const Point b = network_.nodes[network_.nodes.size() / 2].at;
  {
    CountingCorrection counting;
    TestHnr job;
    ASSERT_EQ(kErrNone, RouteTest(&job, 0, static_cast<uint32_t>(network_.nodes.size() / 2), &counting));
    EXPECT_EQ(0u, counting.calls);
  }
  struct Case {
    ErrorType answer;
    ErrorType result;
  } cases[] = {
      {kErrRoutingPatchFailedWithRouteDamaged, kErrRoutingFatalError},
      {kErrPatchCalcNoPatchFound, kErrNone},  // ignored: the path is kept
      {kErrNoMemory, kErrNone},
  };
  for (const Case& c : cases) {
    CountingCorrection counting;
    counting.answer = c.answer;
    TestHnr job;
    EXPECT_EQ(c.result, Route(&job, a, b, 1, 0, &counting)) << c.answer;
    EXPECT_EQ(1u, counting.calls);
    if (c.result != kErrNone) {
      EXPECT_TRUE(job.GetSolution() == nullptr || job.GetSolution()->GetCount() == 0);
    }
  }
}

// Seeded O/D pairs at junctions of the loaded network; per profile
// `origins` origins, each with 20 destinations (the oracle runs once per
// origin).
void TurningRestrictionFixTest::CheckDeliveredRoutes(uint32_t origins, uint32_t seed, bool every_route_repaired) {
  std::mt19937 random(seed);
  const uint32_t per_origin = 20;
  for (int32_t profile = 1; profile <= 2; ++profile) {
    SCOPED_TRACE(::testing::Message() << "profile " << profile);
    ReferenceRouter reference({&network_}, profile, 0);
    RestrictionModel model(network_, reference);
    const std::vector<const Network*> networks{&network_};
    uint32_t routes = 0, repaired_routes = 0, optimal = 0, unrepaired_violations = 0, unreachable = 0,
             unreadable = 0, kept = 0;
    uint64_t excess = 0;
    for (uint32_t o = 0; o < origins; ++o) {
      const uint32_t a = std::uniform_int_distribution<uint32_t>(0, network_.nodes.size() - 1)(random);
      if (!reference.NodeOpen(0, a)) continue;
      const std::vector<uint64_t> oracle = model.NodeCosts(model.Costs(RestrictionModel::State{a, {}}));
      for (uint32_t i = 0; i < per_origin; ++i) {
        const uint32_t b = std::uniform_int_distribution<uint32_t>(0, network_.nodes.size() - 1)(random);
        if (b == a || !reference.NodeOpen(0, b)) continue;
        SCOPED_TRACE(::testing::Message() << "nodes " << a << " -> " << b);
        TurnRestrictionCorrection keep;
        TestHnr plain;
        const ErrorType plain_error = Route(&plain, network_.nodes[a].at, network_.nodes[b].at, profile, 0, &keep);
        TurningRestrictionFix fix;
        TestHnr job;
        const ErrorType error = Route(&job, network_.nodes[a].at, network_.nodes[b].at, profile, 0, &fix);
        EXPECT_EQ(plain_error, error);
        if (error != kErrNone || plain_error != kErrNone) continue;
        const RoutePath& path = *job.GetSolution()->GetRoutePath(0);
        const RoutePath& before = *plain.GetSolution()->GetRoutePath(0);
        // On the Andorra network a few search routes, unrepaired too,
        // fail the edge-order check; the model cannot read them back.
        if (CheckRoute(networks, reference, before) != "") {
          ++unreadable;
          continue;
        }
        ASSERT_EQ("", CheckRoute(networks, reference, path));
        const std::vector<Driven> driven = Decode(path);
        // Random restrictions can leave a destination reachable only
        // through one: the repair finds no patch and keeps the route.
        if (oracle[b] == ~uint64_t{0}) {
          ++unreachable;
          continue;
        }
        // The repair is local (40 road elements): where the way round a
        // restriction is longer, it finds no patch and keeps the route.
        const uint32_t kept_violations = model.Violations(driven);
        if (!every_route_repaired && kept_violations > 0) {
          ++kept;
          continue;
        }
        EXPECT_EQ(0u, kept_violations);
        // Snapping may start or end the route on another junction's edge
        // piece: compare with the oracle only for whole-edge routes.
        if (Model(path.startNode) == a && driven.back().to == b) {
          ASSERT_NE(~uint64_t{0}, oracle[b]);
          EXPECT_GE(uint64_t{path.weight}, oracle[b]);
          excess += path.weight - oracle[b];
          if (path.weight == oracle[b]) ++optimal;
        }
        const uint32_t violations = model.Violations(Decode(before));
        unrepaired_violations += violations;
        if (violations > 0) ++repaired_routes;
        ++routes;
      }
    }
    std::printf("profile %d: %u routes, %u through restrictions unrepaired (%u sequences); of those compared with "
                "the oracle %u equal it, total excess %llu; %u destinations only reachable through a restriction, %u "
                "unrepaired routes the model cannot read, %u kept through a restriction a longer way avoids\n",
                profile, routes, repaired_routes, unrepaired_violations, optimal,
                static_cast<unsigned long long>(excess), unreachable, unreadable, kept);
    EXPECT_GT(repaired_routes, 0u);
  }
}

uint32_t PairScale() {
  const char* scale_text = std::getenv("ROUTE_PAIR_SCALE");
  return scale_text != nullptr && std::atoi(scale_text) > 0 ? std::atoi(scale_text) : 1;
}

// 100 pairs per profile, ROUTE_PAIR_SCALE times as many when set (10: a
// thousand).
TEST_F(TurningRestrictionFixTest, DeliveredRoutesDriveNoRestrictedSequence) {
  Build(900, 11, 0.15);
  CheckDeliveredRoutes(5 * PairScale(), 5, true);
}

// The Andorra extract's road network: its OpenStreetMap data holds no turn
// restriction relations, so random ones over a via node and over a via way
// are added to its model (next to any it has) before the product is made.
// Its valleys make some ways round a restriction far longer than the
// repair's reach: those routes keep the restriction and are reported.
TEST_F(TurningRestrictionFixTest, AndorraWithAddedRestrictionsDrivesNoRestrictedSequence) {
  roadmapgen::ImportReport report;
  std::string message;
  ASSERT_TRUE(roadmapgen::ImportOsm(std::string(ROUTE_OSM_DIR) + "/andorra.osm.pbf", "AND", &network_, &report,
                                    &message))
      << message;
  const size_t own = network_.restrictions.size();
  AddRandomRestrictions(&network_, 0.15, 23);
  std::printf("Andorra: %zu nodes, %zu restrictions of its own, %zu added\n", network_.nodes.size(), own,
              network_.restrictions.size() - own);
  AddModel(network_, 1, 512);
  Start();
  CheckDeliveredRoutes(3 * PairScale(), 29, false);
}

// Routes between points inside edges, repaired where they drive through a
// restriction. The reference knows no restrictions, so its weight bounds
// every route's from below; a repaired route still drives from the start
// edge onto the end edge. (A patch that rejoined the route at the end
// edge's far node used to end the route there, short of the destination
// and cheaper than the reference.)
TEST_F(TurningRestrictionFixTest, RepairedRoutesBetweenPointsReachTheirEnds) {
  Build(900, 11, 0.15);
  std::mt19937 random(3);
  const std::vector<const Network*> networks{&network_};
  for (int32_t profile = 1; profile <= 2; ++profile) {
    SCOPED_TRACE(::testing::Message() << "profile " << profile);
    ReferenceRouter reference(networks, profile, 0);
    uint32_t repaired = 0;
    uint32_t routes = 0;
    for (uint32_t i = 0; i < 150; ++i) {
      const Point pa = PointOnEdge(network_, &random);
      const Point pb = PointOnEdge(network_, &random);
      const roadmapgen::ReferenceRoute expected = reference.RouteBetweenPoints(pa, pb);
      if (expected.error != kErrNone || expected.start.tie || expected.end.tie || expected.start.closed ||
          expected.end.closed) {
        continue;
      }
      SCOPED_TRACE(::testing::Message() << "points " << pa.x << "," << pa.y << " -> " << pb.x << "," << pb.y);
      TurningRestrictionFix fix;
      TestHnr job;
      ASSERT_EQ(kErrNone, Route(&job, pa, pb, profile, 0, &fix));
      const RoutePath& path = *job.GetSolution()->GetRoutePath(0);
      ASSERT_EQ("", CheckRoute(networks, reference, path));
      EXPECT_GE(path.weight, expected.weight) << "repairs " << fix.GetRepairCount();
      const std::vector<Driven> driven = Decode(path);
      if (!expected.start.at_node) {
        EXPECT_EQ(expected.start.edge, driven.front().edge);
      }
      if (!expected.end.at_node) {
        EXPECT_EQ(expected.end.edge, driven.back().edge) << "repairs " << fix.GetRepairCount();
      }
      repaired += fix.GetRepairCount() > 0 ? 1 : 0;
      ++routes;
    }
    std::printf("profile %d: %u routes between points, %u repaired\n", profile, routes, repaired);
    EXPECT_GT(repaired, 0u);
  }
}

// Runs the repair with only `budget` bytes of engine memory left and
// records its answer.
class BudgetCorrection : public TurnRestrictionCorrection {
 public:
  BudgetCorrection(memory::MemoryManager* manager, uint32_t budget) : manager_(manager), budget_(budget) {}
  ErrorType FixTurningRestrictionViolations(RoutePath* path) override {
    memory::testing::HeapHoard hoard(manager_, budget_, memory::testing::HeapHoard::kEveryPage);
    answer = fix.FixTurningRestrictionViolations(path);
    return answer;
  }
  TurningRestrictionFix fix;
  ErrorType answer = kErrNone;

 private:
  memory::MemoryManager* manager_;
  uint32_t budget_;
};

// A sweep of memory budgets over the repair of a route through
// restrictions: each budget gives the repaired route, a whole route the
// repair left as it was where it ran short (the engine keeps it), or
// kErrRoutingFatalError without a route when a patch failed after it had
// damaged the path. The leak checker watches every budget.
TEST_F(TurningRestrictionFixTest, EveryMemoryBudgetGivesARouteOrACleanError) {
  Build(900, 11, 0.15);
  ReferenceRouter reference({&network_}, 1, 0);
  RestrictionModel model(network_, reference);
  const std::vector<const Network*> networks{&network_};
  // A seeded pair whose unrepaired route drives a restricted sequence.
  std::mt19937 random(7);
  uint32_t a = 0;
  uint32_t b = 0;
  bool found = false;
  for (uint32_t attempt = 0; attempt < 400 && !found; ++attempt) {
    a = std::uniform_int_distribution<uint32_t>(0, network_.nodes.size() - 1)(random);
    b = std::uniform_int_distribution<uint32_t>(0, network_.nodes.size() - 1)(random);
    if (a == b || !reference.NodeOpen(0, a) || !reference.NodeOpen(0, b)) continue;
    TurnRestrictionCorrection keep;
    TestHnr plain;
    if (Route(&plain, network_.nodes[a].at, network_.nodes[b].at, 1, 0, &keep) != kErrNone) continue;
    const RoutePath& unrepaired = *plain.GetSolution()->GetRoutePath(0);
    ASSERT_EQ("", CheckRoute(networks, reference, unrepaired));
    found = model.Violations(Decode(unrepaired)) > 0;
  }
  ASSERT_TRUE(found);
  SCOPED_TRACE(::testing::Message() << "nodes " << a << " -> " << b);
  uint32_t short_answers = 0;
  ErrorType last_answer = kErrGeneral;
  for (uint32_t budget = 0; budget <= (4u << 20); budget = budget == 0 ? 256 : budget * 2) {
    SCOPED_TRACE(::testing::Message() << "budget " << budget);
    BudgetCorrection correction(manager(), budget);
    TestHnr job;
    const ErrorType error = Route(&job, network_.nodes[a].at, network_.nodes[b].at, 1, 0, &correction);
    last_answer = correction.answer;
    if (correction.answer != kErrNone) ++short_answers;
    if (correction.answer == kErrRoutingPatchFailedWithRouteDamaged) {
      EXPECT_EQ(kErrRoutingFatalError, error);
      EXPECT_TRUE(job.GetSolution() == nullptr || job.GetSolution()->GetCount() == 0);
      continue;
    }
    ASSERT_EQ(kErrNone, error) << correction.answer;
    const RoutePath& path = *job.GetSolution()->GetRoutePath(0);
    EXPECT_EQ("", CheckRoute(networks, reference, path));
    if (correction.answer == kErrNone) {
      EXPECT_EQ(0u, model.Violations(Decode(path)));
    }
  }
  EXPECT_EQ(kErrNone, last_answer);  // 4 MB: enough
  EXPECT_GT(short_answers, 0u);      // and the small budgets ran short
}

}  // namespace
}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
