// The layer framework's background passes on the Andorra la Vella city view
// (altitude 15, the Andorra extract made into a road map by roadmapgen at
// start-up), without GL: the test layer of the map view tests decodes and
// tessellates every leaf in view on the map view's task thread and hands
// the geometry back (dropped at placement, as there is no engine).
//
// BM_JumpToAllPlaced: from no nodes to every leaf's content handed back,
// frames run as fast as they come (time per leaf); BM_DecodeAlone: the same
// leaves' edges decoded in a plain loop (time per leaf). The handshake's
// longest wait (a stop asked right after a pass was posted) is reported
// against one leaf's decoding.
// The pass runs on the map view's task thread: both runs measure the
// process's CPU time, and the CPU ratio is printed besides the time ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_main.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/units.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/proxy/layer_idle.h"
#include "tests/libqeld/api/edge_test_layer.h"

namespace {

using libqeld::kErrNone;
using libqeld::api::testing::EdgeTestLayerProxy;

constexpr float kLon = 1.5218f;
constexpr float kLat = 42.5063f;
constexpr double kAltitude = 15;

std::string g_dir;
libqeld::map::MapFile* g_map = nullptr;
libqeld::proxy::MapProxyST* g_view = nullptr;
EdgeTestLayerProxy* g_layer = nullptr;
uint32_t g_leaves = 0;
double g_longest_stop_us = 0;
double g_mean_stop_us = 0;

bool MakeData() {
  std::string product;
  if (!bench::GenerateAndorra(ROADMAPGEN_TOOL, OSM_DIR, "background_pass_bench", &g_dir, &product)) return false;
  auto* cache = new libqeld::io::DataCache();
  if (cache == nullptr || cache->Construct() != kErrNone) return false;
  g_map = new libqeld::map::MapFile(1);
  if (g_map->Open(product.c_str(), libqeld::io::kFileModeReadBinary, 0) != kErrNone) return false;
  g_view = new libqeld::proxy::MapProxyST();
  g_layer = new EdgeTestLayerProxy();
  if (g_view->Construct(nullptr) != kErrNone || g_view->SetViewport(0, 0, 480, 800, true) != kErrNone ||
      g_view->SetPerspective3d(false) != kErrNone || g_layer->Construct(nullptr, g_view) != kErrNone) {
    return false;
  }
  g_view->GetMapManager()->Load(g_map);
  libqeld::map::units::Point2D centre{};
  if (libqeld::map::units::Convert(libqeld::map::WgsPoint2D{kLon, kLat}, &centre) != kErrNone) return false;
  const double target[3] = {static_cast<double>(centre.x), static_cast<double>(centre.y), kAltitude};
  return g_view->SetupPositionAnimation(0, target, 0) == kErrNone && g_view->Update() == kErrNone;
}

void FreeData() {
  if (g_layer != nullptr) g_layer->ReleaseGraphics();
  delete g_layer;
  if (g_view != nullptr && g_map != nullptr) g_view->GetMapManager()->Unload(g_map);
  delete g_view;
  if (g_map != nullptr) g_map->Release();
  delete libqeld::io::DataCache::GetInstance();
  if (!g_dir.empty()) std::system(("rm -rf " + g_dir).c_str());
}

void BM_JumpToAllPlaced(benchmark::State& state) {
  platform::android::LogCapture quiet(false);
  double longest = 0;
  double total = 0;
  for (auto _ : state) {
    // No nodes: the next frame's pass decodes every leaf in view.
    g_layer->ReleaseGraphics();
    g_layer->InitGraphics();
    if (!libqeld::proxy::testing::RunLayerPass(g_layer)) {
      state.SkipWithError("pass failed");
      break;
    }
    g_leaves = g_layer->GetNodeCount();
    state.PauseTiming();
    // The stop handshake against a pass that just started.
    g_layer->ReleaseGraphics();
    g_layer->InitGraphics();
    g_layer->Update();
    const auto start = std::chrono::steady_clock::now();
    g_layer->StopBackgroundTasks();
    const double waited = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    longest = std::max(longest, waited);
    total += waited;
    state.ResumeTiming();
  }
  g_longest_stop_us = longest;
  g_mean_stop_us = state.iterations() > 0 ? total / static_cast<double>(state.iterations()) : 0;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * g_leaves));
}

void BM_DecodeAlone(benchmark::State& state) {
  libqeld::map::LeafSet leaves;
  leaves.Construct();
  const int32_t kind = 0;
  const uint16_t mask = 0xFFFF;
  libqeld::map::geometry::edges::Edge edge;
  edge.Construct(4096);
  uint32_t count = 0;
  for (auto _ : state) {
    g_view->GetMapManager()->GetLeafSet(&kind, *g_view->GetCamera(), &mask, &leaves);
    count = 0;
    for (const libqeld::map::QuadTreeLeaf& leaf : leaves.GetLeaves()) {
      EdgeTestLayerProxy::EdgeIterator iterator;
      if (iterator.Construct(leaf.layer) != kErrNone || iterator.Prepare(leaf) != kErrNone ||
          iterator.Begin(mask, 0) != kErrNone) {
        continue;
      }
      while (iterator.Next(&edge) == kErrNone) benchmark::DoNotOptimize(edge.GetPointCount());
      ++count;
    }
  }
  g_leaves = count;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

void PrintRatios(const bench::RateReporter& reporter) {
  bench::PrintTimeRatio(reporter, "BM_JumpToAllPlaced/process_time", "BM_DecodeAlone/process_time",
                        "camera jump to all leaves handed back / decoding the same edges, per leaf (time ratio)");
  bench::PrintCpuTimeRatio(reporter, "BM_JumpToAllPlaced/process_time", "BM_DecodeAlone/process_time",
                           "camera jump to all leaves handed back / decoding the same edges, per leaf");
  const double decode_rate = reporter.Rate("BM_DecodeAlone/process_time");
  if (decode_rate > 0) {
    const double decode_per_leaf_us = 1e6 / decode_rate;
    std::printf("handshake's longest wait %.1f us against one leaf's decoding %.1f us: %.2f (mean wait %.1f us)\n",
                g_longest_stop_us, decode_per_leaf_us, g_longest_stop_us / decode_per_leaf_us, g_mean_stop_us);
  }
}

BENCHMARK(BM_DecodeAlone)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_JumpToAllPlaced)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 128;
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}
