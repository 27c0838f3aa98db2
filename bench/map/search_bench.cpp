// The address search base against real peers doing the same work:
//   - BaseSearcher::GetStreetsForText over 100,000 street names of Zipf-
//     distributed words, 1 to 3-word prefix queries, against SQLite FTS5
//     prefix queries (unicode61, diacritics removed) over the same names;
//   - the country and state of an area (AreaHierarchyReader, decoding the
//     countries data on every question) on a map of 50 countries with 60
//     states, against the same answers from a std::map held in memory.
// The time ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_main.h"
#include "bench/map/street_corpus.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/area_hierarchy_reader.h"
#include "libqeld/map/area_settlement_name_reader.h"
#include "libqeld/map/base_searcher.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/products/file.h"
#include "tools/formats/area_tree_writer.h"
#include "tools/formats/road_map_builder.h"
#include "tools/harness/scratch_dir.h"
#include "tools/formats/search_content_builder.h"

namespace {

using libqeld::kErrNone;
using namespace libqeld::map;

constexpr uint32_t kStreets = bench::StreetCorpus::kStreets;
// The number of queries in one pass, used as the item count of both text search benchmarks.
constexpr uint32_t kQueries = bench::StreetCorpus::kQueries;
constexpr uint32_t kCountries = 50;
constexpr uint32_t kStates = 60;

// Receives the search results and only counts them, so the benchmark adds almost no work of its
// own. Returning kErrNone reports success for each result.
class Counting : public search::AbstractSearchInterface {
 public:
  libqeld::ErrorType ProcessResult(const search::BaseSearchResult*) override {
    ++hits;
    return kErrNone;
  }
  uint64_t hits = 0;
};

// Shared by the benchmarks: MakeData fills it, FreeData takes it apart. The objects behind raw
// pointers depend on one another, so both follow a fixed order.
struct Data {
  libqeld::io::DataCache* cache = nullptr;
  std::unique_ptr<harness::ScratchDir> dir;
  MapFile* streets_map = nullptr;
  SearchArrayFiles* arrays = nullptr;
  AreaSettlementNameReader* names = nullptr;
  BaseSearcher* searcher = nullptr;
  sqlite3* fts = nullptr;
  std::vector<std::string> queries;
  MapFile* areas_map = nullptr;
  AreaHierarchyReader* areas = nullptr;
  std::vector<uint32_t> area_ids;
  // Expected answers, filled together with area_ids, so each id in that list has an entry here.
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> answers;  // area -> country code, state
};

Data& TheData() {
  static Data data;
  return data;
}

// Writes the builder's product to `path` and opens it; null means a step failed. The caller
// releases the returned map.
MapFile* OpenMap(const formats::RoadMapBuilder& builder, const std::string& path) {
  if (!builder.Product().WriteFile(path)) return nullptr;
  libqeld::products::File* file = nullptr;
  const libutils::VornString<> text(path.c_str());
  if (libqeld::products::File::Create(text, 1, &file) != kErrNone) return nullptr;
  return dynamic_cast<MapFile*>(file);
}

bool MakeStreets(Data* data) {
  const bench::StreetCorpus corpus;
  if (sqlite3_open(":memory:", &data->fts) != SQLITE_OK) return false;
  sqlite3_exec(data->fts, "CREATE VIRTUAL TABLE streets USING fts5(name, tokenize = 'unicode61 remove_diacritics 2')",
               nullptr, nullptr, nullptr);
  // One transaction around all inserts; otherwise SQLite would run a separate transaction for each
  // of the rows.
  sqlite3_exec(data->fts, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(data->fts, "INSERT INTO streets(rowid, name) VALUES (?, ?)", -1, &insert, nullptr);
  for (uint32_t i = 0; i < kStreets; ++i) {
    // Row ids start at 1, so name i has rowid i + 1.
    sqlite3_bind_int64(insert, 1, i + 1);
    // SQLITE_TRANSIENT has SQLite make its own copy of the text; -1 means it reads up to the
    // terminating zero.
    sqlite3_bind_text(insert, 2, corpus.names[i].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    // A statement that has been stepped must be reset before new values can be bound to it.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(data->fts, "COMMIT", nullptr, nullptr, nullptr);
  data->queries = corpus.queries;
  const formats::SearchContentBuilder& content = corpus.content;
  formats::RoadMapBuilder builder("bench streets");
  content.Apply(&builder);
  data->streets_map = OpenMap(builder, data->dir->File("streets.epa"));
  if (data->streets_map == nullptr) return false;
  data->arrays = new SearchArrayFiles();
  data->names = new AreaSettlementNameReader();
  data->searcher = new BaseSearcher();
  // The order matters: the searcher is handed `names` before that reader is constructed, because
  // the reader in turn needs the searcher's word dictionary. The && chain stops at the first
  // failure.
  return data->arrays->Construct(data->streets_map) == kErrNone &&
         data->searcher->Construct(data->streets_map, data->names, data->arrays) == kErrNone &&
         data->names->Construct(data->streets_map, data->searcher->GetWordDictionary(), data->arrays) == kErrNone;
}

// Builds the area tree, the matching countries data and the expected answers from the same
// handles, then checks the reader against those answers. The towns number 60 x 2 + 50 x 2 = 220.
bool MakeAreas(Data* data) {
  // 50 countries; the first ten hold six states each; every state and
  // country has two towns.
  formats::AreaTreeWriter tree;
  formats::CountriesDataWriter countries;
  std::vector<size_t> country_handles;
  std::vector<std::vector<size_t>> state_handles(kCountries);
  std::vector<std::pair<size_t, std::pair<size_t, size_t>>> towns;  // town, (country, state handle or -1)
  for (uint32_t c = 0; c < kCountries; ++c) {
    formats::AreaModel box;
    // Countries stand side by side along x with a gap: country 3 covers 3000 to 3900.
    box.min_x = static_cast<int32_t>(c) * 1000;
    box.max_x = box.min_x + 900;
    box.max_y = 900;
    const size_t country = tree.Add(formats::AreaTreeWriter::kRoot, box);
    country_handles.push_back(country);
    // kStates / 6 = 10, so countries 0 to 9 get six states and the others none, 60 in total.
    const uint32_t states = c < kStates / 6 ? 6 : 0;
    for (uint32_t s = 0; s < states; ++s) {
      const size_t state = tree.Add(country, box);
      state_handles[c].push_back(state);
      for (int t = 0; t < 2; ++t) towns.push_back({tree.Add(state, box), {c, state}});
    }
    // A handle of -1 marks a town that lies directly in its country; it is tested again when the
    // answers are made.
    for (int t = 0; t < 2; ++t) towns.push_back({tree.Add(country, box), {c, static_cast<size_t>(-1)}});
  }
  // Handles are turned into ids only after the last Add, when the tree is complete.
  for (uint32_t c = 0; c < kCountries; ++c) {
    formats::CountryModel model{100 + c, tree.Id(country_handles[c]), 0, 0, {}};
    for (size_t state : state_handles[c]) model.states.push_back({tree.Id(state), 1, 1});
    countries.countries.push_back(model);
  }
  for (const auto& town : towns) {
    const uint32_t id = tree.Id(town.first);
    data->area_ids.push_back(id);
    // Codes run from 100 to 149 in country order. For a town without a state the expected state id
    // is 0xFFFFFFFF, and the check below requires the reader to report the same value.
    data->answers[id] = {100 + static_cast<uint32_t>(town.second.first),
                         town.second.second == static_cast<size_t>(-1) ? 0xFFFFFFFFu : tree.Id(town.second.second)};
  }
  formats::RoadMapBuilder builder("bench areas");
  tree.Apply(&builder);
  countries.Apply(&builder);
  data->areas_map = OpenMap(builder, data->dir->File("areas.epa"));
  if (data->areas_map == nullptr) return false;
  data->areas = new AreaHierarchyReader();
  if (data->areas->Construct(data->areas_map) != kErrNone) return false;
  // The reader must give the map's answers before it is timed.
  for (uint32_t id : data->area_ids) {
    // The return codes are not looked at; the values decide. A country code left at 0 cannot pass,
    // as the expected ones start at 100.
    uint32_t code = 0, state = 0;
    data->areas->GetCountryCodeForAreaId(id, &code);
    data->areas->GetStateIdForAreaId(id, &state);
    if (code != data->answers[id].first || state != data->answers[id].second) {
      std::fprintf(stderr, "area %u: %u %u, expected %u %u\n", id, code, state, data->answers[id].first,
                   data->answers[id].second);
      return false;
    }
  }
  return true;
}

// The cache must be ready before a map is opened, and the scratch directory must exist before
// MakeStreets and MakeAreas ask it for paths.
bool MakeData() {
  Data& data = TheData();
  data.cache = new libqeld::io::DataCache();
  if (data.cache->Construct() != kErrNone) return false;
  data.dir = std::make_unique<harness::ScratchDir>("qeld_search_bench_");
  if (!MakeStreets(&data)) {
    std::fprintf(stderr, "the street search map does not open\n");
    return false;
  }
  return MakeAreas(&data);
}

void FreeData() {
  Data& data = TheData();
  // The readers go first because they were constructed on the maps, and the searcher before the
  // names and arrays it was given. Then the maps are released, and the directory and cache follow
  // once no map is open.
  delete data.searcher;
  delete data.names;
  delete data.arrays;
  delete data.areas;
  data.searcher = nullptr;
  data.names = nullptr;
  data.arrays = nullptr;
  data.areas = nullptr;
  if (data.streets_map != nullptr) data.streets_map->Release();
  if (data.areas_map != nullptr) data.areas_map->Release();
  data.streets_map = data.areas_map = nullptr;
  if (data.fts != nullptr) sqlite3_close(data.fts);
  data.fts = nullptr;
  data.dir.reset();
  delete data.cache;
  data.cache = nullptr;
}

void BM_GetStreetsForText(benchmark::State& state) {
  Data& data = TheData();
  // Constructed once and handed to each query, so setting up the list is not timed.
  search::WordRangeList ranges;
  ranges.Construct();
  Counting hits;
  for (auto _ : state) {
    for (const std::string& query : data.queries) {
      // Each query starts from a reset searcher, so it is measured as a new search and not as a
      // continuation of the one before.
      data.searcher->Reset();
      data.searcher->GetStreetsForText(libutils::VornString<>(query.c_str()), &ranges, &hits);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueries);
  // The counter adds up over all passes; dividing by the iterations gives the hits of one pass, to
  // be set beside the count from FTS5.
  state.counters["hits"] = static_cast<double>(hits.hits / state.iterations());
}
BENCHMARK(BM_GetStreetsForText)->Unit(benchmark::kMillisecond);

void BM_Fts5PrefixQueries(benchmark::State& state) {
  Data& data = TheData();
  sqlite3_stmt* select = nullptr;
  // Prepared once, so parsing the SQL is not part of the query time.
  sqlite3_prepare_v2(data.fts, "SELECT rowid FROM streets WHERE streets MATCH ?", -1, &select, nullptr);
  uint64_t hits = 0;
  for (auto _ : state) {
    for (const std::string& query : data.queries) {
      std::string expression;
      size_t start = 0;
      // Splits the query at spaces and makes each word a quoted prefix term: main st becomes
      // "main"* "st"*. FTS5 joins neighbouring terms with AND, so a name has to match all of them.
      while (start < query.size()) {
        size_t end = query.find(' ', start);
        if (end == std::string::npos) end = query.size();
        expression += "\"" + query.substr(start, end - start) + "\"* ";
        start = end + 1;
      }
      sqlite3_bind_text(select, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(select) == SQLITE_ROW) ++hits;
      // Ends the finished query so that the next expression can be bound.
      sqlite3_reset(select);
    }
  }
  sqlite3_finalize(select);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueries);
  state.counters["hits"] = static_cast<double>(hits / state.iterations());
}
BENCHMARK(BM_Fts5PrefixQueries)->Unit(benchmark::kMillisecond);

void BM_CountryAndStateOfArea(benchmark::State& state) {
  Data& data = TheData();
  uint64_t sum = 0;
  for (auto _ : state) {
    for (uint32_t id : data.area_ids) {
      uint32_t code = 0, state_id = 0;
      data.areas->GetCountryCodeForAreaId(id, &code);
      data.areas->GetStateIdForAreaId(id, &state_id);
      // The addition is done in 32 bits, so a town without a state wraps around: 100 + 0xFFFFFFFF
      // gives 99. The in-memory version adds the same types, so both do equal work.
      sum += code + state_id;
    }
  }
  // Uses the sum after the loop, so the compiler cannot discard the lookups that feed it.
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * data.area_ids.size());
}
BENCHMARK(BM_CountryAndStateOfArea)->Unit(benchmark::kMillisecond);

void BM_CountryAndStateInMemory(benchmark::State& state) {
  Data& data = TheData();
  uint64_t sum = 0;
  for (auto _ : state) {
    for (uint32_t id : data.area_ids) {
      // The result of find is used without a check because area_ids and answers were filled in the
      // same loop.
      const auto& answer = data.answers.find(id)->second;
      sum += answer.first + answer.second;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * data.area_ids.size());
}
BENCHMARK(BM_CountryAndStateInMemory)->Unit(benchmark::kMillisecond);

void PrintRatios(const bench::RateReporter& reporter) {
  // The strings must equal the registered benchmark names, or the results cannot be looked up.
  bench::PrintTimeRatio(reporter, "BM_GetStreetsForText", "BM_Fts5PrefixQueries",
                        "GetStreetsForText / FTS5 prefix queries");
  bench::PrintTimeRatio(reporter, "BM_CountryAndStateOfArea", "BM_CountryAndStateInMemory",
                        "country and state of an area: reader / std::map");
}

}  // namespace

int main(int argc, char** argv) {
  // The runner gets the setup, report and cleanup functions through these steps; the timed
  // functions themselves are registered by the BENCHMARK lines.
  bench::MainSteps steps;
  steps.memory_mb = 256;
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}
