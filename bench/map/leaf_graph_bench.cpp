// The road graph, each against the least work that gives the same answer, on
// a generated leaf of a 32 x 32 node grid (edges to the right and down
// neighbours, weights and maneuver counts for every edge):
//   - a leaf graph built on a cache miss (GetGraph after ClearCache) with
//     load flags 1, 7 and 15, against decoding the same leaf with the
//     geometry, weights and maneuvers iterators alone;
//   - a cache hit (GetGraph and Release of the cached graph, 1 and 4
//     threads), against a rebuild of the leaf (flags 1);
//   - a SmartEdgeIterator level-0 walk over every node of the leaf, against
//     a walk of the same edges in a plain adjacency array.
// The time ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/graph/smart_edge_iterator.h"
#include "libqeld/map/maneuvers/iterator.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/weights/iterator.h"
#include "libqeld/products/file.h"
#include "tools/formats/road_network_builder.h"
#include "tools/harness/scratch_dir.h"

namespace {

namespace graph = libqeld::map::graph;
using libqeld::kErrNone;

// Nodes are numbered row by row, index = y * kSide + x, so the grid has nodes 0 to 1023. It has 31
// * 32 edges to the right and as many down, 1984 in all.
constexpr uint32_t kSide = 32;
constexpr uint32_t kLeaf = 10;
constexpr uint16_t kMapId = 1;

// Accepts each registration and keeps nothing, so no listener is ever called back through this
// registry.
class NoProducts : public libqeld::products::ListenerRegistryInterface {
 public:
  libqeld::ErrorType RegisterListener(libqeld::products::ListenerInterface*) override { return kErrNone; }
  libqeld::ErrorType UnregisterListener(libqeld::products::ListenerInterface*) override { return kErrNone; }
};

// State shared by setup, benchmarks and teardown. The cache and map are raw pointers that FreeData
// has to give back by hand. The registry is a member because the manager is given its address,
// which must stay valid until the manager is destroyed.
struct Data {
  libqeld::io::DataCache* cache = nullptr;
  std::unique_ptr<harness::ScratchDir> dir;
  libqeld::map::MapFile* map = nullptr;
  libqeld::map::LeafGraphManager* manager = nullptr;
  NoProducts registry;
  // The plain adjacency array: per node the start of its targets.
  std::vector<uint32_t> starts;
  // Runs parallel to weights: entry e of both describes one directed edge. Node n owns the entries
  // from starts[n] up to, but not including, starts[n + 1].
  std::vector<uint32_t> targets;
  std::vector<uint32_t> weights;
};

// The static is made on the first call and lives until the program exits, so its raw pointers are
// not released by leaving any scope.
Data& TheData() {
  static Data data;
  return data;
}

// Describes the grid as a single leaf. Coordinates run from 100 to 100 + 31 * 300 = 9400 on both
// axes.
formats::RoadNetworkBuilder GridNetwork() {
  formats::RoadNetworkBuilder net("bench graph");
  formats::RoadLeafBuilder& leaf = net.Leaf(kLeaf).Box(0, 0, 14, 14);
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) leaf.Node(static_cast<int32_t>(100 + x * 300), static_cast<int32_t>(100 + y * 300));
  }
  // Each edge is added once, from its left or upper end. Node 33 is x = 1, y = 1 and adds edges to
  // 34 and 65, while its edges from 32 and 1 were added by those nodes. The two bounds tests stop
  // the last column from wrapping into the next row and the last row from leaving the grid.
  for (uint32_t node = 0; node < kSide * kSide; ++node) {
    const uint32_t x = node % kSide;
    const uint32_t y = node / kSide;
    if (x + 1 < kSide) leaf.Edge(formats::EdgeModel::InLeaf(node, node + 1)).Weights(100 + x % 3, 100 + y % 2);
    if (y + 1 < kSide) leaf.Edge(formats::EdgeModel::InLeaf(node, node + kSide)).Weights(120, 110).ForwardPath({1});
    if (node % 5 == 0) leaf.Taint(node);
  }
  // The step of two over the first row gives nodes 0, 2, ... 28, each with an edge to the node two
  // further on. That makes 15 edges, and the hop list below has (32 - 1) / 2 = 15 entries, so a
  // change to this loop must keep both counts equal.
  for (formats::HnrVariant variant : {formats::kShortest, formats::kFastest, formats::kPedestrian}) {
    for (uint32_t node = 0; node + 2 < kSide; node += 2) {
      leaf.Hnr(variant, node).edges = {formats::HnrEdge::InLeaf(node + 2, 1).Direction(1).Shortcut(1).Weight(300)};
    }
    leaf.Hops(variant, std::vector<std::vector<uint16_t>>((kSide - 1) / 2, {0, 0}));
  }
  return net;
}

