// The main of the benchmarks that need the engine's memory: makes the thread
// registry and the memory manager, builds the benchmark's data, runs the
// benchmarks with a RateReporter, prints the ratios, then takes everything
// down again.
//
//   bench::MainSteps steps;               // or {memory_mb, counter, make, print, free}
//   steps.counter = "items_per_second";   // the rate the ratios compare
//   steps.make_data = MakeData;           // false: says why, exit status 1
//   steps.print_ratios = PrintRatios;
//   steps.free_data = FreeData;
//   int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv, steps); }
//
// Also the stdio file helpers the file benchmarks share.
#ifndef BENCH_BENCH_MAIN_H_
#define BENCH_BENCH_MAIN_H_

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "libqeld/base/error_type.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_thread.h"

extern char** environ;

namespace bench {

struct MainSteps {
  uint32_t memory_mb = 16;                                // the memory manager's budget
  const char* counter = "bytes_per_second";               // see RateReporter
  bool (*make_data)() = nullptr;                          // optional
  void (*print_ratios)(const RateReporter&) = nullptr;    // optional
  void (*free_data)() = nullptr;                          // optional; runs also after make_data failed
};

inline int RunBenchmarks(int argc, char** argv, const MainSteps& steps) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The manager starts its task thread in Construct: threads need the registry.
  OsalThreadRegistryCreate();
  if (libqeld::memory::MemoryManager::GetInstance()->Construct(steps.memory_mb, 1024) != libqeld::kErrNone) {
    std::fprintf(stderr, "memory manager refused its budget\n");
    return 1;
  }
  int status = 0;
  if (steps.make_data == nullptr || steps.make_data()) {
    RateReporter reporter(steps.counter);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (steps.print_ratios != nullptr) steps.print_ratios(reporter);
  } else {
    status = 1;
  }
  benchmark::Shutdown();
  if (steps.free_data != nullptr) steps.free_data();
  libqeld::memory::MemoryManager::DestroyInstance();
  OsalThreadShutdown();
  return status;
}

// Writes `bytes` to `path`; false when the file cannot be written whole.
inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// Reads the first buffer->size() bytes of `path` into `buffer` with stdio;
// false when the file cannot be opened or is shorter.
inline bool ReadFileStart(const std::string& path, std::vector<uint8_t>* buffer) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  const bool read = std::fread(buffer->data(), 1, buffer->size(), file) == buffer->size();
  std::fclose(file);
  return read;
}

// Runs the tool at `tool` with the arguments, its standard output to
// /dev/null; true when it ran and exited 0.
inline bool RunTool(const char* tool, const std::vector<std::string>& arguments) {
  std::vector<char*> args{const_cast<char*>(tool)};
  for (const std::string& argument : arguments) args.push_back(const_cast<char*>(argument.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const bool spawned = posix_spawn(&child, tool, &actions, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The generator at `tool` run on the Andorra extract of `osm_dir` into a new
// temporary directory (`dir`, named after `bench_name`): the product's path
// in `product`; false (with a message) when it cannot be made.
inline bool GenerateAndorra(const char* tool, const std::string& osm_dir, const std::string& bench_name,
                            std::string* dir, std::string* product) {
  std::string pattern = "/tmp/" + bench_name + "_XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) return false;
  *dir = pattern;
  *product = *dir + "/andorra.map";
  if (!RunTool(tool, {"--country", "AND", osm_dir + "/andorra.osm.pbf", *product})) {
    std::fprintf(stderr, "roadmapgen failed on the Andorra extract\n");
    return false;
  }
  return true;
}

}  // namespace bench

#endif  // BENCH_BENCH_MAIN_H_
