// The nearest-settlement search (MapFile::FindSettlementCandidates, one
// slot, as the pick asks it, and ten) over 100k generated settlements in
// 20 x 20 leaves of about 1 km, at radii of 100 m, 1 km, 10 km and 30 km
// (the whole map from its centre), against a brute-force scan of the same
// settlements in a plain array through the same distance and slots
// (testkit::ScanNearest). The map lies at the equator, where the
// search's square holds its circle, so both look at the same settlements;
// their answers are checked against each other before anything is timed.
// The search keeps the positions of the leaves it decoded: the timed runs
// are warm.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/bench_main.h"
#include "bench/map/road_map_product.h"
#include "bench/nearest_bench.h"
#include "libqeld/map/settlements/file.h"
#include "tools/testkit/map/nearest_scan.h"
#include "tools/formats/settlements_writer.h"

namespace {

using namespace bench::nearest;

std::vector<testkit::ScanPlace> g_settlements;
bench::RoadMapProduct g_product;

// One search from (x, y) with room for `capacity`; the slots it filled.
testkit::ScanSlots Search(int32_t x, int32_t y, uint32_t radius, uint32_t capacity) {
  static libqeld::map::settlements::Settlement found[16];
  uint64_t distances[17] = {};
  uint32_t count = 0;
  testkit::ScanSlots slots;
  if (g_product.map->FindSettlementCandidates(libqeld::map::units::Point2D{x, y}, &radius, 0xFFFF, found, &capacity,
                                              &count, nullptr, distances) != libqeld::kErrNone) {
    return slots;
  }
  for (uint32_t i = 0; i < count; ++i) {
    slots.ids.push_back(found[i].id);
    slots.distances.push_back(distances[i]);
  }
  return slots;
}

bool MakeData() {
  std::mt19937 random(5);
  formats::SettlementsWriter writer(kCellSize, kCellSize, kOriginX, kOriginY, kCells, kCells);
  uint32_t id = 1;
  for (int row = 0; row < kCells; ++row) {
    for (int column = 0; column < kCells; ++column) {
      formats::SettlementLeafModel leaf;
      leaf.column = column;
      leaf.row = row;
      leaf.id = static_cast<uint32_t>(row * kCells + column + 1);
      leaf.base_id = id;
      for (int i = 0; i < kPerLeaf; ++i) {
        formats::SettlementModel settlement;
        settlement.display_class = 4;
        settlement.x = kOriginX + column * kCellSize + static_cast<int32_t>(random() % kCellSize);
        settlement.y = kOriginY + row * kCellSize + static_cast<int32_t>(random() % kCellSize);
        leaf.settlements.push_back(settlement);
        g_settlements.push_back({id++, settlement.x, settlement.y});
      }
      writer.Leaf(leaf);
    }
  }
  formats::RoadMapBuilder builder("settlements");
  if (!writer.Apply(&builder) || !g_product.Open(builder, "qeld_settlement_search_bench_")) return false;
  return AgreesWithTheScan(g_settlements, Search);
}

void FreeData() { g_product.Close(); }

void BM_NearestSettlement(benchmark::State& state) { RunQueries(state, Search); }
BENCHMARK(BM_NearestSettlement)->ArgsProduct({{100, 1000, 10000, 30000}, {1, 10}});

void BM_BruteForceScan(benchmark::State& state) {
  RunQueries(state, [](int32_t x, int32_t y, uint32_t radius, uint32_t capacity) {
    return Scan(g_settlements, x, y, radius, capacity);
  });
}
BENCHMARK(BM_BruteForceScan)->ArgsProduct({{100, 1000, 10000, 30000}, {1, 10}});

void PrintSettlementRatios(const bench::RateReporter& reporter) {
  PrintRatios(reporter, "BM_NearestSettlement", "nearest-settlement");
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 256;
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintSettlementRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}
