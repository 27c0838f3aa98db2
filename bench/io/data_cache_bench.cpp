// Sequential reading of one file through a DataCacheIStream (ReadBytes in
// blocks and ReadByte) against stdio fread of the same blocks and getc on the
// same file, in the same run. "Warm" keeps the cached pages between passes;
// "Flushed" gives every page back before each pass, so each pass loads every
// page from the file again (from the operating system's page cache, as
// fread does). After the runs the ratios against stdio are printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/io/data_cache_istream.h"
#include "libqeld/io/shared_file_istream.h"
#include "tools/harness/scratch_dir.h"

namespace {

using libqeld::kErrNone;
using libqeld::io::DataCache;
using libqeld::io::DataCacheIStream;
using libqeld::io::SharedFileIStream;

// 8 MiB, a multiple of both block sizes used below, so loops that step by block end exactly at the
// file's end: 131,072 reads of 64 bytes or 2,048 reads of 4,096.
constexpr uint32_t kFileSize = 8u << 20;

// The memory manager, the cache and one shared file of kFileSize bytes in a
// private temporary directory, for the whole run.
struct Setup {
  // dir is declared before path, and members are initialised in declaration order, so the
  // directory exists when path is formed from it.
  Setup() : dir("qeld_cache_bench_"), path(dir.File("data.bin")) {
    cache = new DataCache();
    cache->Construct();
    std::vector<uint8_t> bytes(kFileSize);
    // i * 31 alone repeats every 256 bytes; the second term adds one for each further 2,048 bytes,
    // so neighbouring stretches of the file differ. Byte 0 is 0, byte 1 is 31 and byte 2048 is 0 +
    // 1 = 1.
    for (uint32_t i = 0; i < kFileSize; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 11));
    if (!bench::WriteFile(path, bytes)) std::abort();
    file = new SharedFileIStream();
    if (file->Open(path.c_str(), libqeld::io::kFileModeReadBinary, 0) != kErrNone) std::abort();
  }
  // Undoes the constructor in reverse: the file goes before the cache. dir is destroyed after this
  // body, so the file is closed while its directory still exists.
  ~Setup() {
    file->Close();
    delete file;
    delete cache;
  }
  harness::ScratchDir dir;
  std::string path;
  DataCache* cache;
  SharedFileIStream* file;
};

// Valid only between MakeSetup and FreeSetup; GetSetup dereferences it without a check.
Setup* g_setup = nullptr;

// Returns true whenever it returns at all, because a failure inside Setup aborts the program.
bool MakeSetup() {
  g_setup = new Setup();
  return true;
}

void FreeSetup() { delete g_setup; }

Setup& GetSetup() { return *g_setup; }

// One iteration reads the whole file once through a new stream. The block size comes from the
// benchmark's Arg.
void ReadBytesPass(benchmark::State& state, bool flush) {
  Setup& setup = GetSetup();
  const uint32_t block = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> buffer(block);
  for (auto _ : state) {
    // Runs before the new stream exists and inside the timed region, so the flushed figure
    // includes the cost of giving the pages back.
    if (flush) setup.cache->OnLowMemory();
    DataCacheIStream stream;
    if (stream.Construct(setup.file, 0) != kErrNone) state.SkipWithError("construct");
    for (uint32_t done = 0; done < kFileSize; done += block) {
      uint32_t read = 0;
      stream.ReadBytes(buffer.data(), block, &read);
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  // Needs 64 bits: 512 passes of 8 MiB already make 4 GiB.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}

void BM_DataCacheReadBytesWarm(benchmark::State& state) { ReadBytesPass(state, false); }
void BM_DataCacheReadBytesFlushed(benchmark::State& state) { ReadBytesPass(state, true); }

void BM_FreadBlocks(benchmark::State& state) {
  Setup& setup = GetSetup();
  const uint32_t block = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> buffer(block);
  for (auto _ : state) {
    // Opened and closed once per pass, as the cache benchmarks build their stream once per pass,
    // so stdio's own buffer starts empty each time.
    FILE* in = fopen(setup.path.c_str(), "rb");
    for (uint32_t done = 0; done < kFileSize; done += block) {
      benchmark::DoNotOptimize(fread(buffer.data(), 1, block, in));
    }
    fclose(in);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}

void BM_DataCacheReadByteWarm(benchmark::State& state) {
  Setup& setup = GetSetup();
  for (auto _ : state) {
    DataCacheIStream stream;
    if (stream.Construct(setup.file, 0) != kErrNone) state.SkipWithError("construct");
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kFileSize; ++i) {
      uint8_t byte = 0;
      stream.ReadByte(&byte);
      // Cannot wrap: 8,388,608 bytes of at most 255 add up to 2,139,095,040, which is below 2^32.
      sum += byte;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}

// Pays for a full fread call per byte. It appears in the benchmark report only; the byte ratio
// printed at the end is taken against BM_Getc.
void BM_FreadByte(benchmark::State& state) {
  Setup& setup = GetSetup();
  for (auto _ : state) {
    FILE* in = fopen(setup.path.c_str(), "rb");
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kFileSize; ++i) {
      unsigned char byte = 0;
      benchmark::DoNotOptimize(fread(&byte, 1, 1, in));
      sum += byte;
    }
    benchmark::DoNotOptimize(sum);
    fclose(in);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}

void BM_Getc(benchmark::State& state) {
  Setup& setup = GetSetup();
  for (auto _ : state) {
    FILE* in = fopen(setup.path.c_str(), "rb");
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kFileSize; ++i) sum += static_cast<uint32_t>(getc(in));
    benchmark::DoNotOptimize(sum);
    fclose(in);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}

// Each Arg is appended to the benchmark's name, as in "/64", and PrintRatios looks the results up
// by that full name.
BENCHMARK(BM_DataCacheReadBytesWarm)->Arg(64)->Arg(4096);
BENCHMARK(BM_DataCacheReadBytesFlushed)->Arg(64)->Arg(4096);
BENCHMARK(BM_FreadBlocks)->Arg(64)->Arg(4096);
BENCHMARK(BM_DataCacheReadByteWarm);
BENCHMARK(BM_FreadByte);
BENCHMARK(BM_Getc);

void PrintRatios(const bench::RateReporter& reporter) {
  struct Pair {
    const char* engine;
    const char* peer;
  };
  // These strings must equal the registered names, suffix included; change them together with the
  // BENCHMARK lines.
  const Pair pairs[] = {
      {"BM_DataCacheReadBytesFlushed/4096", "BM_FreadBlocks/4096"},
      {"BM_DataCacheReadBytesWarm/4096", "BM_FreadBlocks/4096"},
      {"BM_DataCacheReadBytesFlushed/64", "BM_FreadBlocks/64"},
      {"BM_DataCacheReadBytesWarm/64", "BM_FreadBlocks/64"},
      {"BM_DataCacheReadByteWarm", "BM_Getc"},
  };
  for (const Pair& pair : pairs) {
    const double engine = reporter.Rate(pair.engine);
    const double peer = reporter.Rate(pair.peer);
    // Skips a pair unless both rates are positive, which also keeps the division below from
    // dividing by zero.
    if (engine > 0 && peer > 0) {
      std::printf("%s / %s: %.1f MB/s / %.1f MB/s = ratio %.2f\n", pair.engine, pair.peer, engine / 1e6, peer / 1e6,
                  engine / peer);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 64;
  steps.make_data = MakeSetup;
  steps.free_data = FreeSetup;
  steps.print_ratios = PrintRatios;
  return bench::RunBenchmarks(argc, argv, steps);
}
