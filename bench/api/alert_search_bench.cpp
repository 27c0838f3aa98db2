// The alert observer's camera search (UpdateAlertMask) over 100k generated
// speed cameras at search radii of 100 m, 1 km, 10 km and 30 km (the whole
// map from its centre), against a brute-force scan
// of the same cameras held in a plain array that applies the same distance,
// heading and cone tests to every camera. Both runs report cameras found,
// and the scan's answer is checked against the search's before the runs.
// The search keeps the leaves it decoded; BM_FirstSearch times a search
// right after its product was loaded again, with nothing kept.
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
#include "tools/testkit/map/camera_scan.h"
#include "tools/formats/content_products.h"
#include "tools/harness/scratch_dir.h"

namespace {

constexpr int kCells = 20;          // 20 x 20 leaves
constexpr int kPerLeaf = 250;       // 100000 cameras
constexpr int32_t kCellSize = 840;  // map units, about 1 km
constexpr int32_t kOriginX = 1000000;
constexpr int32_t kOriginY = 1000000;
// Search radii in metres; the last holds the whole map.
constexpr uint32_t kRadii[] = {100, 1000, 10000, 30000};

std::vector<testkit::ScanCamera> g_cameras;
libqeld::proxy::AlertObserverProxy* g_proxy = nullptr;
libqeld::products::File* g_file = nullptr;
std::unique_ptr<harness::ScratchDir> g_dir;
libqeld::io::DataCache* g_cache = nullptr;

// The brute-force peer: every camera through the same tests, no index.
float BruteForceDistance(const std::vector<testkit::ScanCamera>& cameras, int32_t px, int32_t py, float heading,
                         uint32_t radius_m, uint32_t cone) {
  testkit::ScanResult best;
  testkit::ScanCameras(cameras, testkit::ScanQuery(px, py, heading, radius_m, cone), &best);
  return best.Distance();
}

bool MakeData() {
  g_dir = std::make_unique<harness::ScratchDir>("qeld_alert_bench_");
  g_cache = new libqeld::io::DataCache();
  if (g_cache->Construct() != libqeld::kErrNone) return false;
  std::mt19937 random(7);
  formats::SpeedCameraProductBuilder builder(kCellSize, kCellSize, kOriginX, kOriginY, kCells, kCells);
  uint32_t id = 1;
  for (int row = 0; row < kCells; ++row) {
    for (int column = 0; column < kCells; ++column) {
      std::vector<formats::CameraRecord> records;
      for (int i = 0; i < kPerLeaf; ++i) {
        formats::CameraRecord record;
        record.dx = static_cast<int32_t>(random() % kCellSize);
        record.dy = static_cast<int32_t>(random() % kCellSize);
        record.kind = static_cast<uint8_t>(1 + random() % 3);
        record.speed = static_cast<uint16_t>(3000 + 1000 * (random() % 6));
        record.heading = random() % 4 == 0 ? 0xFFFF : static_cast<uint16_t>(random() % 360);
        records.push_back(record);
        testkit::ScanCamera camera;
        camera.x = kOriginX + column * kCellSize + record.dx;
        camera.y = kOriginY + row * kCellSize + record.dy;
        camera.kind = record.kind;
        camera.speed = record.speed;
        camera.heading = record.heading;
        g_cameras.push_back(camera);
      }
      builder.Leaf(column, row, "", id++, records);
    }
  }
  const std::string path = g_dir->path() + "/cameras.product";
  if (!builder.Product("cams").WriteFile(path)) return false;
  libqeld::products::File* file = nullptr;
  if (libqeld::products::File::Create(libutils::VornString<>(path.c_str()), 9, &file) != libqeld::kErrNone) return false;
  // The benchmark keeps a reference of its own, for the reloads of
  // BM_FirstSearch.
  file->AddRef();
  g_file = file;
  g_proxy = new libqeld::proxy::AlertObserverProxy();
  if (g_proxy->Construct(nullptr) != libqeld::kErrNone || g_proxy->Load(file) != libqeld::kErrNone) return false;
  g_proxy->SetConeAngle(25);
  // The scan and the search agree before anything is timed.
  const int32_t center = kOriginX + kCells * kCellSize / 2;
  for (uint32_t radius : kRadii) {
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
  if (g_file != nullptr) g_file->Release();
  g_file = nullptr;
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
BENCHMARK(BM_UpdateAlertMask)->Arg(100)->Arg(1000)->Arg(10000)->Arg(30000);

// The first search after the product is loaded again: every leaf in the
// square is decoded (nothing is kept from before), as on a search's first
// visit to an area. The reload itself is not timed.
void BM_FirstSearch(benchmark::State& state) {
  g_proxy->SetSearchRadius(static_cast<uint32_t>(state.range(0)));
  const int32_t center = kOriginX + kCells * kCellSize / 2;
  int heading = 0;
  for (auto _ : state) {
    state.PauseTiming();
    g_file->AddRef();
    g_proxy->Unload(g_file);
    g_file->AddRef();
    g_proxy->Load(g_file);
    state.ResumeTiming();
    const double position[3] = {static_cast<double>(center + heading), static_cast<double>(center), 0.0};
    g_proxy->UpdateAlertMask(position, static_cast<float>(heading));
    benchmark::DoNotOptimize(g_proxy->GetAlertDistance());
    heading = (heading + 7) % 360;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FirstSearch)->Arg(1000)->Arg(30000);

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
BENCHMARK(BM_BruteForceScan)->Arg(100)->Arg(1000)->Arg(10000)->Arg(30000);

void PrintRatios(const bench::RateReporter& reporter) {
  for (const char* radius : {"100", "1000", "10000", "30000"}) {
    const std::string search = std::string("BM_UpdateAlertMask/") + radius;
    const std::string scan = std::string("BM_BruteForceScan/") + radius;
    const std::string label = std::string("radius ") + radius + " m: alert search time / brute-force scan time";
    bench::PrintTimeRatio(reporter, search.c_str(), scan.c_str(), label.c_str());
  }
  for (const char* radius : {"1000", "30000"}) {
    const std::string first = std::string("BM_FirstSearch/") + radius;
    const std::string scan = std::string("BM_BruteForceScan/") + radius;
    const std::string label = std::string("radius ") + radius + " m: first search after a load / brute-force scan time";
    bench::PrintTimeRatio(reporter, first.c_str(), scan.c_str(), label.c_str());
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
