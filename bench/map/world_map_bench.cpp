// The world map's country picker and its level-masked polygon iteration.
//
// A generated world: 16 x 16 cells with 250 star-shaped countries (level 1),
// each cell also holding two land areas below (level 0) and two areas above
// (level 2) of the same outline, written by the test kit's builder and
// opened as a product.
//   BM_PickCountry        PickCountry at 1024 fixed positions;
//   BM_EvenOddOverAll     the peer: an even-odd test over every outline held
//                         in memory, first hit wins; the same answers (the
//                         positions keep 2 units off every edge).
//   BM_PolygonsOfLevel1   mask 2 over every leaf (the kept-storage form):
//                         the other levels' groups are skipped by length;
//   BM_DecodeEveryGroup   the peer: every group of those leaves decoded,
//                         the level-1 polygons counted; the same count.
// main prints the ratios of picks and of leaves per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/world/worldmap/polygons/iterator.h"
#include "libqeld/map/world_map_file.h"
#include "libqeld/products/file.h"
#include "tools/harness/scratch_dir.h"
#include "tools/formats/world_map_builder.h"

namespace {

using libqeld::kErrNone;
namespace world = libqeld::map::world;

// The grid runs from -32768 to 32768 on both axes (16 cells of 4096 units, half of them below
// zero), so -kOrigin is the far corner. The position generator and the leaf rectangle in RunLeaves
// both rely on that symmetry.
constexpr int32_t kCell = 4096;
constexpr int32_t kGrid = 16;
constexpr int32_t kOrigin = -8 * kCell;

// Filled once by MakeData and then shared by the benchmarks. positions and expected run in
// parallel by index; map is held by a reference that FreeData gives back with Release.
struct Data {
  libqeld::io::DataCache* cache = nullptr;
  std::unique_ptr<harness::ScratchDir> dir;
  libqeld::map::WorldMapFile* map = nullptr;
  std::vector<formats::StarCountry> countries;
  std::vector<formats::MapPoint> positions;
  std::vector<int32_t> expected;
  uint32_t countryPolygons = 0;
};
Data* g_data = nullptr;

// Scans the outlines in generation order and stops at the first hit, so the cost grows with the
// number of countries. -1 stands for a position in no country.
int32_t EvenOddPick(int32_t x, int32_t y) {
  for (const formats::StarCountry& c : g_data->countries) {
    if (formats::EvenOddContains(c.outline, x, y)) return static_cast<int32_t>(c.id);
  }
  return -1;
}

// The ray starts one unit above the map at (x, y) and points straight down. Coordinates up to
// 32768 in size convert to float exactly, so it stands on the same point that the even-odd test
// uses.
libqeld::math::Ray DownAt(int32_t x, int32_t y) {
  return libqeld::math::Ray(libqeld::math::Vector3D<float>(static_cast<float>(x), static_cast<float>(y), 1.0f),
                            libqeld::math::Vector3D<float>(0.0f, 0.0f, -1.0f));
}

// The status is dropped and the answer is read from id alone. If PickCountry leaves id untouched
// the result is 0, which does not match the peer's -1 for a miss and so fails the check in
// MakeData.
int32_t EnginePick(int32_t x, int32_t y) {
  int32_t id = 0;
  g_data->map->PickCountry(0, x, y, DownAt(x, y), &id);
  return id;
}

// Any failed step returns false with g_data still set and perhaps only partly filled, which is why
// FreeData tests the map pointer before releasing it.
bool MakeData() {
  g_data = new Data;
  g_data->cache = new libqeld::io::DataCache();
  if (g_data->cache->Construct() != kErrNone) return false;
  g_data->dir = std::make_unique<harness::ScratchDir>("qeld_world_map_bench_");
  g_data->countries = formats::GenerateStarCountries(2026, kCell, kOrigin, kOrigin, kGrid, kGrid, 250);
  formats::WorldMapBuilder builder("bench world");
  for (int32_t layer = 0; layer < 2; ++layer) builder.LayerAt(layer).Grid(kCell, kCell, kOrigin, kOrigin, kGrid, kGrid);
  for (const formats::StarCountry& c : g_data->countries) {
    const formats::MapPoints points = formats::TriangulateStar(c.centre, c.outline, c.kind);
    // Each country adds five polygons to its own cell: two at level 0, one at level 1 and two at
    // level 2. Only the level-1 polygon carries the country's id, so 250 countries give 1250
    // polygons, of which mask 2 keeps 250.
    builder.LayerAt(0)
        .AddPolygon(c.column, c.row, 0, 0, c.kind, points)
        .AddPolygon(c.column, c.row, 0, 0, formats::kPolygonFan, formats::TriangulateStar(c.centre, c.outline, 1))
        .AddPolygon(c.column, c.row, 1, c.id, c.kind, points)
        .AddPolygon(c.column, c.row, 2, 0, c.kind, points)
        .AddPolygon(c.column, c.row, 2, 0, formats::kPolygonTriangles, formats::TriangulateStar(c.centre, c.outline, 2));
    ++g_data->countryPolygons;
  }
  const std::string path = g_data->dir->File("world.epa");
  if (!builder.Product().WriteFile(path)) return false;
  libqeld::products::File* file = nullptr;
  const libutils::VornString<> text(path.c_str());
  if (libqeld::products::File::Create(text, 1, &file) != kErrNone) return false;
  // Create hands back the base type; the cast gives null when the opened product is not a world
  // map, and setup stops there.
  g_data->map = dynamic_cast<libqeld::map::WorldMapFile*>(file);
  if (g_data->map == nullptr) return false;

  // The fixed seed repeats the same positions on each run, so rates can be compared between runs.
  std::mt19937 random(99);
  std::uniform_int_distribution<int32_t> coordinate(kOrigin, -kOrigin);
  while (g_data->positions.size() < 1024) {
    const formats::MapPoint p{coordinate(random), coordinate(random)};
    // Close to an edge the two tests may round to different sides, so such a position is dropped
    // and another drawn until 1024 are kept. Once one outline is too near, the || skips the
    // remaining distance computations.
    bool near_edge = false;
    for (const formats::StarCountry& c : g_data->countries) {
      near_edge = near_edge || formats::DistanceToOutline(c.outline, p.x, p.y) < 2.0;
    }
    if (near_edge) continue;
    g_data->positions.push_back(p);
    g_data->expected.push_back(EvenOddPick(p.x, p.y));
    // Checked before any timing: a single differing answer fails the setup, so the two pick rates
    // are for equal results.
    if (EnginePick(p.x, p.y) != g_data->expected.back()) {
      std::fprintf(stderr, "PickCountry and the even-odd test disagree at (%d, %d)\n", p.x, p.y);
      return false;
    }
  }
  return true;
}

// The map goes first, while its file in the scratch directory and the data cache still exist.
void FreeData() {
  if (g_data == nullptr) return;
  if (g_data->map != nullptr) g_data->map->Release();
  g_data->dir.reset();
  delete g_data->cache;
  delete g_data;
  g_data = nullptr;
}

// An item is one position, so the rate reads as picks per second. The hits are summed and handed
// to DoNotOptimize to keep the compiler from removing the picks.
void BM_PickCountry(benchmark::State& state) {
  int64_t found = 0;
  for (auto _ : state) {
    for (const formats::MapPoint& p : g_data->positions) found += EnginePick(p.x, p.y) > 0 ? 1 : 0;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_data->positions.size()));
}
BENCHMARK(BM_PickCountry)->Unit(benchmark::kMillisecond);

