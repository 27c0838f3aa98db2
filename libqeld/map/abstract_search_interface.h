// AbstractSearchInterface: what the readers and text searchers hand their
// hits to (ProcessResult, a non-zero answer ends the producer's search with
// that code), and what a stop request reaches: registered with the search
// engine's stop registry, StopSearch sets a stop flag that the search loop
// reads between items. The flag is written from the thread that stops and
// read by the searching thread, a relaxed atomic byte; it stays set until
// the owner clears it for the next search.
//
// AbstractSearchReceiverInterface: where finished result objects go (the
// search engine); it takes ownership of the object whatever it answers.
#ifndef LIBQELD_MAP_ABSTRACT_SEARCH_INTERFACE_H_
#define LIBQELD_MAP_ABSTRACT_SEARCH_INTERFACE_H_

#include <atomic>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/map/base_search_result.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace search {
class AbstractSearchEngine;
}  // namespace search

namespace map {
namespace search {

class SearchResult;

class AbstractSearchInterface : public libcommon::base::Base<> {
 public:
  AbstractSearchInterface() = default;
  // Leaves the registry it registered with.
  virtual ~AbstractSearchInterface();
  AbstractSearchInterface(const AbstractSearchInterface&) = delete;
  AbstractSearchInterface& operator=(const AbstractSearchInterface&) = delete;

  virtual ErrorType ProcessResult(const BaseSearchResult* result) = 0;
  // Sets the stop flag.
  virtual void StopSearch();
  // Remembers the registry and registers with it; its code (the pointer
  // stays remembered on failure).
  virtual ErrorType RegisterStopSearch(libqeld::search::AbstractSearchEngine* registry);
  // Leaves the remembered registry; kErrNone.
  virtual ErrorType UnregisterStopSearch();

  bool IsStopped() const { return stopFlag_.load(std::memory_order_relaxed) != 0; }
  void ClearStop() { stopFlag_.store(0, std::memory_order_relaxed); }

 protected:
  libqeld::search::AbstractSearchEngine* registry_ = nullptr;
  std::atomic<uint8_t> stopFlag_{0};
};

class AbstractSearchReceiverInterface {
 public:
  virtual ~AbstractSearchReceiverInterface() = default;
  virtual void searchStarted() {}
  virtual void searchEnded() {}
  // Takes `result`, whatever the answer; a non-zero answer ends the
  // producer's search with that code.
  virtual ErrorType ProcessResult(SearchResult* result) = 0;
};

}  // namespace search
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_ABSTRACT_SEARCH_INTERFACE_H_
