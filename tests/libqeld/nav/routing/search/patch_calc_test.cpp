// The route patch calculation on a generated product: its parameter and
// state errors, the choice between the forward and the backward patch, the
// route fix against an oracle (a restriction-aware Dijkstra over (node, last
// three road elements) on the generator's model from the same origin, the
// cheapest rejoin among the 41 segments by the remaining-cost rule), and
// re-routing from a road off the route (seeds on the snapped road, same
// oracle, the patched route's shape); on small laid-out junctions, the
// rejoins a re-routing patch must pass over (one that breaks a turn
// restriction, roundabout segments and their neighbours) and the rebuilt
// instructions of the patched route.
#include "libqeld/nav/routing/patch_calc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "libqeld/nav/routing/route_instructions_factory.h"
#include "tests/libqeld/nav/routing/instructions/junction_scenario.h"
#include "tests/libqeld/nav/routing/search/restricted_search_fixture.h"
#include "tools/harness/nav/route_snapper.h"
#include "tools/testkit/nav/supplier_fakes.h"
#include "tools/harness/nav/route_path_builder.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {
namespace {

using roadmapgen::Point;
using roadmapgen::ReferenceRouter;

TEST(PatchCalcChoiceTest, SideFollowsTheDriversDirectionAndThreshold) {
  struct Case {
    bool rerouting;
    char preferred;
    bool fastest;
    bool has_forward;
    uint64_t forward;
    bool has_backward;
    uint64_t backward;
    char side;
  } cases[] = {
      {true, 'F', true, true, 50000, true, 33000, 'F'},   // 17,000 cheaper: kept forward
      {true, 'F', true, true, 50000, true, 31000, 'B'},   // 19,000 cheaper: backward
      {true, 'F', true, true, 50000, true, 32000, 'F'},   // exactly the threshold
      {true, 'T', true, true, 31000, true, 50000, 'F'},
      {true, 'T', true, true, 33000, true, 50000, 'B'},
      {true, 'T', false, true, 49999, true, 50000, 'F'},  // shortest: forward whenever cheaper
      {true, 'T', false, true, 50000, true, 50000, 'B'},
      {true, 'F', false, true, 50000, true, 49999, 'B'},
      {true, 'F', true, false, 0, true, 90000, 'B'},      // only one side
      {true, 'T', true, true, 90000, false, 0, 'F'},
      {true, 'N', true, true, 100, true, 99, 'B'},        // no preference: strictly cheaper
      {true, 'N', true, true, 100, true, 100, 'F'},
      {false, 'F', true, true, 100, true, 99, 'B'},       // route fix ignores the preference
      {false, 'N', true, false, 0, true, 5, 'B'},
      {false, 'N', true, false, 0, false, 0, 'N'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.side, PatchCalc::ChooseSide(c.rerouting, c.preferred, c.fastest, c.has_forward, c.forward,
                                            c.has_backward, c.backward))
        << c.rerouting << c.preferred << c.fastest << " " << c.forward << " " << c.backward;
  }
}

// Records the notifications of a patch run and tries to prepare it again
// while it runs.
class ReenteringDelegate : public WorkerDelegate {
 public:
  ErrorType OnWorkerNotification(Worker* worker, WorkerNotificationType type) override {
    if (type == kWorkerNotificationProgress && during == kErrNone) {
      const uint32_t hops = 40;
      const bool rerouting = false;
      during = static_cast<PatchCalc*>(worker)->Prepare(route, &start, nullptr, &hops, &rerouting);
    }
    if (type == kWorkerNotificationProgress) ++progress;
    return kErrNone;
  }
  RoutePath* route = nullptr;
  RouteSegmentIterator start = nullptr;
  ErrorType during = kErrNone;
  uint32_t progress = 0;
};

class PatchCalcTest : public RestrictedSearchFixture {
 protected:
  // Cumulative value of segment index i (the route's total after the last).
  static float ValueAt(const RoutePath& path, const std::vector<RouteSegmentIterator>& at, size_t i, bool total) {
    if (i >= at.size()) return total ? (path.profile == 1 ? path.duration : path.length) : static_cast<float>(path.weight);
    return path.profile == 1 ? at[i]->element.time : at[i]->element.distance;
  }
  static std::vector<RouteSegmentIterator> Positions(const RoutePath& path) {
    std::vector<RouteSegmentIterator> out;
    for (auto* s = path.First(); s != path.Zero(); s = s->next) out.push_back(s);
    return out;
  }
  // The instructions factory's units without it: seconds and metres from
  // the search weights (1/100 s, cm).
  static void ToRouteUnits(RoutePath* path) {
    for (RouteSegment& segment : *path) {
      segment.time /= 100.0f;
      segment.distance /= 100.0f;
    }
    if (path->profile == 1) {
      path->duration = static_cast<float>(path->weight) / 100.0f;
    } else {
      path->length = static_cast<float>(path->weight) / 100.0f;
    }
  }

