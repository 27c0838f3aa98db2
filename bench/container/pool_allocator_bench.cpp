// The pool allocators against glibc malloc: batches of 40-byte elements
// handed out and taken back, the way a cache tree or a leaf graph uses them.
// The standard pool frees element by element (each free finds its page by a
// walk from the newest page); the fast pool takes everything back with one
// Reset. Items per second compare directly with malloc/free.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/container/container_bench_support.h"
#include "bench/rate_reporter.h"
#include "libqeld/memory/fast_pool_allocator.h"
#include "libqeld/memory/standard_pool_allocator.h"

namespace {

constexpr uint32_t kElementSize = 40;

template <class Lock>
void BM_StandardPool(benchmark::State& state) {
  container_bench::EnsureMemoryManager();
  const size_t count = static_cast<size_t>(state.range(0));
  libqeld::memory::StandardPoolAllocator<Lock> pool;
  if (pool.Construct(kElementSize) != libqeld::kErrNone) std::abort();
  std::vector<void*> elements(count);
  for (auto _ : state) {
    for (size_t i = 0; i < count; ++i) elements[i] = pool.Alloc();
    benchmark::DoNotOptimize(elements.data());
    // Newest first: the common case of a structure torn down from its end.
    for (size_t i = count; i > 0; --i) pool.Free(elements[i - 1]);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_FastPool(benchmark::State& state) {
  container_bench::EnsureMemoryManager();
  const size_t count = static_cast<size_t>(state.range(0));
  libqeld::memory::FastPoolAllocator pool;
  if (pool.Construct(kElementSize) != libqeld::kErrNone) std::abort();
  std::vector<void*> elements(count);
  for (auto _ : state) {
    for (size_t i = 0; i < count; ++i) elements[i] = pool.Allocate();
    benchmark::DoNotOptimize(elements.data());
    pool.Reset();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_Malloc(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  std::vector<void*> elements(count);
  for (auto _ : state) {
    for (size_t i = 0; i < count; ++i) elements[i] = std::malloc(kElementSize);
    benchmark::DoNotOptimize(elements.data());
    for (size_t i = count; i > 0; --i) std::free(elements[i - 1]);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK_TEMPLATE(BM_StandardPool, libqeld::threading::NoLock)->Arg(1000)->Arg(10000);
BENCHMARK_TEMPLATE(BM_StandardPool, libqeld::threading::MutexLock)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FastPool)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Malloc)->Arg(1000)->Arg(10000);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithTimeRatios(
      argc, argv,
      {{"BM_StandardPool<libqeld::threading::NoLock>/1000", "BM_Malloc/1000",
        "1000 elements: standard pool (no lock) time / malloc time"},
       {"BM_StandardPool<libqeld::threading::NoLock>/10000", "BM_Malloc/10000",
        "10000 elements: standard pool (no lock) time / malloc time"},
       {"BM_StandardPool<libqeld::threading::MutexLock>/1000", "BM_Malloc/1000",
        "1000 elements: standard pool (mutex) time / malloc time"},
       {"BM_StandardPool<libqeld::threading::MutexLock>/10000", "BM_Malloc/10000",
        "10000 elements: standard pool (mutex) time / malloc time"},
       {"BM_FastPool/1000", "BM_Malloc/1000", "1000 elements: fast pool time / malloc time"},
       {"BM_FastPool/10000", "BM_Malloc/10000", "10000 elements: fast pool time / malloc time"}});
}
