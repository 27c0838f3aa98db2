// The alert observer's camera search (UpdateAlertMask) over 100k generated
// speed cameras at search radii of 1 and 10 km, against a brute-force scan
// of the same cameras held in a plain array that applies the same distance,
// heading and cone tests to every camera. Both runs report cameras found,
// and the scan's answer is checked against the search's before the runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/units.h"
#include "libqeld/products/file.h"
#include "libqeld/proxy/alert_observer_proxy.h"
#include "tools/testkit/content_products.h"
#include "tools/testkit/scratch_dir.h"

namespace {

constexpr int kCells = 20;          // 20 x 20 leaves
constexpr int kPerLeaf = 250;       // 100000 cameras
constexpr int32_t kCellSize = 840;  // map units, about 1 km
constexpr int32_t kOriginX = 1000000;
constexpr int32_t kOriginY = 1000000;

struct Camera {
  int32_t x, y;
  uint8_t kind;
  uint16_t speed;
  uint16_t heading;
};

std::vector<Camera> g_cameras;
libqeld::proxy::AlertObserverProxy* g_proxy = nullptr;
std::unique_ptr<testkit::ScratchDir> g_dir;
libqeld::io::DataCache* g_cache = nullptr;

// The brute-force peer: every camera through the same tests, no index.
float BruteForceDistance(const std::vector<Camera>& cameras, int32_t px, int32_t py, float heading, uint32_t radius_m,
                         uint32_t cone) {
  const uint32_t r = libqeld::map::units::MetersToUnitsAtLatitude(&radius_m, &py);
  const uint64_t r2 = static_cast<uint64_t>(r) * r;
  const int32_t tolerance = static_cast<int32_t>(cone > 30 ? cone : 30);
  const int64_t limit = static_cast<int64_t>(static_cast<float>(cone) / 100.0f * 4096.0f);
  uint64_t best = ~uint64_t{0};
  for (const Camera& c : cameras) {
    const int64_t s = libqeld::map::units::GetLatitudeScaleFactor(c.y);
    const int64_t dy = static_cast<int32_t>((s * (int64_t{py} - c.y)) >> 10);
    const int64_t dx = static_cast<int32_t>((s * (int64_t{px} - c.x)) >> 10);
    const uint64_t d2 = static_cast<uint64_t>(dx * dx + dy * dy);
    if (d2 > r2) continue;
    int32_t rh[2];
    if (c.heading == 0xFFFF) {
      libqeld::proxy::AlertObserverProxy::AngleToDirection(static_cast<uint16_t>(heading), py, rh);
    } else {
      const int32_t diff = std::abs(static_cast<int32_t>(static_cast<int16_t>(c.heading - static_cast<int32_t>(heading))));
      if (tolerance < diff && diff < 360 - tolerance) continue;
      libqeld::proxy::AlertObserverProxy::AngleToDirection(c.heading, py, rh);
    }
    const int64_t s2 = libqeld::map::units::GetLatitudeScaleFactor(static_cast<int32_t>((int64_t{py} + c.y) / 2));
    const int64_t vy = static_cast<int32_t>((s2 * (int64_t{py} - c.y)) >> 10);
    const int64_t vx = static_cast<int32_t>((s2 * (int64_t{px} - c.x)) >> 10);
    const float len = std::sqrt(static_cast<float>(vx * vx + vy * vy));
    const int64_t ux = len != 0.0f ? static_cast<int64_t>(static_cast<float>(vx) / len * 4096.0f) : 0;
    const int64_t uy = len != 0.0f ? static_cast<int64_t>(static_cast<float>(vy) / len * 4096.0f) : 0;
    const int64_t dot = (ux * rh[0] + uy * rh[1]) >> 12;
    const int64_t cross = (uy * rh[0] - ux * rh[1]) >> 12;
    if (dot < 0 && -limit < cross && cross < limit && d2 < best) best = d2;
  }
  return best == ~uint64_t{0} ? -1.0f : std::sqrt(static_cast<float>(best)) * 1.1943328f;
}

bool MakeData() {
  g_dir = std::make_unique<testkit::ScratchDir>("qeld_alert_bench_");
  g_cache = new libqeld::io::DataCache();
  if (g_cache->Construct() != libqeld::kErrNone) return false;
  std::mt19937 random(7);
  testkit::SpeedCameraProductBuilder builder(kCellSize, kCellSize, kOriginX, kOriginY, kCells, kCells);
  uint32_t id = 1;
  for (int row = 0; row < kCells; ++row) {
    for (int column = 0; column < kCells; ++column) {
      std::vector<testkit::CameraRecord> records;
      for (int i = 0; i < kPerLeaf; ++i) {
        testkit::CameraRecord record;
        record.dx = static_cast<int32_t>(random() % kCellSize);
        record.dy = static_cast<int32_t>(random() % kCellSize);
        record.kind = static_cast<uint8_t>(1 + random() % 3);
        record.speed = static_cast<uint16_t>(3000 + 1000 * (random() % 6));
        record.heading = random() % 4 == 0 ? 0xFFFF : static_cast<uint16_t>(random() % 360);
        records.push_back(record);
        g_cameras.push_back(Camera{kOriginX + column * kCellSize + record.dx, kOriginY + row * kCellSize + record.dy,
                                   record.kind, record.speed, record.heading});
      }
      builder.Leaf(column, row, "", id++, records);
    }
  }
  const std::string path = g_dir->path() + "/cameras.product";
  if (!builder.Product("cams").WriteFile(path)) return false;
  libqeld::products::File* file = nullptr;
  if (libqeld::products::File::Create(libutils::VornString<>(path.c_str()), 9, &file) != libqeld::kErrNone) return false;
  g_proxy = new libqeld::proxy::AlertObserverProxy();
  if (g_proxy->Construct(nullptr) != libqeld::kErrNone || g_proxy->Load(file) != libqeld::kErrNone) return false;
  g_proxy->SetConeAngle(25);
  // The scan and the search agree before anything is timed.
  const int32_t center = kOriginX + kCells * kCellSize / 2;
  for (uint32_t radius : {1000u, 10000u}) {
    for (int heading = 0; heading < 360; heading += 45) {
      g_proxy->SetSearchRadius(radius);
      const double position[3] = {static_cast<double>(center), static_cast<double>(center), 0.0};
      if (g_proxy->UpdateAlertMask(position, static_cast<float>(heading)) != libqeld::kErrNone) return false;
      const float scan = BruteForceDistance(g_cameras, center, center, static_cast<float>(heading), radius, 25);
      if (scan != g_proxy->GetAlertDistance()) {
        std::printf("search %f and scan %f disagree at radius %u heading %d\n",
                    static_cast<double>(g_proxy->GetAlertDistance()), static_cast<double>(scan), radius, heading);
        return false;
      }
    }
  }
  return true;
}

void FreeData() {
  delete g_proxy;
  g_proxy = nullptr;
  delete g_cache;
  g_cache = nullptr;
  g_dir.reset();
}

void BM_UpdateAlertMask(benchmark::State& state) {
  g_proxy->SetSearchRadius(static_cast<uint32_t>(state.range(0)));
  const int32_t center = kOriginX + kCells * kCellSize / 2;
  int heading = 0;
  for (auto _ : state) {
    const double position[3] = {static_cast<double>(center + heading), static_cast<double>(center), 0.0};
    g_proxy->UpdateAlertMask(position, static_cast<float>(heading));
    benchmark::DoNotOptimize(g_proxy->GetAlertDistance());
    heading = (heading + 7) % 360;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateAlertMask)->Arg(1000)->Arg(10000);

void BM_BruteForceScan(benchmark::State& state) {
  const uint32_t radius = static_cast<uint32_t>(state.range(0));
  const int32_t center = kOriginX + kCells * kCellSize / 2;
  int heading = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(BruteForceDistance(g_cameras, center + heading, center, static_cast<float>(heading), radius, 25));
    heading = (heading + 7) % 360;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BruteForceScan)->Arg(1000)->Arg(10000);

void PrintRatios(const bench::RateReporter& reporter) {
  for (const char* radius : {"1000", "10000"}) {
    const std::string search = std::string("BM_UpdateAlertMask/") + radius;
    const std::string scan = std::string("BM_BruteForceScan/") + radius;
    const std::string label = std::string("radius ") + radius + " m: alert search time / brute-force scan time";
    bench::PrintTimeRatio(reporter, search.c_str(), scan.c_str(), label.c_str());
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