  // The cheapest rejoin: over the states of `costs` at the end of each
  // matched segment whose next three route transitions are allowed.
  uint64_t BestRejoin(const RestrictionModel& model, const std::map<RestrictionModel::State, uint64_t>& costs,
                      const RoutePath& path, const std::vector<Driven>& driven, const std::vector<size_t>& matched,
                      bool rerouting) {
    const std::vector<RouteSegmentIterator> at = Positions(path);
    uint64_t best = ~uint64_t{0};
    for (size_t j : matched) {
      const float total = rerouting ? (path.profile == 1 ? path.duration : path.length) : static_cast<float>(path.weight);
      const float value = total - ValueAt(path, at, j + 1, rerouting);
      const float scaled = rerouting ? value * 100.0f : value;
      const uint64_t rest = scaled <= 0.0f ? 0 : static_cast<uint32_t>(scaled);
      for (const auto& entry : costs) {
        if (entry.first.node != driven[j].to) continue;
        std::vector<Driven> history = entry.first.history;
        bool violates = false;
        for (size_t t = j + 1; t < driven.size() && t <= j + 3 && !violates; ++t) {
          violates = model.Forbidden(history, driven[t].edge);
          history.push_back(driven[t]);
          if (history.size() > 3) history.erase(history.begin());
        }
        if (!violates) best = std::min(best, entry.second + rest);
      }
    }
    return best;
  }
};

TEST_F(PatchCalcTest, ParameterAndStateErrors) {
  Build(100, 3, 0.0);
  TurnRestrictionCorrection keep;
  TestHnr job;
  ASSERT_EQ(kErrNone, Route(&job, network_.nodes[0].at, network_.nodes[55].at, 1, 0, &keep));
  RoutePath* route = job.GetSolution()->GetRoutePath(0);
  ASSERT_GT(route->Count(), 3u);
  RouteSegmentIterator second = route->First()->next;
  RouteSegmentIterator zero = route->Zero();
  RoutePath empty;
  ASSERT_EQ(kErrNone, empty.Construct());
  RoutePath instructed;
  harness::RoutePathBuilder builder;
  builder.Start(harness::RouteNode(1)).Segment(harness::RouteNode(2), 10, 1).Destination();
  ASSERT_EQ(kErrNone, builder.Build(&instructed));
  RouteSegmentIterator instructed_first = instructed.First();
  testkit::FakeLocationSupplier location;
  const uint8_t one = 1;
  const uint8_t none = 0;

  PatchCalc patch;
  ASSERT_EQ(kErrNone, patch.Construct());
  EXPECT_EQ(kErrPatchCalcInvalidRouteParameter, patch.PrepareForTurningRestrictionCorrection(nullptr, &second, &one));
  EXPECT_EQ(kErrPatchCalcInvalidRouteParameter, patch.PrepareForTurningRestrictionCorrection(&empty, &second, &one));
  EXPECT_EQ(kErrPatchCalcInvalidRouteParameter,
            patch.PrepareForTurningRestrictionCorrection(&instructed, &instructed_first, &one));
  EXPECT_EQ(kErrPatchCalcInvalidRoutePositionParameter, patch.PrepareForTurningRestrictionCorrection(route, &zero, &one));
  EXPECT_EQ(kErrPatchCalcInvalidRestrictionLengthParameter,
            patch.PrepareForTurningRestrictionCorrection(route, &second, &none));
  EXPECT_EQ(kErrPatchCalcInvalidRouteParameter, patch.PrepareForReRouting(nullptr, &second, &location));
  EXPECT_EQ(kErrPatchCalcInvalidRouteParameter, patch.PrepareForReRouting(&empty, &second, &location));
  EXPECT_EQ(kErrPatchCalcInvalidLocationSupplierParameter, patch.PrepareForReRouting(route, &second, nullptr));
  const uint32_t zero_hops = 0;
  const bool fix = false;
  EXPECT_EQ(kErrArgument, patch.Prepare(route, &second, nullptr, &zero_hops, &fix));
  EXPECT_EQ(kErrPatchCalcNotReady, patch.Run());

  // A patch that finds its way, then Perform again without preparation;
  // a preparation while it runs is refused.
  ReenteringDelegate delegate;
  delegate.route = route;
  delegate.start = second;
  patch.SetDelegate(&delegate);
  ASSERT_EQ(kErrNone, patch.PrepareForTurningRestrictionCorrection(route, &second, &one));
  EXPECT_EQ(kErrNone, patch.Run());
  EXPECT_EQ(kErrPatchCalcAlreadyCalculating, delegate.during);
  EXPECT_GT(delegate.progress, 0u);
  EXPECT_STREQ("route_patcher_progress", patch.GetProgress().name.GetText());
  EXPECT_TRUE(patch.IsRouteModified());
  EXPECT_EQ(kErrPatchCalcNotReady, patch.Run());
  patch.SetDelegate(nullptr);
}

// Unrepaired routes through one restriction: the patch starts 5 segments
// per restricted road element before it and its cost equals the oracle's.
TEST_F(PatchCalcTest, RouteFixCostEqualsTheOracle) {
  Build(900, 11, 0.15);
  std::mt19937 random(9);
  uint32_t fixed = 0;
  for (int32_t profile = 1; profile <= 2; ++profile) {
    ReferenceRouter reference({&network_}, profile, 0);
    RestrictionModel model(network_, reference);
    const std::vector<const roadmapgen::Network*> networks{&network_};
    for (uint32_t attempt = 0; attempt < 400 && fixed < 6 * static_cast<uint32_t>(profile); ++attempt) {
      const uint32_t a = std::uniform_int_distribution<uint32_t>(0, network_.nodes.size() - 1)(random);
      const uint32_t b = std::uniform_int_distribution<uint32_t>(0, network_.nodes.size() - 1)(random);
      TurnRestrictionCorrection keep;
      TestHnr job;
      if (a == b || Route(&job, network_.nodes[a].at, network_.nodes[b].at, profile, 0, &keep) != kErrNone) continue;
      RoutePath* path = job.GetSolution()->GetRoutePath(0);
      ASSERT_EQ("", CheckRoute(networks, reference, *path));
      const std::vector<Driven> driven = Decode(*path);
      // The first violation, made by exactly one restriction.
      size_t vi = 0;
      uint32_t via = 0;
      uint32_t matching = 0;
      for (size_t i = 1; i < driven.size() && matching == 0; ++i) {
        const size_t from = i >= 3 ? i - 3 : 0;
        std::vector<Driven> history(driven.begin() + from, driven.begin() + i);
        matching = model.Matching(history, driven[i].edge, &via);
        vi = i;
      }
      if (matching != 1 || model.Violations(driven) != 1) continue;
      SCOPED_TRACE(::testing::Message() << "profile " << profile << " nodes " << a << " -> " << b << " at " << vi);
      const std::vector<RouteSegmentIterator> at = Positions(*path);
      const size_t o = vi >= 5 * via + 1 ? vi - (5 * via + 1) : 0;
      RestrictionModel::State origin{driven[o].to, {}};
      for (size_t i = o >= 2 ? o - 2 : 0; i <= o; ++i) origin.history.push_back(driven[i]);
      std::vector<size_t> matched;
      for (size_t j = vi; j < driven.size() && j <= vi + 40; ++j) matched.push_back(j);
      const uint64_t best = BestRejoin(model, model.Costs(origin), *path, driven, matched, false);
      ASSERT_NE(~uint64_t{0}, best);
      const uint32_t b_value = static_cast<uint32_t>(ValueAt(*path, at, o + 1, false));

      PatchCalc patch;
      ASSERT_EQ(kErrNone, patch.Construct());
      const uint8_t length = static_cast<uint8_t>(5 * via);
      RouteSegmentIterator start = at[vi];
      ASSERT_EQ(kErrNone, patch.PrepareForTurningRestrictionCorrection(path, &start, &length));
      ASSERT_EQ(kErrNone, patch.Run());
      EXPECT_EQ(b_value + best, path->weight);
      EXPECT_EQ("", CheckRoute(networks, reference, *path));
      uint32_t from_patch = 0;
      for (const RouteSegment& segment : *path) from_patch += (segment.flags & RouteSegment::kFromPatch) != 0;
      EXPECT_EQ(patch.GetOutcome().patchSegments, from_patch);
      EXPECT_EQ(0u, model.Violations(Decode(*path)));
      ++fixed;
    }
  }
  std::printf("route fixes compared with the oracle: %u\n", fixed);
  EXPECT_GE(fixed, 10u);
}

// The vehicle on a road next to the route: both seeds, no preference; the
// chosen patch's cost equals the oracle's; the patched route starts with
// the patch at a seed node, from the snapped road's other end.
TEST_F(PatchCalcTest, ReRoutingRejoinsAtTheOraclesCost) {
  Build(900, 11, 0.15);
  std::mt19937 random(13);
  uint32_t compared = 0;
  for (int32_t profile = 1; profile <= 2; ++profile) {
    ReferenceRouter reference({&network_}, profile, 0);
    RestrictionModel model(network_, reference);
    const std::vector<const roadmapgen::Network*> networks{&network_};
    for (uint32_t attempt = 0; attempt < 200 && compared < 5 * static_cast<uint32_t>(profile); ++attempt) {
      const uint32_t a = std::uniform_int_distribution<uint32_t>(0, network_.nodes.size() - 1)(random);
      const uint32_t b = std::uniform_int_distribution<uint32_t>(0, network_.nodes.size() - 1)(random);
      TestHnr job;
      if (a == b || Route(&job, network_.nodes[a].at, network_.nodes[b].at, profile, 0, nullptr) != kErrNone) continue;
      RoutePath* path = job.GetSolution()->GetRoutePath(0);
      if (path->Count() < 8) continue;
      ASSERT_EQ("", CheckRoute(networks, reference, *path));
      const std::vector<Driven> driven = Decode(*path);
      ToRouteUnits(path);
      // A road at a route junction that the route does not drive.
      const size_t k = driven.size() / 2;
      const uint32_t junction = driven[k].to;
      uint32_t off = UINT32_MAX;
      for (uint32_t e = 0; e < network_.edges.size() && off == UINT32_MAX; ++e) {
        const roadmapgen::Edge& edge = network_.edges[e];
        if ((edge.from != junction && edge.to != junction) || edge.from == edge.to || !edge.car_allowed) continue;
        bool on_route = false;
        for (const Driven& d : driven) on_route = on_route || d.edge == e;
        if (!on_route && reference.Open(0, e, true) && reference.Open(0, e, false)) off = e;
      }
      if (off == UINT32_MAX) continue;
      const roadmapgen::Edge& road = network_.edges[off];
      const Point from = network_.nodes[road.from].at;
      const Point to = road.shape.empty() ? network_.nodes[road.to].at : road.shape.front();
      map::SnapCandidate snapped;
      ASSERT_EQ(kErrNone, harness::RouteSnapper::Snap((from.x + to.x) / 2, (from.y + to.y) / 2, &snapped));
      testkit::FakeLocationSupplier location;
      ASSERT_EQ(kErrNone, location.SnappedRoad(snapped, true));
      const uint32_t source = Model(snapped.edge->source);
      const uint32_t target = Model(snapped.edge->target);
      if (!((source == road.from && target == road.to) || (source == road.to && target == road.from))) continue;
      SCOPED_TRACE(::testing::Message() << "profile " << profile << " nodes " << a << " -> " << b << " road " << off);

      const std::vector<RouteSegmentIterator> at = Positions(*path);
      PatchCalc patch;
      ASSERT_EQ(kErrNone, patch.Construct());
      RouteSegmentIterator position = at[k];
      ASSERT_EQ(kErrNone, patch.PrepareForReRouting(path, &position, &location));
      EXPECT_EQ('N', patch.GetPreferredDirection());  // not snapped to the route
      // The oracle's seeds on the snapped road.
      float along = 0.0f;
      float remaining = 0.0f;
      ASSERT_EQ(kErrNone, snapped.GetRoadDistanceToSnapPoint(&along, &remaining));
      const float f = along / (along + remaining);
      const uint32_t w = reference.EdgeWeight(0, off);
      std::vector<std::pair<RestrictionModel::State, uint64_t>> seeds = {
          {{target, {{off, target}}}, static_cast<uint32_t>(0.5f + (1.0f - f) * static_cast<float>(w))},
          {{source, {{off, source}}}, static_cast<uint32_t>(0.5f + f * static_cast<float>(w))}};
      std::vector<size_t> matched;
      for (size_t j = k; j < driven.size() && j <= k + 40; ++j) matched.push_back(j);
      for (size_t j = k; j > 0 && k - j < 41; --j) matched.push_back(j - 1);
      const uint64_t best = BestRejoin(model, model.Costs(seeds), *path, driven, matched, true);
      ASSERT_NE(~uint64_t{0}, best);

      ASSERT_EQ(kErrNone, patch.Run());
      const PatchCalc::Outcome& outcome = patch.GetOutcome();
      EXPECT_EQ(best, std::min(outcome.forwardCost, outcome.backwardCost));
      EXPECT_EQ(best, uint64_t{path->weight});
      const RouteSegment& first = path->First()->element;
      EXPECT_NE(0u, first.flags & RouteSegment::kFromPatch);
      const map::NodeId seed = outcome.side == 'F' ? snapped.edge->target : snapped.edge->source;
      EXPECT_EQ(seed, first.endNode);
      EXPECT_EQ(outcome.side == 'F' ? snapped.edge->source : snapped.edge->target, path->startNode);
      // Patch segments, then the old route from the join segment on.
      auto* s = path->First();
      for (uint32_t i = 0; i < outcome.patchSegments && s != path->Zero(); ++i, s = s->next) {
        EXPECT_NE(0u, s->element.flags & RouteSegment::kFromPatch);
      }
      EXPECT_EQ(patch.GetJoinSegment(), s);
      ++compared;
    }
  }
  std::printf("re-routing patches compared with the oracle: %u\n", compared);
  EXPECT_GE(compared, 8u);
}

// Everything a patch leaves behind: its answer, its outcome, the join
// position and the route's segments and totals.
std::string PatchResult(ErrorType error, const PatchCalc& patch, const RoutePath& path) {
  const PatchCalc::Outcome& o = patch.GetOutcome();
  char line[256];
  std::snprintf(line, sizeof(line), "error %d modified %d side %c f %llu b %llu segments %u states %u weight %u\n",
                static_cast<int>(error), patch.IsRouteModified() ? 1 : 0, o.side,
                static_cast<unsigned long long>(o.forwardCost), static_cast<unsigned long long>(o.backwardCost),
                o.patchSegments, o.visitedStates, path.weight);
  std::string out = line;
  uint32_t index = 0;
  for (auto* s = path.First(); s != path.Zero(); s = s->next, ++index) {
    const RouteSegment& e = s->element;
    std::snprintf(line, sizeof(line), "%u %llu %u %u %u %.3f %.3f%s\n", index,
                  static_cast<unsigned long long>(e.endNode.GetValue()), e.GetStartEdgeNumber(), e.GetEndEdgeNumber(),
                  static_cast<unsigned>(e.flags), e.time, e.distance, s == patch.GetJoinSegment() ? " join" : "");
    out += line;
  }
  return out;
}

// The search with its copies of node edges and its lookup index against
// the plain way (every state prepares the edge iterator, every lookup walks
// the ordered map), on a seeded map with turn restrictions: route fixes at
// several positions of unrepaired routes, and re-routing from roads next to
// the route with each driver's direction, both profiles, with and without
// avoidance (64- and 32-bit weights). Errors, outcomes, joins and every
// segment of the patched route are equal.
TEST_F(PatchCalcTest, FastSearchEqualsThePlainWay) {
  Build(900, 17, 0.15);
  std::mt19937 random(23);
  uint32_t compared = 0;
  uint32_t patched = 0;
  for (int32_t profile = 1; profile <= 2; ++profile) {
    for (uint8_t avoid : {uint8_t{0}, uint8_t{1}}) {
      ReferenceRouter reference({&network_}, profile, avoid);
      for (uint32_t pair = 0; pair < 2; ++pair) {
        const uint32_t a = std::uniform_int_distribution<uint32_t>(0, network_.nodes.size() - 1)(random);
        const uint32_t b = std::uniform_int_distribution<uint32_t>(0, network_.nodes.size() - 1)(random);
        TurnRestrictionCorrection keep;
        TestHnr plain_job;
        if (a == b || Route(&plain_job, network_.nodes[a].at, network_.nodes[b].at, profile, avoid, &keep) != kErrNone) {
          continue;
        }
        RoutePath* plain_path = plain_job.GetSolution()->GetRoutePath(0);
        if (plain_path->Count() < 6) continue;
        SCOPED_TRACE(::testing::Message() << "profile " << profile << " avoid " << int{avoid} << " " << a << " -> " << b);
        ASSERT_EQ("", CheckRoute({&network_}, reference, *plain_path));
        // Route fixes: a copy of the route per position (a fix changes it).
        const uint32_t count = plain_path->Count();
        for (uint32_t position : {2u, count - 1}) {
          for (uint8_t length : {uint8_t{5}}) {
            TestHnr plain_copy;
            TestHnr fast_copy;
            ASSERT_EQ(kErrNone, Route(&plain_copy, network_.nodes[a].at, network_.nodes[b].at, profile, avoid, &keep));
            ASSERT_EQ(kErrNone, Route(&fast_copy, network_.nodes[a].at, network_.nodes[b].at, profile, avoid, &keep));
            std::string results[2];
            for (int fast = 0; fast < 2; ++fast) {
              RoutePath* path = (fast != 0 ? fast_copy : plain_copy).GetSolution()->GetRoutePath(0);
              RouteSegmentIterator start = Positions(*path)[position];
              PatchCalc patch;
              ASSERT_EQ(kErrNone, patch.Construct());
              patch.SetPlainSearch(fast == 0);
              ErrorType error = patch.PrepareForTurningRestrictionCorrection(path, &start, &length);
              if (error == kErrNone) error = patch.Run();
              patched += fast != 0 && error == kErrNone ? 1 : 0;
              results[fast] = PatchResult(error, patch, *path);
            }
            EXPECT_EQ(results[0], results[1]) << "route fix at " << position << " length " << int{length};
            ++compared;
          }
        }
        // Re-routing from the roads at a junction in the middle of the route.
        ToRouteUnits(plain_path);
        const std::vector<Driven> driven = Decode(*plain_path);
        const size_t k = driven.size() / 2;
        for (uint32_t e = 0; e < network_.edges.size(); ++e) {
          const roadmapgen::Edge& edge = network_.edges[e];
          if ((edge.from != driven[k].to && edge.to != driven[k].to) || edge.from == edge.to || !edge.car_allowed) continue;
          const Point from = network_.nodes[edge.from].at;
          const Point to = edge.shape.empty() ? network_.nodes[edge.to].at : edge.shape.front();
          map::SnapCandidate snapped;
          if (harness::RouteSnapper::Snap((from.x + to.x) / 2, (from.y + to.y) / 2, &snapped) != kErrNone) continue;
          float orientation[2];
          ASSERT_EQ(kErrNone, snapped.GetOrientationVector(orientation));
          for (float sense : {0.0f, 1.0f, -1.0f}) {
            TestHnr copies[2];
            std::string results[2];
            for (int fast = 0; fast < 2; ++fast) {
              ASSERT_EQ(kErrNone, Route(&copies[fast], network_.nodes[a].at, network_.nodes[b].at, profile, avoid, nullptr));
              RoutePath* path = copies[fast].GetSolution()->GetRoutePath(0);
              ToRouteUnits(path);
              testkit::FakeLocationSupplier location;
              ASSERT_EQ(kErrNone, location.SnappedRoad(snapped, true));
              if (sense != 0.0f) {
                location.Direction(sense * orientation[0], sense * orientation[1]).Speed(10.0f).SnappedToRoute(true);
              }
              RouteSegmentIterator position = Positions(*path)[k];
              PatchCalc patch;
              ASSERT_EQ(kErrNone, patch.Construct());
              patch.SetPlainSearch(fast == 0);
              ErrorType error = patch.PrepareForReRouting(path, &position, &location);
              if (error == kErrNone) error = patch.Run();
              patched += fast != 0 && error == kErrNone ? 1 : 0;
              results[fast] = PatchResult(error, patch, *path);
            }
            EXPECT_EQ(results[0], results[1]) << "re-routing from road " << e << " sense " << sense;
            ++compared;
          }
        }
      }
    }
  }
  std::printf("patches compared with the plain way: %u (%u found a patch)\n", compared, patched);
  EXPECT_GE(compared, 30u);
  EXPECT_GE(patched, compared / 2);
}

TEST_F(PatchCalcTest, OneWayRoadHasOnlyTheForwardSeedAndFarRoutesHaveNoPatch) {
  Build(900, 11, 0.0);
  // A one-way road open to cars along its stored direction.
  uint32_t oneway = UINT32_MAX;
  for (uint32_t e = 0; e < network_.edges.size() && oneway == UINT32_MAX; ++e) {
    const roadmapgen::Edge& edge = network_.edges[e];
    if (edge.direction == 'F' && edge.car_allowed && edge.shape.empty() && edge.form_of_way == 0) oneway = e;
  }
  ASSERT_NE(UINT32_MAX, oneway);
  const roadmapgen::Edge& road = network_.edges[oneway];
  const Point from = network_.nodes[road.from].at;
  const Point to = network_.nodes[road.to].at;
  // A route from the road's end a few junctions on.
  ReferenceRouter reference({&network_}, 1, 0);
  TestHnr job;
  ASSERT_EQ(kErrNone, Route(&job, to, network_.nodes[(road.to + 3) % network_.nodes.size()].at, 1, 0, nullptr));
  RoutePath* path = job.GetSolution()->GetRoutePath(0);
  ASSERT_EQ("", CheckRoute({&network_}, reference, *path));
  ToRouteUnits(path);
  map::SnapCandidate snapped;
  ASSERT_EQ(kErrNone, harness::RouteSnapper::Snap((from.x + to.x) / 2, (from.y + to.y) / 2, &snapped));
  ASSERT_EQ(road.from, Model(snapped.edge->source));
  // Travelling against it: 'T', which the one-way road turns into 'N'.
  float orientation[2];
  ASSERT_EQ(kErrNone, snapped.GetOrientationVector(orientation));
  testkit::FakeLocationSupplier location;
  ASSERT_EQ(kErrNone, location.SnappedRoad(snapped, false));
  location.Direction(-orientation[0], -orientation[1]).Speed(10.0f).SnappedToRoute(true);
  RouteSegmentIterator position = path->First();
  PatchCalc patch;
  ASSERT_EQ(kErrNone, patch.Construct());
  ASSERT_EQ(kErrNone, patch.PrepareForReRouting(path, &position, &location));
  EXPECT_EQ('T', patch.GetPreferredDirection());
  EXPECT_EQ(kErrNone, patch.Run());
  EXPECT_EQ('N', patch.GetPreferredDirection());
  EXPECT_EQ(~uint64_t{0}, patch.GetOutcome().backwardCost);
  EXPECT_EQ('F', patch.GetOutcome().side);

  // A route in the far corner: more than 41 road elements away.
  uint32_t far_node = 0;
  int64_t far_distance = 0;
  for (uint32_t n = 0; n < network_.nodes.size(); ++n) {
    const int64_t d = std::llabs(int64_t{network_.nodes[n].at.x} - from.x) + std::llabs(int64_t{network_.nodes[n].at.y} - from.y);
    if (d > far_distance && reference.NodeOpen(0, n)) {
      far_distance = d;
      far_node = n;
    }
  }
  uint32_t next_node = far_node;
  for (const roadmapgen::Edge& edge : network_.edges) {
    if (edge.from == far_node && edge.to != far_node && edge.car_allowed) next_node = edge.to;
  }
  TestHnr far;
  ASSERT_EQ(kErrNone, Route(&far, network_.nodes[far_node].at, network_.nodes[next_node].at, 1, 0, nullptr));
  RoutePath* far_path = far.GetSolution()->GetRoutePath(0);
  ToRouteUnits(far_path);
  location.SnappedToRoute(false);
  RouteSegmentIterator far_position = far_path->First();
  ASSERT_EQ(kErrNone, patch.PrepareForReRouting(far_path, &far_position, &location));
  EXPECT_EQ(kErrPatchCalcNoPatchFound, patch.Run());
  EXPECT_FALSE(patch.IsRouteModified());
}

// The driver's direction on a two-way road sets the preferred side of a
// re-routing patch; a pedestrian route has no preferred side whichever way
// the walker faces.
TEST_F(PatchCalcTest, PedestrianPatchesPreferNoSide) {
  Build(900, 11, 0.0);
  uint32_t road_index = UINT32_MAX;
  for (uint32_t e = 0; e < network_.edges.size() && road_index == UINT32_MAX; ++e) {
    const roadmapgen::Edge& edge = network_.edges[e];
    if (edge.direction == 'B' && edge.car_allowed && edge.pedestrian_allowed && edge.shape.empty() &&
        edge.form_of_way == 0 && edge.to + 3 < network_.nodes.size()) {
      road_index = e;
    }
  }
  ASSERT_NE(UINT32_MAX, road_index);
  const roadmapgen::Edge& road = network_.edges[road_index];
  const Point from = network_.nodes[road.from].at;
  const Point to = network_.nodes[road.to].at;
  map::SnapCandidate snapped;
  ASSERT_EQ(kErrNone, harness::RouteSnapper::Snap((from.x + to.x) / 2, (from.y + to.y) / 2, &snapped));
  float orientation[2];
  ASSERT_EQ(kErrNone, snapped.GetOrientationVector(orientation));
  const struct {
    int32_t profile;
    float sense;  // along the road's orientation (1) or against it (-1)
    char preferred;
  } cases[] = {{1, 1.0f, 'F'}, {1, -1.0f, 'T'}, {3, 1.0f, 'N'}, {3, -1.0f, 'N'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "profile " << c.profile << " sense " << c.sense);
    TestHnr job;
    ASSERT_EQ(kErrNone, Route(&job, to, network_.nodes[road.to + 3].at, c.profile, 0, nullptr));
    RoutePath* path = job.GetSolution()->GetRoutePath(0);
    ToRouteUnits(path);
    testkit::FakeLocationSupplier location;
    ASSERT_EQ(kErrNone, location.SnappedRoad(snapped, c.sense > 0.0f));
    location.Direction(c.sense * orientation[0], c.sense * orientation[1]).Speed(1.0f).SnappedToRoute(true);
    RouteSegmentIterator position = path->First();
    PatchCalc patch;
    ASSERT_EQ(kErrNone, patch.Construct());
    ASSERT_EQ(kErrNone, patch.PrepareForReRouting(path, &position, &location));
    EXPECT_EQ(c.preferred, patch.GetPreferredDirection());
    EXPECT_EQ(kErrNone, patch.Run());
    // On foot the side is simply the cheaper one (forward on a tie): both
    // seeds of the two-way road are open to a walker.
    if (c.preferred == 'N') {
      const PatchCalc::Outcome& outcome = patch.GetOutcome();
      EXPECT_NE(~uint64_t{0}, outcome.forwardCost);
      EXPECT_NE(~uint64_t{0}, outcome.backwardCost);
      EXPECT_EQ(outcome.backwardCost < outcome.forwardCost ? 'B' : 'F', outcome.side);
    }
  }
}

// Re-routing patches on small laid-out junctions: the route from node
// `from` to node `to` with its instructions, the vehicle in the middle of
// road `road` (off the route, no preferred side), the patch with the
// instructions factory rebuilding the route's head.
class PatchRejoinTest : public PatchCalcTest {
 protected:
  struct Patched {
    uint64_t oracle = ~uint64_t{0};  // the cheapest allowed rejoin
    uint64_t cost = ~uint64_t{0};    // the patch taken, as the route's new weight
    uint32_t resume = UINT32_MAX;    // model node where the old route resumes
    std::string invariants;          // empty when the patched route keeps them
  };

