// SearchReplyInterface: where the search engine sends the replies of a
// request - the API search object implements it. Every search request ends
// with exactly one SendDone or SendCancelled; stop requests (and requests of
// unknown type) get SendStatusMessage instead. Results, withdrawals and rank
// changes are sent as they happen, from the search thread; the synchronous
// lookups send from the request thread. Implementations must accept calls
// from both threads and must not call back into the engine.
//
// Every operation answers an ErrorType; the engine reports a failure and
// goes on (a request whose final reply failed does not become the previous
// request).
#ifndef LIBQELD_SEARCH_SEARCH_REPLY_INTERFACE_H_
#define LIBQELD_SEARCH_SEARCH_REPLY_INTERFACE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/map/units.h"

namespace libqeld {
namespace map {
namespace search {
class SearchResult;
}  // namespace search
}  // namespace map

namespace resources {
struct PoiCategoryResourceResult;
}  // namespace resources

namespace search {

struct PoiDetails;

// Reasons of a cancelled reply.
enum SearchCancelReason : int32_t {
  kCancelUnknown = 0,
  kCancelStopped = 1,
  kCancelMapRemoved = 2,
};

class SearchReplyInterface {
 public:
  using ResultList = container::List<map::search::SearchResult*>;
  using CategoryList = container::List<resources::PoiCategoryResourceResult>;

  virtual ~SearchReplyInterface() = default;

  // Reason 1 goes out as "Cancelled", 2 as "MapRemoved", any other as
  // "Unknown" (ReasonText).
  virtual ErrorType SendCancelled(uint32_t invoke_id, ErrorType error, int32_t reason) = 0;
  virtual ErrorType SendDone(uint32_t invoke_id, ErrorType error) = 0;
  virtual ErrorType SendGeocodingPoint(uint32_t invoke_id, const map::units::Point2D& point) = 0;
  virtual ErrorType SendRemoveResult(uint32_t invoke_id, const ResultList& results) = 0;
  // `field_set` 0, 1 or 2 selects the result fields of the message.
  virtual ErrorType SendResult(uint32_t invoke_id, map::search::SearchResult* result, uint32_t field_set) = 0;
  virtual ErrorType SendResultsAsArrray(uint32_t invoke_id, const ResultList& results, uint32_t field_set) = 0;
  // Nothing is sent for an empty list.
  virtual ErrorType SendUpadteRank(uint32_t invoke_id, const ResultList& results) = 0;
  virtual ErrorType SendPoiCategoryResourcesResults(uint32_t invoke_id, const CategoryList& categories) = 0;
  virtual ErrorType SendPoiDetails(uint32_t invoke_id, const PoiDetails& details) = 0;
  // The plain status reply; kErrNotInitialized without messaging.
  virtual ErrorType SendStatusMessage(ErrorType status, uint32_t invoke_id) = 0;

  static const char* ReasonText(int32_t reason) {
    return reason == kCancelStopped ? "Cancelled" : reason == kCancelMapRemoved ? "MapRemoved" : "Unknown";
  }
};

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_SEARCH_REPLY_INTERFACE_H_
