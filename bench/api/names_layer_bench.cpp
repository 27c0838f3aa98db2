// The names layer's labelling over Andorra la Vella (the Andorra extract
// made into a road map by roadmapgen at start-up, the map view 480 x 800 on
// an EGL surfaceless llvmpipe context, the system's DejaVu and Liberation
// fonts, a textures product with the road-name triangles): a whole pass,
// every label dropped first, so each leaf in view is walked and each label
// measured, rasterised with its halo and uploaded. Against FreeType used
// directly on the same label texts at the same pixel sizes: advances summed
// for the width, then each glyph stroked for the halo and rendered plain,
// both blended into one 8-bit bitmap per label. Both report leaves per
// second; the ratio is the time per leaf.
// The pass runs on the map view's task thread: both runs measure the
// process's CPU time, and the CPU ratio is printed besides the time ratio.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/api/andorra_engine.h"
#include "bench/bench_main.h"
#include "libqeld/api/map.h"
#include "libqeld/api/map_layers.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/street_name_reader.h"
#include "libqeld/map/units.h"
#include "libqeld/proxy/geo_layer_proxy.h"
#include "libqeld/proxy/names_layer_proxy.h"
#include "libqeld/qeld.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/proxy/layer_idle.h"

namespace {

using libqeld::kErrNone;
using libqeld::map::DisplayScheme;
using libqeld::proxy::NamesLayerProxy;

constexpr int kWidth = 480;
constexpr int kHeight = 800;
constexpr double kAltitude = 20;

bench::AndorraEngine* g_engine = nullptr;
NamesLayerProxy* g_names = nullptr;
uint64_t g_leaves = 0;

// One label of the pass: its text (code points) and pixel size.
struct LabelText {
  std::vector<uint32_t> text;
  uint32_t size = 0;
};
std::vector<LabelText> g_texts;

FT_Library g_library = nullptr;
FT_Face g_face = nullptr;
FT_Stroker g_stroker = nullptr;
uint32_t g_stroke = 1;

// A full labelling pass: every label dropped, then the names layer's pass
// on the map view's task thread, and its labels taken in on the GL thread.
// False when the pass did not run to its end.
bool Relabel() {
  return g_names->OnColorsChanged() == kErrNone && libqeld::proxy::testing::RunLayerPass(g_names);
}

// The texts of the pass's labels, read from the same leaves the layer
// walked: name id to text over every named edge in view.
bool CollectTexts(libqeld::proxy::GeoLayerProxy* geo) {
  libqeld::graphics::scene::CameraSceneNode* camera = g_names->GetMap()->GetCamera();
  const DisplayScheme& display = g_names->GetDisplayScheme();
  const double a = camera->GetContext().z;
  uint16_t mask = 0;
  for (uint32_t i = 0; i < NamesLayerProxy::kClassCount; ++i) {
    const int32_t c = static_cast<int32_t>(i);
    if (a <= display.GetFirst(DisplayScheme::kRoadAltitudeLimits, c) &&
        a >= display.GetSecond(DisplayScheme::kRoadAltitudeLimits, c)) {
      mask |= static_cast<uint16_t>(1u << i);
    }
  }
  const int32_t kind = a >= 600.0 ? 1 : 0;
  libqeld::map::LeafSet leaves;
  if (leaves.Construct() != kErrNone ||
      geo->GetMap()->GetMapManager()->GetLeafSet(&kind, *camera, &mask, &leaves) != kErrNone) {
    return false;
  }
  g_leaves = leaves.GetLeaves().Count();
  std::map<uint64_t, std::vector<uint32_t>> texts;
  libqeld::map::StreetNameReader::IdList primary;
  libqeld::map::StreetNameReader::NameList names;
  if (primary.Construct() != kErrNone || names.Construct() != kErrNone) return false;
  for (const libqeld::map::QuadTreeLeaf& leaf : leaves.GetLeaves()) {
    libqeld::map::MapFile* file = static_cast<libqeld::map::RoadMapLayer*>(leaf.layer)->GetMapFile();
    libqeld::map::SearchArrayFiles arrays;
    libqeld::map::NamesReader reader;
    if (arrays.Construct(file) != kErrNone || reader.Construct(file, &arrays) != kErrNone) return false;
    const libqeld::map::geometry::Header* header = leaf.layer->GetGeometryHeader();
    libqeld::map::geometry::edges::Edge edge;
    if (edge.Construct(header != nullptr ? std::max<uint32_t>(header->maxEdgePointCount, 2) : 2) != kErrNone) {
      return false;
    }
    libqeld::map::geometry::edges::Iterator<true, false, false, true> edges;
    if (edges.Construct(leaf.layer) != kErrNone || edges.Prepare(leaf) != kErrNone ||
        edges.Begin(libqeld::map::geometry::kLevelMaskAll, 0) != kErrNone) {
      return false;
    }
    while (edges.Next(&edge) == kErrNone) {
      if (edge.streetIds.IsEmpty()) continue;
      primary.Clear();
      names.Clear();
      if (reader.streetNames.GetPrimaryStreetNameIds(edge.streetIds, &primary) != kErrNone ||
          reader.streetNames.GetStreetAbbreviatedNames(primary, &names) != kErrNone) {
        return false;
      }
      for (const libqeld::map::StreetName& name : names) {
        std::vector<uint32_t> points;
        for (auto it = name.text.Begin(); it != name.text.End(); it.Next()) points.push_back(it.GetCharacter());
        texts[NamesLayerProxy::NameKey(leaf.layer->GetMapId(), name.id)] = points;
      }
    }
  }
  g_texts.clear();
  for (const NamesLayerProxy::Label* label : g_names->GetLabels()) {
    auto found = texts.find(label->nameKey);
    if (found == texts.end()) return false;
    LabelText entry;
    entry.text = found->second;
    entry.size = display.PointsToPixels(
        display.GetFirst(NamesLayerProxy::kNameSizes, static_cast<int32_t>(label->displayClass)));
    g_texts.push_back(entry);
  }
  g_stroke = display.PointsToPixels(0.8f);
  return !g_texts.empty();
}

bool OpenFreeType() {
  if (FT_Init_FreeType(&g_library) != FT_Err_Ok) return false;
  if (FT_New_Face(g_library, bench::AndorraEngine::kFirstFont, 0, &g_face) != FT_Err_Ok) return false;
  if (FT_Select_Charmap(g_face, FT_ENCODING_UNICODE) != FT_Err_Ok) return false;
  if (FT_Stroker_New(g_library, &g_stroker) != FT_Err_Ok) return false;
  FT_Stroker_Set(g_stroker, static_cast<FT_Fixed>(g_stroke) * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND,
                 0);
  return true;
}

bool MakeData() {
  platform::android::LogCapture quiet(false);
  g_engine = new bench::AndorraEngine();
  if (!g_engine->Start(ROADMAPGEN_TOOL, OSM_DIR, "names_layer_bench", kWidth, kHeight)) return false;
  auto* root = libqeld::api::Qeld::GetInstance()->GetRoot();
  auto* map = dynamic_cast<libqeld::api::Map*>(root->FindObject("Map"));
  auto* names = dynamic_cast<libqeld::api::NamesLayer*>(root->FindObject("Map.NamesLayer"));
  auto* geo = dynamic_cast<libqeld::api::GeoLayer*>(root->FindObject("Map.GeoLayer"));
  if (map == nullptr || names == nullptr || geo == nullptr) return false;
  g_names = names->GetProxy();
  if (map->GetProxy()->SetPerspective3d(false) != kErrNone || !g_engine->LookAtTown(kAltitude)) return false;
  for (int i = 0; i < 5; ++i) bench::AndorraEngine::Frame();
  if (!Relabel()) {
    std::fprintf(stderr, "the names layer's pass did not end\n");
    return false;
  }
  if (!CollectTexts(geo->GetProxy())) {
    std::fprintf(stderr, "no labels in view (%zu)\n", g_names->GetLabels().size());
    return false;
  }
  std::printf("leaves in view: %llu, labels per pass: %zu\n", static_cast<unsigned long long>(g_leaves),
              g_texts.size());
  return OpenFreeType();
}

void FreeData() {
  if (g_stroker != nullptr) FT_Stroker_Done(g_stroker);
  if (g_face != nullptr) FT_Done_Face(g_face);
  if (g_library != nullptr) FT_Done_FreeType(g_library);
  delete g_engine;
}

void BM_NamesLayerPass(benchmark::State& state) {
  platform::android::LogCapture quiet(false);
  for (auto _ : state) {
    if (!Relabel()) {
      state.SkipWithError("pass failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * g_leaves));
}

// Blends a rendered glyph bitmap into `out` (width x height) at (x, y),
// y down from the top, keeping the larger coverage.
void Blend(const FT_Bitmap& bitmap, int x, int y, int width, int height, std::vector<uint8_t>* out) {
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const int ty = y + static_cast<int>(row);
    if (ty < 0 || ty >= height) continue;
    for (unsigned column = 0; column < bitmap.width; ++column) {
      const int tx = x + static_cast<int>(column);
      if (tx < 0 || tx >= width) continue;
      uint8_t& pixel = (*out)[static_cast<size_t>(ty) * static_cast<size_t>(width) + static_cast<size_t>(tx)];
      pixel = std::max(pixel, bitmap.buffer[static_cast<long>(row) * bitmap.pitch + column]);
    }
  }
}

// FreeType alone: each label text measured, then drawn stroked and plain.
void BM_FreeTypeDirect(benchmark::State& state) {
  std::vector<uint8_t> bitmap;
  uint64_t inked = 0;
  for (auto _ : state) {
    for (const LabelText& label : g_texts) {
      FT_Set_Pixel_Sizes(g_face, 0, label.size);
      FT_Pos advance = 0;
      bool complete = true;
      for (uint32_t character : label.text) {
        const FT_UInt index = FT_Get_Char_Index(g_face, character);
        if (index == 0 || FT_Load_Glyph(g_face, index, FT_LOAD_DEFAULT) != FT_Err_Ok) complete = false;
        advance += g_face->glyph->advance.x;
      }
      if (!complete) continue;
      const int width = static_cast<int>(advance >> 6) + 2 * static_cast<int>(g_stroke) + 2;
      const int height = static_cast<int>(g_face->size->metrics.height >> 6) + 2 * static_cast<int>(g_stroke) + 2;
      const int baseline = static_cast<int>(g_face->size->metrics.ascender >> 6) + static_cast<int>(g_stroke);
      bitmap.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
      for (int stroked = 1; stroked >= 0; --stroked) {
        int pen = static_cast<int>(g_stroke);
        for (uint32_t character : label.text) {
          if (FT_Load_Glyph(g_face, FT_Get_Char_Index(g_face, character), FT_LOAD_DEFAULT) != FT_Err_Ok) continue;
          FT_Glyph glyph = nullptr;
          if (FT_Get_Glyph(g_face->glyph, &glyph) != FT_Err_Ok) continue;
          const int step = static_cast<int>(g_face->glyph->advance.x >> 6);
          if ((stroked == 0 || FT_Glyph_Stroke(&glyph, g_stroker, 1) == FT_Err_Ok) &&
              FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == FT_Err_Ok) {
            auto* drawn = reinterpret_cast<FT_BitmapGlyph>(glyph);
            Blend(drawn->bitmap, pen + drawn->left, baseline - drawn->top, width, height, &bitmap);
          }
          FT_Done_Glyph(glyph);
          pen += step;
        }
      }
      inked += bitmap[bitmap.size() / 2];
    }
  }
  benchmark::DoNotOptimize(inked);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * g_leaves));
}

}  // namespace

// The engine makes its own thread registry and memory manager.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int status = 1;
  if (MakeData()) {
    benchmark::RegisterBenchmark("BM_NamesLayerPass", BM_NamesLayerPass)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark("BM_FreeTypeDirect", BM_FreeTypeDirect)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    bench::RateReporter reporter("items_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintTimeRatio(reporter, "BM_NamesLayerPass/process_time", "BM_FreeTypeDirect/process_time",
                          "names layer labelling / FreeType measuring and drawing the same texts, per leaf "
                          "(time ratio)");
    bench::PrintCpuTimeRatio(reporter, "BM_NamesLayerPass/process_time", "BM_FreeTypeDirect/process_time",
                             "names layer labelling / FreeType measuring and drawing the same texts, per leaf");
    status = 0;
  }
  benchmark::Shutdown();
  FreeData();
  return status;
}
