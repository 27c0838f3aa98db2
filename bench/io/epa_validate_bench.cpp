// EpaReader::Validate of a 200 MB archive (written by the test kit into a
// temporary directory when the benchmark starts, deleted at the end) against
// its peers over the same bytes: zlib's crc32 (and the engine's own CRC-32)
// of the checksummed range held in memory, and reading the whole file into
// memory with stdio. The
// validate path reads the file itself and runs the engine's CRC-32, so it
// should run at about the speed of the CRC. Ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/base/crc32.h"
#include "libqeld/epa/epa_reader.h"
#include "libqeld/io/file_istream.h"
#include "tools/formats/epa_writer.h"
#include "tools/harness/scratch_dir.h"

namespace {

constexpr uint32_t kEntrySize = 4u << 20;
constexpr uint32_t kEntryCount = 50;  // 200 MB of entries

struct Archive {
  std::unique_ptr<harness::ScratchDir> dir;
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
  archive.dir = std::make_unique<harness::ScratchDir>("qeld_epa_bench_");
  archive.path = archive.dir->File("large.epa");

  formats::EpaWriter writer;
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
  if (bench::WriteFile(archive.path, archive.bytes)) return true;
  std::fprintf(stderr, "cannot write the archive\n");
  return false;
}

void RemoveArchive() { TheArchive().dir.reset(); }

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
    if (!bench::ReadFileStart(archive.path, &buffer)) {
      state.SkipWithError("read");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive.size));
}
BENCHMARK(BM_ReadFileIntoMemory)->Unit(benchmark::kMillisecond);

// Prints each benchmark's time relative to Validate's.
void PrintRatios(const bench::RateReporter& reporter) {
  const double validate = reporter.Seconds("BM_EpaValidate");
  if (validate <= 0) return;
  for (const auto& entry : reporter.AllSeconds()) {
    if (entry.first == "BM_EpaValidate") continue;
    std::printf("Validate time / %s time: %.2f\n", entry.first.c_str(), validate / entry.second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.make_data = MakeArchive;
  steps.print_ratios = PrintRatios;
  steps.free_data = RemoveArchive;
  return bench::RunBenchmarks(argc, argv, steps);
}
