// RecordingSearchReplies: a search reply receiver for tests and tools. It
// records every reply the engine sends, in order, as one line of text each
// ("done 7 0", "cancelled 7 0 Cancelled", "status 9 0", "result 7 <type>",
// "remove 7 <n>", "rank 7 <n>", "categories 7 <n> [<ids>]", ...), and lets a
// test wait for a line. `fail_from` makes the replies answer kErrGeneral from
// that line on (0 the first), `fail_at` for the lines listed.
//
// ScriptedSearch: the searches behind the engine's map selection for tests.
// Each call records the request's invoke id and either returns at once
// (`answer`, after `script` when one is set) or, when `hold` is set, reports that it started and then waits,
// polling the request's cancelled flag, until the test releases it or the
// request is cancelled.
//
// Classes: any thread (the engine's search thread and the test's).
#ifndef TOOLS_HARNESS_SEARCH_REPLIES_H_
#define TOOLS_HARNESS_SEARCH_REPLIES_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libqeld/map/search_result.h"
#include "libqeld/resources/poi_resources_manager.h"
#include "libqeld/search/poi_details.h"
#include "libqeld/search/search_backend.h"
#include "libqeld/search/search_parameters.h"
#include "libqeld/search/search_reply_interface.h"

namespace harness {

class RecordingSearchReplies : public libqeld::search::SearchReplyInterface {
 public:
  using ErrorType = libqeld::ErrorType;

