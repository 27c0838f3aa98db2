// Re-routing and the turn-restriction repair on a synthetic network from the
// map generator (ROUTE_PATCH_BENCH_NODES nodes, default 100,000), Fastest:
//   - a patch (PatchCalc, re-routing, with the instructions step after it)
//     from a vehicle on a road next to a calculated route, against a full
//     re-route (route search from the same road to the destination, then
//     the instructions step), 20 seeded deviations; states settled per
//     query as counters;
//   - the route search with the repair inside route assembly against the
//     same search keeping its routes as they are, on point pairs whose
//     routes pass restricted junctions.
// The time ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/map_file.h"
#include "libqeld/nav/routing/hnr.h"
#include "libqeld/nav/routing/patch_calc.h"
#include "libqeld/nav/routing/route_instructions_stage.h"
#include "libqeld/nav/routing/turning_restriction_fix.h"
#include "libqeld/products/file.h"
#include "tools/roadmapgen/assembly.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/testkit/nav/route_snapper.h"
#include "tools/testkit/nav/supplier_fakes.h"
#include "tools/testkit/scratch_dir.h"

namespace {

using libqeld::kErrNone;
using libqeld::nav::routing::RoutePath;
constexpr uint16_t kMapId = 1;
constexpr uint32_t kDeviations = 20;
constexpr uint32_t kRepairPairs = 20;

class NoProducts : public libqeld::products::ListenerRegistryInterface {
 public:
  libqeld::ErrorType RegisterListener(libqeld::products::ListenerInterface*) override { return kErrNone; }
  libqeld::ErrorType UnregisterListener(libqeld::products::ListenerInterface*) override { return kErrNone; }
};

struct Deviation {
  roadmapgen::Point from;       // route start
  roadmapgen::Point to;         // destination
  roadmapgen::Point vehicle;    // on a road at a junction of the route
  uint32_t position = 0;        // the route segment the vehicle left at
};

struct Data {
  libqeld::io::DataCache* cache = nullptr;
  std::unique_ptr<testkit::ScratchDir> dir;
  libqeld::map::MapFile* map = nullptr;
  libqeld::map::LeafGraphManager* manager = nullptr;
  NoProducts registry;
  roadmapgen::Network network;
  roadmapgen::Placement placement;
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
  const uint32_t nodes = nodes_text != nullptr ? static_cast<uint32_t>(std::strtoul(nodes_text, nullptr, 10)) : 100000;
  data.network = roadmapgen::Synthetic(nodes == 0 ? 100000 : nodes, 5);
  data.cache = new libqeld::io::DataCache();
  if (data.cache->Construct() != kErrNone) return false;
  data.dir = std::make_unique<testkit::ScratchDir>("qeld_route_patch_bench_");
  const std::string path = data.dir->File("roads.epa");
  roadmapgen::AssemblyOptions options;
  testkit::RoadMapBuilder builder("");
  if (roadmapgen::Assemble(data.network, options, &builder, &data.placement) != kErrNone ||
      !bench::WriteFile(path, builder.Product().Build())) {
    std::fprintf(stderr, "cannot write the network\n");
    return false;
  }
  libqeld::products::File* file = nullptr;
  if (libqeld::products::File::Create(libutils::VornString<>(path.c_str()), kMapId, &file) != kErrNone) return false;
  data.map = static_cast<libqeld::map::MapFile*>(file);
  libqeld::map::LeafGraphManager::InstallProductRegistry(&data.registry);
  data.manager = libqeld::map::LeafGraphManager::GetInstance();
  if (data.manager == nullptr || data.manager->Construct(libqeld::map::LeafGraphManager::kDefaultCapacity) != kErrNone ||
      data.manager->Load(data.map) != kErrNone) {
    std::fprintf(stderr, "cannot start the leaf graph manager\n");
    return false;
  }
  std::mt19937 random(31);
  std::uniform_int_distribution<uint32_t> pick(0, static_cast<uint32_t>(data.network.nodes.size() - 1));
  // Deviations: the vehicle a little off a junction in the middle of the
  // route (the snapping picks a road there).
  for (uint32_t attempt = 0; attempt < 2000 && data.deviations.size() < kDeviations; ++attempt) {
    Deviation d;
    d.from = data.network.nodes[pick(random)].at;
    d.to = data.network.nodes[pick(random)].at;
    libqeld::nav::routing::HNR job;
    if (Search(d.from, d.to, nullptr, nullptr, &job) != kErrNone) continue;
    const RoutePath* route = job.GetSolution()->GetRoutePath(0);
    if (route->Count() < 40) continue;
    d.position = route->Count() / 2;
    auto* s = route->First();
    for (uint32_t i = 0; i < d.position; ++i) s = s->next;
    for (uint32_t n = 0; n < data.network.nodes.size(); ++n) {
      libqeld::map::NodeId id;
      id.Set(data.placement.node_index[n], data.placement.node_leaf[n], kMapId);
      if (id == s->element.endNode) d.vehicle = {data.network.nodes[n].at.x + 40, data.network.nodes[n].at.y + 40};
    }
    data.deviations.push_back(d);
  }
  // Point pairs whose routes the repair changes.
  for (uint32_t attempt = 0; attempt < 5000 && data.restricted.size() < kRepairPairs; ++attempt) {
    const roadmapgen::Point a = data.network.nodes[pick(random)].at;
    const roadmapgen::Point b = data.network.nodes[pick(random)].at;
    libqeld::nav::routing::TurningRestrictionFix fix;
    libqeld::nav::routing::HNR job;
    if (Search(a, b, &fix, nullptr, &job) == kErrNone && fix.GetRepairCount() > 0) data.restricted.push_back({a, b});
  }
  std::printf("deviations: %zu, restricted pairs: %zu\n", data.deviations.size(), data.restricted.size());
  return !data.deviations.empty() && !data.restricted.empty();
}

void FreeData() {
  Data& data = TheData();
  libqeld::map::LeafGraphManager::DestroyInstance();
  if (data.map != nullptr) data.map->Release();
  data.map = nullptr;
  delete data.cache;
  data.cache = nullptr;
  data.dir.reset();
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
      const bool snapped = testkit::RouteSnapper::Snap(d.vehicle.x, d.vehicle.y, &road) == kErrNone &&
                           location.SnappedRoad(road, true) == kErrNone;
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
  uint64_t queries = 0;
  for (auto _ : state) {
    for (const Deviation& d : data.deviations) {
      state.PauseTiming();
      libqeld::map::SnapCandidate road;
      testkit::FakeLocationSupplier location;
      const bool snapped = testkit::RouteSnapper::Snap(d.vehicle.x, d.vehicle.y, &road) == kErrNone &&
                           location.SnappedRoad(road, true) == kErrNone;
      state.ResumeTiming();
      if (!snapped) continue;
      libqeld::nav::routing::HNR job;
      if (Search(d.from, d.to, nullptr, &location, &job) != kErrNone) continue;
      Instructions(job.GetSolution()->GetRoutePath(0));
      settled += job.GetSolution()->GetRoutePath(0)->settledNodes;
      ++queries;
    }
  }
  state.counters["states_per_query"] = queries == 0 ? 0.0 : static_cast<double>(settled) / static_cast<double>(queries);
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
