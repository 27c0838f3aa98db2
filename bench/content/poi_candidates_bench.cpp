// The nearest-POI search (pois::File::FindPoiCandidates without a category,
// one place, as the pick asks it, and ten) over 100k generated POIs in
// 20 x 20 leaves of about 1 km, at radii of 100 m, 1 km, 10 km and 30 km
// (the whole product from its centre), against a brute-force scan of the
// same POIs in a plain array through the same distance and places
// (testkit::ScanNearest). The product lies at the equator, where the
// search's square holds its circle, so both look at the same POIs; their
// answers are checked against each other before anything is timed. The
// search keeps the records of the leaves it decoded: the timed runs are
// warm. Ratios in CPU time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/product_file.h"
#include "bench/nearest_bench.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/products/file.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/testkit/map/nearest_scan.h"
#include "tools/formats/poi_product_builder.h"
#include "tools/formats/poi_search_writer.h"
#include "tools/formats/road_map_builder.h"
#include "tools/harness/scratch_dir.h"

namespace {

namespace map = libqeld::map;

using namespace bench::nearest;

constexpr uint16_t kPoisId = 2;

struct Data {
  libqeld::io::DataCache* cache = nullptr;
  std::unique_ptr<harness::ScratchDir> dir;
  map::MapFile* road = nullptr;
  map::pois::File* pois = nullptr;
  std::vector<testkit::ScanPlace> all;
};

Data& TheData() {
  static Data data;
  return data;
}

// One search from (x, y) with room for `capacity`; the places it filled.
testkit::ScanSlots Search(int32_t x, int32_t y, uint32_t radius, uint32_t capacity) {
  const Data& data = TheData();
  map::pois::PoiRecord records[16];
  uint64_t distances[16] = {};
  uint32_t count = 0;
  testkit::ScanSlots slots;
  if (data.pois->FindPoiCandidates(data.road, map::units::Point2D{x, y}, radius, 0xFFFF, records, capacity, &count,
                                   nullptr, 0, distances) != libqeld::kErrNone) {
    return slots;
  }
  for (uint32_t i = 0; i < count; ++i) {
    slots.ids.push_back(records[i].identifier);
    slots.distances.push_back(distances[i]);
  }
  return slots;
}

bool MakeData() {
  Data& data = TheData();
  data.cache = new libqeld::io::DataCache();
  if (data.cache->Construct() != libqeld::kErrNone) return false;
  data.dir = std::make_unique<harness::ScratchDir>("qeld_poi_candidates_bench_");
  std::mt19937 random(3);
  formats::PoiProductBuilder builder(kCellSize, kCellSize, kOriginX, kOriginY, kCells, kCells);
  formats::BitOStream loi;
  formats::CodeWriter loi_writer(&loi);
  uint32_t at = 0;
  for (int32_t i = 0; i < kCells * kCells; ++i) {
    const int32_t column = i / kCells;
    const int32_t row = i % kCells;
    const uint32_t leaf = static_cast<uint32_t>(i + 1);
    std::vector<formats::PoiPointModel> pois;
    for (int k = 0; k < kPerLeaf; ++k) {
      const int32_t x = kOriginX + column * kCellSize + static_cast<int32_t>(random() % kCellSize);
      const int32_t y = kOriginY + row * kCellSize + static_cast<int32_t>(random() % kCellSize);
      pois.push_back({1, 0, x, y});
      data.all.push_back({map::MakePoiId(kPoisId, leaf, static_cast<uint32_t>(k)), x, y});
    }
    uint16_t mask = 0;
    const std::vector<uint8_t> bytes = formats::PoiLeafData(pois, &mask);
    builder.Leaf(column, row, "", leaf, mask, bytes);
    loi_writer.U32(at).U16(mask);
    at += static_cast<uint32_t>(bytes.size());
  }
  builder.Header(1, 0).Entry("loi", loi.Bytes());
  formats::PoiSearchModel().Apply(&builder);  // empty search sections with their headers
  const std::string pois_path = data.dir->File("pois.epa");
  const std::string road_path = data.dir->File("road.epa");
  if (!builder.Product("bench pois").SetDependency("bench").WriteFile(pois_path)) return false;
  if (!formats::RoadMapBuilder("bench").Product().WriteFile(road_path)) return false;
  data.road = dynamic_cast<map::MapFile*>(bench::OpenProductFile(road_path, 1));
  data.pois = dynamic_cast<map::pois::File*>(bench::OpenProductFile(pois_path, kPoisId));
  if (data.road == nullptr || data.pois == nullptr) {
    std::fprintf(stderr, "the generated products do not open\n");
    return false;
  }
  return AgreesWithTheScan(data.all, Search);
}

void FreeData() {
  Data& data = TheData();
  if (data.road != nullptr) data.road->Release();
  if (data.pois != nullptr) data.pois->Release();
  data.dir.reset();
  delete data.cache;
  data.cache = nullptr;
}

void BM_NearestPoi(benchmark::State& state) { RunQueries(state, Search); }
BENCHMARK(BM_NearestPoi)->ArgsProduct({{100, 1000, 10000, 30000}, {1, 10}});

void BM_BruteForceScan(benchmark::State& state) {
  RunQueries(state, [](int32_t x, int32_t y, uint32_t radius, uint32_t capacity) {
    return Scan(TheData().all, x, y, radius, capacity);
  });
}
BENCHMARK(BM_BruteForceScan)->ArgsProduct({{100, 1000, 10000, 30000}, {1, 10}});

void PrintPoiRatios(const bench::RateReporter& reporter) { PrintRatios(reporter, "BM_NearestPoi", "nearest-POI"); }

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 256;
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintPoiRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}
