/*
 * Gathers the results of one lookup, measures each distance on arrival, then sends and frees the
 * batch. referencePoint must be set before the first ProcessResult, since distances are not
 * recomputed later. ProcessResult takes ownership even when it fails, so the caller must not use
 * the result afterwards.
 */
#include "libqeld/search/simple_process_results_interface.h"

#include <cmath>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/search_result.h"
#include "libqeld/nav/routing/route_instruction.h"
#include "libqeld/search/search_reply_interface.h"

namespace libqeld {
namespace search {

SimpleProcessResultsInterface::~SimpleProcessResultsInterface() {
  for (map::search::SearchResult* result : results) delete result;
  results.Clear();
}

ErrorType SimpleProcessResultsInterface::ProcessResult(map::search::SearchResult* result) {
  nav::routing::IntVector2D vector;
  nav::routing::CalculateDirectionVector(&vector, referencePoint.x, referencePoint.y, result->location.x,
                                         result->location.y, true);
  // Widening before the multiplication keeps large offsets from overflowing: 50,000 squared is
  // 2,500,000,000, past the signed 32-bit limit.
  const int64_t sum = static_cast<int64_t>(vector.x) * vector.x + static_cast<int64_t>(vector.y) * vector.y;
  result->distance = std::sqrt(static_cast<float>(sum)) * map::units::kMetersPerUnit;
  ErrorType error_ck = results.PushBack(result);
  if (error_ck != kErrNone) {
    delete result;
    QELD_ERROR_LINE(error_ck);
  }
  return error_ck;
}

ErrorType SimpleProcessResultsInterface::SendResults(bool as_array, uint32_t field_set, bool send_done) {
  ErrorType error_ck = kErrNone;
  if (as_array) {
    if (receiver != nullptr) {
      error_ck = receiver->SendResultsAsArrray(invokeId, results, field_set);
      if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    }
  } else if (receiver != nullptr) {
    for (map::search::SearchResult* result : results) {
      error_ck = receiver->SendResult(invokeId, result, field_set);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        break;
      }
    }
  }
  // Also reached after a failed send or without a receiver; Clear drops the dangling pointers so
  // the destructor cannot delete them again.
  for (map::search::SearchResult* result : results) delete result;
  results.Clear();
  if (!as_array && send_done && receiver != nullptr) {
    ErrorType done = receiver->SendDone(invokeId, error_ck);
    if (done != kErrNone) {
      QELD_ERROR_LINE(done);
      // A failed done status replaces an earlier send error in the return value.
      error_ck = done;
    }
  }
  return error_ck;
}

}  // namespace search
}  // namespace libqeld
