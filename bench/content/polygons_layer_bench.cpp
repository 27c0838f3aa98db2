// The polygons layer's meshes of a view (one road-map leaf of 20 classes,
// 12 star polygons with holes each, made by the test kit) on an EGL
// surfaceless llvmpipe context: the layer's pass from the leaf set to the
// meshes loaded into the rendering engine, against decoding the same
// polygons with the same iterator and making the same gluTess* calls
// directly, the triangles' vertices appended to a plain array (polygons per
// second).
// The pass runs on the map view's task thread: both runs measure the
// process's CPU time, and the CPU ratio is printed besides the time ratio.
// Run: EGL_PLATFORM=surfaceless polygons_layer_bench
#include <GL/glu.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/content/layer_bench.h"
#include "libqeld/graphics/renderer/gles20/rendering_engine.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/polygons/iterator.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "libqeld/proxy/polygons_layer_proxy.h"
#include "tests/libqeld/proxy/layer_idle.h"
#include "tools/testkit/map/polygons_writer.h"
#include "tools/formats/road_map_builder.h"
#include "tools/testkit/gl/star_polygons.h"

namespace {

using libqeld::kErrNone;

constexpr int32_t kCell = 1 << 16;
constexpr uint32_t kClasses = 20;
constexpr uint32_t kPerClass = 12;
constexpr double kAltitude = 5;

bench::LayerBench g_bench;
libqeld::map::MapFile* g_map = nullptr;
libqeld::proxy::MapProxyST* g_view = nullptr;
libqeld::proxy::PolygonsLayerProxy* g_layer = nullptr;
libqeld::map::polygons::Polygon* g_polygon = nullptr;
libqeld::map::polygons::QuadtreeNode g_leaf;
uint32_t g_meshed = 0;

// The classes of the view's one leaf that hold a mesh.
uint32_t MeshedClasses() {
  uint32_t meshed = 0;
  for (uint32_t c = 0; c < kClasses; ++c) meshed += g_layer->GetLeafNodes().front()->GetSlot(c) != nullptr ? 1 : 0;
  return meshed;
}

bool MakeData() {
  if (!bench::OpenLayerBench("polygons_layer_bench", 256, &g_bench)) return false;
  // Star polygons three times their size, spread over the cell.
  std::mt19937 random(11);
  std::uniform_int_distribution<uint32_t> points(50, 150);
  std::uniform_int_distribution<uint32_t> holes(0, 3);
  std::uniform_int_distribution<int32_t> place(1000, kCell - 1000);
  testkit::PolygonLeafModel leaf;
  leaf.id = 1;
  for (uint32_t c = 0; c < kClasses; ++c) {
    for (uint32_t k = 0; k < kPerClass; ++k) {
      const testkit::StarPolygon star = testkit::MakeStarPolygon(&random, points(random), holes(random));
      const int32_t cx = place(random);
      const int32_t cy = place(random);
      testkit::PolygonModel polygon;
      for (const auto& ring : star.rings) {
        std::vector<testkit::PolygonPoint> out;
        for (const auto& p : ring) {
          out.push_back({cx + static_cast<int32_t>(p.x * 3), cy + static_cast<int32_t>(p.y * 3)});
        }
        polygon.push_back(out);
      }
      leaf.classes[c].push_back(polygon);
    }
  }
  testkit::PolygonsWriter polygons(kCell, kCell, 0, 0, 1, 1);
  polygons.Leaf(leaf);
  formats::RoadMapBuilder builder("polygons");
  builder.Grid(formats::RoadMapBuilder::kComplex, kCell, kCell, 0, 0, 1, 1);
  if (!polygons.Apply(&builder, "complex/")) return false;
  const std::string path = g_bench.dir + "/polygons.map";
  if (!builder.Product().WriteFile(path)) return false;
  g_map = new libqeld::map::MapFile(1);
  if (g_map->Open(path.c_str(), libqeld::io::kFileModeReadBinary, 0) != kErrNone) return false;
  g_view = new libqeld::proxy::MapProxyST();
  g_layer = new libqeld::proxy::PolygonsLayerProxy();
  if (g_view->Construct(nullptr) != kErrNone || g_view->SetViewport(0, 0, 256, 256, true) != kErrNone ||
      g_view->SetPerspective3d(false) != kErrNone || g_view->InitGraphics() != kErrNone ||
      g_view->GetMapManager()->Load(g_map) != kErrNone || g_layer->Construct(nullptr, g_view) != kErrNone ||
      g_layer->InitGraphics() != kErrNone || g_layer->Load(g_map) != kErrNone || g_view->Load(g_map) != kErrNone) {
    return false;
  }
  const double target[3] = {kCell / 2.0, kCell / 2.0, kAltitude};
  if (g_view->SetupPositionAnimation(0, target, 0) != kErrNone || g_view->Update() != kErrNone ||
      !libqeld::proxy::testing::RunLayerPass(g_layer) || g_layer->GetLeafNodes().size() != 1) {
    std::fprintf(stderr, "the layer built no leaf\n");
    return false;
  }
  g_leaf = g_layer->GetLeafNodes().front()->GetCell();
  g_meshed = MeshedClasses();
  std::printf("classes meshed a pass: %u of %u\n", g_meshed, kClasses);
  if (g_meshed != kClasses) {
    std::fprintf(stderr, "the pass meshed fewer classes than the direct decoding makes\n");
    return false;
  }
  return g_view->GetMapManager()->AllocateGlobalPolygon(&g_polygon) == kErrNone && g_polygon != nullptr;
}

void FreeData() {
  if (g_layer != nullptr) {
    g_layer->ReleaseGraphics();
    if (g_map != nullptr) g_layer->Unload(g_map);
  }
  delete g_layer;
  delete g_polygon;
  if (g_view != nullptr && g_map != nullptr) g_view->GetMapManager()->Unload(g_map);
  delete g_view;
  if (g_map != nullptr) g_map->Release();
  bench::CloseLayerBench(&g_bench);
}

// The pass from scratch: the product's nodes dropped, then the whole pass
// that decodes, tessellates and loads every class's mesh: posted to the
// view's task thread, waited for, and its meshes taken in on this (the GL)
// thread.
void BM_LayerPass(benchmark::State& state) {
  for (auto _ : state) {
    g_layer->Unload(g_map);
    g_layer->Load(g_map);
    if (!libqeld::proxy::testing::RunLayerPass(g_layer) || g_layer->GetLeafNodes().size() != 1 ||
        MeshedClasses() != g_meshed) {
      state.SkipWithError("pass failed");
      break;
    }
  }
  glFinish();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kClasses * kPerClass));
}
BENCHMARK(BM_LayerPass)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The same decoding and GLU calls, vertices into a plain array.
std::vector<float> g_vertices;
void GLAPIENTRY DirectVertex(void* data) {
  const double* c = static_cast<const double*>(data);
  g_vertices.push_back(static_cast<float>(c[0]));
  g_vertices.push_back(static_cast<float>(c[1]));
}
void GLAPIENTRY DirectBegin(GLenum) {}
void GLAPIENTRY DirectEnd() {}
std::vector<double*> g_combined;
void GLAPIENTRY DirectCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out) {
  auto* point = new double[3]{coords[0], coords[1], coords[2]};
  g_combined.push_back(point);
  *out = point;
}

