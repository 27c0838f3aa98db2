// Re-routing and the turn-restriction repair on a synthetic network from the
// map generator (ROUTE_PATCH_BENCH_NODES nodes, default 10,000, so a run
// takes minutes; ROUTE_PATCH_BENCH_NODES=100000 for the larger network, which
// runs for well over 20 minutes), Fastest:
//   - a patch (PatchCalc, re-routing, with the instructions step after it)
//     from a vehicle on a road next to a calculated route, against a full
//     re-route (route search from the same road to the destination, then
//     the instructions step), 20 seeded deviations; states settled per
//     query as counters (the full search's total, and beside it its count
//     at the route's meeting);
//   - the route search with the repair inside route assembly against the
//     same search keeping its routes as they are, on point pairs whose
//     routes pass restricted junctions.
// The time ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/nav/synthetic_road_map.h"
#include "libqeld/nav/routing/hnr.h"
#include "libqeld/nav/routing/patch_calc.h"
#include "libqeld/nav/routing/route_instructions_stage.h"
#include "libqeld/nav/routing/turning_restriction_fix.h"
#include "tools/harness/nav/route_snapper.h"
#include "tools/testkit/nav/supplier_fakes.h"

namespace {

using libqeld::kErrNone;
using libqeld::nav::routing::RoutePath;
constexpr uint32_t kDefaultNodes = 10000;
constexpr uint32_t kDeviations = 20;
constexpr uint32_t kRepairPairs = 20;

struct Deviation {
  roadmapgen::Point from;       // route start
  roadmapgen::Point to;         // destination
  roadmapgen::Point vehicle;    // on a road at a junction of the route
  uint32_t position = 0;        // the route segment the vehicle left at
};

struct Data {
  bench::SyntheticRoadMap roads;
  std::vector<Deviation> deviations;
  std::vector<std::pair<roadmapgen::Point, roadmapgen::Point>> restricted;
};

Data& TheData() {
  static Data data;
  return data;
}

// A route between two points with the given correction (null: the repair).
libqeld::ErrorType Search(const roadmapgen::Point& a, const roadmapgen::Point& b,
                          libqeld::nav::routing::TurnRestrictionCorrection* correction,
                          libqeld::nav::LocationDataSupplierInterface* location, libqeld::nav::routing::HNR* job) {
  testkit::FakeItinerarySupplier itinerary;
  itinerary.Origin(a.x, a.y).Destination(b.x, b.y).Synchronous(true);
  libqeld::ErrorType error = job->Construct();
  if (correction != nullptr) job->SetTurnRestrictionCorrection(correction);
  const uint32_t alternatives = 0;
  if (error == kErrNone) error = job->Prepare(&itinerary, location, &alternatives);
  if (error == kErrNone) error = job->Run();
  if (error == kErrNone && (job->GetSolution() == nullptr || job->GetSolution()->GetCount() == 0)) {
    error = libqeld::kErrRoutingNoRouteFound;
  }
  return error;
}

// The route with its instructions step (seconds, as the patch expects).
libqeld::ErrorType Instructions(RoutePath* route) {
  libqeld::nav::routing::RouteInstructionsStandIn stage;
  libqeld::ErrorType error = stage.Construct();
  if (error == kErrNone) error = stage.Prepare(route);
  if (error == kErrNone) error = stage.Run();
  return error;
}

bool MakeData() {
  Data& data = TheData();
  const char* nodes_text = std::getenv("ROUTE_PATCH_BENCH_NODES");
  const uint32_t nodes = nodes_text != nullptr ? static_cast<uint32_t>(std::strtoul(nodes_text, nullptr, 10)) : 0;
  if (!data.roads.Open(nodes == 0 ? kDefaultNodes : nodes, 5, "qeld_route_patch_bench_")) return false;
  const roadmapgen::Network& network = data.roads.network;
  std::mt19937 random(31);
  std::uniform_int_distribution<uint32_t> pick(0, static_cast<uint32_t>(network.nodes.size() - 1));
  // Deviations: the vehicle a little off a junction in the middle of the
  // route (the snapping picks a road there).
  // Pairs a few grid rows apart: long enough for a patch, short enough for
  // the set-up to take seconds.
  const uint32_t count = static_cast<uint32_t>(network.nodes.size());
  auto near = [&](uint32_t a, uint32_t spread) {
    return std::min(count - 1, a + std::uniform_int_distribution<uint32_t>(spread / 2, spread)(random));
  };
  for (uint32_t attempt = 0; attempt < 200 && data.deviations.size() < kDeviations; ++attempt) {
    Deviation d;
    const uint32_t a = pick(random);
    d.from = network.nodes[a].at;
    d.to = network.nodes[near(a, 8000)].at;
    libqeld::nav::routing::HNR job;
    if (Search(d.from, d.to, nullptr, nullptr, &job) != kErrNone) continue;
    const RoutePath* route = job.GetSolution()->GetRoutePath(0);
    if (route->Count() < 40) continue;
    d.position = route->Count() / 2;
    auto* s = route->First();
    for (uint32_t i = 0; i < d.position; ++i) s = s->next;
    for (uint32_t n = 0; n < network.nodes.size(); ++n) {
      if (data.roads.EngineNode(n) == s->element.endNode) d.vehicle = {network.nodes[n].at.x + 40, network.nodes[n].at.y + 40};
    }
    data.deviations.push_back(d);
  }
  // Point pairs whose routes the repair changes.
  for (uint32_t attempt = 0; attempt < 400 && data.restricted.size() < kRepairPairs; ++attempt) {
    const uint32_t first = pick(random);
    const roadmapgen::Point a = network.nodes[first].at;
    const roadmapgen::Point b = network.nodes[near(first, 4000)].at;
    libqeld::nav::routing::TurningRestrictionFix fix;
    libqeld::nav::routing::HNR job;
    if (Search(a, b, &fix, nullptr, &job) == kErrNone && fix.GetRepairCount() > 0) data.restricted.push_back({a, b});
  }
  std::printf("deviations: %zu, restricted pairs: %zu\n", data.deviations.size(), data.restricted.size());
  return !data.deviations.empty() && !data.restricted.empty();
}

void FreeData() { TheData().roads.Close(); }

// The vehicle's road, handed out by the location fake.
bool SnapVehicle(const Deviation& d, libqeld::map::SnapCandidate* road, testkit::FakeLocationSupplier* location) {
  return harness::RouteSnapper::Snap(d.vehicle.x, d.vehicle.y, road) == kErrNone &&
         location->SnappedRoad(*road, true) == kErrNone;
}

void BM_PatchReRoute(benchmark::State& state) {
  Data& data = TheData();
  uint64_t settled = 0;
  uint64_t queries = 0;
  for (auto _ : state) {
    for (const Deviation& d : data.deviations) {
      state.PauseTiming();
      libqeld::nav::routing::HNR job;
      const bool ok = Search(d.from, d.to, nullptr, nullptr, &job) == kErrNone;
      RoutePath* route = ok ? job.GetSolution()->GetRoutePath(0) : nullptr;
      if (route != nullptr) Instructions(route);
      libqeld::map::SnapCandidate road;
      testkit::FakeLocationSupplier location;
      const bool snapped = SnapVehicle(d, &road, &location);
      state.ResumeTiming();
      if (route == nullptr || !snapped) continue;
      auto* position = route->First();
      for (uint32_t i = 0; i < d.position; ++i) position = position->next;
      libqeld::nav::routing::PatchCalc patch;
      libqeld::ErrorType error = patch.Construct();
      if (error == kErrNone) error = patch.PrepareForReRouting(route, &position, &location);
      if (error == kErrNone) error = patch.Run();
      if (error == kErrNone) error = Instructions(route);
      settled += patch.GetOutcome().visitedStates;
      ++queries;
    }
  }
  state.counters["states_per_query"] = queries == 0 ? 0.0 : static_cast<double>(settled) / static_cast<double>(queries);
  state.SetItemsProcessed(static_cast<int64_t>(queries));
}
BENCHMARK(BM_PatchReRoute)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FullReRoute(benchmark::State& state) {
  Data& data = TheData();
  uint64_t settled = 0;
  uint64_t at_meeting = 0;
  uint64_t queries = 0;
  for (auto _ : state) {
    for (const Deviation& d : data.deviations) {
      state.PauseTiming();
      libqeld::map::SnapCandidate road;
      testkit::FakeLocationSupplier location;
      const bool snapped = SnapVehicle(d, &road, &location);
      state.ResumeTiming();
      if (!snapped) continue;
      libqeld::nav::routing::HNR job;
      if (Search(d.from, d.to, nullptr, &location, &job) != kErrNone) continue;
      Instructions(job.GetSolution()->GetRoutePath(0));
      settled += job.GetTotalSettledNodes();
      at_meeting += job.GetSolution()->GetRoutePath(0)->settledNodes;
      ++queries;
    }
  }
  state.counters["states_per_query"] = queries == 0 ? 0.0 : static_cast<double>(settled) / static_cast<double>(queries);
  state.counters["states_at_meeting_per_query"] =
      queries == 0 ? 0.0 : static_cast<double>(at_meeting) / static_cast<double>(queries);
  state.SetItemsProcessed(static_cast<int64_t>(queries));
}
BENCHMARK(BM_FullReRoute)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SearchWithRepair(benchmark::State& state) {
  Data& data = TheData();
  uint64_t queries = 0;
  for (auto _ : state) {
    for (const auto& pair : data.restricted) {
      libqeld::nav::routing::HNR job;
      benchmark::DoNotOptimize(Search(pair.first, pair.second, nullptr, nullptr, &job));
      ++queries;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(queries));
}
BENCHMARK(BM_SearchWithRepair)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SearchKeepingRoutes(benchmark::State& state) {
  Data& data = TheData();
  uint64_t queries = 0;
  for (auto _ : state) {
    for (const auto& pair : data.restricted) {
      libqeld::nav::routing::TurnRestrictionCorrection keep;
      libqeld::nav::routing::HNR job;
      benchmark::DoNotOptimize(Search(pair.first, pair.second, &keep, nullptr, &job));
      ++queries;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(queries));
}
BENCHMARK(BM_SearchKeepingRoutes)->Unit(benchmark::kMillisecond)->Iterations(2);

void PrintRatios(const bench::RateReporter& reporter) {
  bench::PrintTimeRatio(reporter, "BM_PatchReRoute/iterations:2", "BM_FullReRoute/iterations:2",
                        "patch re-route (with instructions) time / full re-route (search + instructions)");
  bench::PrintTimeRatio(reporter, "BM_SearchWithRepair/iterations:2", "BM_SearchKeepingRoutes/iterations:2",
                        "route search with the restriction repair time / without it");
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 512;
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}