  ErrorType SendCancelled(uint32_t invoke_id, ErrorType error, int32_t reason) override {
    return Add("cancelled " + std::to_string(invoke_id) + " " + std::to_string(error) + " " + ReasonText(reason));
  }
  ErrorType SendDone(uint32_t invoke_id, ErrorType error) override {
    return Add("done " + std::to_string(invoke_id) + " " + std::to_string(error));
  }
  ErrorType SendGeocodingPoint(uint32_t invoke_id, const libqeld::map::units::Point2D& point) override {
    return Add("point " + std::to_string(invoke_id) + " " + std::to_string(point.x) + " " + std::to_string(point.y));
  }
  ErrorType SendRemoveResult(uint32_t invoke_id, const ResultList& results) override {
    return Add("remove " + std::to_string(invoke_id) + Ranks(results));
  }
  ErrorType SendResult(uint32_t invoke_id, libqeld::map::search::SearchResult* result, uint32_t field_set) override {
    return Add("result " + std::to_string(invoke_id) + " " + std::to_string(*result->GetIdentifierType()) + " " +
               std::to_string(result->rank) + " " + std::to_string(field_set));
  }
  ErrorType SendResultsAsArrray(uint32_t invoke_id, const ResultList& results, uint32_t field_set) override {
    return Add("array " + std::to_string(invoke_id) + Ranks(results) + " " + std::to_string(field_set));
  }
  ErrorType SendUpadteRank(uint32_t invoke_id, const ResultList& results) override {
    if (results.IsEmpty()) return libqeld::kErrNone;
    return Add("rank " + std::to_string(invoke_id) + Ranks(results));
  }
  ErrorType SendPoiCategoryResourcesResults(uint32_t invoke_id, const CategoryList& categories) override {
    std::string ids;
    for (const auto& category : categories) ids += (ids.empty() ? "" : " ") + std::to_string(category.id);
    return Add("categories " + std::to_string(invoke_id) + " " + std::to_string(categories.Count()) + " [" + ids +
               "]");
  }
  // "details <id> [<category ids>] <address>".
  ErrorType SendPoiDetails(uint32_t invoke_id, const libqeld::search::PoiDetails& details) override {
    std::string ids;
    for (const auto& category : details.categories) ids += (ids.empty() ? "" : " ") + std::to_string(category.id);
    return Add("details " + std::to_string(invoke_id) + " [" + ids + "] " + details.address.GetText());
  }
  ErrorType SendStatusMessage(ErrorType status, uint32_t invoke_id) override {
    return Add("status " + std::to_string(invoke_id) + " " + std::to_string(status));
  }

  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.clear();
  }
  // Per invoke id, how many final replies (done or cancelled) and how many
  // status replies were sent.
  struct Counts {
    std::map<uint32_t, int> finals;
    std::map<uint32_t, int> statuses;
  };
  Counts CountReplies() {
    Counts counts;
    for (const std::string& line : Lines()) {
      std::istringstream words(line);
      std::string kind;
      uint32_t id = 0;
      words >> kind >> id;
      if (kind == "done" || kind == "cancelled") ++counts.finals[id];
      if (kind == "status") ++counts.statuses[id];
    }
    return counts;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }
  // Waits (up to `seconds`) until `line` has been sent; false on time-out.
  bool WaitFor(const std::string& line, int seconds = 20) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(seconds), [&] {
      for (const std::string& sent : lines_) {
        if (sent == line) return true;
      }
      return false;
    });
  }
  // Waits until at least `count` lines were sent.
  bool WaitForCount(size_t count, int seconds = 20) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(seconds), [&] { return lines_.size() >= count; });
  }

  size_t fail_from = SIZE_MAX;
  std::set<size_t> fail_at;

 private:
  static std::string Ranks(const ResultList& results) {
    std::string text;
    for (libqeld::map::search::SearchResult* result : results) text += " " + std::to_string(result->rank);
    return text;
  }
  ErrorType Add(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back(line);
    changed_.notify_all();
    const size_t index = lines_.size() - 1;
    return index >= fail_from || fail_at.count(index) != 0 ? libqeld::kErrGeneral : libqeld::kErrNone;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

class ScriptedSearch : public libqeld::search::SearchBackendInterface {
 public:
  using ErrorType = libqeld::ErrorType;
  using Request = libqeld::search::SearchParameters;

  ErrorType MapFileSearch(libqeld::search::Engine* engine, Request* request) override {
    return Run("map", engine, request);
  }
  ErrorType NearBySearch(libqeld::search::Engine* engine, Request* request) override {
    return Run("near", engine, request);
  }
  ErrorType FullSearch(libqeld::search::Engine* engine, Request* request) override {
    return Run("full", engine, request);
  }

  // Waits until `count` searches have started.
  bool WaitStarted(size_t count, int seconds = 20) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(seconds), [&] { return started.size() >= count; });
  }
  // Lets the held searches end.
  void Release() {
    std::lock_guard<std::mutex> hold(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> Started() {
    std::lock_guard<std::mutex> hold(mutex_);
    return started;
  }

  bool hold = false;
  // Runs first in every search (on the search thread), e.g. to feed hits to
  // the engine; a non-zero answer ends the search with it.
  std::function<ErrorType(libqeld::search::Engine*, Request*)> script;
  // Held searches wait for Release alone, not for their cancellation.
  bool ignore_cancel = false;
  ErrorType answer = libqeld::kErrNone;
  // "<kind> <invoke id> <type> <update mode>" per search, in order.
  std::vector<std::string> started;

 private:
  ErrorType Run(const char* kind, libqeld::search::Engine* engine, Request* request) {
    std::unique_lock<std::mutex> lock(mutex_);
    started.push_back(std::string(kind) + " " + std::to_string(request->invokeId) + " " +
                      std::to_string(request->type) + " " + std::to_string(request->updateMode));
    changed_.notify_all();
    if (script) {
      lock.unlock();
      ErrorType error = script(engine, request);
      lock.lock();
      if (error != libqeld::kErrNone) return error;
    }
    while (hold && !released_ && (ignore_cancel || !request->IsCancelled())) {
      changed_.wait_for(lock, std::chrono::milliseconds(2));
    }
    return answer;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

}  // namespace harness

#endif  // TOOLS_HARNESS_SEARCH_REPLIES_H_
