#include "tools/kj8host/search.h"

#include "tools/kj8host/messages.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/map/abstract_search_interface.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/search_result.h"
#include "libqeld/map/searcher.h"
#include "libqeld/map/units.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/search_parameters.h"
#include "tools/kj8host/session.h"
#include "tools/harness/search_replies.h"

namespace kj8host {

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;
using libqeld::map::search::SearchResult;

// Results asked for, over all kinds together. The full search stops
// reading a query's further words once a kind has this many results, so a
// window the size of a screen would end it at a street's first common word
// ("Rue" names 51 of Monaco's streets) before the words that tell the
// street apart are read, and the street would rank among all those it
// shares that word with. 1000 is also what the engine keeps of a kind
// beside its window.
constexpr uint32_t kWindow = 1000;
// Lines printed, best first.
constexpr size_t kShown = 50;
// The identifier letters of the result types 0-17.
constexpr char kKindLetters[] = "0RLACSHZPGTUXE?IWF";
constexpr char kAttribution[] =
    "Map data (c) OpenStreetMap contributors, ODbL 1.0: https://www.openstreetmap.org/copyright";

// KIND | name | areas | lon lat | x y
std::string Line(SearchResult* result) {
  const uint32_t type = *result->GetIdentifierType();
  const char kind = type < sizeof(kKindLetters) - 1 ? kKindLetters[type] : '?';
  libqeld::map::AbstractName* name = result->GetPrimaryName();
  std::string areas;
  for (const libqeld::map::AreaSettlementName& area : result->areaNames) {
    if (!areas.empty()) areas += ", ";
    areas += area.text.GetText();
  }
  libqeld::map::WgsPoint2D wgs{0, 0};
  libqeld::map::units::Convert(result->location, &wgs);
  char place[96];
  std::snprintf(place, sizeof(place), " | %.6f %.6f | %d %d", wgs.lon, wgs.lat, result->location.x,
                result->location.y);
  return std::string(1, kind) + " | " + (name != nullptr ? name->text.GetText() : "") + " | " + areas + place;
}

// The replies of one full search: every result as its line, kept with its
// rank until the search removes it; the final reply ends the wait.
class Replies : public harness::RecordingSearchReplies {
 public:
  ErrorType SendResult(uint32_t invoke_id, SearchResult* result, uint32_t field_set) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      live_[result] = {Line(result), result->rank, order_++};
    }
    return RecordingSearchReplies::SendResult(invoke_id, result, field_set);
  }
  ErrorType SendUpadteRank(uint32_t invoke_id, const ResultList& results) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      for (SearchResult* result : results) {
        auto found = live_.find(result);
        if (found != live_.end()) found->second.rank = result->rank;
      }
    }
    return RecordingSearchReplies::SendUpadteRank(invoke_id, results);
  }
  ErrorType SendRemoveResult(uint32_t invoke_id, const ResultList& results) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      for (SearchResult* result : results) live_.erase(result);
    }
    return RecordingSearchReplies::SendRemoveResult(invoke_id, results);
  }
  ErrorType SendDone(uint32_t invoke_id, ErrorType error) override { return End(error, invoke_id); }
  ErrorType SendCancelled(uint32_t invoke_id, ErrorType error, int32_t reason) override {
    (void)reason;
    return End(error == kErrNone ? libqeld::kErrRoutingCancelled : error, invoke_id);
  }

  // Waits for the final reply; its error.
  ErrorType Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    ended_.wait(hold, [this] { return done_; });
    return error_;
  }
  // The lines of the results still held, best rank first (ties in the
  // order sent).
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<Held> held;
    for (const auto& one : live_) held.push_back(one.second);
    std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) {
      return a.rank != b.rank ? a.rank < b.rank : a.order < b.order;
    });
    std::vector<std::string> lines;
    for (const Held& one : held) lines.push_back(one.line);
    return lines;
  }

 private:
  struct Held {
    std::string line;
    uint64_t rank;
    uint64_t order;
  };
  ErrorType End(ErrorType error, uint32_t invoke_id) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      done_ = true;
      error_ = error;
    }
    ended_.notify_all();
    (void)invoke_id;
    return kErrNone;
  }
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<SearchResult*, Held> live_;
  uint64_t order_ = 0;
  bool done_ = false;
  ErrorType error_ = kErrNone;
};

// The engine's full search, as the application's search object runs it:
// the text's blocks analysed for places and the rest searched inside them
// (a street with its town or postal code), over countries, states, areas,
// settlements, streets and postal codes.
int Search(const std::string& path, const std::string& text) {
  MapProducts products;
  ErrorType error = products.OpenRoadMap(path);
  if (error != kErrNone) return Failed(path, error);
  libqeld::map::MapFile* map = products.road_map();
  using libqeld::search::KindBit;
  const uint32_t kinds = KindBit(1) | KindBit(2) | KindBit(3) | KindBit(4) | KindBit(5) | KindBit(7);
  Replies replies;
  libqeld::search::Engine engine;
  libqeld::search::SearchParameters request;
  error = engine.Construct(nullptr);
  if (error == kErrNone) error = engine.Load(map);
  if (error == kErrNone) error = request.Construct();
  if (error == kErrNone) {
    request.receiver = &replies;
    request.invokeId = 1;
    request.resultTypeMask = kinds;
    request.text.Assign(text.c_str());
    error = request.AddWindowSize(kinds, kWindow);
  }
  if (error == kErrNone) error = engine.SetSearchParameters(request);
  if (error == kErrNone) error = engine.StartFullSearch();
  if (error == kErrNone) error = replies.Wait();
  int result = 0;
  std::printf("%s\n", kAttribution);
  if (error != kErrNone) {
    std::printf("full search: %s\n", libqeld::ErrorTypeName(error));
    result = 1;
  }
  const std::vector<std::string> lines = replies.Lines();
  for (size_t i = 0; i < lines.size() && i < kShown; ++i) std::printf("%s\n", lines[i].c_str());
  if (lines.size() > kShown) {
    std::printf("hits: %zu, the best %zu shown\n", lines.size(), kShown);
  } else {
    std::printf("hits: %zu\n", lines.size());
  }
  libqeld::search::Engine::OnThreadStop(&engine);
  engine.Unload(map);
  return result;
}

}  // namespace

int SearchProduct(const std::string& path, const std::string& text) {
  return RunWithEngine([&] { return Search(path, text); });
}

}  // namespace kj8host
