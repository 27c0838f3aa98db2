// EpaReader::Validate of a 200 MB archive (written by the test kit into a
// temporary directory when the benchmark starts, deleted at the end) against
// its peers over the same bytes: zlib's crc32 (and the engine's own CRC-32)
// of the checksummed range held in memory, and reading the whole file into
// memory with stdio. The
// validate path reads the file itself and runs the engine's CRC-32, so it
// should run at about the speed of the CRC. Ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "libqeld/base/crc32.h"
#include "libqeld/epa/epa_reader.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_thread.h"
#include "tools/testkit/epa_writer.h"

namespace {

constexpr uint32_t kEntrySize = 4u << 20;
constexpr uint32_t kEntryCount = 50;  // 200 MB of entries

struct Archive {
  std::string dir;
  std::string path;
  uint64_t size = 0;
  std::vector<uint8_t> bytes;  // the file, for the in-memory CRC
};

Archive& TheArchive() {
  static Archive archive;
  return archive;
}

bool MakeArchive() {
  Archive& archive = TheArchive();
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qeld_epa_bench_XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) return false;
  archive.dir = name.data();
  archive.path = archive.dir + "/large.epa";

  testkit::EpaWriter writer;
  writer.SetName("large");
  writer.AddProperty("product_type", "map");
  uint32_t state = 0x12345678u;
  for (uint32_t e = 0; e < kEntryCount; ++e) {
    std::vector<uint8_t> entry(kEntrySize);
    for (uint32_t i = 0; i < kEntrySize; ++i) {
      state = state * 1664525u + 1013904223u;
      entry[i] = static_cast<uint8_t>(state >> 24);
    }
    writer.AddEntry("section" + std::to_string(e), entry);
  }
  archive.bytes = writer.Build();
  archive.size = archive.bytes.size();
  FILE* file = std::fopen(archive.path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(archive.bytes.data(), 1, archive.bytes.size(), file) == archive.bytes.size();
  return std::fclose(file) == 0 && written;
}

void RemoveArchive() {
  Archive& archive = TheArchive();
  if (!archive.path.empty()) unlink(archive.path.c_str());
  if (!archive.dir.empty()) rmdir(archive.dir.c_str());
}

void BM_EpaValidate(benchmark::State& state) {
  const Archive& archive = TheArchive();
  for (auto _ : state) {
    libqeld::io::FileIStream file;
    if (file.Open(archive.path.c_str(), libqeld::io::kFileModeReadBinary, 0) != libqeld::kErrNone) {
      state.SkipWithError("open");
      break;
    }
    libqeld::epa::EpaReader reader(&file);
    if (reader.Construct() != libqeld::kErrNone || reader.Validate() != libqeld::kErrNone) {
      state.SkipWithError("validate");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive.size));
}
BENCHMARK(BM_EpaValidate)->Unit(benchmark::kMillisecond);

void BM_ZlibCrc32InMemory(benchmark::State& state) {
  const Archive& archive = TheArchive();
  for (auto _ : state) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, archive.bytes.data() + 14, static_cast<uInt>(archive.bytes.size() - 14));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive.size));
}
BENCHMARK(BM_ZlibCrc32InMemory)->Unit(benchmark::kMillisecond);

void BM_EngineCrc32InMemory(benchmark::State& state) {
  const Archive& archive = TheArchive();
  for (auto _ : state) {
    uint32_t crc = libqeld::base::Crc32Update(0, archive.bytes.data() + 14, archive.bytes.size() - 14);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive.size));
}
BENCHMARK(BM_EngineCrc32InMemory)->Unit(benchmark::kMillisecond);

void BM_ReadFileIntoMemory(benchmark::State& state) {
  const Archive& archive = TheArchive();
  std::vector<uint8_t> buffer(archive.size);
  for (auto _ : state) {
    FILE* file = std::fopen(archive.path.c_str(), "rb");
    if (file == nullptr || std::fread(buffer.data(), 1, buffer.size(), file) != buffer.size()) {
      if (file != nullptr) std::fclose(file);
      state.SkipWithError("read");
      break;
    }
    std::fclose(file);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive.size));
}
BENCHMARK(BM_ReadFileIntoMemory)->Unit(benchmark::kMillisecond);

// Prints each benchmark's rate relative to Validate's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.real_accumulated_time <= 0) continue;
      seconds_per_iteration_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
  }
  void PrintRatios() const {
    auto validate = seconds_per_iteration_.find("BM_EpaValidate");
    if (validate == seconds_per_iteration_.end()) return;
    for (const auto& entry : seconds_per_iteration_) {
      if (entry.first == validate->first) continue;
      std::printf("Validate time / %s time: %.2f\n", entry.first.c_str(), validate->second / entry.second);
    }
  }

 private:
  std::map<std::string, double> seconds_per_iteration_;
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
  if (!MakeArchive()) {
    std::fprintf(stderr, "cannot write the archive\n");
    RemoveArchive();
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  RemoveArchive();
  libqeld::memory::MemoryManager::DestroyInstance();
  return 0;
}
