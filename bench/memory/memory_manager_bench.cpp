// Allocation and free pairs through the memory manager (general heap and page
// pool) against glibc malloc/free in the same run, single-threaded and with 4
// threads, with every trace channel off; and the cost of asking the trace
// registry whether "MemoryManager" is enabled, with the mutex and with a trace
// site's cache; and start-up: a manager of the engine's budget made, its
// first page taken, and destroyed, against making every page of that pool
// with malloc (the work start-up did when the pool was made at once).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/rate_reporter.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_thread.h"

namespace {

using libqeld::debug::DebugTrace;
using libqeld::debug::TraceChannelCache;
using libqeld::memory::MemoryManager;

constexpr uint32_t kMegabytes = 64;
constexpr uint32_t kPageSize = 1024;

void BM_ManagerHeapPair(benchmark::State& state) {
  MemoryManager* manager = MemoryManager::GetInstance();
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* block = manager->Alloc(size);
    benchmark::DoNotOptimize(block);
    manager->Free(block);
  }
  state.SetItemsProcessed(state.iterations());
}

// The same pair if the allocation and the free each asked the registry under
// its mutex (the manager's own sites use a cache instead).
void BM_ManagerHeapPairLockedTraceCheck(benchmark::State& state) {
  MemoryManager* manager = MemoryManager::GetInstance();
  DebugTrace* trace = DebugTrace::GetInstance();
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(trace->IsEnabled("MemoryManager"));
    void* block = manager->Alloc(size);
    benchmark::DoNotOptimize(block);
    benchmark::DoNotOptimize(trace->IsEnabled("MemoryManager"));
    manager->Free(block);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MallocPair(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* block = std::malloc(size);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ManagerPagePair(benchmark::State& state) {
  MemoryManager* manager = MemoryManager::GetInstance();
  for (auto _ : state) {
    void* page = manager->AllocPage();
    benchmark::DoNotOptimize(page);
    manager->FreePage(page);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MallocPagePair(benchmark::State& state) {
  for (auto _ : state) {
    void* page = std::malloc(kPageSize);
    benchmark::DoNotOptimize(page);
    std::free(page);
  }
  state.SetItemsProcessed(state.iterations());
}

// What every allocation would pay if it asked the registry under its mutex.
void BM_TraceCheckLocked(benchmark::State& state) {
  DebugTrace* trace = DebugTrace::GetInstance();
  for (auto _ : state) benchmark::DoNotOptimize(trace->IsEnabled("MemoryManager"));
  state.SetItemsProcessed(state.iterations());
}

// What a trace site pays with its cache (the memory manager's sites).
void BM_TraceCheckCached(benchmark::State& state) {
  static TraceChannelCache cache;
  DebugTrace* trace = DebugTrace::GetInstance();
  for (auto _ : state) benchmark::DoNotOptimize(trace->IsEnabled("MemoryManager", &cache));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ManagerHeapPair)->Arg(16)->Arg(256)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_ManagerHeapPairLockedTraceCheck)->Arg(16)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_MallocPair)->Arg(16)->Arg(256)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_ManagerPagePair)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_MallocPagePair)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_TraceCheckLocked)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_TraceCheckCached)->Threads(1)->Threads(4)->UseRealTime();

constexpr uint32_t kEngineMegabytes = 256;

void BM_ManagerStartUp(benchmark::State& state) {
  for (auto _ : state) {
    MemoryManager manager;
    if (manager.Construct(kEngineMegabytes, kPageSize) != libqeld::kErrNone) {
      state.SkipWithError("Construct failed");
      return;
    }
    void* page = manager.AllocPage();
    benchmark::DoNotOptimize(page);
    manager.FreePage(page);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ManagerStartUp)->Unit(benchmark::kMillisecond);

void BM_MallocWholePool(benchmark::State& state) {
  const size_t pages = (size_t{kEngineMegabytes} << 20) * MemoryManager::kPageSharePercent / 100 / kPageSize;
  std::vector<void*> held(pages, nullptr);
  for (auto _ : state) {
    for (void*& page : held) {
      page = std::malloc(kPageSize);
      if (page != nullptr) *static_cast<void**>(page) = nullptr;  // the free-list link
    }
    for (void* page : held) std::free(page);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocWholePool)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Channels the application commonly enables, none of them the manager's.
  DebugTrace::GetInstance()->RegisterTokens("Messaging, Search, PatchCalc, Roadbook");
  // The manager starts its task thread in Construct: threads need the registry.
  OsalThreadRegistryCreate();
  if (MemoryManager::GetInstance()->Construct(kMegabytes, kPageSize) != libqeld::kErrNone) {
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char* kPairs[][3] = {
      {"BM_ManagerHeapPair/16/real_time/threads:1", "BM_MallocPair/16/real_time/threads:1",
       "16 bytes, 1 thread: manager heap time / malloc time"},
      {"BM_ManagerHeapPair/256/real_time/threads:1", "BM_MallocPair/256/real_time/threads:1",
       "256 bytes, 1 thread: manager heap time / malloc time"},
      {"BM_ManagerHeapPair/16/real_time/threads:4", "BM_MallocPair/16/real_time/threads:4",
       "16 bytes, 4 threads: manager heap time / malloc time"},
      {"BM_ManagerHeapPair/256/real_time/threads:4", "BM_MallocPair/256/real_time/threads:4",
       "256 bytes, 4 threads: manager heap time / malloc time"},
      {"BM_ManagerPagePair/real_time/threads:1", "BM_MallocPagePair/real_time/threads:1",
       "page, 1 thread: manager page pool time / malloc time"},
      {"BM_ManagerPagePair/real_time/threads:4", "BM_MallocPagePair/real_time/threads:4",
       "page, 4 threads: manager page pool time / malloc time"},
      {"BM_TraceCheckCached/real_time/threads:4", "BM_TraceCheckLocked/real_time/threads:4",
       "trace check, 4 threads: cached time / locked time"},
      {"BM_MallocWholePool", "BM_ManagerStartUp", "start-up: malloc of the whole pool time / manager made and first page time"}};
  for (const auto& pair : kPairs) bench::PrintTimeRatio(reporter, pair[0], pair[1], pair[2]);
  benchmark::Shutdown();
  MemoryManager::DestroyInstance();
  return 0;
}
