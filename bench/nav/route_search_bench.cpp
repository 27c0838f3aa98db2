// The route search (HNR) against a plain bidirectional Dijkstra written here
// over the same base graph held in arrays, on a synthetic network from the
// map generator (ROUTE_BENCH_NODES nodes, default 20,000; the figure
// is 10^6) whose product carries the highway hierarchy (with
// ROUTE_BENCH_HIERARCHY=0 it has none, and HNR searches the base graph: the
// second reference) and 100 seeded node pairs, Fastest profile:
//   - HNR with a warm graph cache of the engine's size (50 graphs, fewer
//     than the map's leaves), with a cache holding every leaf, and cold
//     (the cache emptied before each query, so every leaf graph is built
//     again);
//   - the plain bidirectional Dijkstra (same stopping rule: both fronts
//     past the best meeting).
//   - every leaf graph of the map built afresh (the work of a cache miss),
//     as CPU time per graph and per decoded record (hierarchy and base
//     edges), which leaves of any size share.
//   - where a warm query's leaf graph loads come from (search fronts,
//     stalling, route assembly, by level), and how many leaf graphs it
//     loads from an empty cache.
// Counters: settled nodes (the search's total, and the count at the route's
// meeting, which the route path reports) and leaf graphs loaded per query,
// also by kind (built for a leaf the cache lacked, extended in place with
// more sets, rebuilt with the union of the sets because others held it).
// The warm and the plain queries are also timed one by one in the thread's
// CPU time (other processes on a shared machine do not count): p50 of each.
// The map's leaves are of the size the map generator chooses
// (ROUTE_BENCH_LEAF_NODES sets the most nodes of a leaf instead).
// ROUTE_BENCH_MAX_REGION sets the hierarchy's max_region and
// ROUTE_BENCH_MAX_REGION_WIDENED its max_region_widened (default: what the
// map generator chooses for the network, ChosenHierarchyOptions).
// ROUTE_BENCH_PRODUCT names a file where the product is kept for later runs
// with the same settings (a hierarchy of 10^6 nodes takes many minutes to
// build): made and written there when absent or made with other settings,
// opened from there otherwise (remove it after changing the generator).
// The ratios (time, p50, settled nodes) are printed at the end, and how many
// of the warm queries' route costs differ from the plain Dijkstra's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <map>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/nav/synthetic_road_map.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/nav/routing/hnr.h"
#include "tools/roadmapgen/reference_route.h"
#include "tools/testkit/nav/supplier_fakes.h"

