// The engine's patricia trie against std::unordered_map<std::string>: a
// million look-ups of dotted instance names ("Map.Layer17.Item342" and so
// on, 100,000 registered) in a fixed pseudo-random order.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/container/container_bench_support.h"
#include "bench/rate_reporter.h"
#include "libqeld/container/patricia.h"

namespace {

// Times exact look-ups of registered names in a trie and in a hash map. Names and LookupOrder each
// build their data once and hand out the same vector afterwards, so both containers hold the same
// names and answer the same sequence. Filling happens before the timed loop.
constexpr uint32_t kNames = 100000;
constexpr uint32_t kLookups = 1000000;

const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    const char* roots[] = {"Map", "Search", "Routing", "Navigation", "ProductRegistry"};
    for (uint32_t i = 0; i < kNames; ++i) {
      // Division and remainder run left to right, so index 12342 gives Routing.Layer68.Item12342.
      // The index at the end makes each name unique.
      n.push_back(std::string(roots[i % 5]) + ".Layer" + std::to_string(i / 5 % 100) + ".Item" +
                  std::to_string(i));
    }
    return n;
  }();
  return names;
}

const std::vector<uint32_t>& LookupOrder() {
  static const std::vector<uint32_t> order = [] {
    std::vector<uint32_t> o(kLookups);
    std::mt19937 random(4242);
    // The remainder keeps every index inside the name list, so each look-up asks for a registered
    // name; names may repeat.
    for (uint32_t& index : o) index = random() % kNames;
    return o;
  }();
  return order;
}

void BM_PatriciaLookup(benchmark::State& state) {
  container_bench::EnsureMemoryManager();
  libqeld::container::Patricia<const std::string*> trie;
  trie.Construct();
  // The trie is given the addresses of strings in the static vector, which stay valid because that
  // vector is not changed after it is built.
  for (const std::string& name : Names()) trie.Insert(name.c_str(), &name);
  const std::vector<std::string>& names = Names();
  for (auto _ : state) {
    size_t found = 0;
    // The comparison adds 1 for each hit, so a full round of hits gives 1,000,000.
    for (uint32_t index : LookupOrder()) found += trie.Find(names[index].c_str()) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_UnorderedMapLookup(benchmark::State& state) {
  std::unordered_map<std::string, const std::string*> map;
  for (const std::string& name : Names()) map.emplace(name, &name);
  const std::vector<std::string>& names = Names();
  for (auto _ : state) {
    size_t found = 0;
    for (uint32_t index : LookupOrder()) found += map.find(names[index]) != map.end();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}

// The count 5 appears in the run names that main looks up.
BENCHMARK(BM_PatriciaLookup)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UnorderedMapLookup)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithTimeRatios(argc, argv,
                                  {{"BM_PatriciaLookup/iterations:5", "BM_UnorderedMapLookup/iterations:5",
                                    "patricia lookup time / std::unordered_map lookup time"}});
}
