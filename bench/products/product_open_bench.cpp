// Opening a product: File::Create (validation of size and seal, the class's
// open with its header properties, the header stream and the section table
// of its sections) of a generated point-of-interest product, against the
// least any open must do - reading the archive's header and directory (the
// bytes before the data base) into memory with stdio. The product, written
// by the test kit's POI product builder into a temporary directory when the
// benchmark starts, has every point-of-interest section (a 4x4-cell grid of
// leaves, 4 KB of POI data each) and 26 other entries of 4 KB.
// The ratio of the two times is printed at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/products/file.h"
#include "tools/formats/poi_product_builder.h"
#include "tools/formats/product_builder.h"
#include "tools/harness/scratch_dir.h"

namespace {

constexpr uint32_t kSectionSize = 4096;
// Offset of the data base in the archive header.
constexpr size_t kDataBaseField = 38;

struct Product {
  libqeld::io::DataCache* cache = nullptr;  // the products read through it
  std::unique_ptr<harness::ScratchDir> dir;
  std::string path;
  uint32_t header_and_directory = 0;  // bytes before the data base
};

Product& TheProduct() {
  static Product product;
  return product;
}

bool MakeProduct() {
  Product& product = TheProduct();
  product.cache = new libqeld::io::DataCache();
  if (product.cache->Construct() != libqeld::kErrNone) {
    std::fprintf(stderr, "data cache cannot be constructed\n");
    return false;
  }
  // The sections must be what the POI file reads at open (header, group-mask
  // quadtree, codebooks): filler bytes in them are refused as a bad index.
  constexpr int32_t kCells = 4;
  formats::PoiProductBuilder pois(1024, 1024, 0, 0, kCells, kCells);
  pois.Header(1, 0);
  uint32_t id = 1;
  for (int32_t row = 0; row < kCells; ++row) {
    for (int32_t column = 0; column < kCells; ++column) {
      pois.Leaf(column, row, "", id++, 0x0001, std::vector<uint8_t>(kSectionSize, 1));
    }
  }
  formats::ProductBuilder builder = pois.Product("bench pois");
  builder.SetDependency("bench roads").SetProperty("copyright", "(c) bench").SetProperty("search_timestamp", "42");
  for (int i = 0; i < 26; ++i) {
    builder.AddEntry("media/extra" + std::to_string(i), std::vector<uint8_t>(kSectionSize, 3));
  }
  const std::vector<uint8_t> bytes = builder.Build();
  for (int i = 3; i >= 0; --i) {
    product.header_and_directory = product.header_and_directory << 8 | bytes[kDataBaseField + i];
  }
  product.dir = std::make_unique<harness::ScratchDir>("qeld_product_bench_");
  product.path = product.dir->File("pois.epa");
  if (product.header_and_directory <= bytes.size() && bench::WriteFile(product.path, bytes)) return true;
  std::fprintf(stderr, "cannot write the product\n");
  return false;
}

void RemoveProduct() {
  Product& product = TheProduct();
  product.dir.reset();
  delete product.cache;
  product.cache = nullptr;
}

void BM_ProductCreate(benchmark::State& state) {
  const libutils::VornString<> path(TheProduct().path.c_str());
  for (auto _ : state) {
    libqeld::products::File* file = nullptr;
    if (libqeld::products::File::Create(path, 1, &file) != libqeld::kErrNone) {
      state.SkipWithError("create");
      break;
    }
    benchmark::DoNotOptimize(file);
    file->Release();
  }
}
BENCHMARK(BM_ProductCreate)->Unit(benchmark::kMicrosecond);

void BM_ReadHeaderAndDirectory(benchmark::State& state) {
  const Product& product = TheProduct();
  std::vector<uint8_t> buffer(product.header_and_directory);
  for (auto _ : state) {
    if (!bench::ReadFileStart(product.path, &buffer)) {
      state.SkipWithError("read");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_ReadHeaderAndDirectory)->Unit(benchmark::kMicrosecond);

void PrintRatio(const bench::RateReporter& reporter) {
  bench::PrintTimeRatio(reporter, "BM_ProductCreate", "BM_ReadHeaderAndDirectory", "Create time / raw header and directory read time");
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.make_data = MakeProduct;
  steps.print_ratios = PrintRatio;
  steps.free_data = RemoveProduct;
  return bench::RunBenchmarks(argc, argv, steps);
}
