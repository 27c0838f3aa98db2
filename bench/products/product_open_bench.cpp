// Opening a product: File::Create (validation of size and seal, the class's
// open with its header properties, the header stream and the section table
// of its sections) of a generated point-of-interest product, against the
// least any open must do - reading the archive's header and directory (the
// bytes before the data base) into memory with stdio. The product, written
// by the test kit into a temporary directory when the benchmark starts, has
// every point-of-interest section and as many other entries, 4 KB each.
// The ratio of the two times is printed at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "libqeld/io/data_cache.h"
#include "libqeld/map/base_map_file.h"
#include "libqeld/memory/memory_manager.h"
#include "libqeld/products/file.h"
#include "osal/osal_thread.h"
#include "tests/libqeld/io/io_test_files.h"
#include "tools/testkit/product_builder.h"

namespace {

constexpr uint32_t kSectionSize = 4096;
// Offset of the data base in the archive header.
constexpr size_t kDataBaseField = 38;

struct Product {
  std::string path;
  uint32_t header_and_directory = 0;  // bytes before the data base
};

Product& TheProduct() {
  static Product product;
  return product;
}

bool MakeProduct(const libqeld::io::testing::TempDir& dir) {
  testkit::ProductBuilder builder("bench pois", "poi");
  builder.SetDependency("bench roads").SetProperty("copyright", "(c) bench").SetProperty("search_timestamp", "42");
  for (int32_t id : {0, 1, 2, 3}) {
    builder.AddEntry(libqeld::map::BaseMapFile::GetSectionName(id), std::vector<uint8_t>(kSectionSize, 1));
  }
  for (int32_t id = 68; id <= 89; ++id) {
    builder.AddEntry(libqeld::map::BaseMapFile::GetSectionName(id), std::vector<uint8_t>(kSectionSize, 2));
  }
  for (int i = 0; i < 26; ++i) {
    builder.AddEntry("media/extra" + std::to_string(i), std::vector<uint8_t>(kSectionSize, 3));
  }
  const std::vector<uint8_t> bytes = builder.Build();
  Product& product = TheProduct();
  for (int i = 3; i >= 0; --i) {
    product.header_and_directory = product.header_and_directory << 8 | bytes[kDataBaseField + i];
  }
  product.path = dir.Write("pois.epa", bytes);
  return product.header_and_directory <= bytes.size() && !product.path.empty();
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
    FILE* file = std::fopen(product.path.c_str(), "rb");
    if (file == nullptr || std::fread(buffer.data(), 1, buffer.size(), file) != buffer.size()) {
      if (file != nullptr) std::fclose(file);
      state.SkipWithError("read");
      break;
    }
    std::fclose(file);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_ReadHeaderAndDirectory)->Unit(benchmark::kMicrosecond);

// Keeps the time per iteration of the two runs for the ratio.
class OpenRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      if (run.benchmark_name() == "BM_ProductCreate") create_ = seconds;
      if (run.benchmark_name() == "BM_ReadHeaderAndDirectory") raw_ = seconds;
    }
  }
  void PrintRatio() const {
    if (create_ > 0 && raw_ > 0) std::printf("Create time / raw header and directory read time: %.2f\n", create_ / raw_);
  }

 private:
  double create_ = 0;
  double raw_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  OsalThreadRegistryCreate();
  if (libqeld::memory::MemoryManager::GetInstance()->Construct(16, 1024) != libqeld::kErrNone) {
    std::fprintf(stderr, "memory manager refused its budget\n");
    return 1;
  }
  libqeld::io::DataCache* cache = new libqeld::io::DataCache();
  if (cache == nullptr || cache->Construct() != libqeld::kErrNone) {
    std::fprintf(stderr, "data cache cannot be constructed\n");
    return 1;
  }
  // Removed with the product when main returns.
  libqeld::io::testing::TempDir dir;
  if (!MakeProduct(dir)) {
    std::fprintf(stderr, "cannot write the product\n");
    return 1;
  }
  OpenRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  delete cache;
  libqeld::memory::MemoryManager::DestroyInstance();
  return 0;
}
