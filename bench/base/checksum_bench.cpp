// CRC-32 against zlib's crc32 and SHA-1 against OpenSSL's SHA1 over the same
// buffers in one run. Each pair reports bytes per second through the
// benchmark's counters; after the runs the ratio ours / theirs is printed per
// buffer size (above 1 means ours is faster).
#include <openssl/sha.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/rate_reporter.h"
#include "libqeld/base/crc32.h"
#include "libqeld/base/sha1.h"

namespace {

// Times two checksum routines and their library counterparts over prefixes of one shared block of
// pseudo-random bytes. The block is built on the first call and kept for the whole run, and the
// fixed seed gives the same bytes in each run. Each benchmark takes its length from the registered
// argument and reports bytes through SetThroughput. PrintRatios afterwards pairs the rates by run
// name, so the names in its table must match the registered functions.
const std::vector<uint8_t>& Buffer() {
  static const std::vector<uint8_t> buffer = [] {
    // This is also the largest size registered below; a larger argument would read past the end of
    // the block.
    std::vector<uint8_t> bytes(1 << 20);
    std::mt19937 rng(12345);
    for (auto& b : bytes) {
      b = static_cast<uint8_t>(rng());
    }
    return bytes;
  }();
  return buffer;
}

void SetThroughput(benchmark::State& state) {
  // Ten iterations over 4096 bytes count as 40,960 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Crc32_Ours(benchmark::State& state) {
  const uint8_t* data = Buffer().data();
  const size_t length = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    // Every iteration starts again from 0, so no checksum carries over; DoNotOptimize keeps the
    // otherwise unused result from being dropped.
    benchmark::DoNotOptimize(libqeld::base::Crc32Update(0, data, length));
  }
  SetThroughput(state);
}

void BM_Crc32_Zlib(benchmark::State& state) {
  const uint8_t* data = Buffer().data();
  const uInt length = static_cast<uInt>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc32(0, data, length));
  }
  SetThroughput(state);
}

void BM_Sha1_Ours(benchmark::State& state) {
  const uint8_t* data = Buffer().data();
  const size_t length = static_cast<size_t>(state.range(0));
  uint8_t digest[libqeld::base::kSha1DigestSize];
  for (auto _ : state) {
    // A fresh context per iteration puts set-up and finishing into the timed work, as the one-shot
    // SHA1 call does on the other side.
    libqeld::base::Sha1Context context;
    libqeld::base::Sha1Init(&context);
    libqeld::base::Sha1Update(&context, data, length);
    libqeld::base::Sha1Final(&context, digest);
    benchmark::DoNotOptimize(digest);
  }
  SetThroughput(state);
}

void BM_Sha1_OpenSsl(benchmark::State& state) {
  const uint8_t* data = Buffer().data();
  const size_t length = static_cast<size_t>(state.range(0));
  uint8_t digest[SHA_DIGEST_LENGTH];
  for (auto _ : state) {
    SHA1(data, length, digest);
    benchmark::DoNotOptimize(digest);
  }
  SetThroughput(state);
}

// One macro gives both sides of a pair the same sizes, which PrintRatios needs to find a partner
// for each run.
#define CHECKSUM_SIZES Arg(64)->Arg(4096)->Arg(1 << 20)
BENCHMARK(BM_Crc32_Ours)->CHECKSUM_SIZES;
BENCHMARK(BM_Crc32_Zlib)->CHECKSUM_SIZES;
BENCHMARK(BM_Sha1_Ours)->CHECKSUM_SIZES;
BENCHMARK(BM_Sha1_OpenSsl)->CHECKSUM_SIZES;

// The ratio ours / theirs per buffer size, from the bytes-per-second rates the
// reporter kept by run name ("BM_Crc32_Ours/4096").
void PrintRatios(const bench::RateReporter& reporter) {
  const char* kPairs[][3] = {{"CRC-32 ours/zlib", "BM_Crc32_Ours", "BM_Crc32_Zlib"},
                             {"SHA-1 ours/OpenSSL", "BM_Sha1_Ours", "BM_Sha1_OpenSsl"}};
  for (const auto& pair : kPairs) {
    // The slash ends the function name, so what follows it in a run name is the size:
    // BM_Crc32_Ours/4096 leaves 4096.
    const std::string prefix = std::string(pair[1]) + "/";
    for (const auto& entry : reporter.Rates()) {
      if (entry.first.compare(0, prefix.size(), prefix) != 0) {
        continue;
      }
      const std::string size = entry.first.substr(prefix.size());
      const double theirs = reporter.Rate(std::string(pair[2]) + "/" + size);
      // Without a positive rate for the other library there is nothing to divide by, so the size
      // is left out.
      if (theirs <= 0) {
        continue;
      }
      std::printf("%s, %s bytes: %.1f MB/s / %.1f MB/s = ratio %.2f\n", pair[0], size.c_str(),
                  entry.second / 1e6, theirs / 1e6, entry.second / theirs);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