namespace {

using libqeld::kErrNone;
constexpr uint32_t kPairs = 100;

struct Data {
  bench::SyntheticRoadMap roads;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  // Forward and backward adjacency arrays of the base graph (Fastest).
  std::vector<uint32_t> starts[2];
  std::vector<uint32_t> targets[2];
  std::vector<uint32_t> weights[2];
};

// Settled nodes per query of each kind, for the printed ratios: the HNR
// search's total and its count at the route's meeting.
double g_hnr_settled = 0.0;
double g_hnr_settled_at_meeting = 0.0;
double g_plain_settled = 0.0;
// Seconds per query, p50: the warm HNR query and the plain one.
double g_hnr_p50 = 0.0;
double g_plain_p50 = 0.0;
// Per pair: the route cost of the warm HNR query and of the plain one
// (UINT64_MAX where none was found).
std::vector<uint64_t> g_hnr_cost;
std::vector<uint64_t> g_plain_cost;

// The median of `seconds` (reordered); 0 when empty.
double Median(std::vector<double>* seconds) {
  if (seconds->empty()) return 0.0;
  auto middle = seconds->begin() + static_cast<std::ptrdiff_t>(seconds->size() / 2);
  std::nth_element(seconds->begin(), middle, seconds->end());
  return *middle;
}

// This thread's CPU time in seconds.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

Data& TheData() {
  static Data data;
  return data;
}

libqeld::map::NodeId EngineNode(uint32_t node) { return TheData().roads.EngineNode(node); }

bool MakeData() {
  Data& data = TheData();
  const char* nodes_text = std::getenv("ROUTE_BENCH_NODES");
  const uint32_t nodes = nodes_text != nullptr ? static_cast<uint32_t>(std::strtoul(nodes_text, nullptr, 10)) : 20000;
  const char* hierarchy_text = std::getenv("ROUTE_BENCH_HIERARCHY");
  const bool hierarchy = hierarchy_text == nullptr || std::string(hierarchy_text) != "0";
  // The network first: the generator chooses from the nodes it really has
  // (a synthetic network rounds the count asked for up to a square grid).
  roadmapgen::Network synthetic = roadmapgen::Synthetic(nodes == 0 ? 20000 : nodes, 5);
  static roadmapgen::HierarchyOptions hierarchy_options = roadmapgen::ChosenHierarchyOptions(synthetic.nodes.size());
  if (const char* region = std::getenv("ROUTE_BENCH_MAX_REGION")) {
    hierarchy_options.max_region = static_cast<uint32_t>(std::strtoul(region, nullptr, 10));
  }
  if (const char* widened = std::getenv("ROUTE_BENCH_MAX_REGION_WIDENED")) {
    hierarchy_options.max_region_widened = static_cast<uint32_t>(std::strtoul(widened, nullptr, 10));
  }
  const char* leaf_text = std::getenv("ROUTE_BENCH_LEAF_NODES");
  const uint32_t leaf_nodes = leaf_text != nullptr ? static_cast<uint32_t>(std::strtoul(leaf_text, nullptr, 10)) : 0;
  std::printf("network: %u nodes, %s\n", nodes == 0 ? 20000 : nodes,
              hierarchy ? "with the highway hierarchy" : "without a hierarchy");
  const char* kept_text = std::getenv("ROUTE_BENCH_PRODUCT");
  const std::string kept = kept_text != nullptr ? kept_text : "";
  const std::string key = "nodes " + std::to_string(nodes == 0 ? 20000 : nodes) + " seed 5 hierarchy " +
                          (hierarchy ? "1" : "0") + " max_region " + std::to_string(hierarchy_options.max_region) +
                          " max_region_widened " + std::to_string(hierarchy_options.max_region_widened) +
                          " widen_max_arcs_per_node " + std::to_string(hierarchy_options.widen_max_arcs_per_node) +
                          " leaf_nodes " + std::to_string(leaf_nodes);
  if (!data.roads.OpenKept(synthetic, "qeld_route_search_bench_",
                           hierarchy ? &hierarchy_options : nullptr, leaf_nodes, kept, key)) {
    return false;
  }
  synthetic = roadmapgen::Network();  // the map holds its own copy
  uint32_t routing_leaves = 0;
  for (const auto& leaf : data.roads.placement.leaves) routing_leaves += leaf.nodes.empty() ? 0 : 1;
  std::printf("leaves: %zu (%u with nodes)\n", data.roads.placement.leaves.size(), routing_leaves);
  const roadmapgen::Network& network = data.roads.network;
  const roadmapgen::ReferenceRouter reference({&network}, roadmapgen::kRouteFastest, 0);
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> lists[2];
  lists[0].resize(network.nodes.size());
  lists[1].resize(network.nodes.size());
  for (uint32_t e = 0; e < network.edges.size(); ++e) {
    const roadmapgen::Edge& edge = network.edges[e];
    const uint32_t weight = reference.EdgeWeight(0, e);
    if (reference.Open(0, e, true)) {
      lists[0][edge.from].push_back({edge.to, weight});
      lists[1][edge.to].push_back({edge.from, weight});
    }
    if (reference.Open(0, e, false)) {
      lists[0][edge.to].push_back({edge.from, weight});
      lists[1][edge.from].push_back({edge.to, weight});
    }
  }
  for (int d = 0; d < 2; ++d) {
    for (const auto& list : lists[d]) {
      data.starts[d].push_back(static_cast<uint32_t>(data.targets[d].size()));
      for (const auto& entry : list) {
        data.targets[d].push_back(entry.first);
        data.weights[d].push_back(entry.second);
      }
    }
    data.starts[d].push_back(static_cast<uint32_t>(data.targets[d].size()));
  }
  std::mt19937 random(23);
  std::uniform_int_distribution<uint32_t> pick(0, static_cast<uint32_t>(network.nodes.size() - 1));
  while (data.pairs.size() < kPairs) {
    const uint32_t a = pick(random);
    const uint32_t b = pick(random);
    if (a != b && !lists[0][a].empty() && !lists[1][b].empty()) data.pairs.push_back({a, b});
  }
  return true;
}

void FreeData() { TheData().roads.Close(); }

// The settled nodes of one HNR query: the search's total and the count at
// the route's meeting (both 0 when it found no route).
struct Settled {
  uint32_t total = 0;
  uint32_t at_meeting = 0;
  uint64_t cost = UINT64_MAX;  // the route's weight
};

Settled HnrQuery(uint32_t a, uint32_t b) {
  testkit::FakeItinerarySupplier itinerary;
  itinerary.Origin(0, 0).Destination(1000, 1000).TestMode(true).Synchronous(true);
  libqeld::nav::routing::HNR job;
  if (job.Construct() != kErrNone) return {};
  const libqeld::map::NodeId from = EngineNode(a);
  const libqeld::map::NodeId to = EngineNode(b);
  if (job.PrepareTest(&itinerary, &from, &to) != kErrNone || job.Run() != kErrNone) return {};
  const libqeld::nav::routing::RoutePath* path = job.GetSolution()->GetRoutePath(0);
  if (path == nullptr) return {};
  return {job.GetTotalSettledNodes(), path->settledNodes, path->weight};
}

// The plain bidirectional Dijkstra; its settled nodes.
uint32_t PlainQuery(uint32_t a, uint32_t b, std::vector<uint64_t> distance[2], std::vector<uint8_t> settled[2],
                    uint64_t* best_out) {
  using Item = std::pair<uint64_t, uint32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue[2];
  std::vector<uint32_t> touched;
  const Data& data = TheData();
  distance[0][a] = 0;
  distance[1][b] = 0;
  touched.push_back(a);
  touched.push_back(b);
  queue[0].push({0, a});
  queue[1].push({0, b});
  uint64_t best = UINT64_MAX;
  uint32_t count = 0;
  int d = 1;
  while (!queue[0].empty() || !queue[1].empty()) {
    if (!queue[1 - d].empty()) d = 1 - d;
    if (queue[0].empty() || queue[1].empty()) {
      if (queue[d].empty() || queue[d].top().first > best) break;
    } else if (queue[0].top().first > best && queue[1].top().first > best) {
      break;
    }
    const Item top = queue[d].top();
    queue[d].pop();
    if (settled[d][top.second] || top.first != distance[d][top.second]) continue;
    settled[d][top.second] = 1;
    ++count;
    if (distance[1 - d][top.second] != UINT64_MAX && top.first + distance[1 - d][top.second] < best) {
      best = top.first + distance[1 - d][top.second];
    }
    for (uint32_t i = data.starts[d][top.second]; i < data.starts[d][top.second + 1]; ++i) {
      const uint32_t u = data.targets[d][i];
      const uint64_t w = top.first + data.weights[d][i];
      if (w < distance[d][u]) {
        if (distance[d][u] == UINT64_MAX) touched.push_back(u);
        distance[d][u] = w;
        queue[d].push({w, u});
      }
    }
  }
  for (uint32_t node : touched) {
    for (int f = 0; f < 2; ++f) {
      distance[f][node] = UINT64_MAX;
      settled[f][node] = 0;
    }
  }
  *best_out = best;
  return count;
}

// HNR over every pair per iteration: settled nodes and leaf graphs loaded
// (built, or extended with more sets) per query. `cold`: the cache emptied
// before each query. Warm runs go over the pairs once before timing.
// `for_ratios`: its settled nodes per query and p50 go to the printed
// ratios.
void RunHnr(benchmark::State& state, bool cold, bool for_ratios) {
  Data& data = TheData();
  if (!cold) {
    std::vector<uint64_t> costs;
    for (const auto& pair : data.pairs) costs.push_back(HnrQuery(pair.first, pair.second).cost);
    if (for_ratios) g_hnr_cost = costs;
  }
  const uint64_t loads_before = data.roads.manager->GetGraphLoadCount();
  const libqeld::map::LeafGraphManager::LoadCounts kinds_before = data.roads.manager->GetLoadCounts();
  uint64_t total = 0;
  uint64_t at_meeting = 0;
  uint64_t queries = 0;
  std::vector<double> seconds;
  for (auto _ : state) {
    for (const auto& pair : data.pairs) {
      if (cold) data.roads.manager->ClearCache();
      const double start = ThreadSeconds();
      const Settled settled = HnrQuery(pair.first, pair.second);
      seconds.push_back(ThreadSeconds() - start);
      total += settled.total;
      at_meeting += settled.at_meeting;
    }
    queries += data.pairs.size();
  }
  const double n = static_cast<double>(queries);
  state.counters["settled_per_query"] = static_cast<double>(total) / n;
  state.counters["settled_at_meeting_per_query"] = static_cast<double>(at_meeting) / n;
  state.counters["graph_loads_per_query"] =
      static_cast<double>(data.roads.manager->GetGraphLoadCount() - loads_before) / n;
  const libqeld::map::LeafGraphManager::LoadCounts kinds = data.roads.manager->GetLoadCounts();
  state.counters["built_per_query"] = static_cast<double>(kinds.built - kinds_before.built) / n;
  state.counters["extended_per_query"] = static_cast<double>(kinds.extended - kinds_before.extended) / n;
  state.counters["rebuilt_per_query"] = static_cast<double>(kinds.rebuilt - kinds_before.rebuilt) / n;
  state.counters["p50_cpu_ms"] = Median(&seconds) * 1e3;
  if (for_ratios) {
    g_hnr_p50 = Median(&seconds);
    g_hnr_settled = static_cast<double>(total) / n;
    g_hnr_settled_at_meeting = static_cast<double>(at_meeting) / n;
  }
  state.SetItemsProcessed(static_cast<int64_t>(queries));
}

// The cache the engine starts with (LeafGraphManager::kDefaultCapacity
// graphs): on a map of more leaves than that, queries across it keep
// evicting each other's leaves.
void BM_HnrWarm(benchmark::State& state) { RunHnr(state, false, true); }
BENCHMARK(BM_HnrWarm)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same with every stall walking on from the nodes it stalls, loading
// their leaf graphs (HNR::SetStallsLoadGraphs): what passing over uncached
// leaves saves.
void BM_HnrWarmStallsLoadGraphs(benchmark::State& state) {
  libqeld::nav::routing::HNR::SetStallsLoadGraphs(true);
  RunHnr(state, false, false);
  libqeld::nav::routing::HNR::SetStallsLoadGraphs(false);
}
BENCHMARK(BM_HnrWarmStallsLoadGraphs)->Unit(benchmark::kMillisecond)->Iterations(2);

// A cache that holds every leaf of the map: the search alone.
void BM_HnrWarmWholeMap(benchmark::State& state) {
  Data& data = TheData();
  const uint32_t leaves = static_cast<uint32_t>(data.roads.placement.leaves.size());
  if (!data.roads.RestartManager(leaves)) {
    state.SkipWithError("cannot restart the leaf graph manager");
    return;
  }
  RunHnr(state, false, false);
  state.counters["cached_graphs"] = data.roads.manager->GetCachedGraphCount();
  if (!data.roads.RestartManager(libqeld::map::LeafGraphManager::kDefaultCapacity)) {
    state.SkipWithError("cannot restart the leaf graph manager");
  }
}
BENCHMARK(BM_HnrWarmWholeMap)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HnrCold(benchmark::State& state) { RunHnr(state, true, false); }
BENCHMARK(BM_HnrCold)->Unit(benchmark::kMillisecond)->Iterations(1);

// Where the leaf graph loads of a warm query come from: the search tells
// each step it takes (HNR::SetLoadStepObserver), and the loads between two
// tellings go to the earlier step and its level. Printed as a table per
// query; besides, the leaf graphs a query loads from an empty cache of the
// engine's size (with the thread's CPU per step of those cold queries), and
// from an empty cache that holds every leaf (each leaf
// it touches once, or once more for each set added later): the distinct
// leaves, the rest of the warm loads being reloads after evictions. The
// warm loads by kind, the reloads within one query, and the fewest loads a
// cache of the engine's size could make for the same graph requests (the
// manager's request observer; stall walks that pass over uncached leaves
// ask no graph and are left out).
namespace breakdown {

using Step = libqeld::nav::routing::HNR::LoadStep;
constexpr uint32_t kSteps = libqeld::nav::routing::HNR::kLoadStepCount;
constexpr uint32_t kLevels = 16;
const char* const kStepNames[kSteps] = {"seed/border", "forward search", "backward search", "forward stall",
                                        "backward stall", "unpack hops", "assemble base"};

using Kind = libqeld::map::LeafGraphManager::RequestKind;

// Every GetGraph of the warm pass (the manager's request observer), for
// the in-query reloads and the fewest loads any eviction order of a cache
// of the engine's size could make for the same requests; with the step it
// came in (the step told last, and a number for each telling).
struct Request {
  uint64_t key;
  uint8_t flags;
  uint32_t query;
  Kind kind;
  uint8_t sets;  // of the graph handed out
  uint32_t step;
  uint64_t step_telling;

