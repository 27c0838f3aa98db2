// The address searcher against plain ways of doing the same work, on a road
// map of 100,000 synthetic street names (street_corpus.h), 1 to 3-word
// prefix queries of both sets (broad ones of common words; the starts of
// drawn street names):
//   - StartStreetSearch(text, interface), every raw hit, against a linear
//     scan over every street name decoded once into memory and folded by
//     the same rule (each query word the beginning of a word of the name);
//   - StartStreetSearch() with full results (names, areas up to the
//     country, location), per hit, against the raw hits per hit.
// The hit counts of the searcher and the scan must agree before anything is
// timed. The ratios are printed at the end, with the street references the
// text search decodes per query: it walks every reference of every word of
// the query's ranges, so its time follows that count, not the hits.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/map/street_corpus.h"
#include "bench/map/street_name_scan.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/searcher.h"
#include "libqeld/products/file.h"
#include "libqeld/resources/country_formats_map.h"
#include "tools/formats/geocoding_writer.h"
#include "tools/formats/postal_dictionary_writer.h"
#include "tools/formats/postal_strands_writer.h"
#include "tools/harness/recording_receiver.h"
#include "tools/formats/road_map_builder.h"
#include "tools/harness/scratch_dir.h"
#include "tools/formats/street_data_writer.h"

namespace {

using libqeld::kErrNone;
using namespace libqeld::map;
using String = libutils::VornString<>;

class RawHits : public search::AbstractSearchInterface {
 public:
  libqeld::ErrorType ProcessResult(const search::BaseSearchResult*) override {
    ++hits;
    return kErrNone;
  }
  uint64_t hits = 0;
};

class Results : public search::AbstractSearchReceiverInterface {
 public:
  libqeld::ErrorType ProcessResult(search::SearchResult* result) override {
    ++hits;
    delete result;
    return kErrNone;
  }
  uint64_t hits = 0;
};

struct Data {
  libqeld::io::DataCache* cache = nullptr;
  std::unique_ptr<harness::ScratchDir> dir;
  MapFile* map = nullptr;
  libqeld::resources::CountryFormatsMap formats;
  search::Searcher* searcher = nullptr;
  std::vector<std::string> queries;
  std::vector<std::string> name_queries;
  // Every street name decoded once, folded, split into words.
  std::vector<std::vector<std::string>> names;
};

Data& TheData() {
  static Data data;
  return data;
}

uint64_t ScanAll(const Data& data, const std::vector<std::string>& queries) {
  uint64_t hits = 0;
  for (const std::string& query : queries) {
    const std::vector<std::string> words = bench::FoldedWords(query);
    for (const auto& name : data.names) hits += bench::MatchesPrefixes(name, words) ? 1 : 0;
  }
  return hits;
}

uint64_t SearchAll(Data* data, const std::vector<std::string>& queries) {
  RawHits raw;
  for (const std::string& query : queries) {
    data->searcher->ResetSearch();
    data->searcher->StartStreetSearch(String(query.c_str()), &raw);
  }
  return raw.hits;
}

bool MakeData() {
  Data& data = TheData();
  data.cache = new libqeld::io::DataCache();
  if (data.cache->Construct() != kErrNone) return false;
  data.dir = std::make_unique<harness::ScratchDir>("qeld_address_search_bench_");
  const bench::StreetCorpus corpus;
  data.queries = corpus.queries;
  data.name_queries = corpus.name_queries;
  formats::RoadMapBuilder builder("bench address search");
  corpus.content.Apply(&builder);
  formats::StrandsWriter().Apply(&builder);
  formats::GeocodingWriter().Apply(&builder);
  formats::PostalStrandsWriter().Apply(&builder);
  formats::PostalDictionaryWriter postal;
  postal.Apply(&builder);
  const std::string path = data.dir->File("streets.epa");
  libqeld::products::File* file = nullptr;
  if (!builder.Product().WriteFile(path) ||
      libqeld::products::File::Create(String(path.c_str()), 1, &file) != kErrNone) {
    return false;
  }
  data.map = dynamic_cast<MapFile*>(file);
  data.searcher = new search::Searcher(&data.formats);
  if (data.map == nullptr || data.searcher->Construct(data.map) != kErrNone) return false;
  for (uint32_t id = 1; id <= bench::StreetCorpus::kStreets; ++id) {
    StreetName name;
    if (data.searcher->names()->streetNames.GetStreetName(id, &name) != kErrNone) return false;
    data.names.push_back(bench::FoldedWords(name.text.GetText()));
  }
  // Both ways must find the same streets before they are timed (the text
  // search reports a street once per word of its name that the query's
  // range holds).
  for (const std::vector<std::string>* queries : {&data.queries, &data.name_queries}) {
    uint64_t searched = 0;
    uint64_t references = 0;
    for (const std::string& query : *queries) {
      harness::RecordingReceiver streets;
      data.searcher->ResetSearch();
      data.searcher->StartStreetSearch(String(query.c_str()), &streets);
      searched += streets.Ids(search::kSearchResultStreet).size();
      uint32_t others = 0;
      uint32_t street_references = 0;
      if (data.searcher->GetWordDictionaryStatistic(String(query.c_str()), 0, &others, &street_references) !=
          kErrNone) {
        return false;
      }
      references += street_references;
    }
    const uint64_t scanned = ScanAll(data, *queries);
    if (searched != scanned) {
      std::fprintf(stderr, "hits differ: searcher %llu, scan %llu\n", static_cast<unsigned long long>(searched),
                   static_cast<unsigned long long>(scanned));
      return false;
    }
    std::printf("%s: streets found by the %zu queries: %llu (raw hits %llu), street references decoded: %llu\n",
                queries == &data.queries ? "common-word queries" : "street-name queries", queries->size(),
                static_cast<unsigned long long>(searched),
                static_cast<unsigned long long>(SearchAll(&data, *queries)),
                static_cast<unsigned long long>(references));
  }
  return true;
}

void FreeData() {
  Data& data = TheData();
  delete data.searcher;
  data.searcher = nullptr;
  if (data.map != nullptr) data.map->Release();
  data.map = nullptr;
  data.dir.reset();
  delete data.cache;
  data.cache = nullptr;
}

void BM_StartStreetSearchRawHits(benchmark::State& state) {
  Data& data = TheData();
  for (auto _ : state) benchmark::DoNotOptimize(SearchAll(&data, data.queries));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data.queries.size()));
}
BENCHMARK(BM_StartStreetSearchRawHits)->Unit(benchmark::kMillisecond);

