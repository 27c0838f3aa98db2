// The search engine's result windows and its request hand-off.
//
// ProcessResult: one request whose scripted search reports 10^6 street hits
// (10 % of them an item reported before), through the engine's receiver as
// a map-file (kind 1), near-by (kind 2) and full search (kind 3), against a
// std::priority_queue window plus a std::map of kept results doing the same
// work on the same hits (allocate, look up, enter or stay out, free).
//
// Request to final reply: an empty search queued and answered, against a
// bare mutex-and-condition hand-off to a thread that answers at once.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/map/search_result.h"
#include "libqeld/search/engine.h"
#include "tools/harness/search_replies.h"

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;
using libqeld::map::search::StreetSearchResult;
using libqeld::search::Engine;
using libqeld::search::SearchParameters;

constexpr uint32_t kHits = 1000000;
constexpr uint32_t kWindow = 50;

// The hits: an id (every tenth repeats an earlier one) and a display class.
struct Hit {
  uint64_t id;
  uint8_t display_class;
  int32_t x;
};
std::vector<Hit> g_hits;

// Counts the replies; the final one wakes the waiting benchmark.
class CountingReplies : public libqeld::search::SearchReplyInterface {
 public:
  ErrorType SendCancelled(uint32_t, ErrorType, int32_t) override { return Final(); }
  ErrorType SendDone(uint32_t, ErrorType) override { return Final(); }
  ErrorType SendGeocodingPoint(uint32_t, const libqeld::map::units::Point2D&) override { return kErrNone; }
  ErrorType SendRemoveResult(uint32_t, const ResultList&) override { return Count(); }
  ErrorType SendResult(uint32_t, libqeld::map::search::SearchResult*, uint32_t) override { return Count(); }
  ErrorType SendResultsAsArrray(uint32_t, const ResultList&, uint32_t) override { return kErrNone; }
  ErrorType SendUpadteRank(uint32_t, const ResultList&) override { return Count(); }
  ErrorType SendPoiCategoryResourcesResults(uint32_t, const CategoryList&) override { return kErrNone; }
  ErrorType SendPoiDetails(uint32_t, const libqeld::search::PoiDetails&) override { return kErrNone; }
  ErrorType SendStatusMessage(ErrorType, uint32_t) override { return Final(); }

  void Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return finals_ > 0; });
    --finals_;
  }
  uint64_t messages = 0;

 private:
  ErrorType Count() {
    ++messages;
    return kErrNone;
  }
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

bool MakeData() {
  uint64_t state = 12345;
  g_hits.reserve(kHits);
  for (uint32_t i = 0; i < kHits; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const uint32_t random = static_cast<uint32_t>(state >> 33);
    Hit hit;
    hit.id = (i % 10 == 9 && i > 0) ? g_hits[random % i].id : i + 1;
    hit.display_class = static_cast<uint8_t>(random);
    hit.x = static_cast<int32_t>(random % 100000);
    g_hits.push_back(hit);
  }
  return true;
}

// An engine on the scripted searches with a street search for "rua" staged:
// one window of `window`, a country when `map_file`. Null on failure.
Engine* StartEngine(harness::ScriptedSearch* searches, CountingReplies* replies, uint32_t window, bool map_file) {
  auto* engine = new Engine();
  if (engine == nullptr) return nullptr;
  engine->SetSearches(searches);
  SearchParameters request;
  bool ok = engine->Construct(nullptr) == kErrNone && request.Construct() == kErrNone;
  request.receiver = replies;
  request.resultTypeMask = 1;
  request.text.Assign("rua");
  ok = ok && request.AddWindowSize(1, window) == kErrNone;
  if (ok && map_file) ok = request.countries.PushBack(libqeld::api::CountryItemIdentifier()) == kErrNone;
  ok = ok && engine->SetSearchParameters(request) == kErrNone;
  if (!ok) {
    Engine::OnThreadStop(engine);
    delete engine;
    return nullptr;
  }
  return engine;
}