void BM_EvenOddOverAll(benchmark::State& state) {
  int64_t found = 0;
  for (auto _ : state) {
    for (const formats::MapPoint& p : g_data->positions) found += EvenOddPick(p.x, p.y) > 0 ? 1 : 0;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_data->positions.size()));
}
BENCHMARK(BM_EvenOddOverAll)->Unit(benchmark::kMillisecond);

// Level-1 polygons of every leaf read with `mask`; with mask 2 only their
// groups are decoded, with all bits every group is and the rest dropped.
uint32_t CountCountryPolygons(uint32_t mask, libqeld::map::WorldMapLayer::LeafList* leaves,
                              world::worldmap::polygons::Iterator<false>* iterator, world::Polygon* polygon) {
  // A leaf that cannot be prepared makes the whole count 0, which RunLeaves then sees as a
  // mismatch with countryPolygons. The level test in the loop matters for the all-bits mask, where
  // polygons of levels 0 and 2 come through as well.
  uint32_t count = 0;
  for (const libqeld::map::WorldGridLeaf& leaf : *leaves) {
    if (iterator->Prepare(leaf) != kErrNone || iterator->Begin(mask) != kErrNone) return 0;
    while (iterator->Next(polygon) == kErrNone) count += polygon->level == 1 ? 1 : 0;
  }
  return count;
}

