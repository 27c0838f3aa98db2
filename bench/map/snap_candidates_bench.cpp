// Snapping a point to the nearest roads: MapManager::FindSnapCandidates
// (k = 8, radius 84 units, about 100 m at the equator) on a generated road
// map of 16 x 16 leaves, each a street grid of 8 x 8 nodes (about 29,000
// edges with their strands), against a brute-force scan that measures every
// edge of the map, decoded once into memory, by the same integer rule and
// keeps the 8 nearest. Both must find the same distances for every query
// point (checked before timing). The time ratio is printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/map/road_map_product.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/leaf_set.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/math/aabb2d.h"
#include "tools/formats/road_map_builder.h"
#include "tools/formats/street_data_writer.h"

namespace {

using libqeld::map::SnapCandidate;
using libqeld::map::units::Point2D;

// Puts every answer of the snapping search beside one from an exhaustive scan, then times both
// over the same points. MakeData builds and opens the map, loads it into a manager, decodes the
// edges and draws the query points, all into the one Data object that both benchmarks read. Snap
// and ScanAll each return a count and ascending squared distances, so their answers compare value
// by value. MakeData has to succeed before either benchmark runs, since both take the data as they
// find it; FreeData releases it afterwards.
constexpr int32_t kCells = 16;
constexpr int32_t kCellLog2 = 10;
constexpr int32_t kCell = 1 << kCellLog2;
constexpr uint32_t kNodesPerSide = 8;
// Eight nodes 128 units apart fill the 1024-unit cell: with the half step GridLeaf adds, they lie
// at 64, 192 and so on up to 960. Changing the spacing, the node count or kCellLog2 alone can push
// nodes out of their leaf's box.
constexpr int32_t kSpacing = 128;
constexpr uint32_t kK = 8;
// Inside a street block the nearest edge is at most 64 units away. Where four leaves meet, the
// nearest nodes are 64 off on both axes, a squared distance of 8192 against 84 * 84 = 7056, so an
// answer there can be empty.
constexpr uint32_t kRadius = 84;
constexpr uint32_t kQueries = 1000;
// Used by both the timed search and DecodeAll; with different masks the two sides could look at
// different edges.
constexpr uint16_t kAllLevels = 0x1FF;

// `manager` and the edges are owned here through raw pointers, so only FreeData releases them;
// `map` is borrowed from `product`.
struct Data {
  bench::RoadMapProduct product;
  libqeld::map::MapFile* map = nullptr;  // the product's
  libqeld::map::MapManager<libqeld::threading::NoLock>* manager = nullptr;
  std::vector<libqeld::map::geometry::edges::Edge*> edges;  // decoded once
  std::vector<Point2D> queries;
};

Data& TheData() {
  static Data data;
  return data;
}

// One leaf: a street grid, every edge on strand 0 (street 1).
formats::LeafModel GridLeaf(uint32_t id, int32_t cx, int32_t cy, formats::StrandLeafModel* strands) {
  formats::LeafModel leaf(id);
  leaf.Box(static_cast<uint32_t>(cx * kCell), static_cast<uint32_t>(cy * kCell), kCellLog2, kCellLog2);
  for (uint32_t row = 0; row < kNodesPerSide; ++row) {
    for (uint32_t column = 0; column < kNodesPerSide; ++column) {
      // Leaf (0, 0) has its last column at 960 and leaf (1, 0) its first at 1024 + 64 = 1088. No
      // edge bridges that gap, which is why InLeaf is enough for all of them.
      leaf.Node(cx * kCell + kSpacing / 2 + static_cast<int32_t>(column) * kSpacing,
                cy * kCell + kSpacing / 2 + static_cast<int32_t>(row) * kSpacing);
    }
  }
  strands->area_lists = {{{1, 3}}};
  strands->strands = {{{1}, 0}};
  for (uint32_t row = 0; row < kNodesPerSide; ++row) {
    for (uint32_t column = 0; column < kNodesPerSide; ++column) {
      // Follows the order of the Node calls: row 2, column 3 is node 19, its right neighbour 20
      // and the one in the next row 27.
      const uint32_t node = row * kNodesPerSide + column;
      // Linking only to the right and to the next row makes each edge once: 2 * 8 * 7 = 112 per
      // leaf, 28,672 in all. Without the bounds test, node 7 would be joined to node 8, the start
      // of the next row.
      if (column + 1 < kNodesPerSide) {
        leaf.Edge(formats::EdgeModel::InLeaf(node, node + 1));
        // One entry per leaf.Edge call, in the same order; the two lists must grow together.
        strands->edges.push_back(0);
      }
      if (row + 1 < kNodesPerSide) {
        leaf.Edge(formats::EdgeModel::InLeaf(node, node + kNodesPerSide));
        strands->edges.push_back(0);
      }
    }
  }
  return leaf;
}

// The brute-force answer: every edge measured, the k nearest kept.
uint32_t ScanAll(const Data& data, const Point2D& point, uint64_t distances[kK]) {
  struct Slot {
    uint64_t squaredDistance;
  } slots[kK];
  uint32_t count = 0;
  const uint64_t r2 = uint64_t{kRadius} * kRadius;
  for (const libqeld::map::geometry::edges::Edge* edge : data.edges) {
    Point2D nearest{0, 0};
    int32_t segment = -1;
    uint64_t d2 = 0;
    libqeld::map::snap::NearestPointOfEdge(*edge, point, &nearest, &segment, &d2);
    // An edge exactly at the radius still counts.
    if (d2 > r2) continue;
    // A negative slot means the edge is not kept. A slot equal to `count` is a free one and the
    // only case that raises the count; any other overwrites a kept distance. Entries from `count`
    // on are unset and must not be read.
    const int64_t slot = libqeld::map::snap::KNearestSlot(slots, kK, count, d2);
    if (slot < 0) continue;
    slots[slot].squaredDistance = d2;
    if (static_cast<uint32_t>(slot) == count) ++count;
  }
  for (uint32_t i = 0; i < count; ++i) distances[i] = slots[i].squaredDistance;
  std::sort(distances, distances + count);
  return count;
}

// Returns UINT32_MAX when the search fails. ScanAll never returns more than kK, so the check in
// MakeData sees a failure as a difference.
uint32_t Snap(const Data& data, const Point2D& point, SnapCandidate found[kK], uint64_t distances[kK]) {
  uint32_t count = 0;
  if (data.manager->FindSnapCandidates(point, &kRadius, &kAllLevels, found, &kK, &count) != libqeld::kErrNone) {
    return UINT32_MAX;
  }
  for (uint32_t i = 0; i < count; ++i) distances[i] = found[i].squaredDistance;
  std::sort(distances, distances + count);
  return count;
}

bool DecodeAll(Data* data) {
  libqeld::map::LeafSet set;
  if (set.Construct() != libqeld::kErrNone) return false;
  const int32_t complex = 0;
  // Far wider than the map, whose coordinates run from 0 to 16 * 1024, so the box leaves nothing
  // out.
  const libqeld::math::Aabb2D<int> everywhere(-(1 << 24), -(1 << 24), 1 << 24, 1 << 24);
  if (data->map->GetLeafSet(&complex, everywhere, &kAllLevels, &set) != libqeld::kErrNone) return false;
  libqeld::map::geometry::edges::Iterator<true, false, false, false> edges;
  if (edges.Construct(data->map->GetComplexLayer()) != libqeld::kErrNone) return false;
  for (const libqeld::map::QuadTreeLeaf& leaf : set.GetLeaves()) {
    if (edges.Prepare(leaf) != libqeld::kErrNone || edges.Begin(kAllLevels, 0) != libqeld::kErrNone) return false;
    for (;;) {
      libqeld::map::geometry::edges::Edge* edge = nullptr;
      // The scan keeps the pointers, so each step needs an edge of its own; a reused one would
      // fill the list with copies of one address.
      if (data->map->GetComplexLayer()->AllocateGlobalEdge(&edge) != libqeld::kErrNone) return false;
      const libqeld::ErrorType error = edges.Next(edge);
      // Each leaf ends with a failing Next: kErrIteratorEnd moves on to the next leaf, another
      // error gives up the whole decode. The edge allocated for that call is not in the list yet,
      // so it is deleted either way.
      if (error != libqeld::kErrNone) {
        delete edge;
        if (error != libqeld::kErrIteratorEnd) return false;
        break;
      }
      data->edges.push_back(edge);
    }
  }
  return true;
}

bool MakeData() {
  Data& data = TheData();
  formats::RoadMapBuilder builder("bench snap");
  builder.Grid(formats::RoadMapBuilder::kComplex, kCell, kCell, 0, 0, kCells, kCells);
  formats::StrandsWriter strands;
  for (int32_t cy = 0; cy < kCells; ++cy) {
    for (int32_t cx = 0; cx < kCells; ++cx) {
      const uint32_t id = static_cast<uint32_t>(cy * kCells + cx);
      // Leaf and strands share the id: column 3, row 2 gives 2 * 16 + 3 = 35. GridLeaf fills the
      // strands as it builds the leaf, so strands.Apply has to wait for the loops to end.
      builder.Leaf(formats::RoadMapBuilder::kComplex, cx, cy, "", GridLeaf(id, cx, cy, &strands.leaves[id]));
    }
  }
  strands.Apply(&builder);
  if (!data.product.Open(builder, "qeld_snap_bench_")) return false;
  data.map = data.product.map;
  data.manager = new libqeld::map::MapManager<libqeld::threading::NoLock>();
  if (data.manager->Construct() != libqeld::kErrNone || data.manager->Load(data.map) != libqeld::kErrNone) {
    return false;
  }
  if (!DecodeAll(&data)) {
    std::fprintf(stderr, "the generated map does not decode\n");
    return false;
  }
  std::mt19937 rng(125);
  std::uniform_int_distribution<int32_t> position(0, kCells * kCell - 1);
  for (uint32_t i = 0; i < kQueries; ++i) data.queries.push_back(Point2D{position(rng), position(rng)});
  // Both ways must agree before they are timed.
  for (const Point2D& point : data.queries) {
    SnapCandidate found[kK];
    uint64_t snapped[kK], scanned[kK];
    const uint32_t count = Snap(data, point, found, snapped);
    // After a failed search the count test already decides, so std::equal never runs over
    // UINT32_MAX entries.
    if (count != ScanAll(data, point, scanned) || !std::equal(snapped, snapped + count, scanned)) {
      std::fprintf(stderr, "snap and scan differ at %d, %d\n", point.x, point.y);
      return false;
    }
  }
  std::printf("%zu edges, %u queries\n", data.edges.size(), kQueries);
  return true;
}

void FreeData() {
  Data& data = TheData();
  for (auto* edge : data.edges) delete edge;
  data.edges.clear();
  // Must come before Close, while the loaded map still exists. If MakeData stopped before creating
  // the manager, the pointer is null and the delete does nothing.
  delete data.manager;  // gives its reference back
  data.manager = nullptr;
  data.map = nullptr;
  data.product.Close();
}

void BM_FindSnapCandidates(benchmark::State& state) {
  Data& data = TheData();
  SnapCandidate found[kK];
  uint64_t distances[kK];
  uint64_t total = 0;
  for (auto _ : state) {
    for (const Point2D& point : data.queries) total += Snap(data, point, found, distances);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueries);
  // Every pass asks the same points, so the integer division leaves no remainder, and the scan's
  // counter shows the same number.
  state.counters["found"] = static_cast<double>(total / state.iterations());
}
BENCHMARK(BM_FindSnapCandidates)->Unit(benchmark::kMillisecond);

void BM_ScanAllEdges(benchmark::State& state) {
  Data& data = TheData();
  uint64_t distances[kK];
  uint64_t total = 0;
  for (auto _ : state) {
    for (const Point2D& point : data.queries) total += ScanAll(data, point, distances);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueries);
  state.counters["found"] = static_cast<double>(total / state.iterations());
}
BENCHMARK(BM_ScanAllEdges)->Unit(benchmark::kMillisecond);

void PrintRatios(const bench::RateReporter& reporter) {
  // The strings must equal the registered function names. Both sides answer 1000 queries per pass,
  // so the ratio compares equal work.
  bench::PrintTimeRatio(reporter, "BM_FindSnapCandidates", "BM_ScanAllEdges",
                        "FindSnapCandidates time / brute-force scan time");
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 128;
  // The benchmark library's name for the rate that SetItemsProcessed produces; both benchmarks
  // must call it to have this counter.
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}
