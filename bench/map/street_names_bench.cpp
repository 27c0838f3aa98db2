// Street names and word ranges of a generated road map, each against the
// least work that gives the same answer:
//   - StreetNameReader::GetStreetName over 4,000 names of 1 to 4 words (a
//     Huffman-coded record per name, words spelled through the word
//     dictionary), against spelling the same names from tables of word ids
//     and word texts held in memory;
//   - AbstractWordDictionaryReader::GetTokenRange (prefix ranges of 2,000
//     queries over 20,000 words, each word decoded at every probe), against
//     std::lower_bound / std::upper_bound over the folded words in memory.
// The time ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/map/road_map_product.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/search_arrays.h"
#include "tools/formats/road_map_builder.h"
#include "tools/formats/street_data_writer.h"

namespace {

// Compares two readers of a generated map, one spelling names and one finding prefix ranges, with
// plain tables that hold the same words. MakeData sorts the words first, then draws names as word
// indexes and queries as word beginnings, and keeps copies in Data for the table side. The readers
// are opened last, on the finished map. Each pair of benchmarks walks the same ids or queries and
// reports a counter, `bytes` or `matches`, whose equal values show that both sides did the same
// job.
constexpr uint32_t kWords = 20000;
constexpr uint32_t kNames = 4000;
constexpr uint32_t kQueries = 2000;

// `arrays` and `names` are owned and released by FreeData; `map` belongs to `product` and must not
// be deleted.
struct Data {
  bench::RoadMapProduct product;
  libqeld::map::MapFile* map = nullptr;  // the product's
  libqeld::map::SearchArrayFiles* arrays = nullptr;
  libqeld::map::NamesReader* names = nullptr;
  std::vector<std::string> words;                // dictionary order; already folded (lower case)
  std::vector<std::vector<uint32_t>> name_words;  // per name id - 1
  std::vector<std::string> queries;
};

Data& TheData() {
  static Data data;
  return data;
}

// The folding passed to the sort. The generated words are lower-case ASCII letters and digits, so
// folding would change nothing.
std::string Same(const std::string& word) { return word; }

bool MakeData() {
  Data& data = TheData();
  std::mt19937 rng(7);
  const char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
  formats::WordDictionaryWriter dictionary;
  for (uint32_t i = 0; i < kWords; ++i) {
    std::string word;
    const uint32_t length = 3 + rng() % 8;
    for (uint32_t k = 0; k < length; ++k) word.push_back(kLetters[rng() % 26]);
    // The letters hold no digits, so the appended index alone keeps two words apart: "abc" drawn
    // at 5 and at 17 gives "abc5" and "abc17".
    dictionary.words.push_back(word + std::to_string(i));  // distinct
  }
  formats::SortByFoldedCodePoints(&dictionary.words, Same);
  // Copied after the sort, because a name stores positions in the sorted list; an earlier copy
  // would spell other words. For ASCII the code point order is also the order of std::string,
  // which the binary searches below rely on.
  data.words = dictionary.words;
  formats::StreetNamesWriter streets;
  for (uint32_t i = 0; i < kNames; ++i) {
    formats::StreetNameModel name;
    const uint32_t count = 1 + rng() % 4;
    // The same word may be drawn twice for one name; both sides then spell it twice.
    for (uint32_t k = 0; k < count; ++k) name.words.push_back(rng() % kWords);
    data.name_words.push_back(name.words);
    streets.names.push_back(name);
  }
  for (uint32_t i = 0; i < kQueries; ++i) {
    const std::string& word = data.words[rng() % kWords];
    // One to three characters, and every word starts with at least three letters, so a query never
    // reaches the digits and matches at least the word it came from. One letter covers about
    // 20,000 / 26, or 770 words, three letters only one or two.
    data.queries.push_back(word.substr(0, 1 + rng() % 3));
  }
  formats::RoadMapBuilder builder("bench names");
  dictionary.Apply(&builder);
  streets.Apply(&builder);
  // The names reader opens the area and settlement names as well.
  formats::AreaSettlementNamesWriter().Apply(&builder);
  if (!data.product.Open(builder, "qeld_street_names_bench_")) return false;
  data.map = data.product.map;
  data.arrays = new libqeld::map::SearchArrayFiles();
  data.names = new libqeld::map::NamesReader();
  // The names reader takes the array files, so these are constructed first; if that fails, the
  // second call is skipped.
  if (data.arrays->Construct(data.map) != libqeld::kErrNone ||
      data.names->Construct(data.map, data.arrays) != libqeld::kErrNone) {
    std::fprintf(stderr, "the generated names do not open\n");
    return false;
  }
  return true;
}

void FreeData() {
  Data& data = TheData();
  // Reverse order of construction: the reader goes before the array files it was given, and both
  // before the map closes.
  delete data.names;
  delete data.arrays;
  data.names = nullptr;
  data.arrays = nullptr;
  data.map = nullptr;
  data.product.Close();
}

void BM_GetStreetName(benchmark::State& state) {
  Data& data = TheData();
  libqeld::map::StreetName name;
  uint64_t bytes = 0;
  for (auto _ : state) {
    // Name ids start at 1, while `name_words` starts at 0; the table benchmark subtracts one for
    // that reason.
    for (uint32_t id = 1; id <= kNames; ++id) {
      if (data.names->streetNames.GetStreetName(id, &name) != libqeld::kErrNone) state.SkipWithError("decode");
      bytes += name.text.GetByteLength();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kNames);
  state.counters["bytes"] = static_cast<double>(bytes / state.iterations());  // equal for both
}
BENCHMARK(BM_GetStreetName)->Unit(benchmark::kMicrosecond);

void BM_TableStreetName(benchmark::State& state) {
  Data& data = TheData();
  std::string text;
  uint64_t bytes = 0;
  for (auto _ : state) {
    for (uint32_t id = 1; id <= kNames; ++id) {
      // The string is reused across names, so its buffer can be too, and the loop mostly measures
      // the copying of words.
      text.clear();
      for (uint32_t word : data.name_words[id - 1]) {
        // No word is empty, so the text is empty only before the first one. Single spaces between
        // words, with none at the end, are what make the byte count match the reader's.
        if (!text.empty()) text.push_back(' ');
        text += data.words[word];
      }
      // Keeps the compiler from dropping the spelling, of which only the length is used otherwise.
      benchmark::DoNotOptimize(text.data());
      bytes += text.size();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kNames);
  state.counters["bytes"] = static_cast<double>(bytes / state.iterations());
}
BENCHMARK(BM_TableStreetName)->Unit(benchmark::kMicrosecond);

void BM_GetTokenRange(benchmark::State& state) {
  Data& data = TheData();
  int64_t sum = 0;
  for (auto _ : state) {
    for (const std::string& query : data.queries) {
      int32_t first = -1;
      int32_t last = -1;
      bool found = false;
      const libutils::VornString<> word(query.c_str());
      if (data.names->wordDictionary.GetTokenRange(word, false, &first, &last, &found) != libqeld::kErrNone) {
        state.SkipWithError("range");
      }
      // `last` is inclusive here: a range from 10 to 12 holds 3 words. Without a match the range
      // is not read and adds 0.
      sum += found ? last - first + 1 : 0;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueries);
  state.counters["matches"] = static_cast<double>(sum / static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GetTokenRange)->Unit(benchmark::kMicrosecond);

void BM_LowerBoundRange(benchmark::State& state) {
  Data& data = TheData();
  int64_t sum = 0;
  for (auto _ : state) {
    for (const std::string& query : data.queries) {
      // A prefix sorts before all its extensions, so this is the first word that begins with the
      // query, if there is one.
      const auto first = std::lower_bound(data.words.begin(), data.words.end(), query);
      // Cutting each word to the query's length makes all words with that prefix compare equal to
      // it. For "ab", "ab7" is passed over and "ac1" ends the range. This end is exclusive, hence
      // no + 1 in the sum.
      const auto last = std::upper_bound(first, data.words.end(), query, [](const std::string& q, const std::string& w) {
        return q < w.substr(0, q.size());
      });
      sum += last - first;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueries);
  state.counters["matches"] = static_cast<double>(sum / static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LowerBoundRange)->Unit(benchmark::kMicrosecond);

void PrintRatios(const bench::RateReporter& reporter) {
  // Each pair processes the same number of items per pass, names in the first and queries in the
  // second, so the ratios are per item.
  bench::PrintTimeRatio(reporter, "BM_GetStreetName", "BM_TableStreetName", "GetStreetName time / in-memory table time");
  bench::PrintTimeRatio(reporter, "BM_GetTokenRange", "BM_LowerBoundRange", "GetTokenRange time / std::lower_bound time");
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 128;
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}