void BM_DirectDecodeAndGlu(benchmark::State& state) {
  GLUtesselator* tess = gluNewTess();
  using Function = void(GLAPIENTRY*)();
  gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<Function>(&DirectBegin));
  gluTessCallback(tess, GLU_TESS_VERTEX, reinterpret_cast<Function>(&DirectVertex));
  gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<Function>(&DirectEnd));
  gluTessCallback(tess, GLU_TESS_COMBINE, reinterpret_cast<Function>(&DirectCombine));
  libqeld::map::polygons::File* file = g_map->GetComplexLayer()->GetPolygonsFile();
  std::vector<double> coords;
  uint64_t polygons = 0;
  for (auto _ : state) {
    g_vertices.clear();
    for (uint32_t c = 0; c < kClasses; ++c) {
      libqeld::map::polygons::Iterator<false> iterator;
      libqeld::ErrorType error_ck = iterator.Construct(file);
      if (error_ck == kErrNone) error_ck = iterator.Prepare(g_leaf);
      if (error_ck == kErrNone) error_ck = iterator.Begin(c, 0);
      while (error_ck == kErrNone && (error_ck = iterator.Next(g_polygon)) == kErrNone) {
        ++polygons;
        coords.resize(3 * g_polygon->GetPointCount());
        gluTessBeginPolygon(tess, nullptr);
        uint32_t start = 0;
        for (uint32_t r = 0; r < g_polygon->ringCount; ++r) {
          gluTessBeginContour(tess);
          for (uint32_t i = start; i < g_polygon->ringEnds[r]; ++i) {
            const auto& p = g_polygon->GetPoint(i);
            double* point = &coords[3 * i];
            point[0] = p.x;
            point[1] = p.y;
            point[2] = 0;
            gluTessVertex(tess, point, point);
          }
          gluTessEndContour(tess);
          start = g_polygon->ringEnds[r];
        }
        gluTessEndPolygon(tess);
        for (double* point : g_combined) delete[] point;
        g_combined.clear();
      }
      if (error_ck != libqeld::kErrIteratorEnd) state.SkipWithError("decoding failed");
    }
    benchmark::DoNotOptimize(g_vertices.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(polygons));
  gluDeleteTess(tess);
}
BENCHMARK(BM_DirectDecodeAndGlu)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void PrintRatios(const bench::RateReporter& reporter) {
  bench::PrintTimeRatio(reporter, "BM_LayerPass/process_time", "BM_DirectDecodeAndGlu/process_time",
                        "polygons layer pass / direct decoding and GLU (time)");
  bench::PrintCpuTimeRatio(reporter, "BM_LayerPass/process_time", "BM_DirectDecodeAndGlu/process_time",
                           "polygons layer pass / direct decoding and GLU");
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 64;
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}
