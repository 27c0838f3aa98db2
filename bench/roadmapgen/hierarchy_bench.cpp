// The highway hierarchy on a synthetic network of ROADMAPGEN_BENCH_NODES
// nodes (default 10^5, minutes a run; ROADMAPGEN_BENCH_NODES=1000000 for the
// country-size network, which runs for more than 10 minutes):
//   - roadmapgen with --hierarchy against the plain product (no hierarchy),
//     each as a child process: time and peak RSS per node, and the ratio;
//   - the fastest profile's hierarchy built in-process, with the options the
//     map generator chooses for the network (ChosenHierarchyOptions), on it and on
//     the same network with its tolls, motorways and ferries taken away:
//     what the witness searches under every avoidance setting cost;
//   - 1000 seeded pairs: the upward bidirectional query over the hierarchy
//     against a plain bidirectional Dijkstra over the base graph: settled
//     nodes per query, p50 and p99 of the query time, both ratios, and
//     whether every pair's cost is the plain search's.
// At the end one "scale" line sums up the run for scripts/scale.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tools/roadmapgen/hierarchy.h"
#include "tools/roadmapgen/oracles/hierarchy_query.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/synthetic.h"

extern char** environ;

namespace {

uint32_t g_nodes = 100000;
std::string g_dir;
double g_seconds[2] = {0, 0};          // plain product, with hierarchy
double g_build_seconds[2] = {0, 0};    // plain weights only, every setting
double g_query_seconds[2] = {0, 0};    // upward, plain Dijkstra
double g_settled[2] = {0, 0};
double g_peak[2] = {0, 0};             // peak RSS bytes: plain product, with hierarchy
double g_product_bytes = 0;            // the product with hierarchy
double g_p50[2] = {0, 0};              // seconds per query: upward, plain Dijkstra
double g_p99[2] = {0, 0};
uint32_t g_pairs = 0;
uint32_t g_unequal = 0;                // pairs whose upward cost is not the plain search's

// Runs the tool; wall seconds and peak RSS bytes, false when it failed.
bool RunTool(bool hierarchy, double* seconds, double* peak) {
  const std::string output = g_dir + "/bench.map";
  const std::string input = "synthetic:" + std::to_string(g_nodes);
  std::vector<const char*> args = {ROADMAPGEN_TOOL};
  if (hierarchy) args.push_back("--hierarchy");
  args.push_back(input.c_str());
  args.push_back(output.c_str());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, ROADMAPGEN_TOOL, &actions, nullptr, const_cast<char**>(args.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *peak = usage.ru_maxrss * 1024.0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Product(benchmark::State& state) {
  const bool hierarchy = state.range(0) != 0;
  double peak = 0;
  for (auto _ : state) {
    if (!RunTool(hierarchy, &g_seconds[hierarchy], &peak)) {
      state.SkipWithError("roadmapgen failed");
      return;
    }
  }
  g_peak[hierarchy] = peak;
  struct stat info {};
  if (hierarchy && stat((g_dir + "/bench.map").c_str(), &info) == 0) g_product_bytes = static_cast<double>(info.st_size);
  state.counters["peak_rss_bytes_per_node"] = peak / g_nodes;
}

// The network, placement, edge order and fastest hierarchy, made once.
struct Built {
  roadmapgen::Network network;
  roadmapgen::Placement placement;
  std::vector<std::vector<roadmapgen::EdgeSlot>> order;
  roadmapgen::Hierarchy hierarchy;
};

Built* Shared() {
  static Built* built = [] {
    auto* made = new Built();
    made->network = roadmapgen::Synthetic(g_nodes, 5);
    roadmapgen::Place(made->network, roadmapgen::AssemblyOptions(), &made->placement);
    made->order = roadmapgen::EdgeOrder(made->network, made->placement);
    return made;
  }();
  return built;
}

void BM_HierarchyBuild(benchmark::State& state) {
  Built* built = Shared();
  const bool every_setting = state.range(0) != 0;
  roadmapgen::Network network = built->network;
  if (!every_setting) {
    for (roadmapgen::Edge& edge : network.edges) {
      edge.toll_direction = 0;
      edge.ferry = false;
      if (edge.form_of_way == roadmapgen::kFormMotorway) edge.form_of_way = roadmapgen::kFormOther;
    }
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    roadmapgen::Hierarchy hierarchy;
    if (roadmapgen::BuildHierarchy(network, built->placement, built->order, formats::kFastest,
                                   roadmapgen::ChosenHierarchyOptions(network.nodes.size()), &hierarchy) != libqeld::kErrNone) {
      state.SkipWithError("hierarchy failed");
      return;
    }
    g_build_seconds[every_setting] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["levels"] = hierarchy.levels;
    if (every_setting) built->hierarchy = std::move(hierarchy);
  }
}

// The p-th quantile of `times` (sorted in place).
double Quantile(std::vector<double>* times, double p) {
  if (times->empty()) return 0;
  std::sort(times->begin(), times->end());
  return (*times)[std::min(times->size() - 1, static_cast<size_t>(p * static_cast<double>(times->size())))];
}

void BM_Query(benchmark::State& state) {
  Built* built = Shared();
  const bool upward = state.range(0) != 0;
  if (built->hierarchy.copies.empty()) {
    state.SkipWithError("no hierarchy");
    return;
  }
  roadmapgen::HierarchyQuery query({{&built->network, &built->hierarchy}});
  constexpr int kPairs = 1000;
  uint64_t settled = 0;
  std::vector<double> times;
  std::vector<uint64_t> costs;
  for (auto _ : state) {
    std::mt19937 random(23);
    settled = 0;
    times.clear();
    costs.clear();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPairs; ++i) {
      const uint32_t source = random() % query.NodeCount();
      const uint32_t target = random() % query.NodeCount();
      uint32_t count = 0;
      const auto begin = std::chrono::steady_clock::now();
      const uint64_t cost =
          upward ? query.Distance(source, target, 0, &count) : query.PlainDistance(source, target, 0, &count);
      times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
      benchmark::DoNotOptimize(cost);
      costs.push_back(cost);
      settled += count;
    }
    g_query_seconds[!upward] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  g_settled[!upward] = static_cast<double>(settled) / kPairs;
  g_p50[!upward] = Quantile(&times, 0.5);
  g_p99[!upward] = Quantile(&times, 0.99);
  // The plain search runs second and compares with the upward one's costs.
  static std::vector<uint64_t> upward_costs;
  if (upward) {
    upward_costs = costs;
  } else if (upward_costs.size() == costs.size()) {
    g_pairs = static_cast<uint32_t>(costs.size());
    g_unequal = 0;
    for (size_t i = 0; i < costs.size(); ++i) g_unequal += costs[i] != upward_costs[i];
  }
  state.counters["settled_per_query"] = g_settled[!upward];
  state.counters["p50_ms"] = g_p50[!upward] * 1e3;
  state.counters["p99_ms"] = g_p99[!upward] * 1e3;
}

BENCHMARK(BM_Product)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HierarchyBuild)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Query)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (const char* nodes = std::getenv("ROADMAPGEN_BENCH_NODES")) g_nodes = static_cast<uint32_t>(std::atoi(nodes));
  char pattern[] = "/tmp/hierarchy_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  g_dir = pattern;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove((g_dir + "/bench.map").c_str());
  rmdir(g_dir.c_str());
  if (g_seconds[0] > 0) std::printf("product with hierarchy / plain product, time: %.2f\n", g_seconds[1] / g_seconds[0]);
  if (g_build_seconds[0] > 0) {
    std::printf("hierarchy under every avoidance setting / plain weights only, time: %.2f\n",
                g_build_seconds[1] / g_build_seconds[0]);
  }
  if (g_settled[0] > 0) {
    std::printf("plain bidirectional Dijkstra / upward query, settled nodes: %.1f, time: %.1f\n",
                g_settled[1] / g_settled[0], g_query_seconds[1] / g_query_seconds[0]);
  }
  // nodes, product seconds without / with hierarchy, the fastest profile's
  // hierarchy in-process, peak RSS MB without / with, product MB, query
  // p50 / p99 ms upward and plain, settled upward and plain, time ratio,
  // pairs, pairs whose costs differ.
  std::printf(
      "scale nodes=%u plain_s=%.1f hierarchy_product_s=%.1f hierarchy_build_s=%.1f plain_rss_mb=%.0f "
      "hierarchy_rss_mb=%.0f product_mb=%.1f p50_ms=%.3f p99_ms=%.3f plain_p50_ms=%.3f plain_p99_ms=%.3f "
      "settled=%.0f plain_settled=%.0f speed_ratio=%.1f pairs=%u unequal=%u\n",
      g_nodes, g_seconds[0], g_seconds[1], g_build_seconds[1], g_peak[0] / 1048576.0, g_peak[1] / 1048576.0,
      g_product_bytes / 1048576.0, g_p50[0] * 1e3, g_p99[0] * 1e3, g_p50[1] * 1e3, g_p99[1] * 1e3, g_settled[0],
      g_settled[1], g_query_seconds[0] > 0 ? g_query_seconds[1] / g_query_seconds[0] : 0.0, g_pairs, g_unequal);
  return 0;
}