// kind 1: a country (map-file search), 2: none (near-by), 3: full search.
void BM_EngineProcessResult(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  CountingReplies replies;
  harness::ScriptedSearch searches;
  searches.script = [](Engine* engine, SearchParameters*) {
    for (const Hit& hit : g_hits) {
      auto* result = new StreetSearchResult();
      if (result == nullptr || result->Construct() != kErrNone) return libqeld::kErrNoMemory;
      result->SetElementId(hit.id);
      result->SetMapId(1);
      result->displayClass = hit.display_class;
      result->location = {hit.x, 0};
      ErrorType error_ck = engine->ProcessResult(result);
      if (error_ck != kErrNone) return error_ck;
    }
    return kErrNone;
  };
  Engine* engine = StartEngine(&searches, &replies, kWindow, kind == 1);
  if (engine == nullptr) {
    state.SkipWithError("engine");
    return;
  }
  for (auto _ : state) {
    if (kind == 3) {
      engine->StartFullSearch();
    } else {
      engine->StartSearch();
    }
    replies.Wait();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kHits);
  Engine::OnThreadStop(engine);
  delete engine;
}
BENCHMARK(BM_EngineProcessResult)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same work with the standard containers: a max-heap window of
// (rank, id), a map of kept results by id, the outside results bounded.
void BM_StdWindow(benchmark::State& state) {
  struct Record {
    uint64_t id;
    uint64_t rank;
    bool in_window;
  };
  uint64_t messages = 0;
  for (auto _ : state) {
    std::priority_queue<std::pair<uint64_t, Record*>> window;
    std::map<uint64_t, std::unique_ptr<Record>> kept;
    uint32_t processed = 0;
    for (const Hit& hit : g_hits) {
      std::unique_ptr<Record> record(new Record{hit.id, 0, false});
      ++processed;
      record->rank = (uint64_t{hit.display_class} << 32) | (static_cast<uint64_t>(hit.x) << 8) | (processed & 0xFF);
      if (kept.count(record->id) != 0) continue;
      const bool room = window.size() < kWindow;
      if (room || record->rank < window.top().first) {
        if (!room) {
          window.top().second->in_window = false;
          window.pop();
          ++messages;
        }
        record->in_window = true;
        window.push({record->rank, record.get()});
        ++messages;
      } else if (kept.size() >= 1000) {
        continue;
      }
      kept.emplace(record->id, std::move(record));
    }
    benchmark::DoNotOptimize(messages);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kHits);
}
BENCHMARK(BM_StdWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EngineEmptyRequest(benchmark::State& state) {
  CountingReplies replies;
  harness::ScriptedSearch searches;
  Engine* engine = StartEngine(&searches, &replies, 5, false);
  if (engine == nullptr) {
    state.SkipWithError("engine");
    return;
  }
  for (auto _ : state) {
    engine->StartSearch();
    replies.Wait();
  }
  Engine::OnThreadStop(engine);
  delete engine;
}
BENCHMARK(BM_EngineEmptyRequest)->UseRealTime();

// A thread that answers each handed request at once.
void BM_BareHandOff(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable answered;
  int queued = 0;
  int replies = 0;
  bool stop = false;
  std::thread worker([&] {
    std::unique_lock<std::mutex> hold(mutex);
    for (;;) {
      wake.wait(hold, [&] { return queued > 0 || stop; });
      if (stop) return;
      --queued;
      ++replies;
      answered.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> hold(mutex);
    ++queued;
    wake.notify_one();
    answered.wait(hold, [&] { return replies > 0; });
    --replies;
  }
  {
    std::lock_guard<std::mutex> hold(mutex);
    stop = true;
  }
  wake.notify_all();
  worker.join();
}
BENCHMARK(BM_BareHandOff)->UseRealTime();

void PrintRatios(const bench::RateReporter& reporter) {
  bench::PrintTimeRatio(reporter, "BM_EngineProcessResult/1/real_time", "BM_StdWindow/real_time",
                        "map-file ProcessResult vs std::priority_queue + std::map");
  bench::PrintTimeRatio(reporter, "BM_EngineProcessResult/2/real_time", "BM_StdWindow/real_time",
                        "near-by ProcessResult vs std::priority_queue + std::map");
  bench::PrintTimeRatio(reporter, "BM_EngineProcessResult/3/real_time", "BM_StdWindow/real_time",
                        "full-search ProcessResult vs std::priority_queue + std::map");
  bench::PrintTimeRatio(reporter, "BM_EngineEmptyRequest/real_time", "BM_BareHandOff/real_time",
                        "request to final reply vs bare mutex-and-condition hand-off");
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 256;
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  return bench::RunBenchmarks(argc, argv, steps);
}