void BM_LinearScanOfDecodedNames(benchmark::State& state) {
  Data& data = TheData();
  for (auto _ : state) benchmark::DoNotOptimize(ScanAll(data, data.queries));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data.queries.size()));
}
BENCHMARK(BM_LinearScanOfDecodedNames)->Unit(benchmark::kMillisecond);

void BM_StartStreetSearchRawHitsNameQueries(benchmark::State& state) {
  Data& data = TheData();
  for (auto _ : state) benchmark::DoNotOptimize(SearchAll(&data, data.name_queries));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data.name_queries.size()));
}
BENCHMARK(BM_StartStreetSearchRawHitsNameQueries)->Unit(benchmark::kMillisecond);

void BM_LinearScanOfDecodedNamesNameQueries(benchmark::State& state) {
  Data& data = TheData();
  for (auto _ : state) benchmark::DoNotOptimize(ScanAll(data, data.name_queries));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data.name_queries.size()));
}
BENCHMARK(BM_LinearScanOfDecodedNamesNameQueries)->Unit(benchmark::kMillisecond);

void BM_FullResultsPerHit(benchmark::State& state) {
  Data& data = TheData();
  uint64_t hits = 0;
  for (auto _ : state) {
    for (const std::string& query : data.queries) {
      Results results;
      data.searcher->ResetSearch();
      data.searcher->SetSearchText(query.c_str());
      data.searcher->SetSearchReceiverInterface(&results);
      data.searcher->StartStreetSearch();
      hits += results.hits;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(hits));
}
BENCHMARK(BM_FullResultsPerHit)->Unit(benchmark::kMillisecond);

void BM_RawHitsPerHit(benchmark::State& state) {
  Data& data = TheData();
  uint64_t hits = 0;
  for (auto _ : state) hits += SearchAll(&data, data.queries);
  state.SetItemsProcessed(static_cast<int64_t>(hits));
}
BENCHMARK(BM_RawHitsPerHit)->Unit(benchmark::kMillisecond);

void PrintRatios(const bench::RateReporter& reporter) {
  bench::PrintTimeRatio(reporter, "BM_LinearScanOfDecodedNames", "BM_StartStreetSearchRawHits",
                        "common-word queries: linear scan of decoded names / street search (raw hits), time per query");
  bench::PrintTimeRatio(reporter, "BM_LinearScanOfDecodedNamesNameQueries", "BM_StartStreetSearchRawHitsNameQueries",
                        "street-name queries: linear scan of decoded names / street search (raw hits), time per query");
  const double raw = reporter.Rate("BM_RawHitsPerHit");
  const double full = reporter.Rate("BM_FullResultsPerHit");
  if (raw > 0 && full > 0) std::printf("full results / raw hits, time per hit: %.2f\n", raw / full);
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 256;
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}
