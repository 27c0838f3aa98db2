// The full search on the Andorra product the generator makes at start-up.
//
// Street table: 16 street names spread over the map's names, lower case. Each query
// runs from the request to the final reply through the engine's full
// search, against the address searcher's direct calls that find the same
// street (its area as filter, the name as text, a street search): median
// time ratio over the table.
//
// Four concurrent requests: four engines (one per API search object), each
// on its own thread running the table once, against one engine running the
// table four times in a row: throughput ratio, with the cores reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/searcher.h"
#include "libqeld/search/engine.h"
#include "tools/formats/search_content_builder.h"

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;
using libqeld::map::search::Searcher;
using libqeld::search::Engine;
using libqeld::search::SearchParameters;

struct Query {
  std::string text;
  uint32_t street;
  int32_t area;
};

std::string g_dir;
libqeld::map::MapFile* g_map = nullptr;
libqeld::resources::CountryFormatsMap* g_formats = nullptr;
std::vector<Query> g_table;

// Waits for each request's final reply; counts the results.
class FinalReplies : public libqeld::search::SearchReplyInterface {
 public:
  ErrorType SendCancelled(uint32_t, ErrorType, int32_t) override { return Final(); }
  ErrorType SendDone(uint32_t, ErrorType) override { return Final(); }
  ErrorType SendGeocodingPoint(uint32_t, const libqeld::map::units::Point2D&) override { return kErrNone; }
  ErrorType SendRemoveResult(uint32_t, const ResultList&) override { return kErrNone; }
  ErrorType SendResult(uint32_t, libqeld::map::search::SearchResult*, uint32_t) override {
    ++results;
    return kErrNone;
  }
  ErrorType SendResultsAsArrray(uint32_t, const ResultList&, uint32_t) override { return kErrNone; }
  ErrorType SendUpadteRank(uint32_t, const ResultList&) override { return kErrNone; }
  ErrorType SendPoiCategoryResourcesResults(uint32_t, const CategoryList&) override { return kErrNone; }
  ErrorType SendPoiDetails(uint32_t, const libqeld::search::PoiDetails&) override { return kErrNone; }
  ErrorType SendStatusMessage(ErrorType, uint32_t) override { return kErrNone; }
  void Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return finals_ > 0; });
    --finals_;
  }
  uint64_t results = 0;

 private:
  ErrorType Final() {
    std::lock_guard<std::mutex> hold(mutex_);
    ++finals_;
    changed_.notify_all();
    return kErrNone;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  int finals_ = 0;
};

// Counts the street hits of the direct calls.
class CountingReceiver : public libqeld::map::search::AbstractSearchReceiverInterface {
 public:
  void searchStarted() override {}
  void searchEnded() override {}
  ErrorType ProcessResult(libqeld::map::search::SearchResult* result) override {
    ++results;
    delete result;
    return kErrNone;
  }
  uint64_t results = 0;
};

void BM_FullSearchStreet(benchmark::State& state, size_t index);
void BM_DirectStreetSearch(benchmark::State& state, size_t index);

bool MakeData() {
  std::string product;
  if (!bench::GenerateAndorra(ROADMAPGEN_TOOL, OSM_DIR, "full_search_bench", &g_dir, &product)) return false;
  auto* cache = new libqeld::io::DataCache();
  if (cache == nullptr || cache->Construct() != kErrNone) return false;
  g_map = new libqeld::map::MapFile(1);
  if (g_map->Open(product.c_str(), libqeld::io::kFileModeReadBinary, 0) != kErrNone) return false;
  g_formats = new libqeld::resources::CountryFormatsMap();
  Searcher searcher(g_formats);
  if (searcher.Construct(g_map) != kErrNone) return false;
  const uint32_t streets = searcher.names()->streetNames.GetNameCount();
  const uint32_t stride = streets / 16 > 0 ? streets / 16 : 1;
  for (uint32_t id = 1; id <= streets && g_table.size() < 16; id += stride) {
    libqeld::map::StreetName name;
    int32_t area = -1;
    if (searcher.names()->streetNames.GetStreetName(id, &name) != kErrNone || name.text.IsEmpty()) continue;
    if (searcher.GetAreaIdForStreet(id, &area) != kErrNone || area < 0) continue;
    g_table.push_back({formats::SearchContentBuilder::Fold(name.text.GetText()), id, area});
  }
  // The per-query pairs, once the table is known.
  for (size_t i = 0; i < g_table.size(); ++i) {
    benchmark::RegisterBenchmark(("BM_FullSearchStreet/" + std::to_string(i)).c_str(), BM_FullSearchStreet, i)
        ->Iterations(20)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_DirectStreetSearch/" + std::to_string(i)).c_str(), BM_DirectStreetSearch, i)
        ->Iterations(20)
        ->UseRealTime();
  }
  return !g_table.empty();
}

