// BaseSearchResultHolder: collects owned copies of the hit records the
// geocoding drives out of the map searchers. A house-number record keeps its
// number, edge, position along the edge, side flags, match kind and kind;
// any other record only its id, type and area. Copies have no leaf and no
// language.
//
// Owner: one lookup on its thread's stack; no lock.
#ifndef LIBQELD_SEARCH_BASE_SEARCH_RESULT_HOLDER_H_
#define LIBQELD_SEARCH_BASE_SEARCH_RESULT_HOLDER_H_

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/map/abstract_search_interface.h"
#include "libqeld/map/base_search_result.h"

namespace libqeld {
namespace search {

class BaseSearchResultHolder : public map::search::AbstractSearchInterface {
 public:
  BaseSearchResultHolder() = default;
  // Frees every copy.
  ~BaseSearchResultHolder() override;

  ErrorType Construct() { return results.Construct(); }
  // Appends a copy; kErrNoMemory.
  ErrorType ProcessResult(const map::search::BaseSearchResult* result) override;

  container::List<const map::search::BaseSearchResult*> results;
};

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_BASE_SEARCH_RESULT_HOLDER_H_
