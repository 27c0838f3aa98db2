// The geo layer's pass on the Andorra la Vella city view (the Andorra
// extract made into a road map by roadmapgen at start-up): every leaf in
// view decoded, budgeted and tessellated into its casings and fills, the
// nodes built and (without GL) dropped at placement, against decoding the
// same leaves' edges and tessellating them in a plain loop into one casing
// and one fill geometry per class (edges per second).
// The pass runs on the map view's task thread: both runs measure the
// process's CPU time, and the CPU ratio is printed besides the time ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_main.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/geometry_manager.h"
#include "libqeld/graphics/tessellator.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/units.h"
#include "libqeld/proxy/geo_layer_proxy.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/proxy/layer_idle.h"

namespace {

using libqeld::kErrNone;
using libqeld::graphics::scene::GeometryManager;

constexpr double kLon = 1.5218;
constexpr double kLat = 42.5075;
constexpr double kAltitude = 20;

std::string g_dir;
libqeld::map::MapFile* g_map = nullptr;
libqeld::proxy::MapProxyST* g_view = nullptr;
libqeld::proxy::GeoLayerProxy* g_geo = nullptr;
uint64_t g_edges = 0;

bool MakeData() {
  std::string product;
  if (!bench::GenerateAndorra(ROADMAPGEN_TOOL, OSM_DIR, "geo_layer_bench", &g_dir, &product)) return false;
  auto* cache = new libqeld::io::DataCache();
  if (cache == nullptr || cache->Construct() != kErrNone) return false;
  GeometryManager* geometry = GeometryManager::GetInstance();
  if (geometry == nullptr || geometry->Construct() != kErrNone) return false;
  g_map = new libqeld::map::MapFile(1);
  if (g_map->Open(product.c_str(), libqeld::io::kFileModeReadBinary, 0) != kErrNone) return false;
  // Filed as the map object files a product: the view's registry, the
  // layer, then the view, which sizes the scratch geometry passes decode into.
  g_view = new libqeld::proxy::MapProxyST();
  g_geo = new libqeld::proxy::GeoLayerProxy();
  if (g_view->Construct(nullptr) != kErrNone || g_view->SetViewport(0, 0, 480, 800, true) != kErrNone ||
      g_view->SetPerspective3d(false) != kErrNone || g_geo->Construct(nullptr, g_view) != kErrNone ||
      g_geo->InitGraphics() != kErrNone || g_view->GetMapManager()->Load(g_map) != kErrNone ||
      g_geo->Load(g_map) != kErrNone || g_view->Load(g_map) != kErrNone) {
    return false;
  }
  libqeld::map::units::Point2D centre{};
  if (libqeld::map::units::Convert(libqeld::map::WgsPoint2D{static_cast<float>(kLon), static_cast<float>(kLat)},
                                   &centre) != kErrNone) {
    return false;
  }
  const double target[3] = {static_cast<double>(centre.x), static_cast<double>(centre.y), kAltitude};
  return g_view->SetupPositionAnimation(0, target, 0) == kErrNone && g_view->Update() == kErrNone;
}

void FreeData() {
  delete g_geo;
  delete g_view;
  if (g_map != nullptr) g_map->Release();
  if (GeometryManager::HasInstance()) GeometryManager::DestroyInstance();
  delete libqeld::io::DataCache::GetInstance();
  if (!g_dir.empty()) std::system(("rm -rf " + g_dir).c_str());
}

void BM_GeoPass(benchmark::State& state) {
  platform::android::LogCapture quiet(false);
  // The pass runs on the map view's task thread: each iteration starts it,
  // waits for it and takes its results in on this (the GL) thread.
  for (auto _ : state) {
    g_geo->MarkNeedsUpdate();
    if (!libqeld::proxy::testing::RunLayerPass(g_geo)) {
      state.SkipWithError("pass failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * g_edges));
}

// The plain way: the same leaves and edges, one casing and one fill band per
// edge into a geometry per class, no budget, no nodes.
void BM_PlainLoop(benchmark::State& state) {
  using libqeld::map::geometry::edges::Edge;
  libqeld::map::LeafSet leaves;
  leaves.Construct();
  const int32_t kind = 0;
  const uint16_t mask = 0x1FF;
  libqeld::graphics::Tessellator<int32_t>& tessellator = GeometryManager::GetInstance()->GetFirstMapTessellator();
  Edge edge;
  edge.Construct(4096);
  uint64_t edges = 0;
  const libqeld::map::LineLayer& widths = g_geo->GetLineLayer();
  const double u = g_view->GetUnitsPerPixel();
  const float s = g_view->GetCamera()->GetContext().scale[1];
  for (auto _ : state) {
    edges = 0;
    g_view->GetMapManager()->GetLeafSet(&kind, *g_view->GetCamera(), &mask, &leaves);
    for (const libqeld::map::QuadTreeLeaf& leaf : leaves.GetLeaves()) {
      libqeld::map::geometry::edges::Iterator<true, false, false, false> iterator;
      if (iterator.Construct(leaf.layer) != kErrNone || iterator.Prepare(leaf) != kErrNone ||
          iterator.Begin(mask, static_cast<uint32_t>(kAltitude + 0.5)) != kErrNone) {
        continue;
      }
      libqeld::graphics::scene::GeometryInstance<float>* bands[9][2] = {};
      for (auto& row : bands) {
        for (auto*& band : row) {
          band = new libqeld::graphics::scene::GeometryInstance<float>();
          band->Construct(libqeld::graphics::scene::kGeometryTypeTriangleStrip, libqeld::graphics::kVertexTypeP2F,
                          64u);
        }
      }
      const libqeld::math::Vector3D<float> offset(-static_cast<float>(leaf.box.minX),
                                                  -static_cast<float>(leaf.box.minY), 0);
      while (iterator.Next(&edge) == kErrNone) {
        const uint32_t c = edge.type.level < 9 ? edge.type.level : 8;
        libqeld::graphics::Tessellator<int32_t>::Style style;
        style.offset = offset;
        style.width = static_cast<float>(widths.RoadCasingPixels(static_cast<int32_t>(c), kAltitude, s) * u);
        tessellator.TessellatePathV2(&edge, bands[c][0], style, 4);
        style.width = static_cast<float>(widths.RoadFillPixels(static_cast<int32_t>(c), kAltitude, s) * u);
        tessellator.TessellatePathV2(&edge, bands[c][1], style, 4);
        ++edges;
      }
      for (auto& row : bands) {
        for (auto* band : row) band->Release();
      }
    }
  }
  g_edges = edges;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * edges));
}

void PrintRatios(const bench::RateReporter& reporter) {
  bench::PrintTimeRatio(reporter, "BM_GeoPass/process_time", "BM_PlainLoop/process_time",
                        "geo pass / plain decode and tessellate, Andorra la Vella at altitude 20 (time ratio)");
  bench::PrintCpuTimeRatio(reporter, "BM_GeoPass/process_time", "BM_PlainLoop/process_time",
                           "geo pass / plain decode and tessellate, Andorra la Vella at altitude 20");
}

// The plain loop first: it counts the edges both rates use.
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_GeoPass)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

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