// Writes the grid to a scratch file, opens it as a map, loads it into the manager and then builds
// the plain array. A failing step returns false and leaves what was made so far in the shared
// data.
bool MakeData() {
  Data& data = TheData();
  data.cache = new libqeld::io::DataCache();
  if (data.cache->Construct() != kErrNone) return false;
  data.dir = std::make_unique<harness::ScratchDir>("qeld_leaf_graph_bench_");
  const std::string path = data.dir->File("grid.epa");
  formats::RoadMapBuilder builder("");
  if (GridNetwork().Build(&builder) != kErrNone || !bench::WriteFile(path, builder.Product().Build())) {
    std::fprintf(stderr, "cannot write the grid map\n");
    return false;
  }
  libqeld::products::File* file = nullptr;
  if (libqeld::products::File::Create(libutils::VornString<>(path.c_str()), kMapId, &file) != kErrNone) return false;
  // The cast is unchecked: it holds only as long as Create returns a MapFile for the product
  // written above.
  data.map = static_cast<libqeld::map::MapFile*>(file);
  libqeld::map::LeafGraphManager::InstallProductRegistry(&data.registry);
  data.manager = libqeld::map::LeafGraphManager::GetInstance();
  if (data.manager == nullptr || data.manager->Construct(50) != kErrNone || data.manager->Load(data.map) != kErrNone) {
    std::fprintf(stderr, "cannot start the leaf graph manager\n");
    return false;
  }
  // The adjacency array of the same base edges, both directions.
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> lists(kSide * kSide);
  // Every edge goes into the lists of both its ends. Node 33 ends up with 1, 32, 34 and 65, in
  // that order, because the nodes are visited in ascending order.
  for (uint32_t node = 0; node < kSide * kSide; ++node) {
    if (node % kSide + 1 < kSide) {
      lists[node].push_back({node + 1, 100});
      lists[node + 1].push_back({node, 100});
    }
    if (node / kSide + 1 < kSide) {
      lists[node].push_back({node + kSide, 120});
      lists[node + kSide].push_back({node, 120});
    }
  }
  // Flattens the lists. Node 0 has two targets and node 1 has three, so starts begins 0, 2, 5.
  for (const auto& list : lists) {
    data.starts.push_back(static_cast<uint32_t>(data.targets.size()));
    for (const auto& entry : list) {
      data.targets.push_back(entry.first);
      data.weights.push_back(entry.second);
    }
  }
  // The closing entry, 2 * 1984 = 3968, ends the range of node 1023. Without it the walk would
  // read past the end of starts at the last node.
  data.starts.push_back(static_cast<uint32_t>(data.targets.size()));
  return true;
}

// Takes things down in reverse order of use: the manager goes before the map it loaded, and the
// scratch directory goes last, after the map opened from it. Only the map needs a null test, since
// Release is called through the pointer while delete accepts null.
void FreeData() {
  Data& data = TheData();
  libqeld::map::LeafGraphManager::DestroyInstance();
  if (data.map != nullptr) data.map->Release();
  data.map = nullptr;
  delete data.cache;
  data.cache = nullptr;
  data.dir.reset();
}

