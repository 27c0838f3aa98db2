// A street search by prefix on the Andorra road map (made by roadmapgen at
// start-up), from the request to its "Done": through the "Search" object
// (request parsing, the proxy, the engine's thread, every result line
// written and handed to the C-function transport) against the same search
// handed to a search engine of its own whose receiver discards the replies
// (searches per second; the ratio is printed after the runs).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "bench/bench_main.h"
#include "bench/rate_reporter.h"
#include "libqeld/api/qeld.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/map/map_file.h"
#include "libqeld/qeld.h"
#include "libqeld/search/engine.h"
#include "tools/harness/search_replies.h"

namespace {

using libqeld::kErrNone;

constexpr const char* kPrefix = "Avinguda";

std::mutex g_mutex;
std::condition_variable g_changed;
std::string g_pending;
uint32_t g_done = 0;  // request number of the last status line seen
bool g_busy = false;  // whether that line refused the start (engine still busy)
uint32_t g_number = 100;

// Notes each request's end: its status line.
void CountReply(const char* bytes, int32_t count) {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_pending.append(bytes, static_cast<size_t>(count));
  size_t end = 0;
  while ((end = g_pending.find('\n')) != std::string::npos) {
    const std::string line = g_pending.substr(0, end);
    g_pending.erase(0, end + 1);
    const size_t status = line.find(",S,");
    if (status != std::string::npos) {
      g_done = static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 10));
      g_busy = line.find("kErrSearchAlreadyRunning") != std::string::npos;
      g_changed.notify_all();
    }
  }
}

// Discards results; counts the ends.
class DiscardingReplies : public harness::RecordingSearchReplies {
 public:
  using ErrorType = libqeld::ErrorType;
  ErrorType SendResult(uint32_t, libqeld::map::search::SearchResult*, uint32_t) override { return kErrNone; }
  ErrorType SendRemoveResult(uint32_t, const ResultList&) override { return kErrNone; }
  ErrorType SendUpadteRank(uint32_t, const ResultList&) override { return kErrNone; }
  ErrorType SendDone(uint32_t invoke_id, ErrorType) override {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_done = invoke_id;
    g_busy = false;
    g_changed.notify_all();
    return kErrNone;
  }
};

bool WaitDone(uint32_t number) {
  std::unique_lock<std::mutex> hold(g_mutex);
  return g_changed.wait_for(hold, std::chrono::seconds(30), [number] { return g_done == number; });
}

std::string g_dir;
std::string g_product;
libqeld::search::Engine* g_engine = nullptr;
libqeld::map::MapFile* g_map = nullptr;
libqeld::search::SearchParameters* g_request = nullptr;
DiscardingReplies g_replies;

bool Start() {
  if (!bench::GenerateAndorra(ROADMAPGEN_TOOL, OSM_DIR, "search_start_bench", &g_dir, &g_product)) return false;
  if (QeldInternalInitialize(&CountReply, nullptr, g_dir.c_str(), 64) != 1) return false;
  QeldProcessMessage(("1,ProductRegistry.AddProducts [[\"andorra\",\"" + g_product + "\"]]\n").c_str());
  QeldProcessMessage("2,Search.SetOutputFormat {R:[primary_name,rank,road_type]}\n");
  QeldProcessMessage("3,Search.UpdatePosition [C,1.5218,42.5075]\n");
  // The peer: an engine of its own on the same file.
  g_engine = new libqeld::search::Engine();
  g_map = new libqeld::map::MapFile(900);
  g_request = new libqeld::search::SearchParameters();
  if (g_engine->Construct(nullptr) != kErrNone || g_request->Construct() != kErrNone ||
      g_map->Open(g_product.c_str(), libqeld::io::kFileModeReadBinary, 0) != kErrNone ||
      g_engine->Load(g_map) != kErrNone) {
    return false;
  }
  libqeld::map::units::Point2D centre = {0, 0};
  libqeld::map::units::Convert(libqeld::map::WgsPoint2D{1.5218f, 42.5075f}, &centre);
  g_engine->UpdatePosition(centre);
  return true;
}

void Stop() {
  if (g_engine != nullptr) {
    libqeld::search::Engine::OnThreadStop(g_engine);
    g_engine->Unload(g_map);
  }
  delete g_engine;
  delete g_request;
  if (g_map != nullptr) g_map->Release();
  QeldInternalRelease();
}

void BM_StartToDoneThroughTheObject(benchmark::State& state) {
  for (auto _ : state) {
    // The engine turns idle just after its Done: a start refused as busy
    // is sent again.
    bool busy = true;
    while (busy) {
      const uint32_t number = ++g_number;
      QeldProcessMessage(
          (std::to_string(number) + ",Search.Start \"" + kPrefix + "\",{record_type:[[\"R\",5]]}\n").c_str());
      if (!WaitDone(number)) {
        state.SkipWithError("no Done");
        return;
      }
      std::lock_guard<std::mutex> hold(g_mutex);
      busy = g_busy;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_StartToDoneInTheEngine(benchmark::State& state) {
  for (auto _ : state) {
    const uint32_t number = ++g_number;
    while (!g_engine->IsIdle()) std::this_thread::yield();
    g_request->Reset();
    g_request->receiver = &g_replies;
    g_request->invokeId = number;
    g_request->resultTypeMask = 1;
    g_request->text.Assign(kPrefix);
    g_request->AddWindowSize(1, 5);
    if (g_engine->SetSearchParameters(*g_request) != kErrNone || g_engine->StartSearch() != kErrNone ||
        !WaitDone(number)) {
      state.SkipWithError("engine search");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_StartToDoneThroughTheObject)->UseRealTime();
BENCHMARK(BM_StartToDoneInTheEngine)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!Start()) {
    std::fprintf(stderr, "the engine did not start\n");
    Stop();
    return 1;
  }
  bench::RateReporter reporter("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double plain = reporter.Rate("BM_StartToDoneInTheEngine/real_time");
  if (plain > 0) {
    std::printf("search object / engine alone: %.3f (searches per second, Start to Done)\n",
                reporter.Rate("BM_StartToDoneThroughTheObject/real_time") / plain);
  }
  benchmark::Shutdown();
  Stop();
  return 0;
}
