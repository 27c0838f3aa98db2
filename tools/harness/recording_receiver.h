// RecordingReceiver: a search receiver for tests and tools. It keeps a copy of
// every hit record a text searcher hands it and owns every result object it is
// given (freed with it); `answer` is what it returns, and `on_hit` runs for
// every hit record before it answers.
//
// Class: one thread at a time (the searching thread).
#ifndef TOOLS_HARNESS_RECORDING_RECEIVER_H_
#define TOOLS_HARNESS_RECORDING_RECEIVER_H_

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "libqeld/map/abstract_search_interface.h"
#include "libqeld/map/search_result.h"

namespace harness {

class RecordingReceiver : public libqeld::map::search::AbstractSearchInterface,
                          public libqeld::map::search::AbstractSearchReceiverInterface {
 public:
  using Record = libqeld::map::search::BaseSearchResult;

  ~RecordingReceiver() override {
    for (libqeld::map::search::SearchResult* result : results) delete result;
  }
  libqeld::ErrorType ProcessResult(const Record* record) override {
    records.push_back(*record);
    if (on_hit) on_hit(*record);
    return answer;
  }
  libqeld::ErrorType ProcessResult(libqeld::map::search::SearchResult* result) override {
    results.push_back(result);
    return answer;
  }
  void searchStarted() override { ++started; }
  void searchEnded() override { ++ended; }

  // The ids of the records of `type`, as a set.
  std::set<uint32_t> Ids(uint32_t type) const {
    std::set<uint32_t> ids;
    for (const Record& record : records) {
      if (record.type == type) ids.insert(record.id);
    }
    return ids;
  }

  std::vector<Record> records;
  std::vector<libqeld::map::search::SearchResult*> results;
  libqeld::ErrorType answer = libqeld::kErrNone;
  std::function<void(const Record&)> on_hit;
  int started = 0;
  int ended = 0;
};

}  // namespace harness

#endif  // TOOLS_HARNESS_RECORDING_RECEIVER_H_