  // Replaces any earlier map with `network`.
  void Load(const roadmapgen::Network& network) {
    Stop();
    placements_.clear();
    orders_.clear();
    network_ = network;
    AddModel(network_, 1);
    Start();
  }

  // `rejoinable`: whether the oracle may rejoin at the end of the old
  // route's segment j. The oracle's search obeys the loaded map's
  // restrictions in every profile, as the patch search does; only the
  // rejoin of a pedestrian route ignores them.
  void ReRoute(uint32_t from, uint32_t to, uint32_t road, int32_t profile,
               const std::function<bool(const std::vector<Driven>&, size_t)>& rejoinable, Patched* out) {
    TestHnr job;
    ASSERT_EQ(kErrNone, Route(&job, network_.nodes[from].at, network_.nodes[to].at, profile, 0, nullptr));
    RoutePath* path = job.GetSolution()->GetRoutePath(0);
    ReferenceRouter reference({&network_}, profile, 0);
    ASSERT_EQ("", CheckRoute({&network_}, reference, *path));
    const std::vector<Driven> driven = Decode(*path);
    ASSERT_EQ(from, Model(path->startNode));
    ASSERT_EQ(to, driven.back().to);
    ASSERT_EQ(kErrNone, BuildRouteInstructions(path));
    ASSERT_EQ("", Invariants(*path));

    const roadmapgen::Edge& edge = network_.edges[road];
    const Point a = network_.nodes[edge.from].at;
    const Point b = network_.nodes[edge.to].at;
    map::SnapCandidate snapped;
    ASSERT_EQ(kErrNone, harness::RouteSnapper::Snap((a.x + b.x) / 2, (a.y + b.y) / 2, &snapped));
    const uint32_t source = Model(snapped.edge->source);
    const uint32_t target = Model(snapped.edge->target);
    ASSERT_TRUE((source == edge.from && target == edge.to) || (source == edge.to && target == edge.from));
    testkit::FakeLocationSupplier location;
    ASSERT_EQ(kErrNone, location.SnappedRoad(snapped, true));

    // The oracle from the seeds on the snapped road.
    ReferenceRouter oracle_reference({&network_}, profile, 0);
    RestrictionModel model(network_, oracle_reference);
    roadmapgen::Network unrestricted = network_;
    unrestricted.restrictions.clear();
    RestrictionModel rejoin_model(profile == RoutePath::kProfilePedestrian ? unrestricted : network_,
                                  oracle_reference);
    float along = 0.0f;
    float remaining = 0.0f;
    ASSERT_EQ(kErrNone, snapped.GetRoadDistanceToSnapPoint(&along, &remaining));
    const float f = along / (along + remaining);
    const uint32_t w = oracle_reference.EdgeWeight(0, road);
    std::vector<std::pair<RestrictionModel::State, uint64_t>> seeds;
    if (oracle_reference.Open(0, road, source == edge.from)) {
      seeds.push_back({{target, {{road, target}}}, static_cast<uint32_t>(0.5f + (1.0f - f) * static_cast<float>(w))});
    }
    if (oracle_reference.Open(0, road, source != edge.from)) {
      seeds.push_back({{source, {{road, source}}}, static_cast<uint32_t>(0.5f + f * static_cast<float>(w))});
    }
    std::vector<size_t> matched;
    for (size_t j = 0; j < driven.size() && j <= 40; ++j) {
      if (rejoinable(driven, j)) matched.push_back(j);
    }
    out->oracle = BestRejoin(rejoin_model, model.Costs(seeds), *path, driven, matched, true);

    RouteInstructionsFactory factory;
    ASSERT_EQ(kErrNone, factory.Construct());
    FactoryPatchRebuilder rebuilder(&factory);
    PatchCalc patch;
    ASSERT_EQ(kErrNone, patch.Construct());
    patch.SetInstructionRebuilder(&rebuilder);
    RouteSegmentIterator position = path->First();
    ASSERT_EQ(kErrNone, patch.PrepareForReRouting(path, &position, &location));
    ASSERT_EQ('N', patch.GetPreferredDirection());
    ASSERT_EQ(kErrNone, patch.Run());
    const uint32_t count = patch.GetOutcome().patchSegments;
    ASSERT_GT(count, 0u);
    auto* last_of_patch = path->First();
    for (uint32_t i = 1; i < count; ++i) last_of_patch = last_of_patch->next;
    ASSERT_EQ(patch.GetJoinSegment(), last_of_patch->next);
    out->cost = path->weight;
    out->resume = Model(last_of_patch->element.endNode);
    out->invariants = Invariants(*path);
    // The patched route, read back through the model (its values are now
    // seconds and metres), drives no restricted sequence the loaded map
    // holds.
    ReferenceRouter loaded_reference({&network_}, profile, 0);
    if (profile != RoutePath::kProfilePedestrian) {
      EXPECT_EQ(0u, RestrictionModel(network_, loaded_reference).Violations(Decode(*path)));
    }
    // Its length is its model edges' (the first, the snapped road, at most
    // whole).
    const std::vector<Driven> now = Decode(*path);
    double rest = 0.0;
    for (size_t i = 1; i < now.size(); ++i) rest += roadmapgen::EdgeLengthMetres(network_, network_.edges[now[i].edge]);
    const double first = roadmapgen::EdgeLengthMetres(network_, network_.edges[now[0].edge]);
    EXPECT_GE(path->length, rest * 0.99 - 1.0);
    EXPECT_LE(path->length, (rest + first) * 1.01 + 1.0);
  }