// Shared body of the two leaf benchmarks, so that they differ in the mask alone. The leaf list,
// iterator and polygon are set up once outside the timed loop; the polygon is sized from the
// layer's maxPolygonPoints to hold its largest outline.
void RunLeaves(benchmark::State& state, uint32_t mask) {
  libqeld::map::WorldMapLayer::LeafList leaves;
  world::worldmap::polygons::Iterator<false> iterator;
  world::Polygon polygon;
  libqeld::map::WorldMapLayer* layer = g_data->map->GetLayer(0);
  const libqeld::math::Aabb2D<int> all(kOrigin, kOrigin, -kOrigin, -kOrigin);
  if (layer->GetLeafSet(all, &leaves) != kErrNone || iterator.Construct(layer) != kErrNone ||
      polygon.Construct(static_cast<uint32_t>(layer->GetHeader().maxPolygonPoints)) != kErrNone) {
    state.SkipWithError("the world map does not open");
    return;
  }
  // An untimed pass that proves the mask yields one level-1 polygon per country; it also reads
  // each leaf once before the clock starts.
  if (CountCountryPolygons(mask, &leaves, &iterator, &polygon) != g_data->countryPolygons) {
    state.SkipWithError("not every country polygon was read");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(CountCountryPolygons(mask, &leaves, &iterator, &polygon));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(leaves.Count()));
}

// Bit n of the mask selects level n, so 2 (binary 10) selects level 1 only.
void BM_PolygonsOfLevel1(benchmark::State& state) { RunLeaves(state, 2); }
BENCHMARK(BM_PolygonsOfLevel1)->Unit(benchmark::kMillisecond);

void BM_DecodeEveryGroup(benchmark::State& state) { RunLeaves(state, 0xFFFFFFFFu); }
BENCHMARK(BM_DecodeEveryGroup)->Unit(benchmark::kMillisecond);

// Requiring both rates to be positive also keeps the divisor from being zero. A ratio above 1
// favours the engine: 2000 against 500 picks/s prints 4.00.
void PrintRatios(const bench::RateReporter& reporter) {
  const double pick = reporter.Rate("BM_PickCountry");
  const double brute = reporter.Rate("BM_EvenOddOverAll");
  const double masked = reporter.Rate("BM_PolygonsOfLevel1");
  const double every = reporter.Rate("BM_DecodeEveryGroup");
  std::printf("world: %zu countries in %d x %d cells\n", g_data->countries.size(), kGrid, kGrid);
  if (pick > 0 && brute > 0) {
    std::printf("PickCountry / even-odd over every outline: %.0f / %.0f picks/s = ratio %.2f\n", pick, brute,
                pick / brute);
  }
  if (masked > 0 && every > 0) {
    std::printf("mask 2 / every group decoded: %.0f / %.0f leaves/s = ratio %.2f\n", masked, every, masked / every);
  }
}

}  // namespace

// The counter name must be the one SetItemsProcessed produces, as PrintRatios compares those
// rates. PrintRatios also reads g_data, so it has to run before FreeData.
int main(int argc, char** argv) {
  return bench::RunBenchmarks(argc, argv, {32, "items_per_second", MakeData, PrintRatios, FreeData});
}
