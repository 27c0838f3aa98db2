// The engine's AVL map against std::map: a million inserts, finds and
// removes of shuffled 32-bit keys. Each benchmark builds what it needs
// outside the timed region; items per second compare directly.
#include <benchmark/benchmark.h>

#include <map>

#include "bench/container/container_bench_support.h"
#include "bench/rate_reporter.h"
#include "libqeld/container/map.h"

namespace {

using container_bench::kElements;
using container_bench::ShuffledKeys;
using EngineMap = libqeld::container::Map<uint32_t, uint32_t>;

// Compares insert, find and remove on two ordered maps that are given the same keys in the same
// order. The Fill overloads load either map with each key as its own value, and every benchmark
// goes through them. The engine benchmarks call EnsureMemoryManager before they make a map, while
// the std::map ones need no such step. main then divides the times by run name.
void Fill(EngineMap* map) {
  for (uint32_t key : ShuffledKeys()) map->Insert(key, key);
}
void Fill(std::map<uint32_t, uint32_t>* map) {
  for (uint32_t key : ShuffledKeys()) (*map)[key] = key;
}

void BM_EngineMapInsert(benchmark::State& state) {
  container_bench::EnsureMemoryManager();
  for (auto _ : state) {
    EngineMap map;
    map.Construct();
    Fill(&map);
    benchmark::DoNotOptimize(map.Root());
    // Emptying the map is kept out of the insert time. The destructor runs after the clock
    // resumes, but by then it meets an emptied map.
    state.PauseTiming();
    map.MakeEmpty();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_StdMapInsert(benchmark::State& state) {
  for (auto _ : state) {
    std::map<uint32_t, uint32_t> map;
    Fill(&map);
    benchmark::DoNotOptimize(map.size());
    state.PauseTiming();
    map.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_EngineMapFind(benchmark::State& state) {
  container_bench::EnsureMemoryManager();
  EngineMap map;
  map.Construct();
  Fill(&map);
  for (auto _ : state) {
    uint64_t sum = 0;
    // The result is used without a null check, which holds because Fill inserted exactly these
    // keys. The values add up to 499,999,500,000, too much for 32 bits, hence the 64-bit sum.
    for (uint32_t key : ShuffledKeys()) sum += map.Find(key)->value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_StdMapFind(benchmark::State& state) {
  std::map<uint32_t, uint32_t> map;
  Fill(&map);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint32_t key : ShuffledKeys()) sum += map.find(key)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_EngineMapRemove(benchmark::State& state) {
  container_bench::EnsureMemoryManager();
  // One map serves all iterations: each round refills it with the clock stopped and then removes
  // every key, so the next round starts from an empty map.
  EngineMap map;
  map.Construct();
  for (auto _ : state) {
    state.PauseTiming();
    Fill(&map);
    state.ResumeTiming();
    for (uint32_t key : ShuffledKeys()) map.Remove(key);
    benchmark::DoNotOptimize(map.Count());
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_StdMapRemove(benchmark::State& state) {
  std::map<uint32_t, uint32_t> map;
  for (auto _ : state) {
    state.PauseTiming();
    Fill(&map);
    state.ResumeTiming();
    for (uint32_t key : ShuffledKeys()) map.erase(key);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

// A fixed iteration count becomes part of the run name, as in BM_EngineMapInsert/iterations:3. The
// strings in main carry that suffix, so a new count has to be changed in both places.
BENCHMARK(BM_EngineMapInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StdMapInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineMapFind)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StdMapFind)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineMapRemove)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StdMapRemove)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithTimeRatios(argc, argv,
                                  {{"BM_EngineMapInsert/iterations:3", "BM_StdMapInsert/iterations:3",
                                    "insert: engine map time / std::map time"},
                                   {"BM_EngineMapFind/iterations:3", "BM_StdMapFind/iterations:3",
                                    "find: engine map time / std::map time"},
                                   {"BM_EngineMapRemove/iterations:3", "BM_StdMapRemove/iterations:3",
                                    "remove: engine map time / std::map time"}});
}