  // The invariants of a complete route: cumulative distances and times
  // grow, the totals end the last segment, the leaf index chains hold each
  // segment with geometry once and only this route's segments, and every
  // instruction runs between segments of this route. Empty when kept.
  static std::string Invariants(const RoutePath& route) {
    if (route.instructions.IsEmpty()) return "no instructions";
    std::set<const RouteSegment*> segments;
    std::set<RouteSegmentIterator> positions;
    float distance = 0.0f;
    float time = 0.0f;
    for (RouteSegmentIterator s = route.First(); s != route.Zero(); s = s->next) {
      if (s->element.distance < distance || s->element.time < time) return "distance or time falls along the route";
      distance = s->element.distance;
      time = s->element.time;
      segments.insert(&s->element);
      positions.insert(s);
    }
    if (route.length < distance || route.duration < time) return "totals below the last segment's start";
    std::set<const RouteSegment*> chained;
    for (const RouteLeafIndex& index : route.leafIndexes) {
      for (const RouteSegment* x = index.first; x != nullptr; x = x->nextInLeaf) {
        if (segments.count(x) == 0) return "a leaf chain holds a segment of no route";
        if (!chained.insert(x).second) return "a segment chained twice";
        if (x == index.last && x->nextInLeaf != nullptr) return "a leaf chain runs past its last segment";
      }
    }
    for (const RouteSegment* x : segments) {
      if (x->geometry != nullptr && chained.count(x) == 0) return "a segment with geometry in no leaf chain";
    }
    for (const RouteInstruction& instruction : route.instructions) {
      if (positions.count(instruction.fromSegment) == 0 || positions.count(instruction.toSegment) == 0) {
        return "an instruction refers to a segment of no route";
      }
    }
    return "";
  }
};

// Main street A-B-C-D-E west to east; a side road from S (north of B) down
// to B and a northern way S-T-C. The vehicle is on the side road. Its
// cheapest way back turns from the side road onto the main street at B;
// with that turn restricted a car passes the rejoin over and comes back at
// C by the northern way, a pedestrian still rejoins at B.
TEST_F(PatchRejoinTest, ARejoinThatBreaksATurnRestrictionIsPassedOver) {
  JunctionScenario s;
  const uint32_t a = 0;
  const uint32_t b = s.NodeAt(200, 0);
  const uint32_t c = s.NodeAt(400, 0);
  const uint32_t d = s.NodeAt(600, 0);
  const uint32_t e = s.NodeAt(800, 0);
  const uint32_t north = s.NodeAt(200, 150);
  const uint32_t t = s.NodeAt(400, 150);
  s.Road(a, b, Street("Main"));
  const uint32_t bc = s.Road(b, c, Street("Main"));
  s.Road(c, d, Street("Main"));
  s.Road(d, e, Street("Main"));
  const uint32_t side = s.Road(north, b, Street("Side"));
  s.Road(north, t, Street("North"));
  s.Road(t, c, Street("Cross"));
  roadmapgen::Network restricted = s.network;
  restricted.restrictions.push_back(roadmapgen::TurnRestriction{{side, bc}, {b}});
  const roadmapgen::Network open = s.network;

  // Past B the patch may come back at C or, on an equal cost, at D.
  const struct Case {
    const char* label;
    bool restriction;
    int32_t profile;
    bool back_at_b;
  } cases[] = {
      {"no restriction: back at B", false, 1, true},
      {"restricted turn at B: back beyond it", true, 1, false},
      {"shortest, restricted turn at B: back beyond it", true, 2, false},
      {"pedestrian: restrictions ignored at the rejoin", true, 3, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    Load(k.restriction ? restricted : open);
    Patched patched;
    ReRoute(a, e, side, k.profile, [](const std::vector<Driven>&, size_t) { return true; }, &patched);
    if (HasFatalFailure()) return;
    EXPECT_EQ(k.back_at_b, patched.resume == b) << "back at node " << patched.resume;
    EXPECT_EQ(patched.oracle, patched.cost);
    EXPECT_EQ("", patched.invariants);
  }
}

// The route enters a one-way ring from the west at W, drives W-S-E on it
// and leaves east to X, then on to Y and Z. The vehicle is on a spoke
// running south from the ring node S. Rejoining at S would be cheapest; as
// a roundabout the ring's segments and the segments next to them (A-W and
// E-X) never rejoin, so the patch drives on around to Y.
TEST_F(PatchRejoinTest, RoundaboutSegmentsAndTheirNeighboursNeverRejoin) {
  for (const uint8_t form : {uint8_t{roadmapgen::kFormOther}, uint8_t{roadmapgen::kFormRoundabout}}) {
    SCOPED_TRACE(::testing::Message() << "ring form of way " << static_cast<int>(form));
    JunctionScenario s;
    const uint32_t a = 0;
    const uint32_t w = s.NodeAt(300, 0);
    const uint32_t south = s.NodeAt(340, -40);
    const uint32_t east = s.NodeAt(380, 0);
    const uint32_t north = s.NodeAt(340, 40);
    const uint32_t x = s.NodeAt(580, 0);
    const uint32_t y = s.NodeAt(780, 0);
    const uint32_t z = s.NodeAt(980, 0);
    const uint32_t v = s.NodeAt(340, -240);
    const RoadSpec ring = Street("Ring").Form(form).OneWay();
    s.Road(a, w, Street("West"));
    s.Road(w, south, ring);
    s.Road(south, east, ring);
    s.Road(east, north, ring);
    s.Road(north, w, ring);
    s.Road(east, x, Street("East"));
    s.Road(x, y, Street("East"));
    s.Road(y, z, Street("East"));
    const uint32_t spoke = s.Road(v, south, Street("Spoke"));
    Load(s.network);
    const roadmapgen::Network& network = network_;
    auto round = [&network](const std::vector<Driven>& driven, size_t j) {
      return network.edges[driven[j].edge].form_of_way == roadmapgen::kFormRoundabout;
    };
    // The rule, read from the model: no rejoin at the end of a roundabout
    // segment or of one next to it.
    auto rejoinable = [&round](const std::vector<Driven>& driven, size_t j) {
      return !round(driven, j) && (j == 0 || !round(driven, j - 1)) && (j + 1 >= driven.size() || !round(driven, j + 1));
    };
    Patched patched;
    ReRoute(a, z, spoke, 1, rejoinable, &patched);
    if (HasFatalFailure()) return;
    EXPECT_EQ(form == roadmapgen::kFormRoundabout ? y : south, patched.resume);
    EXPECT_EQ(patched.oracle, patched.cost);
    EXPECT_EQ("", patched.invariants);
  }
}

}  // namespace
}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
