// The points-of-interest layer's pass over a dense view (one leaf of 4,000
// POIs of two categories with 20-pixel PNG icons, made by the test kit) on
// an EGL surfaceless llvmpipe context: decoding, the collision test, the
// icons' PNG decoding and the icon nodes loaded into the rendering engine,
// against decoding the same POIs with the same iterator and the PNG icons of
// as many POIs as the pass showed with the image reader alone (passes per
// second).
// The pass runs on the map view's task thread: both runs measure the
// process's CPU time, and the CPU ratio is printed besides the time ratio.
// Run: EGL_PLATFORM=surfaceless pois_layer_bench
#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/content/layer_bench.h"
#include "libqeld/graphics/renderer/gles20/rendering_engine.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/products/file.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "libqeld/proxy/pois_layer_proxy.h"
#include "osal/osal_image.h"
#include "tests/libqeld/proxy/layer_idle.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/testkit/images/image_writers.h"
#include "tools/formats/poi_product_builder.h"
#include "tools/formats/poi_resources_builder.h"

namespace {

using libqeld::kErrNone;

constexpr int32_t kCell = 1 << 16;
constexpr uint32_t kPois = 4000;
constexpr uint32_t kFood = 1;
constexpr uint32_t kCafe = 2;
constexpr uint32_t kFuel = 3;
constexpr uint32_t kStation = 4;
constexpr double kAltitude = 40;

bench::LayerBench g_bench;
libqeld::products::File* g_resources = nullptr;
libqeld::products::File* g_pois = nullptr;
libqeld::proxy::MapProxyST* g_view = nullptr;
libqeld::proxy::PoisLayerProxy* g_layer = nullptr;
std::vector<uint8_t> g_png;
size_t g_shown = 0;

std::vector<uint8_t> IconPng(uint32_t side, uint8_t blue) {
  std::vector<uint8_t> samples;
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      samples.insert(samples.end(), {static_cast<uint8_t>(8 * x), static_cast<uint8_t>(8 * y), blue, 255});
    }
  }
  return testkit::PngWriter(side, side, testkit::PngWriter::kRgba, 8).SetSamples(samples).Build();
}

libqeld::products::File* Open(const formats::ProductBuilder& product, const std::string& name, uint16_t id) {
  const std::string path = g_bench.dir + "/" + name;
  if (!product.WriteFile(path)) return nullptr;
  libqeld::products::File* file = nullptr;
  const libutils::VornString<> text(path.c_str());
  return libqeld::products::File::Create(text, id, &file) == kErrNone ? file : nullptr;
}

bool MakeData() {
  if (!bench::OpenLayerBench("pois_layer_bench", 256, &g_bench)) return false;
  g_png = IconPng(20, 100);
  formats::PoiResourcesBuilder resources;
  resources.Category(0, 1, 0, "food.png", "food_map.png");
  resources.Category(kFood, 1, 1, "cafe.png", "cafe_map.png");
  resources.Category(0, 1, 0, "fuel.png", "fuel_map.png");
  resources.Category(kFuel, 1, 1, "station.png", "station_map.png");
  for (uint32_t side : {20u, 30u}) {
    resources.Icon("map", side, "cafe_map.png", IconPng(side, 100));
    resources.Icon("map", side, "station_map.png", IconPng(side, 200));
  }
  g_resources = Open(resources.Product("poi resources"), "resources.epa", 9);
  // POIs over a square of 2400 units around the cell's centre, nearly the
  // whole view at 10 units a pixel: far more than keep clear of each other.
  std::mt19937 random(5);
  std::uniform_int_distribution<int32_t> place(kCell / 2 - 1200, kCell / 2 + 1200);
  std::vector<formats::PoiPointModel> pois;
  for (uint32_t i = 0; i < kPois; ++i) pois.push_back({1, i % 2 == 0 ? kCafe : kStation, place(random), place(random)});
  formats::PoiProductBuilder builder(kCell, kCell, 0, 0, 1, 1);
  uint16_t mask = 0;
  const std::vector<uint8_t> data = formats::PoiLeafData(pois, &mask);
  builder.Header(1, 0).Leaf(0, 0, "", 1, mask, data);
  formats::BitOStream loi;
  formats::CodeWriter(&loi).U32(0).U16(mask);
  builder.Entry("loi", loi.Bytes());
  g_pois = Open(builder.Product("pois"), "pois.epa", 5);
  if (g_resources == nullptr || g_pois == nullptr) return false;
  g_view = new libqeld::proxy::MapProxyST();
  g_layer = new libqeld::proxy::PoisLayerProxy();
  if (g_view->Construct(nullptr) != kErrNone || g_view->SetViewport(0, 0, 256, 256, true) != kErrNone ||
      g_view->SetPerspective3d(false) != kErrNone || g_view->InitGraphics() != kErrNone ||
      g_view->GetMapManager()->Load(g_resources) != kErrNone || g_view->GetMapManager()->Load(g_pois) != kErrNone ||
      g_layer->Construct(nullptr, g_view) != kErrNone || g_layer->InitGraphics() != kErrNone ||
      g_layer->Load(g_resources) != kErrNone || g_layer->Load(g_pois) != kErrNone ||
      g_layer->SetCategoryVisibility(kFood, true) != kErrNone ||
      g_layer->SetCategoryVisibility(kFuel, true) != kErrNone) {
    return false;
  }
  const double target[3] = {kCell / 2.0, kCell / 2.0, kAltitude};
  if (g_view->SetupPositionAnimation(0, target, 0) != kErrNone || g_view->Update() != kErrNone) return false;
  if (!libqeld::proxy::testing::RunLayerPass(g_layer)) {
    std::fprintf(stderr, "the layer's first pass did not end\n");
    return false;
  }
  if (g_layer->GetIcons().empty()) {
    std::fprintf(stderr, "the layer showed no icon\n");
    return false;
  }
  g_shown = g_layer->GetIcons().size();
  return true;
}

