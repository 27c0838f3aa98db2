// The route instructions factory's pass (Run: junction loads, geometry
// copy, detectors, names, leaf indexes) on routes of about 50 and 200 km of
// a synthetic network from the map generator (ROUTE_INSTRUCTIONS_BENCH_NODES
// nodes, default 20,000: the product has no hierarchy yet, so each search
// covers the base graph and the 1,000,000-node network takes far longer; the
// lengths are then the nearest the network offers), fastest and pedestrian,
// with a warm graph cache, against:
//   - the route search (HNR) of the same pair, the step before it;
//   - loading every junction of the route alone (RouteJunction::Load per
//     segment), the pass's floor.
// The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/nav/synthetic_road_map.h"
#include "libqeld/map/geometry/header.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/nav/routing/hnr.h"
#include "libqeld/nav/routing/route_instructions_factory.h"
#include "libqeld/nav/routing/route_junction.h"
#include "tools/roadmapgen/assembly.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/testkit/nav/supplier_fakes.h"

namespace {

using libqeld::kErrNone;
using libqeld::nav::routing::RoutePath;
constexpr uint32_t kPairsPerLength = 3;

struct Data {
  bench::SyntheticRoadMap roads;
  // Node pairs about 50 km and 200 km apart.
  std::vector<std::pair<uint32_t, uint32_t>> pairs[2];
};

Data& TheData() {
  static Data data;
  return data;
}

libqeld::map::NodeId EngineNode(uint32_t node) { return TheData().roads.EngineNode(node); }

double Kilometres(const roadmapgen::Point& a, const roadmapgen::Point& b) {
  double lon1 = 0.0;
  double lat1 = 0.0;
  double lon2 = 0.0;
  double lat2 = 0.0;
  roadmapgen::ToDegrees(a, &lon1, &lat1);
  roadmapgen::ToDegrees(b, &lon2, &lat2);
  const double x = (lon2 - lon1) * std::cos((lat1 + lat2) / 2 * 3.14159265358979 / 180.0);
  return std::sqrt(x * x + (lat2 - lat1) * (lat2 - lat1)) * 111.195;
}

bool MakeData() {
  Data& data = TheData();
  const char* nodes_text = std::getenv("ROUTE_INSTRUCTIONS_BENCH_NODES");
  const uint32_t nodes =
      nodes_text != nullptr ? static_cast<uint32_t>(std::strtoul(nodes_text, nullptr, 10)) : 20000;
  if (!data.roads.Open(nodes == 0 ? 20000 : nodes, 5, "qeld_route_instructions_bench_")) return false;
  const roadmapgen::Network& network = data.roads.network;
  // Pairs whose straight distance is nearest 50 (200) km among seeded
  // candidates.
  std::mt19937 random(29);
  std::uniform_int_distribution<uint32_t> pick(0, static_cast<uint32_t>(network.nodes.size() - 1));
  const double targets[2] = {50.0 / 1.3, 200.0 / 1.3};  // road length over straight distance
  for (int k = 0; k < 2; ++k) {
    while (data.pairs[k].size() < kPairsPerLength) {
      const uint32_t a = pick(random);
      uint32_t best = a;
      double error = 1e9;
      for (int c = 0; c < 4000; ++c) {
        const uint32_t b = pick(random);
        const double e = std::fabs(Kilometres(network.nodes[a].at, network.nodes[b].at) - targets[k]);
        if (e < error) {
          error = e;
          best = b;
        }
      }
      if (best != a) data.pairs[k].push_back({a, best});
    }
  }
  return true;
}

void FreeData() {
  Data& data = TheData();
  data.roads.Close();
}

// The search of one pair; the job keeps the route.
bool Search(uint32_t a, uint32_t b, int32_t profile, libqeld::nav::routing::HNR* job) {
  testkit::FakeItinerarySupplier itinerary;
  itinerary.Origin(0, 0).Destination(1000, 1000).TestMode(true).Synchronous(true);
  itinerary.ProfileText(profile == 1 ? "fastest" : "pedestrian");
  if (job->Construct() != kErrNone) return false;
  const libqeld::map::NodeId from = EngineNode(a);
  const libqeld::map::NodeId to = EngineNode(b);
  return job->PrepareTest(&itinerary, &from, &to) == kErrNone && job->Run() == kErrNone &&
         job->GetSolution() != nullptr && job->GetSolution()->GetRoutePath(0) != nullptr;
}

// Leaves the route as the search handed it over (the factory's additions
// gone), so that a pass can run on it again.
void Unprepare(RoutePath* route) {
  for (auto* s = route->First(); s != route->Zero(); s = s->next) {
    s->element.instruction = nullptr;
    s->element.nextInLeaf = nullptr;
  }
  route->Reset();
  route->nameIds.Clear();
}

using Jobs = std::vector<std::unique_ptr<libqeld::nav::routing::HNR>>;

// The searched routes of the benchmark's length class and profile.
Jobs Routes(const benchmark::State& state) {
  Jobs jobs;
  for (const auto& pair : TheData().pairs[state.range(0)]) {
    jobs.push_back(std::make_unique<libqeld::nav::routing::HNR>());
    if (!Search(pair.first, pair.second, static_cast<int32_t>(state.range(1)), jobs.back().get())) jobs.pop_back();
  }
  return jobs;
}

void BM_Search(benchmark::State& state) {
  Data& data = TheData();
  const int32_t profile = static_cast<int32_t>(state.range(1));
  uint64_t segments = 0;
  for (auto _ : state) {
    for (const auto& pair : data.pairs[state.range(0)]) {
      libqeld::nav::routing::HNR job;
      if (Search(pair.first, pair.second, profile, &job)) segments += job.GetSolution()->GetRoutePath(0)->Count();
    }
  }
  state.counters["segments"] = static_cast<double>(segments) / static_cast<double>(state.iterations());
}

void BM_FactoryRun(benchmark::State& state) {
  const Jobs jobs = Routes(state);
  libqeld::nav::routing::RouteInstructionsFactory factory;
  factory.Construct();
  uint64_t instructions = 0;
  for (auto _ : state) {
    for (auto& job : jobs) {
      RoutePath* route = job->GetSolution()->GetRoutePath(0);
      state.PauseTiming();
      Unprepare(route);
      state.ResumeTiming();
      if (factory.Prepare(route) != kErrNone || factory.Run() != kErrNone) state.SkipWithError("factory failed");
      instructions += route->instructions.Count();
    }
  }
  state.counters["instructions"] = static_cast<double>(instructions) / static_cast<double>(state.iterations());
}

void BM_JunctionLoads(benchmark::State& state) {
  const Jobs jobs = Routes(state);
  libqeld::nav::routing::RouteJunction junction;
  junction.Construct(TheData().roads.map->GetComplexLayer()->GetGeometryHeader()->maxNodeEdgeCount);
  for (auto _ : state) {
    for (auto& job : jobs) {
      RoutePath* route = job->GetSolution()->GetRoutePath(0);
      for (auto* s = route->First(); s != route->Zero(); s = s->next) {
        if (junction.Load(route, s) != kErrNone) state.SkipWithError("load failed");
      }
    }
  }
}

// range(0): 0 about 50 km, 1 about 200 km; range(1): profile.
BENCHMARK(BM_Search)->Args({0, 1})->Args({1, 1})->Args({0, 3})->Args({1, 3})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FactoryRun)->Args({0, 1})->Args({1, 1})->Args({0, 3})->Args({1, 3})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JunctionLoads)->Args({0, 1})->Args({1, 1})->Args({0, 3})->Args({1, 3})->Unit(benchmark::kMillisecond)->Iterations(3);

void PrintRatios(const bench::RateReporter& reporter) {
  const char* const kArgs[] = {"0/1", "1/1", "0/3", "1/3"};
  const char* const kLabels[] = {"50 km fastest", "200 km fastest", "50 km pedestrian", "200 km pedestrian"};
  for (int i = 0; i < 4; ++i) {
    const std::string factory = std::string("BM_FactoryRun/") + kArgs[i] + "/iterations:3";
    const std::string search = std::string("BM_Search/") + kArgs[i] + "/iterations:3";
    const std::string loads = std::string("BM_JunctionLoads/") + kArgs[i] + "/iterations:3";
    bench::PrintTimeRatio(reporter, factory.c_str(), search.c_str(),
                          (std::string("factory Run / route search, ") + kLabels[i]).c_str());
    bench::PrintTimeRatio(reporter, factory.c_str(), loads.c_str(),
                          (std::string("factory Run / junction loads alone, ") + kLabels[i]).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 1024;
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}
