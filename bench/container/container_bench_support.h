// Shared set-up of the container benchmarks: one memory manager with a
// budget large enough for a million nodes on the general heap, and the
// shuffled keys every benchmark of a run uses.
#ifndef BENCH_CONTAINER_CONTAINER_BENCH_SUPPORT_H_
#define BENCH_CONTAINER_CONTAINER_BENCH_SUPPORT_H_

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include "libqeld/memory/memory_manager.h"
#include "osal/osal_thread.h"

namespace container_bench {

constexpr uint32_t kElements = 1000000;

// Makes the process-wide manager once (the budget holds a million tree
// nodes with their block headers in its general-heap share).
inline void EnsureMemoryManager() {
  static const bool ready = [] {
    OsalThreadRegistryCreate();
    libqeld::memory::MemoryManager* manager = libqeld::memory::MemoryManager::GetInstance();
    if (manager->Construct(400, 1024) != libqeld::kErrNone) std::abort();
    return true;
  }();
  (void)ready;
}

// 0 .. kElements - 1 in a fixed pseudo-random order.
inline const std::vector<uint32_t>& ShuffledKeys() {
  static const std::vector<uint32_t> keys = [] {
    std::vector<uint32_t> k(kElements);
    std::iota(k.begin(), k.end(), 0u);
    std::shuffle(k.begin(), k.end(), std::mt19937(20261212));
    return k;
  }();
  return keys;
}

}  // namespace container_bench

#endif  // BENCH_CONTAINER_CONTAINER_BENCH_SUPPORT_H_