// ClearCache inside the timed loop makes every GetGraph a miss, so its own cost is part of the
// result. Release gives back the reference from GetGraph before the next round clears the cache
// again.
void BM_GraphBuild(benchmark::State& state) {
  Data& data = TheData();
  const uint8_t flags = static_cast<uint8_t>(state.range(0));
  for (auto _ : state) {
    data.manager->ClearCache();
    graph::LeafGraph* built = nullptr;
    if (data.manager->GetGraph(kLeaf, kMapId, graph::Profile::kFastest, flags, &built) != kErrNone) {
      state.SkipWithError("GetGraph failed");
      break;
    }
    benchmark::DoNotOptimize(built->GetBaseEdgeCount());
    built->Release();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GraphBuild)->Arg(1)->Arg(7)->Arg(15)->Unit(benchmark::kMicrosecond);

// The same leaf through the three iterators, in the graph's reading order.
void BM_LeafDecode(benchmark::State& state) {
  // The iterators are made and prepared anew in each round, so their setup counts in the time, as
  // it does when a graph is built.
  Data& data = TheData();
  libqeld::map::geometry::edges::Edge edge;
  for (auto _ : state) {
    libqeld::map::geometry::edges::Iterator<false, false, true, false> decoder;
    libqeld::map::weights::Iterator weights;
    libqeld::map::maneuvers::Iterator maneuvers;
    if (decoder.Construct(data.map->GetComplexLayer()) != kErrNone || decoder.Prepare(kLeaf) != kErrNone ||
        decoder.Begin(511, 0) != kErrNone || weights.Construct(data.map->GetWeightsFile()) != kErrNone ||
        weights.Prepare(kLeaf) != kErrNone || weights.Begin() != kErrNone ||
        maneuvers.Construct(data.map->GetManeuversFile()) != kErrNone || maneuvers.Prepare(kLeaf) != kErrNone) {
      state.SkipWithError("decoders failed");
      break;
    }
    uint32_t tainted_next = 0;
    uint64_t sum = 0;
    while (decoder.Next(&edge) == kErrNone) {
      const uint32_t source = edge.source.GetNodeIndex();
      bool tainted = false;
      // Taint flags come one per node, edges several per node. For edges with sources 0, 0, 1 the
      // first reads flag 0, the second reads none and the third reads flag 1. This relies on
      // sources arriving in ascending order.
      while (tainted_next <= source) {
        maneuvers.NextTainted(&tainted);
        ++tainted_next;
      }
      uint32_t scaled = 0, base = 0, factor = 0, forward = 0, backward = 0;
      weights.Next(&scaled, &base, &factor);
      maneuvers.NextManeuverCount(&forward, &backward);
      // Steps through all forward and backward maneuvers of this edge before the next edge asks
      // for its counts, so the sequential iterator is not left in the middle of an edge.
      for (uint32_t i = 0; i < forward + backward; ++i) {
        uint16_t path = 0xFFFF;
        maneuvers.NextManeuver(&path);
      }
      sum += base;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LeafDecode)->Unit(benchmark::kMicrosecond);

// The cache is not cleared here, so at most the first call has to build the graph and the later
// ones find it. With four threads, all of them ask the one manager for the same graph.
void BM_CacheHit(benchmark::State& state) {
  Data& data = TheData();
  for (auto _ : state) {
    graph::LeafGraph* cached = nullptr;
    if (data.manager->GetGraph(kLeaf, kMapId, graph::Profile::kShortest, 1, &cached) != kErrNone) {
      state.SkipWithError("GetGraph failed");
      break;
    }
    cached->Release();
  }
  state.SetItemsProcessed(state.iterations());
}
// UseRealTime measures by wall clock and adds "/real_time" to the benchmark's name, followed by
// "/threads:N". PrintRatios looks the results up under these full names.
BENCHMARK(BM_CacheHit)->Threads(1)->Threads(4)->UseRealTime();

void BM_SmartWalk(benchmark::State& state) {
  TheData();  // the map and the graph cache the iterator reads
  graph::SmartEdgeIterator it;
  if (it.Construct() != kErrNone) state.SkipWithError("Construct failed");
  for (auto _ : state) {
    uint64_t sum = 0;
    // One round visits all 1024 nodes with a single iterator, prepared again for each node. It
    // counts as one item, so the rate is whole walks per second, as in BM_AdjacencyWalk.
    for (uint32_t index = 0; index < kSide * kSide; ++index) {
      libqeld::map::NodeId node;
      node.Set(index, kLeaf, kMapId);
      it.Prepare(node, graph::Profile::kFastest, 1, false);
      it.Begin(0);
      while (it.HasNext()) {
        const graph::Edge* edge = nullptr;
        it.Next(&edge);
        sum += edge->weight + edge->target.GetNodeIndex();
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmartWalk)->Unit(benchmark::kMicrosecond);

// Adds weight and target index of each entry, as the smart walk does, so both loops have to read
// both values.
void BM_AdjacencyWalk(benchmark::State& state) {
  const Data& data = TheData();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint32_t node = 0; node < kSide * kSide; ++node) {
      for (uint32_t e = data.starts[node]; e < data.starts[node + 1]; ++e) sum += data.weights[e] + data.targets[e];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AdjacencyWalk)->Unit(benchmark::kMicrosecond);

// The names must match the registered ones exactly, including the "/1", "/7" and "/15" that Arg
// appends.
void PrintRatios(const bench::RateReporter& reporter) {
  bench::PrintTimeRatio(reporter, "BM_GraphBuild/1", "BM_LeafDecode", "Graph build (flags 1) time / leaf decode time");
  bench::PrintTimeRatio(reporter, "BM_GraphBuild/7", "BM_LeafDecode", "Graph build (flags 7) time / leaf decode time");
  bench::PrintTimeRatio(reporter, "BM_GraphBuild/15", "BM_LeafDecode", "Graph build (flags 15) time / leaf decode time");
  bench::PrintTimeRatio(reporter, "BM_GraphBuild/1", "BM_CacheHit/real_time/threads:1",
                        "Rebuild time / cache hit (1 thread) time");
  bench::PrintTimeRatio(reporter, "BM_GraphBuild/1", "BM_CacheHit/real_time/threads:4",
                        "Rebuild time / cache hit (4 threads) time");
  bench::PrintTimeRatio(reporter, "BM_SmartWalk", "BM_AdjacencyWalk", "Smart iterator walk time / adjacency array walk time");
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 64;
  // This is the counter that SetItemsProcessed fills in the benchmarks above.
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}
