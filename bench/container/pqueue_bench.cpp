// The engine's min-heap against std::priority_queue (a min-heap on a
// vector): a million pushes of shuffled keys, then a million pops (the array
// layout the general heap gives small entries); and a codebook's tree built
// from 1024 weights with many ties, the two lightest taken and their sum put
// back until one is left (the sibling blocks a page pool gives, as the
// Huffman coder uses it).
#include <benchmark/benchmark.h>

#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "bench/container/container_bench_support.h"
#include "bench/rate_reporter.h"
#include "libqeld/container/pqueue.h"
#include "libqeld/memory/standard_pool_allocator.h"

namespace {

using container_bench::kElements;
using container_bench::ShuffledKeys;

// Compares two min-heaps on two workloads: filling and draining a large queue, and repeatedly
// merging the two lightest entries of a small one. Both sides of a pair take their input from the
// same fixed-seed list, ShuffledKeys or CodebookWeights. The engine queues need
// EnsureMemoryManager before they are constructed. main compares the times by run name.
void BM_EnginePriorityQueuePushPop(benchmark::State& state) {
  container_bench::EnsureMemoryManager();
  // The queue outlives the iterations; the pops drain it each round, so the next one starts empty.
  libqeld::container::PriorityQueue<uint32_t, uint32_t> queue;
  queue.Construct();
  for (auto _ : state) {
    for (uint32_t key : ShuffledKeys()) queue.Push(key, key);
    uint64_t sum = 0;
    uint32_t key;
    uint32_t value;
    while (queue.Pop(&key, &value)) sum += value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_StdPriorityQueuePushPop(benchmark::State& state) {
  using Entry = std::pair<uint32_t, uint32_t>;
  for (auto _ : state) {
    // std::greater turns the default max-heap into a min-heap. Pairs compare by key first and by
    // value on a tie.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (uint32_t key : ShuffledKeys()) queue.emplace(key, key);
    uint64_t sum = 0;
    while (!queue.empty()) {
      sum += queue.top().second;
      queue.pop();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

constexpr uint32_t kCodebookWeights = 1024;

// Weights of a codebook: few distinct values, so many ties.
const std::vector<uint32_t>& CodebookWeights() {
  static const std::vector<uint32_t> weights = [] {
    std::vector<uint32_t> w(kCodebookWeights);
    std::mt19937 random(20261214);
    // Gives weights from 1 to 64, so 1024 of them average 16 per value. Their total is at most
    // 65,536, which the 32-bit sums hold easily.
    for (uint32_t& weight : w) weight = 1 + random() % 64;
    return w;
  }();
  return weights;
}

void BM_EnginePoolPriorityQueueCodebook(benchmark::State& state) {
  container_bench::EnsureMemoryManager();
  using Queue = libqeld::container::PriorityQueue<uint32_t, uint16_t, libqeld::container::compare::Less,
                                                  libqeld::memory::StandardPoolAllocator<libqeld::threading::NoLock>>;
  uint64_t rounds = 0;
  for (auto _ : state) {
    Queue queue;
    queue.Construct();
    // Leaves take ids 0 to 1023 and the 1023 merged nodes 1024 to 2046, so 16 bits are enough.
    uint16_t node = 0;
    for (uint32_t weight : CodebookWeights()) queue.Push(weight, node++);
    uint32_t first = 0;
    uint32_t second = 0;
    // Both pops write to the same id, since only the weights matter here. When one entry is left
    // the first pop takes it and the second fails, which ends the loop with the total weight in
    // first and the queue empty.
    uint16_t id = 0;
    while (queue.Pop(&first, &id) && queue.Pop(&second, &id)) queue.Push(first + second, node++);
    benchmark::DoNotOptimize(first);
    ++rounds;
  }
  // Counts the starting weights and not the merges, so 10 rounds are 10,240 items.
  state.SetItemsProcessed(static_cast<int64_t>(rounds * kCodebookWeights));
}

void BM_StdPriorityQueueCodebook(benchmark::State& state) {
  using Entry = std::pair<uint32_t, uint16_t>;
  uint64_t rounds = 0;
  for (auto _ : state) {
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    uint16_t node = 0;
    for (uint32_t weight : CodebookWeights()) queue.emplace(weight, node++);
    uint32_t first = 0;
    // Checking the size first leaves the last entry in the queue, so both top calls in the body
    // have an entry to read.
    while (queue.size() > 1) {
      first = queue.top().first;
      queue.pop();
      const uint32_t second = queue.top().first;
      queue.pop();
      queue.emplace(first + second, node++);
    }
    benchmark::DoNotOptimize(first);
    ++rounds;
  }
  state.SetItemsProcessed(static_cast<int64_t>(rounds * kCodebookWeights));
}

BENCHMARK(BM_EnginePriorityQueuePushPop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StdPriorityQueuePushPop)->Unit(benchmark::kMillisecond)->Iterations(3);
// These two let the library choose the iteration count, so their run names have no suffix, and
// main looks them up by the bare function name.
BENCHMARK(BM_EnginePoolPriorityQueueCodebook)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdPriorityQueueCodebook)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithTimeRatios(
      argc, argv,
      {{"BM_EnginePriorityQueuePushPop/iterations:3", "BM_StdPriorityQueuePushPop/iterations:3",
        "engine PriorityQueue time / std::priority_queue time"},
       {"BM_EnginePoolPriorityQueueCodebook", "BM_StdPriorityQueueCodebook",
        "codebook tree on the pool PriorityQueue time / std::priority_queue time"}});
}
