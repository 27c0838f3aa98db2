// The nearest-settlement search (MapFile::FindSettlementCandidates, one
// slot, as the pick asks it, and ten) over 100k generated settlements in
// 20 x 20 leaves of about 1 km, at radii of 100 m, 1 km, 10 km and 30 km
// (the whole map from its centre), against a brute-force scan of the same
// settlements in a plain array through the same distance and slots
// (testkit::ScanPlaces). The map lies at the equator, where the
// search's square holds its circle, so both look at the same settlements;
// their answers are checked against each other before anything is timed.
// The search keeps the positions of the leaves it decoded: the timed runs
// are warm.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/map/road_map_product.h"
#include "libqeld/map/settlements/file.h"
#include "libqeld/map/units.h"
#include "tools/testkit/nearest_scan.h"
#include "tools/testkit/settlements_writer.h"

namespace {

constexpr int kCells = 20;          // 20 x 20 leaves
constexpr int kPerLeaf = 250;       // 100000 settlements
constexpr int32_t kCellSize = 840;  // map units, about 1 km
constexpr int32_t kOriginX = 1000000;
constexpr int32_t kOriginY = 10000;  // the scale factor is 1024 over the map
constexpr int32_t kCenterX = kOriginX + kCells * kCellSize / 2;
constexpr int32_t kCenterY = kOriginY + kCells * kCellSize / 2;
// Search radii in metres; the last holds the whole map.
constexpr uint32_t kRadii[] = {100, 1000, 10000, 30000};

std::vector<testkit::ScanPlace> g_settlements;
bench::RoadMapProduct g_product;

uint32_t RadiusUnits(uint32_t metres) {
  const int32_t y = kCenterY;
  return libqeld::map::units::MetersToUnitsAtLatitude(&metres, &y);
}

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
  testkit::SettlementsWriter writer(kCellSize, kCellSize, kOriginX, kOriginY, kCells, kCells);
  uint32_t id = 1;
  for (int row = 0; row < kCells; ++row) {
    for (int column = 0; column < kCells; ++column) {
      testkit::SettlementLeafModel leaf;
      leaf.column = column;
      leaf.row = row;
      leaf.id = static_cast<uint32_t>(row * kCells + column + 1);
      leaf.base_id = id;
      for (int i = 0; i < kPerLeaf; ++i) {
        testkit::SettlementModel settlement;
        settlement.display_class = 4;
        settlement.x = kOriginX + column * kCellSize + static_cast<int32_t>(random() % kCellSize);
        settlement.y = kOriginY + row * kCellSize + static_cast<int32_t>(random() % kCellSize);
        leaf.settlements.push_back(settlement);
        g_settlements.push_back({id++, settlement.x, settlement.y});
      }
      writer.Leaf(leaf);
    }
  }
  testkit::RoadMapBuilder builder("settlements");
  if (!writer.Apply(&builder) || !g_product.Open(builder, "qeld_settlement_search_bench_")) return false;
  // The leaves of the map are not in the scan's order: the scan's answer
  // equals the search's where no two settlements lie at the same distance,
  // which holds at these points.
  for (uint32_t metres : kRadii) {
    for (int step = 0; step < 8; ++step) {
      const int32_t x = kCenterX + step * 97;
      for (uint32_t capacity : {1u, 10u}) {
        testkit::ScanSlots scan;
        testkit::ScanNearest(g_settlements, x, kCenterY, RadiusUnits(metres), capacity, &scan);
        testkit::ScanSlots search = Search(x, kCenterY, RadiusUnits(metres), capacity);
        std::sort(scan.ids.begin(), scan.ids.end());
        std::sort(search.ids.begin(), search.ids.end());
        if (scan.ids != search.ids || scan.ids.empty()) {
          std::printf("search and scan disagree at %u m, capacity %u\n", metres, capacity);
          return false;
        }
      }
    }
  }
  return true;
}

void FreeData() { g_product.Close(); }

void BM_NearestSettlement(benchmark::State& state) {
  const uint32_t radius = RadiusUnits(static_cast<uint32_t>(state.range(0)));
  const uint32_t capacity = static_cast<uint32_t>(state.range(1));
  int step = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Search(kCenterX + step * 13, kCenterY, radius, capacity));
    step = (step + 1) % 64;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NearestSettlement)->ArgsProduct({{100, 1000, 10000, 30000}, {1, 10}});

void BM_BruteForceScan(benchmark::State& state) {
  const uint32_t radius = RadiusUnits(static_cast<uint32_t>(state.range(0)));
  const uint32_t capacity = static_cast<uint32_t>(state.range(1));
  int step = 0;
  for (auto _ : state) {
    testkit::ScanSlots slots;
    testkit::ScanNearest(g_settlements, kCenterX + step * 13, kCenterY, radius, capacity, &slots);
    benchmark::DoNotOptimize(slots);
    step = (step + 1) % 64;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BruteForceScan)->ArgsProduct({{100, 1000, 10000, 30000}, {1, 10}});

void PrintRatios(const bench::RateReporter& reporter) {
  for (const char* capacity : {"1", "10"}) {
    for (const char* radius : {"100", "1000", "10000", "30000"}) {
      const std::string args = std::string(radius) + "/" + capacity;
      const std::string search = "BM_NearestSettlement/" + args;
      const std::string scan = "BM_BruteForceScan/" + args;
      const std::string label = std::string("radius ") + radius + " m, room for " + capacity +
                                ": nearest-settlement search time / brute-force scan time";
      bench::PrintCpuTimeRatio(reporter, search.c_str(), scan.c_str(), label.c_str());
    }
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
