// The GPS probe logger on a drive of generated fixes:
//   - bytes per fix of the probe files against the raw text and against one
//     continuous zlib stream of the same text (the price of independent
//     blocks of at most 4 KiB);
//   - ReceiveLocation with no interval (fixes per second, files written,
//     rolled over and moved) against formatting the same lines and one
//     zlib compress per 4 KiB block written to a file, as written here.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/nav/monitor/navigation_logger.h"
#include "tools/harness/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using libqeld::kErrNone;
using libqeld::nav::LocationData;
using libqeld::nav::monitor::NavigationLogger;

// Also the divisor for the bytes per fix and the item count per iteration, so g_fixes must hold
// exactly this many entries.
constexpr int kFixes = 2000;
std::vector<LocationData> g_fixes;
harness::ScratchDir* g_dir = nullptr;

// Computes the fix from its index alone, so each run logs the same drive. For i = 1000, x is 17400
// + 37000 % 20000 = 34400 and y is 4968000 + 53000 % 20000 = 4981000.
LocationData FixAt(int i) {
  LocationData fix;
  fix.x = 17400 + (i * 37) % 20000;
  fix.y = 4968000 + (i * 53) % 20000;
  fix.horizontalAccuracy = 4.0f + static_cast<float>(i % 7);
  fix.speed = 8.0f + static_cast<float>(i % 13);
  fix.courseOverGround = static_cast<float>((i * 3) % 360);
  fix.altitude = 1000.0f + static_cast<float>(i % 50);
  return fix;
}

// To be called before Start. The work and upload directories must already exist (MakeData creates
// them), and the interval of 0 lets fixes arrive back to back without being thinned out.
void Prepare(NavigationLogger* logger) {
  logger->Construct();
  logger->rootDirectory.Assign(g_dir->path().c_str());
  logger->workingDirectory.Assign((g_dir->path() + "/work").c_str());
  logger->uploadDirectory.Assign((g_dir->path() + "/upload").c_str());
  logger->extraText.Assign("bench");
  logger->headerComment.Assign("benchmark drive");
  logger->SetMinIntervalSeconds(0);
}

// Removes what earlier drives left, since PrintBytesPerFix adds up whatever lies in the upload
// directory.
void EmptyUpload() {
  for (const auto& entry : fs::directory_iterator(g_dir->path() + "/upload")) fs::remove(entry.path());
}

bool MakeData() {
  g_dir = new harness::ScratchDir("probe_bench_");
  fs::create_directories(g_dir->path() + "/work");
  fs::create_directories(g_dir->path() + "/upload");
  for (int i = 0; i < kFixes; ++i) g_fixes.push_back(FixAt(i));
  return true;
}

void FreeData() {
  delete g_dir;
  g_dir = nullptr;
}

// Each iteration is a whole drive with a new logger, so Construct, Start, Stop and the destructor
// are timed along with the fixes. Only the clearing of the upload directory is kept off the clock.
void BM_ReceiveLocation(benchmark::State& state) {
  for (auto _ : state) {
    NavigationLogger logger;
    Prepare(&logger);
    logger.Start();
    for (const LocationData& fix : g_fixes) logger.ReceiveLocation(fix);
    logger.Stop();
    state.PauseTiming();
    EmptyUpload();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFixes);
}

void BM_FormatAndCompressBlocks(benchmark::State& state) {
  const std::string path = g_dir->path() + "/plain.zgl";
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "ab");
    char block[4096];
    size_t pending = 0;
    // compressBound gives the worst-case size, so even a full block that does not shrink fits the
    // output.
    std::vector<unsigned char> compressed(compressBound(sizeof(block)));
    // length goes in as the buffer's capacity and comes back as the compressed size, so it has to
    // be reset for each block. The flush hands each block to the system separately.
    auto commit = [&] {
      uLongf length = static_cast<uLongf>(compressed.size());
      compress(compressed.data(), &length, reinterpret_cast<const Bytef*>(block), pending);
      std::fwrite(compressed.data(), 1, length, file);
      std::fflush(file);
      pending = 0;
    };
    for (const LocationData& fix : g_fixes) {
      char line[NavigationLogger::kMaxLineLength];
      // Coordinates are in units of 1e-5 degree and y is written first: y = 4968000 prints as
      // 49.680000. The factor 3.6 turns metres per second into km/h, so a speed of 8 prints as
      // 28.8.
      const int length = std::snprintf(line, sizeof(line), "%d;%c;%f;%f;;;%d;%f;%f;%f;;;;%llu\n", 2, 'M',
                                       fix.y * 1e-5, fix.x * 1e-5, static_cast<int>(fix.altitude),
                                       static_cast<double>(fix.courseOverGround),
                                       static_cast<double>(fix.speed * 3.6f),
                                       static_cast<double>(fix.horizontalAccuracy), 1700000000ull);
      // Commits before a line that would bring the block to 4095 bytes or more, so lines are not
      // split between blocks. With 4030 bytes pending, a 65-byte line starts a new block; with
      // 4029 it still fits.
      if (pending + static_cast<size_t>(length) >= sizeof(block) - 1) commit();
      std::memcpy(block + pending, line, static_cast<size_t>(length));
      pending += static_cast<size_t>(length);
    }
    // Writes the last, partly filled block, which the loop leaves pending.
    commit();
    std::fclose(file);
    // The file is opened for appending, so without this removal the next iteration would add to
    // the old one.
    state.PauseTiming();
    fs::remove(path);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFixes);
}

BENCHMARK(BM_ReceiveLocation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatAndCompressBlocks)->Unit(benchmark::kMillisecond);

// One logged drive: its probe bytes, its text and that text as one stream.
void PrintBytesPerFix() {
  // The benchmarks share this directory; it must be empty for the sum below to cover this drive
  // alone.
  EmptyUpload();
  NavigationLogger logger;
  Prepare(&logger);
  logger.Start();
  for (const LocationData& fix : g_fixes) logger.ReceiveLocation(fix);
  logger.Stop();
  uint64_t probe_bytes = 0;
  for (const auto& entry : fs::directory_iterator(g_dir->path() + "/upload")) probe_bytes += fs::file_size(entry.path());
  std::string text;
  char line[NavigationLogger::kMaxLineLength];
  for (const LocationData& fix : g_fixes) {
    // The same time goes into each line, so the text depends only on the fixes.
    const uint32_t length = libqeld::nav::monitor::FormatProbeLine(fix, 1700000000000000ull, line, sizeof(line));
    text.append(line, length);
  }
  std::vector<unsigned char> whole(compressBound(text.size()));
  uLongf whole_length = static_cast<uLongf>(whole.size());
  compress(whole.data(), &whole_length, reinterpret_cast<const Bytef*>(text.data()), text.size());
  std::printf("probe bytes per fix: %.2f (raw text %.2f, one zlib stream %.2f)\n",
              static_cast<double>(probe_bytes) / kFixes, static_cast<double>(text.size()) / kFixes,
              static_cast<double>(whole_length) / kFixes);
  // The price of separate blocks: 20 bytes per fix against 16 in one stream prints 1.25.
  std::printf("probe bytes / one stream: %.2f\n", static_cast<double>(probe_bytes) / whole_length);
  EmptyUpload();
}

// The extra drive is run here, after the timed runs, and still needs g_dir and g_fixes, so
// FreeData must come later.
void PrintRatios(const bench::RateReporter& reporter) {
  bench::PrintTimeRatio(reporter, "BM_ReceiveLocation", "BM_FormatAndCompressBlocks",
                        "ReceiveLocation / formatting and one compress per block");
  PrintBytesPerFix();
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}
