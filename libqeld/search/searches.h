// Searches: the searches the engine's thread runs behind the map selection.
// The map-file search answers a request whose country is known: every
// selected map file is searched with its address searcher, one result type
// after another, and the search area is widened to the parent area while a
// requested type still lacks results. The near-by and full searches are not
// built yet and answer kErrNotSupported.
//
// Owner: whoever constructs the engine sets it (Engine::SetSearches) and
// keeps it while the engine lives. Search thread only: the engine calls it
// holding its search mutex, not its engine mutex.
#ifndef LIBQELD_SEARCH_SEARCHES_H_
#define LIBQELD_SEARCH_SEARCHES_H_

#include "libqeld/search/search_backend.h"

namespace libqeld {
namespace search {

class Searches : public SearchBackendInterface {
 public:
  ErrorType MapFileSearch(Engine* engine, SearchParameters* request) override;
  ErrorType NearBySearch(Engine*, SearchParameters*) override { return kErrNotSupported; }
  ErrorType FullSearch(Engine*, SearchParameters*) override { return kErrNotSupported; }
};

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_SEARCHES_H_
