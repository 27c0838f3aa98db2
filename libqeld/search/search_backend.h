// SearchBackendInterface: the searches the engine's thread hands a request
// to once the maps are selected - the map-file search (a country is known),
// the near-by search and the full (free-text) search. The engine calls one
// of them per request on its search thread, holding its search mutex and
// not its engine mutex; each polls the request's cancelled flag and sends
// its hits through the engine's ProcessResult.
//
// The engine's own backend is Searches (searches.h); tests put scripted
// ones in its place.
#ifndef LIBQELD_SEARCH_SEARCH_BACKEND_H_
#define LIBQELD_SEARCH_SEARCH_BACKEND_H_

#include "libqeld/base/error_type.h"

namespace libqeld {
namespace search {

class Engine;
class SearchParameters;

class SearchBackendInterface {
 public:
  virtual ~SearchBackendInterface() = default;
  virtual ErrorType MapFileSearch(Engine* engine, SearchParameters* request) = 0;
  virtual ErrorType NearBySearch(Engine* engine, SearchParameters* request) = 0;
  virtual ErrorType FullSearch(Engine* engine, SearchParameters* request) = 0;
};

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_SEARCH_BACKEND_H_
