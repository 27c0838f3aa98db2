// VornString comparison and search folding against std::string comparison,
// over the same set of street-like names (ASCII, Latin with accents, Greek
// and Cyrillic, sharing long prefixes as names in one map do). Each run
// reports names per second; after the runs the ratio of each VornString run
// to std::string::compare is printed (below 1 means VornString is slower).
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_main.h"
#include "support/libutils/vorn_string.h"

namespace {

using String = libutils::VornString<>;

constexpr size_t kNames = 1024;

const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    const char* kPrefixes[] = {"Rua de ", "Avenida da ", "Carrer de ", "Rue du ", "Stra\xC3\x9F" "e der ",
                               "\xCE\x9F\xCE\xB4\xCF\x8C\xCF\x82 ", "\xD1\x83\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0 "};
    const char* kWords[] = {"S\xC3\xA3o Jo\xC3\xA3o", "Liberdade", "Andorra la Vella", "Princesse Grace",
                            "\xC3\x89glise", "Fran\xC3\xA7" "a", "\xCE\x91\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xAC\xCF\x82",
                            "\xD0\x9B\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xBD\xD0\xB0", "Monte Carlo", "Escaldes"};
    std::mt19937 rng(20261212);
    std::vector<std::string> out;
    for (size_t i = 0; i < kNames; ++i) {
      std::string name = kPrefixes[rng() % (sizeof(kPrefixes) / sizeof(kPrefixes[0]))];
      name += kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
      name += " " + std::to_string(rng() % 100);
      out.push_back(name);
    }
    return out;
  }();
  return names;
}

// The engine strings live in the memory manager's heap, made once per run.
std::vector<String> EngineNames() {
  std::vector<String> names;
  names.reserve(kNames);
  for (const std::string& name : Names()) names.emplace_back(name.c_str());
  return names;
}

void BM_StdStringCompare(benchmark::State& state) {
  const std::vector<std::string>& names = Names();
  for (auto _ : state) {
    for (size_t i = 0; i + 1 < kNames; ++i) benchmark::DoNotOptimize(names[i].compare(names[i + 1]));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (kNames - 1)));
}

void BM_VornStringCompare(benchmark::State& state) {
  std::vector<String> names = EngineNames();
  for (auto _ : state) {
    for (size_t i = 0; i + 1 < kNames; ++i) benchmark::DoNotOptimize(names[i].Compare(names[i + 1]));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (kNames - 1)));
}

void BM_VornStringToCaseFolded(benchmark::State& state) {
  std::vector<String> names = EngineNames();
  String folded;
  for (auto _ : state) {
    for (size_t i = 0; i < kNames; ++i) {
      folded.ToCaseFolded(names[i]);
      benchmark::DoNotOptimize(folded.GetText());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kNames));
}

// What a search does with a name: fold it, then compare with a folded key.
void BM_VornStringFoldAndCompare(benchmark::State& state) {
  std::vector<String> names = EngineNames();
  String key("rua de sao joao 42");
  String folded;
  for (auto _ : state) {
    for (size_t i = 0; i < kNames; ++i) {
      folded.ToCaseFolded(names[i]);
      benchmark::DoNotOptimize(folded.Compare(key));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kNames));
}

BENCHMARK(BM_StdStringCompare);
BENCHMARK(BM_VornStringCompare);
BENCHMARK(BM_VornStringToCaseFolded);
BENCHMARK(BM_VornStringFoldAndCompare);

void PrintRatios(const bench::RateReporter& reporter) {
  const double reference = reporter.Rate("BM_StdStringCompare");
  if (reference <= 0) return;
  for (const auto& entry : reporter.Rates()) {
    if (entry.first == "BM_StdStringCompare") continue;
    std::printf("%s / std::string compare: %.1f M/s / %.1f M/s = ratio %.3f\n", entry.first.c_str(),
                entry.second / 1e6, reference / 1e6, entry.second / reference);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.counter = "items_per_second";
  steps.print_ratios = PrintRatios;
  return bench::RunBenchmarks(argc, argv, steps);
}