void FreeData() {
  if (g_layer != nullptr) {
    g_layer->ReleaseGraphics();
    if (g_pois != nullptr) g_layer->Unload(g_pois);
    if (g_resources != nullptr) g_layer->Unload(g_resources);
  }
  delete g_layer;
  if (g_view != nullptr) {
    if (g_pois != nullptr) g_view->GetMapManager()->Unload(g_pois);
    if (g_resources != nullptr) g_view->GetMapManager()->Unload(g_resources);
  }
  delete g_view;
  if (g_pois != nullptr) g_pois->Release();
  if (g_resources != nullptr) g_resources->Release();
  bench::CloseLayerBench(&g_bench);
}

// The pass from scratch: the icons and the decoded icon images dropped (the
// products taken out and given back), then the whole pass that decodes,
// tests, makes and loads them: posted to the view's task thread, waited
// for, and its icons taken in on this (the GL) thread.
void BM_PoiPass(benchmark::State& state) {
  for (auto _ : state) {
    g_layer->Unload(g_pois);
    g_layer->Unload(g_resources);
    g_layer->Load(g_resources);
    g_layer->Load(g_pois);
    if (!libqeld::proxy::testing::RunLayerPass(g_layer) || g_layer->GetIcons().size() != g_shown) {
      state.SkipWithError("pass failed");
      break;
    }
  }
  glFinish();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PoiPass)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The same POIs decoded, and as many PNG icons as the pass showed.
void BM_DecodePoisAndIcons(benchmark::State& state) {
  auto* file = dynamic_cast<libqeld::map::pois::File*>(g_pois);
  libqeld::map::pois::File::LeafList leaves;
  const uint16_t wanted = 0xFFFF;
  if (file == nullptr || leaves.Construct() != kErrNone ||
      g_view->GetMapManager()->GetPoiSet(*g_view->GetCamera(), &leaves, &wanted) != kErrNone) {
    state.SkipWithError("no leaves");
    return;
  }
  std::vector<uint8_t> pixels(32 * 32 * 4);
  uint64_t decoded = 0;
  for (auto _ : state) {
    for (const libqeld::map::pois::QuadtreeNode& leaf : leaves) {
      libqeld::map::pois::Iterator iterator;
      libqeld::ErrorType error_ck = iterator.Construct(file);
      if (error_ck == kErrNone) error_ck = iterator.Prepare(leaf);
      if (error_ck == kErrNone) error_ck = iterator.Begin(libqeld::map::pois::Iterator::kLastGroup);
      libqeld::map::pois::PoiRecord record;
      while (error_ck == kErrNone && (error_ck = iterator.Next(&record)) == kErrNone) ++decoded;
    }
    for (size_t i = 0; i < g_shown; ++i) {
      OsalImageInfo* image = OsalImageOpenMemory(g_png.data(), static_cast<uint32_t>(g_png.size()), kOsalImageRgba);
      OsalImageHeader header{};
      if (image == nullptr || OsalImageReadHeader(image, &header) != kOsalImageHeaderRead) {
        state.SkipWithError("icon");
      } else {
        const uint32_t step = 32 * 4;
        uint64_t delivered = 0;
        while (delivered < 20 * 20 * 4) {
          const uint64_t row = delivered / (20 * 4);
          const int32_t got = OsalImageRead(image, pixels.data() + row * step,
                                            static_cast<uint32_t>(pixels.size() - row * step), &step);
          if (got <= 0) break;
          delivered += static_cast<uint64_t>(got);
        }
      }
      if (image != nullptr) OsalImageClose(image);
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  if (decoded != static_cast<uint64_t>(state.iterations()) * kPois) state.SkipWithError("not every POI decoded");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DecodePoisAndIcons)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void PrintRatios(const bench::RateReporter& reporter) {
  std::printf("icons shown a pass: %zu of %u POIs\n", g_shown, kPois);
  bench::PrintTimeRatio(reporter, "BM_PoiPass/process_time", "BM_DecodePoisAndIcons/process_time",
                        "POI pass / decoding the POIs and their icons (time)");
  bench::PrintCpuTimeRatio(reporter, "BM_PoiPass/process_time", "BM_DecodePoisAndIcons/process_time",
                           "POI pass / decoding the POIs and their icons");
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
