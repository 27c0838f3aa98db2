// The main of the map benchmarks: makes the thread registry and the memory
// manager, builds the benchmark's data, runs the benchmarks with a reporter
// of items per second, prints the ratios, then takes everything down again.
#ifndef BENCH_MAP_MAP_BENCH_MAIN_H_
#define BENCH_MAP_MAP_BENCH_MAIN_H_

#include <benchmark/benchmark.h>

#include "bench/rate_reporter.h"
#include "libqeld/base/error_type.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_thread.h"

namespace map_bench {

inline int RunBenchmarks(int argc, char** argv, void (*make_data)(), void (*print_ratios)(const bench::RateReporter&),
                         void (*free_data)()) {
  OsalThreadRegistryCreate();
  if (libqeld::memory::MemoryManager::GetInstance()->Construct(64, 1024) != libqeld::kErrNone) return 1;
  make_data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RateReporter reporter("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratios(reporter);
  benchmark::Shutdown();
  free_data();
  libqeld::memory::MemoryManager::DestroyInstance();
  OsalThreadShutdown();
  return 0;
}

}  // namespace map_bench

#endif  // BENCH_MAP_MAP_BENCH_MAIN_H_