void FreeData() {
  delete g_formats;
  if (g_map != nullptr) g_map->Release();
  delete libqeld::io::DataCache::GetInstance();
  if (!g_dir.empty()) std::system(("rm -rf " + g_dir).c_str());
}

// An engine with the Andorra map loaded; null on failure.
Engine* StartEngine() {
  auto* engine = new Engine();
  if (engine == nullptr) return nullptr;
  if (engine->Construct(nullptr) != kErrNone || engine->Load(g_map) != kErrNone) {
    Engine::OnThreadStop(engine);
    delete engine;
    return nullptr;
  }
  return engine;
}

// One full search of `text` (streets, one window of 10) to its final reply.
bool FullSearch(Engine* engine, FinalReplies* replies, SearchParameters* request, const std::string& text) {
  request->Reset();
  request->receiver = replies;
  request->resultTypeMask = 1;
  request->text.Assign(text.c_str());
  if (request->AddWindowSize(1, 10) != kErrNone || engine->SetSearchParameters(*request) != kErrNone ||
      engine->StartFullSearch() != kErrNone) {
    return false;
  }
  replies->Wait();
  return true;
}

// One query of the table, by its index.
void BM_FullSearchStreet(benchmark::State& state, size_t index) {
  const Query& query = g_table[index];
  Engine* engine = StartEngine();
  SearchParameters request;
  if (engine == nullptr || request.Construct() != kErrNone) {
    state.SkipWithError("engine");
    return;
  }
  FinalReplies replies;
  for (auto _ : state) {
    if (!FullSearch(engine, &replies, &request, query.text)) state.SkipWithError("search");
  }
  Engine::OnThreadStop(engine);
  delete engine;
  if (replies.results == 0) state.SkipWithError("the street was not found");
}

void BM_DirectStreetSearch(benchmark::State& state, size_t index) {
  const Query& query = g_table[index];
  Searcher searcher(g_formats);
  CountingReceiver receiver;
  if (searcher.Construct(g_map) != kErrNone) {
    state.SkipWithError("searcher");
    return;
  }
  for (auto _ : state) {
    searcher.ResetSearch();
    searcher.ClearAreaFilters();
    searcher.SetAreaFilters(static_cast<uint32_t>(query.area));
    searcher.SetSearchText(query.text.c_str());
    searcher.SetSearchReceiverInterface(&receiver);
    searcher.StartStreetSearch();
  }
  if (receiver.results == 0) state.SkipWithError("the street was not found");
}

// The whole table on `engine`, `rounds` times.
void RunTable(Engine* engine, int rounds) {
  FinalReplies replies;
  SearchParameters request;
  if (request.Construct() != kErrNone) return;
  for (int round = 0; round < rounds; ++round) {
    for (const Query& query : g_table) FullSearch(engine, &replies, &request, query.text);
  }
}

void BM_FourEnginesAtOnce(benchmark::State& state) {
  std::vector<Engine*> engines;
  for (int i = 0; i < 4; ++i) engines.push_back(StartEngine());
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (Engine* engine : engines) threads.emplace_back([engine] { RunTable(engine, 1); });
    for (std::thread& thread : threads) thread.join();
  }
  for (Engine* engine : engines) {
    Engine::OnThreadStop(engine);
    delete engine;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 4 * g_table.size()));
  state.counters["cores"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_FourEnginesAtOnce)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_OneEngineFourTimes(benchmark::State& state) {
  Engine* engine = StartEngine();
  for (auto _ : state) RunTable(engine, 4);
  Engine::OnThreadStop(engine);
  delete engine;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 4 * g_table.size()));
}
BENCHMARK(BM_OneEngineFourTimes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void PrintRatios(const bench::RateReporter& reporter) {
  // The median over the table of each query's full-search time against
  // its direct street search.
  std::vector<double> ratios;
  for (size_t i = 0; i < g_table.size(); ++i) {
    const std::string suffix = "/" + std::to_string(i) + "/iterations:20/real_time";
    const double full = reporter.Seconds("BM_FullSearchStreet" + suffix);
    const double direct = reporter.Seconds("BM_DirectStreetSearch" + suffix);
    if (full > 0 && direct > 0) ratios.push_back(full / direct);
  }
  if (!ratios.empty()) {
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    std::printf("full search vs direct street search, median over %zu queries: %.2f\n", ratios.size(),
                ratios[ratios.size() / 2]);
  }
  const double four = reporter.Rate("BM_FourEnginesAtOnce/iterations:3/real_time");
  const double one = reporter.Rate("BM_OneEngineFourTimes/iterations:3/real_time");
  if (four > 0 && one > 0) {
    std::printf("four engines at once vs one engine four times (throughput, %u cores): %.2f\n",
                std::thread::hardware_concurrency(), four / one);
  }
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
