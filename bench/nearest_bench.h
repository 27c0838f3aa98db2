// The shared frame of the nearest-place benchmarks (settlements, POIs):
// 100k places in 20 x 20 leaves of about 1 km at the equator (where a
// search's square holds its circle), radii of 100 m, 1 km, 10 km and
// 30 km (the whole map from its centre), room for 1 and 10, the plain scan
// of all places (testkit::ScanNearest) as the peer, the check that both
// agree before anything is timed, and the CPU-time ratios.
#ifndef BENCH_NEAREST_BENCH_H_
#define BENCH_NEAREST_BENCH_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "libqeld/map/units.h"
#include "tools/testkit/map/nearest_scan.h"

namespace bench {
namespace nearest {

constexpr int kCells = 20;          // 20 x 20 leaves
constexpr int kPerLeaf = 250;       // 100000 places
constexpr int32_t kCellSize = 840;  // map units, about 1 km
constexpr int32_t kOriginX = 1000000;
constexpr int32_t kOriginY = 10000;  // the scale factor is 1024 over the map
constexpr int32_t kCenterX = kOriginX + kCells * kCellSize / 2;
constexpr int32_t kCenterY = kOriginY + kCells * kCellSize / 2;
// Search radii in metres; the last holds the whole map.
constexpr uint32_t kRadii[] = {100, 1000, 10000, 30000};

inline uint32_t RadiusUnits(uint32_t metres) {
  const int32_t y = kCenterY;
  return libqeld::map::units::MetersToUnitsAtLatitude(&metres, &y);
}

// search(x, y, radius in units, capacity) -> ScanSlots. The leaves are not
// in the scan's order: the answers are compared as sets, equal where no two
// places lie at the same distance, as at these points.
template <class Search>
bool AgreesWithTheScan(const std::vector<testkit::ScanPlace>& places, Search search) {
  for (uint32_t metres : kRadii) {
    for (int step = 0; step < 8; ++step) {
      const int32_t x = kCenterX + step * 97;
      for (uint32_t capacity : {1u, 10u}) {
        testkit::ScanSlots scan;
        testkit::ScanNearest(places, x, kCenterY, RadiusUnits(metres), capacity, &scan);
        testkit::ScanSlots found = search(x, kCenterY, RadiusUnits(metres), capacity);
        std::sort(scan.ids.begin(), scan.ids.end());
        std::sort(found.ids.begin(), found.ids.end());
        if (scan.ids != found.ids || scan.ids.empty()) {
          std::printf("search and scan disagree at %u m, capacity %u\n", metres, capacity);
          return false;
        }
      }
    }
  }
  return true;
}

// The timed loop of either side: state.range(0) metres, range(1) room,
// from points stepping along the centre's row.
template <class Search>
void RunQueries(benchmark::State& state, Search search) {
  const uint32_t radius = RadiusUnits(static_cast<uint32_t>(state.range(0)));
  const uint32_t capacity = static_cast<uint32_t>(state.range(1));
  int step = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(search(kCenterX + step * 13, kCenterY, radius, capacity));
    step = (step + 1) % 64;
  }
  state.SetItemsProcessed(state.iterations());
}

inline testkit::ScanSlots Scan(const std::vector<testkit::ScanPlace>& places, int32_t x, int32_t y, uint32_t radius,
                               uint32_t capacity) {
  testkit::ScanSlots slots;
  testkit::ScanNearest(places, x, y, radius, capacity, &slots);
  return slots;
}

// "<engine>/<radius>/<room>" against "BM_BruteForceScan/<radius>/<room>".
inline void PrintRatios(const RateReporter& reporter, const char* engine, const char* what) {
  for (const char* capacity : {"1", "10"}) {
    for (const char* radius : {"100", "1000", "10000", "30000"}) {
      const std::string args = std::string(radius) + "/" + capacity;
      const std::string search = std::string(engine) + "/" + args;
      const std::string scan = "BM_BruteForceScan/" + args;
      const std::string label = std::string("radius ") + radius + " m, room for " + capacity + ": " + what +
                                " search time / brute-force scan time";
      PrintCpuTimeRatio(reporter, search.c_str(), scan.c_str(), label.c_str());
    }
  }
}

}  // namespace nearest
}  // namespace bench

#endif  // BENCH_NEAREST_BENCH_H_
