// SimpleProcessResultsInterface: the receiver a synchronous lookup (reverse
// geocoding, pick, item lookup) hands to the map searchers. It keeps every
// result with its distance from the lookup's reference point, in arrival
// order, and SendResults then sends them to the API search object - as one
// array, or one by one followed by the done status - and frees them.
//
// Owner: the lookup, on its own thread's stack; no lock.
#ifndef LIBQELD_SEARCH_SIMPLE_PROCESS_RESULTS_INTERFACE_H_
#define LIBQELD_SEARCH_SIMPLE_PROCESS_RESULTS_INTERFACE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/map/abstract_search_interface.h"
#include "libqeld/map/units.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace search {

class SearchReplyInterface;

class SimpleProcessResultsInterface : public libcommon::base::Base<>,
                                      public map::search::AbstractSearchReceiverInterface {
 public:
  SimpleProcessResultsInterface(SearchReplyInterface* receiver, uint32_t invoke_id)
      : receiver(receiver), invokeId(invoke_id) {}
  // Deletes the results still held.
  ~SimpleProcessResultsInterface() override;
  SimpleProcessResultsInterface(const SimpleProcessResultsInterface&) = delete;
  SimpleProcessResultsInterface& operator=(const SimpleProcessResultsInterface&) = delete;

  ErrorType Construct() { return results.Construct(); }
  // Sets the distance (metres, latitude-corrected) and keeps the result;
  // kErrNoMemory.
  ErrorType ProcessResult(map::search::SearchResult* result) override;
  // Sends and frees the results; `send_done` (one by one only) ends with the
  // done status carrying the first failure.
  ErrorType SendResults(bool as_array, uint32_t field_set, bool send_done);

  SearchReplyInterface* receiver;
  container::List<map::search::SearchResult*> results;
  uint32_t invokeId;
  map::units::Point2D referencePoint = {0, 0};
};

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_SIMPLE_PROCESS_RESULTS_INTERFACE_H_
