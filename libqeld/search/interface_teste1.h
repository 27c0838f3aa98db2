// InterfaceTeste1: the receiver of the engine's settlement diagnostic. For
// every country result a map's searcher reports to it, it reads the
// settlement leaves that meet the country's bounding box and prints each
// leaf's id and each of its settlements with its primary name to the
// standard output. Start and end notices are ignored.
//
// Owned by the engine; one thread at a time (the diagnostic's caller).
#ifndef LIBQELD_SEARCH_INTERFACE_TESTE1_H_
#define LIBQELD_SEARCH_INTERFACE_TESTE1_H_

#include "libqeld/base/error_type.h"
#include "libqeld/map/abstract_search_interface.h"

namespace libqeld {
namespace map {
namespace search {
class Searcher;
}  // namespace search
}  // namespace map

namespace search {

class InterfaceTeste1 : public map::search::AbstractSearchReceiverInterface {
 public:
  // The searcher whose results arrive next (its map's settlements are
  // read).
  void SetSearcher(map::search::Searcher* searcher) { searcher_ = searcher; }
  // Takes the result; for a country, the first failing read's code.
  ErrorType ProcessResult(map::search::SearchResult* result) override;

 private:
  ErrorType PrintSettlements(int32_t country_area_id);

  map::search::Searcher* searcher_ = nullptr;
};

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_INTERFACE_TESTE1_H_