  bool Loaded() const { return kind != Kind::kCached; }
};
std::vector<Request> g_requests;
uint32_t g_query = 0;
uint32_t g_step = 0;
uint64_t g_step_telling = 0;
void Record(uint64_t key, uint8_t flags, Kind kind, uint8_t sets) {
  g_requests.push_back({key, flags, g_query, kind, sets, g_step, g_step_telling});
}

// The loads of a cache of `capacity` graphs that evicts the graph asked for
// again furthest ahead (the fewest any eviction order can make): a request
// loads when the key is not cached or lacks a set asked for, which then
// joins it.
uint64_t FewestLoads(const std::vector<Request>& requests, uint32_t capacity) {
  const size_t n = requests.size();
  std::vector<size_t> next(n);
  std::map<uint64_t, size_t> seen;
  for (size_t i = n; i-- > 0;) {
    auto at = seen.find(requests[i].key);
    next[i] = at == seen.end() ? SIZE_MAX : at->second;
    seen[requests[i].key] = i;
  }
  std::map<uint64_t, std::pair<uint8_t, size_t>> cached;  // key -> sets, next use
  std::set<std::pair<size_t, uint64_t>> by_next;          // next use, key
  uint64_t loads = 0;
  for (size_t i = 0; i < n; ++i) {
    const Request& r = requests[i];
    auto at = cached.find(r.key);
    if (at != cached.end()) {
      by_next.erase({at->second.second, r.key});
      if ((at->second.first & r.flags) != r.flags) ++loads;
      at->second = {static_cast<uint8_t>(at->second.first | r.flags), next[i]};
    } else {
      ++loads;
      if (cached.size() >= capacity) {
        const auto furthest = std::prev(by_next.end());
        cached.erase(furthest->second);
        by_next.erase(furthest);
      }
      cached[r.key] = {r.flags, next[i]};
    }
    by_next.insert({next[i], r.key});
  }
  return loads;
}

struct Tally {
  uint64_t loads[kSteps][kLevels] = {};
  uint64_t tellings[kSteps] = {};  // for the search fronts: the nodes settled and not stalled
  uint32_t step = 0;
  uint32_t level = 0;
  uint64_t mark = 0;
  // With `timed`, the thread's CPU seconds between two tellings go to the
  // earlier step (the clock read at each telling included).
  bool timed = false;
  double cpu[kSteps] = {};
  double cpu_mark = 0.0;
};
Tally g_tally;

void Settle() {
  const uint64_t now = TheData().roads.manager->GetGraphLoadCount();
  g_tally.loads[g_tally.step][g_tally.level] += now - g_tally.mark;
  g_tally.mark = now;
  if (g_tally.timed) {
    const double seconds = ThreadSeconds();
    g_tally.cpu[g_tally.step] += seconds - g_tally.cpu_mark;
    g_tally.cpu_mark = seconds;
  }
}

void Observe(Step step, uint32_t level) {
  Settle();
  g_step = static_cast<uint32_t>(step);
  ++g_step_telling;
  ++g_tally.tellings[static_cast<uint32_t>(step)];
  g_tally.step = static_cast<uint32_t>(step);
  g_tally.level = level < kLevels ? level : kLevels - 1;
}

// CPU seconds per graph to build the graphs of `leaves` (at most 200 of
// them) afresh with `sets`, or, with `added`, to add `added` to graphs of
// `sets` already built (an extension in place); and to let each go again
// (*release). 0 when a graph fails.
double BuildSeconds(const std::vector<uint32_t>& leaves, uint8_t sets, uint8_t added, double* release) {
  Data& data = TheData();
  double seconds = 0.0;
  double released = 0.0;
  uint32_t graphs = 0;
  *release = 0.0;
  for (uint32_t leaf : leaves) {
    if (graphs == 200) break;
    libqeld::map::graph::LeafGraph* graph = nullptr;
    double start = ThreadSeconds();
    if (data.roads.manager->CreateGraph(leaf, bench::SyntheticRoadMap::kMapId, libqeld::map::graph::Profile::kFastest,
                                        sets, &graph) != kErrNone) {
      return 0.0;
    }
    if (added != 0) {
      start = ThreadSeconds();
      const libqeld::ErrorType error = graph->LoadData(added);
      if (error != kErrNone) {
        graph->Release();
        return 0.0;
      }
    }
    const double built = ThreadSeconds();
    seconds += built - start;
    graph->Release();
    released += ThreadSeconds() - built;
    ++graphs;
  }
  if (graphs == 0) return 0.0;
  *release = released / graphs;
  return seconds / graphs;
}

// What the warm requests asked for and what each load was, per query:
// distinct graphs asked for; builds of a graph first asked for in the
// query and of one the query had before (evicted since); extensions in
// place; rebuilds with the union of the sets because others held the
// cached graph (by step, and by the sets held, asked for and built); loads
// of a graph handed out before within the same step (let go and asked for
// again); with the sets each kind of load carries and its CPU cost, built
// afresh on the leaves asked for.
void DescribeRequests(const std::vector<Request>& requests, double queries) {
  enum { kFirst, kAgain, kExtend, kUnion, kLoadKinds };
  const char* const kLoadNames[kLoadKinds] = {"built, first asked for in the query",
                                              "built again after an eviction in the query", "extended in place",
                                              "rebuilt with the union beside a holder"};
  // Per kind: (sets held before or 0, sets built) -> loads.
  std::map<std::pair<uint8_t, uint8_t>, uint64_t> by_sets[kLoadKinds];
  std::map<std::pair<uint32_t, std::pair<uint8_t, uint8_t>>, uint64_t> union_by_step;  // step, (held, asked)
  uint64_t distinct = 0;
  uint64_t distinct_loaded = 0;
  uint64_t again_in_step = 0;
  std::map<uint64_t, uint8_t> sets_now;  // per key: the sets of the graph last handed out
  std::map<uint64_t, uint64_t> asked;    // per key: the step telling of its last request in the query
  std::set<uint64_t> loaded;
  std::set<uint32_t> leaves_seen;
  std::vector<uint32_t> leaves;
  uint32_t query = UINT32_MAX;
  for (const Request& r : requests) {
    if (r.query != query) {
      distinct += asked.size();
      distinct_loaded += loaded.size();
      asked.clear();
      loaded.clear();
      query = r.query;
    }
    const auto before = asked.find(r.key);
    const bool asked_before = before != asked.end();
    if (r.Loaded()) {
      if (asked_before && before->second == r.step_telling) ++again_in_step;
      loaded.insert(r.key);
      const auto held = sets_now.find(r.key);
      const uint8_t held_sets = held == sets_now.end() ? 0 : held->second;
      int kind = kFirst;
      if (r.kind == Kind::kBuilt) kind = asked_before ? kAgain : kFirst;
      if (r.kind == Kind::kExtended) kind = kExtend;
      if (r.kind == Kind::kRebuilt) kind = kUnion;
      const uint8_t from = kind == kExtend || kind == kUnion ? held_sets : 0;
      ++by_sets[kind][{from, r.sets}];
      if (kind == kUnion) ++union_by_step[{r.step, {held_sets, r.flags}}];
    }
    asked[r.key] = r.step_telling;
    if (r.sets != 0) sets_now[r.key] = r.sets;
    const uint32_t leaf = static_cast<uint32_t>(r.key & libqeld::map::NodeId::kInvalidLeafId);
    if (leaves_seen.insert(leaf).second) leaves.push_back(leaf);
  }
  distinct += asked.size();
  distinct_loaded += loaded.size();
  std::printf("per warm query: %.1f graph requests, %.1f distinct graphs asked for, %.1f of them loaded\n",
              static_cast<double>(requests.size()) / queries, static_cast<double>(distinct) / queries,
              static_cast<double>(distinct_loaded) / queries);
  std::printf("loads per warm query by kind and sets (held -> built: loads, CPU us per load built afresh on the "
              "leaves asked for, CPU ms per query):\n");
  double total_ms = 0.0;
  double release_ms = 0.0;  // the graphs each new one later evicts, let go
  for (int kind = 0; kind < kLoadKinds; ++kind) {
    uint64_t count = 0;
    for (const auto& entry : by_sets[kind]) count += entry.second;
    std::printf("  %s: %.2f\n", kLoadNames[kind], static_cast<double>(count) / queries);
    for (const auto& entry : by_sets[kind]) {
      const uint8_t from = entry.first.first;
      const uint8_t to = entry.first.second;
      double release = 0.0;
      const double seconds = kind == kExtend
                                 ? BuildSeconds(leaves, from, static_cast<uint8_t>(to & ~from), &release)
                                 : BuildSeconds(leaves, to, 0, &release);
      const double ms = seconds * 1e3 * static_cast<double>(entry.second) / queries;
      total_ms += ms;
      release_ms += kind == kExtend ? 0.0 : release * 1e3 * static_cast<double>(entry.second) / queries;
      std::printf("    sets %u -> %u: %.2f, %.1f us (let go: %.1f us), %.2f ms\n", from, to,
                  static_cast<double>(entry.second) / queries, seconds * 1e6, release * 1e6, ms);
    }
  }
  std::printf("  all loads: about %.1f CPU ms per query, and %.1f ms letting go of as many graphs\n", total_ms,
              release_ms);
  std::printf("rebuilds with the union per query by step (sets held, asked for):\n");
  for (const auto& entry : union_by_step) {
    std::printf("  %s (%u, %u): %.2f\n", kStepNames[entry.first.first], entry.first.second.first,
                entry.first.second.second, static_cast<double>(entry.second) / queries);
  }
  std::printf("loads of a graph handed out before within the same step: %.2f per query\n",
              static_cast<double>(again_in_step) / queries);
}

}  // namespace breakdown

// state.range(0) 1: stalls load the leaf graphs of the nodes they walk on
// from (HNR::SetStallsLoadGraphs), 0: they pass over uncached leaves.
void BM_HnrLoadBreakdown(benchmark::State& state) {
  using breakdown::g_tally;
  libqeld::nav::routing::HNR::SetStallsLoadGraphs(state.range(0) != 0);
  Data& data = TheData();
  const std::vector<roadmapgen::Placement::Leaf>& leaves = data.roads.placement.leaves;
  uint32_t filled = 0;
  for (const auto& leaf : leaves) filled += leaf.nodes.empty() ? 0 : 1;
  std::printf("map: %zu leaves (%u with nodes), %.1f nodes per leaf with nodes\n%s", leaves.size(), filled,
              static_cast<double>(data.roads.network.nodes.size()) / filled, data.roads.hierarchy_report.c_str());
  for (const auto& pair : data.pairs) HnrQuery(pair.first, pair.second);
  uint64_t cold = 0;
  uint64_t distinct = 0;
  uint64_t queries = 0;
  uint64_t built = 0, extended = 0, rebuilt = 0, requests = 0, reloads = 0, fewest = 0;
  breakdown::Tally warm_tally;
  breakdown::Tally cold_tally;
  for (auto _ : state) {
    g_tally = breakdown::Tally();
    g_tally.mark = data.roads.manager->GetGraphLoadCount();
    const libqeld::map::LeafGraphManager::LoadCounts kinds_before = data.roads.manager->GetLoadCounts();
    breakdown::g_requests.clear();
    libqeld::nav::routing::HNR::SetLoadStepObserver(breakdown::Observe);
    libqeld::map::LeafGraphManager::SetRequestObserver(breakdown::Record);
    for (const auto& pair : data.pairs) {
      breakdown::Observe(breakdown::Step::kSeed, 0);
      HnrQuery(pair.first, pair.second);
      ++breakdown::g_query;
    }
    breakdown::Settle();
    libqeld::map::LeafGraphManager::SetRequestObserver(nullptr);
    libqeld::nav::routing::HNR::SetLoadStepObserver(nullptr);
    warm_tally = g_tally;
    const libqeld::map::LeafGraphManager::LoadCounts kinds = data.roads.manager->GetLoadCounts();
    built += kinds.built - kinds_before.built;
    extended += kinds.extended - kinds_before.extended;
    rebuilt += kinds.rebuilt - kinds_before.rebuilt;
    requests += breakdown::g_requests.size();
    // A load of a key this query loaded before: evicted in between.
    std::set<uint64_t> loaded;
    uint32_t query = UINT32_MAX;
    for (const breakdown::Request& r : breakdown::g_requests) {
      if (r.query != query) loaded.clear();
      query = r.query;
      if (r.Loaded() && !loaded.insert(r.key).second) ++reloads;
    }
    fewest += breakdown::FewestLoads(breakdown::g_requests, libqeld::map::LeafGraphManager::kDefaultCapacity);
    breakdown::DescribeRequests(breakdown::g_requests, static_cast<double>(data.pairs.size()));
    // The cold queries, also timed by step (the CPU of a cold query, where
    // leaf sizes differ most, split by what asked for its loads).
    g_tally = breakdown::Tally();
    g_tally.timed = true;
    libqeld::nav::routing::HNR::SetLoadStepObserver(breakdown::Observe);
    for (const auto& pair : data.pairs) {
      data.roads.manager->ClearCache();
      const uint64_t before = data.roads.manager->GetGraphLoadCount();
      g_tally.mark = before;
      g_tally.cpu_mark = ThreadSeconds();
      breakdown::Observe(breakdown::Step::kSeed, 0);
      HnrQuery(pair.first, pair.second);
      breakdown::Settle();
      cold += data.roads.manager->GetGraphLoadCount() - before;
    }
    libqeld::nav::routing::HNR::SetLoadStepObserver(nullptr);
    cold_tally = g_tally;
    g_tally = warm_tally;
    if (!data.roads.RestartManager(static_cast<uint32_t>(leaves.size()))) {
      state.SkipWithError("cannot restart the leaf graph manager");
      return;
    }
    for (const auto& pair : data.pairs) {
      data.roads.manager->ClearCache();
      const uint64_t before = data.roads.manager->GetGraphLoadCount();
      HnrQuery(pair.first, pair.second);
      distinct += data.roads.manager->GetGraphLoadCount() - before;
    }
    if (!data.roads.RestartManager(libqeld::map::LeafGraphManager::kDefaultCapacity)) {
      state.SkipWithError("cannot restart the leaf graph manager");
      return;
    }
    queries += data.pairs.size();
  }
  const double n = static_cast<double>(queries);
  uint64_t total = 0;
  std::printf("warm leaf graph loads per query, by step and level:\n%-16s", "step");
  for (uint32_t l = 0; l < breakdown::kLevels; ++l) std::printf(" %7s%-2u", "L", l);
  std::printf(" %9s %9s\n", "all", "steps");
  for (uint32_t s = 0; s < breakdown::kSteps; ++s) {
    uint64_t row = 0;
    std::printf("%-16s", breakdown::kStepNames[s]);
    for (uint32_t l = 0; l < breakdown::kLevels; ++l) {
      std::printf(" %9.1f", static_cast<double>(g_tally.loads[s][l]) / n);
      row += g_tally.loads[s][l];
    }
    std::printf(" %9.1f %9.1f\n", static_cast<double>(row) / n, static_cast<double>(g_tally.tellings[s]) / n);
    state.counters[std::string("loads_") + std::to_string(s)] = static_cast<double>(row) / n;
    total += row;
  }
  std::printf("all: %.1f loads per warm query; from an empty cache %.1f; distinct leaf graphs %.1f\n",
              static_cast<double>(total) / n, static_cast<double>(cold) / n, static_cast<double>(distinct) / n);
  std::printf("warm loads by kind per query: built %.1f, extended %.1f, rebuilt for held graphs %.1f; %.1f of the "
              "loads a reload of a leaf graph the query loaded before; %.1f graph requests per query; the fewest "
              "loads a cache of %u graphs could make for them (evicting the graph asked for again furthest ahead) "
              "%.1f\n",
              static_cast<double>(built) / n, static_cast<double>(extended) / n, static_cast<double>(rebuilt) / n,
              static_cast<double>(reloads) / n, static_cast<double>(requests) / n,
              libqeld::map::LeafGraphManager::kDefaultCapacity, static_cast<double>(fewest) / n);
  std::printf("cold queries (the cache emptied before each), per query by step: leaf graph loads, CPU ms\n");
  double cold_cpu = 0.0;
  for (uint32_t s = 0; s < breakdown::kSteps; ++s) {
    uint64_t row = 0;
    for (uint32_t l = 0; l < breakdown::kLevels; ++l) row += cold_tally.loads[s][l];
    std::printf("%-16s %9.1f %9.2f\n", breakdown::kStepNames[s], static_cast<double>(row) / n,
                cold_tally.cpu[s] * 1e3 / n);
    cold_cpu += cold_tally.cpu[s];
  }
  std::printf("all: %.2f CPU ms per cold query\n", cold_cpu * 1e3 / n);
  state.counters["cold_cpu_ms_per_query"] = cold_cpu * 1e3 / n;
  state.counters["warm_loads_per_query"] = static_cast<double>(total) / n;
  state.counters["reloads_per_query"] = static_cast<double>(reloads) / n;
  state.counters["fewest_loads_per_query"] = static_cast<double>(fewest) / n;
  state.counters["cold_loads_per_query"] = static_cast<double>(cold) / n;
  state.counters["distinct_per_query"] = static_cast<double>(distinct) / n;
  libqeld::nav::routing::HNR::SetStallsLoadGraphs(false);
}
BENCHMARK(BM_HnrLoadBreakdown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The records a leaf graph of each set decodes (hierarchy and base edges;
// the hop lists of set 4 and the extended data of set 8 count with their
// edges), on average over the map's leaves, by LoadData flags: leaves of any
// size compare per record.
double g_records_per_graph[16] = {};

// The hierarchy and base edges `graph` decoded: its forward copies.
uint64_t DecodedRecords(const libqeld::map::graph::LeafGraph& graph) {
  using libqeld::map::graph::LeafGraph;
  uint64_t records = graph.GetBaseEdgeCount();
  for (uint32_t n = 0; n < graph.GetNodeCount(); ++n) {
    libqeld::map::NodeId node;
    node.Set(n, graph.GetLeafId(), graph.GetMapId());
    const LeafGraph::Node* record = graph.FindNodeRecord(node);
    if (record == nullptr) continue;
    for (LeafGraph::EdgeNode* edge = graph.GroupBegin(*record); edge != graph.GroupEnd(*record);
         edge = LeafGraph::NextElement(edge)) {
      if (edge->element.GetLevel() != 0 && !edge->element.IsReversed()) ++records;
    }
  }
  return records;
}

// Every leaf graph of the map built afresh for the Fastest profile with the
// LoadData `flags`, then released; with `records`, the records they decoded
// are added to it. False when a graph does not build.
bool BuildEveryLeafGraph(uint8_t flags, uint64_t* records) {
  Data& data = TheData();
  for (const auto& leaf : data.roads.placement.leaves) {
    libqeld::map::graph::LeafGraph* graph = nullptr;
    if (data.roads.manager->CreateGraph(leaf.id, bench::SyntheticRoadMap::kMapId,
                                        libqeld::map::graph::Profile::kFastest, flags, &graph) != kErrNone) {
      return false;
    }
    if (records != nullptr) *records += DecodedRecords(*graph);
    graph->Release();
  }
  return true;
}

// Every leaf graph built with the sets of state.range(0) (2: hierarchy edges
// alone, what a warm search builds most; 3 with the base graph; 7 with the
// shortcut hops too; 15 with the extended data as well, what route assembly
// and guidance read): the work of one cache miss. Graphs per CPU second; the
// records each decodes are counted once beforehand.
void BM_LeafGraphBuild(benchmark::State& state) {
  const std::vector<roadmapgen::Placement::Leaf>& leaves = TheData().roads.placement.leaves;
  const uint8_t flags = static_cast<uint8_t>(state.range(0));
  uint64_t records = 0;
  if (!BuildEveryLeafGraph(flags, &records)) {
    state.SkipWithError("a leaf graph did not build");
    return;
  }
  if (!leaves.empty()) {
    g_records_per_graph[flags & 15] = static_cast<double>(records) / static_cast<double>(leaves.size());
  }
  uint64_t graphs = 0;
  for (auto _ : state) {
    if (!BuildEveryLeafGraph(flags, nullptr)) {
      state.SkipWithError("a leaf graph did not build");
      return;
    }
    graphs += leaves.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(graphs));
}
BENCHMARK(BM_LeafGraphBuild)->Arg(2)->Arg(3)->Arg(7)->Arg(15)->Unit(benchmark::kMillisecond);

void BM_PlainBidirectionalDijkstra(benchmark::State& state) {
  Data& data = TheData();
  const size_t n = data.roads.network.nodes.size();
  std::vector<uint64_t> distance[2] = {std::vector<uint64_t>(n, UINT64_MAX), std::vector<uint64_t>(n, UINT64_MAX)};
  std::vector<uint8_t> settled_flags[2] = {std::vector<uint8_t>(n, 0), std::vector<uint8_t>(n, 0)};
  uint64_t settled = 0;
  uint64_t queries = 0;
  std::vector<double> seconds;
  g_plain_cost.clear();
  for (auto _ : state) {
    for (const auto& pair : data.pairs) {
      uint64_t best = 0;
      const double start = ThreadSeconds();
      settled += PlainQuery(pair.first, pair.second, distance, settled_flags, &best);
      seconds.push_back(ThreadSeconds() - start);
      benchmark::DoNotOptimize(best);
      if (g_plain_cost.size() < data.pairs.size()) g_plain_cost.push_back(best);
    }
    queries += data.pairs.size();
  }
  state.counters["settled_per_query"] = static_cast<double>(settled) / static_cast<double>(queries);
  state.counters["p50_cpu_ms"] = Median(&seconds) * 1e3;
  g_plain_settled = static_cast<double>(settled) / static_cast<double>(queries);
  g_plain_p50 = Median(&seconds);
  state.SetItemsProcessed(static_cast<int64_t>(queries));
}
BENCHMARK(BM_PlainBidirectionalDijkstra)->Unit(benchmark::kMillisecond);

void PrintRatios(const bench::RateReporter& reporter) {
  static const bench::TimeRatio kRatios[] = {
      {"BM_HnrWarm/iterations:2", "BM_PlainBidirectionalDijkstra",
       "HNR (warm cache) query time / plain bidirectional Dijkstra"},
      {"BM_HnrWarmStallsLoadGraphs/iterations:2", "BM_PlainBidirectionalDijkstra",
       "HNR (warm cache, stalls loading leaf graphs) query time / plain bidirectional Dijkstra"},
      {"BM_HnrWarmWholeMap/iterations:5", "BM_PlainBidirectionalDijkstra",
       "HNR (warm cache holding every leaf) query time / plain bidirectional Dijkstra"},
      {"BM_HnrCold/iterations:1", "BM_PlainBidirectionalDijkstra",
       "HNR (cold cache) query time / plain bidirectional Dijkstra"},
  };
  for (const bench::TimeRatio& ratio : kRatios) {
    bench::PrintTimeRatio(reporter, ratio.numerator, ratio.denominator, ratio.label);
    bench::PrintCpuTimeRatio(reporter, ratio.numerator, ratio.denominator, ratio.label);
  }
  for (uint32_t flags : {2u, 3u, 7u, 15u}) {
    const std::string name = "BM_LeafGraphBuild/" + std::to_string(flags);
    const double rate = reporter.Rate(name);
    if (rate <= 0) continue;
    std::printf("%s: %.1f us of CPU per leaf graph", name.c_str(), 1e6 / rate);
    if (g_records_per_graph[flags] > 0) {
      std::printf(", %.1f ns per decoded record (%.0f records per graph)", 1e9 / rate / g_records_per_graph[flags],
                  g_records_per_graph[flags]);
    }
    std::printf("\n");
  }
  if (!g_hnr_cost.empty() && g_hnr_cost.size() == g_plain_cost.size()) {
    uint32_t differ = 0;
    for (size_t i = 0; i < g_hnr_cost.size(); ++i) differ += g_hnr_cost[i] != g_plain_cost[i] ? 1 : 0;
    std::printf("warm HNR route costs that differ from the plain bidirectional Dijkstra's: %u of %zu\n", differ,
                g_hnr_cost.size());
  }
  if (g_hnr_p50 > 0 && g_plain_p50 > 0) {
    std::printf("HNR (warm cache) p50 %.3f ms, plain bidirectional Dijkstra p50 %.3f ms (CPU): %.2fx as fast\n",
                g_hnr_p50 * 1e3, g_plain_p50 * 1e3, g_plain_p50 / g_hnr_p50);
  }
  if (g_hnr_settled > 0 && g_plain_settled > 0) {
    std::printf("Plain bidirectional Dijkstra settled nodes / HNR settled nodes: %.2f (total %.1f), %.2f (at the "
                "route's meeting %.1f)\n",
                g_plain_settled / g_hnr_settled, g_hnr_settled, g_plain_settled / g_hnr_settled_at_meeting,
                g_hnr_settled_at_meeting);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 256;
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}
