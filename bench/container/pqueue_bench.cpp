// The engine's min-heap against std::priority_queue (a min-heap on a
// vector): a million pushes of shuffled keys, then a million pops.
#include <benchmark/benchmark.h>

#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "bench/container/container_bench_support.h"
#include "bench/rate_reporter.h"
#include "libqeld/container/pqueue.h"

namespace {

using container_bench::kElements;
using container_bench::ShuffledKeys;

void BM_EnginePriorityQueuePushPop(benchmark::State& state) {
  container_bench::EnsureMemoryManager();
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

BENCHMARK(BM_EnginePriorityQueuePushPop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StdPriorityQueuePushPop)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithTimeRatios(
      argc, argv,
      {{"BM_EnginePriorityQueuePushPop/iterations:3", "BM_StdPriorityQueuePushPop/iterations:3",
        "engine PriorityQueue time / std::priority_queue time"}});
}
